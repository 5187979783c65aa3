// The processes of tests that run whole programs.
#include "tests/support/ProgramRun.h"

#include "tests/support/RunTool.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
std::vector<std::string> bytesOf (const juce::StringArray& texts)
{
    std::vector<std::string> bytes;
    for (const auto& t : texts)
        bytes.push_back (t.toStdString ());
    return bytes;
}
} // namespace

juce::StringArray joined (juce::StringArray head, const juce::StringArray& tail)
{
    head.addArray (tail);
    return head;
}

Child::Child (const juce::StringArray& command, const juce::StringPairArray& env, const juce::File& output, int stdoutFd)
    : Child (bytesOf (command), env, output, stdoutFd)
{
}

Child::Child (std::vector<std::string> argStrings, const juce::StringPairArray& env, const juce::File& output, int stdoutFd)
{
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const juce::String entry (*e);
        if (! env.containsKey (entry.upToFirstOccurrenceOf ("=", false, false)))
            envStrings.emplace_back (*e);
    }
    for (const auto& key : env.getAllKeys ())
        if (env[key].isNotEmpty ())
            envStrings.push_back ((key + "=" + env[key]).toStdString ());

    std::vector<char*> argv, envp;
    for (auto& s : argStrings)
        argv.push_back (s.data ());
    argv.push_back (nullptr);
    for (auto& s : envStrings)
        envp.push_back (s.data ());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 2, output.getFullPathName ().toRawUTF8 (), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2 (&actions, stdoutFd, 1);
    else
        posix_spawn_file_actions_adddup2 (&actions, 2, 1);
    if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data (), envp.data ()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
}

Child::~Child ()
{
    if (pid > 0 && ! exited)
    {
        ::kill (pid, SIGKILL);
        int status = 0;
        ::waitpid (pid, &status, 0);
    }
}

int Child::waitForExit (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter () + (juce::uint32) timeoutMs;
    while (! exited && juce::Time::getMillisecondCounter () < end)
    {
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            exited = true;
            exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        }
        else
            juce::Thread::sleep (5);
    }
    return exited ? exitCode : -1;
}

void Child::signal (int signalNumber)
{
    if (pid > 0 && ! exited)
        ::kill (pid, signalNumber);
}

XServer::XServer (const juce::File& log, const juce::String& screenSize)
{
    int fds[2];
    if (::pipe (fds) != 0)
        return;
    // -noreset: by default the server resets whenever its last set-up client leaves, and a
    // reset drops every connection still in its handshake. A test's short-lived look (xprop,
    // xdotool) that ends while the program or openbox is connecting would otherwise take their
    // connection with it: "Failed to open the display", on a busy machine now and then.
    xvfb = std::make_unique<Child> (juce::StringArray{"Xvfb", "-displayfd", "1", "-screen", "0", screenSize + "x24", "-nolisten", "tcp", "-noreset"},
                                    juce::StringPairArray (), log, fds[1]);
    ::close (fds[1]);
    char c = 0;
    juce::String number;
    while (::read (fds[0], &c, 1) == 1 && c != '\n')
        number << juce::String::charToString (c);
    ::close (fds[0]);
    if (number.isNotEmpty ())
        display = ":" + number.trim ();
}

XServer::~XServer () = default;

WindowManager::WindowManager (const XServer& x, const juce::File& home, const juce::File& log)
{
    // The server listens before it says its number, so a client is taken as soon as the
    // server runs; a look that answers proves it before openbox is started once.
    const auto end = juce::Time::getMillisecondCounter () + 120000; // a bound only: a busy machine can take long
    bool answers = false;
    while (! answers && juce::Time::getMillisecondCounter () < end)
    {
        answers = runTool ({"env", "DISPLAY=" + x.display, "xwininfo", "-root"}, 10000).exitCode == 0;
        if (! answers)
            juce::Thread::sleep (50);
    }
    if (! answers)
    {
        log.appendText ("The X server " + x.display + " did not answer.\n");
        return;
    }

    juce::StringPairArray env;
    env.set ("DISPLAY", x.display);
    env.set ("HOME", home.getFullPathName ());
    openbox = std::make_unique<Child> (juce::StringArray{"openbox", "--sm-disable"}, env, log);
    if (openbox->pid <= 0)
        return;
    while (! running && openbox->waitForExit (0) == -1 && juce::Time::getMillisecondCounter () < end)
    {
        const auto r = runTool ({"env", "DISPLAY=" + x.display, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, 10000);
        running = r.exitCode == 0 && r.output.contains ("window id");
        if (! running)
            juce::Thread::sleep (50);
    }
}

WindowManager::~WindowManager () = default;
