#include "core/ChildProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

ChildProgram::~ChildProgram()
{
    end();
    if (reader.joinable())
        reader.join();
}

juce::File ChildProgram::find (const juce::String& name)
{
    if (name.isEmpty())
        return {};
    auto runnable = [] (const juce::String& path) { return ::access (path.toRawUTF8(), X_OK) == 0 && ! juce::File (path).isDirectory(); };
    if (name.containsChar ('/'))
        return runnable (name) ? juce::File (name) : juce::File();
    const auto* path = std::getenv ("PATH");
    for (const auto& folder : juce::StringArray::fromTokens (path != nullptr ? juce::String::fromUTF8 (path) : "/usr/bin:/bin", ":", {}))
        if (folder.startsWithChar ('/'))
            if (const auto candidate = folder.trimCharactersAtEnd ("/") + "/" + name; runnable (candidate))
                return juce::File (candidate);
    return {};
}

bool ChildProgram::start (const juce::File& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& extraEnvironment, std::function<void (Result)> finished)
{
    if (running.load() || program == juce::File())
        return false;
    if (reader.joinable())
        reader.join();

    // Everything the child needs is built before fork: between fork and exec only calls that
    // are safe in a copy of a threaded process are made.
    const auto programPath = program.getFullPathName().toStdString();
    std::vector<std::string> argStorage { programPath };
    argStorage.insert (argStorage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argStorage)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    std::vector<std::string> envStorage (extraEnvironment.begin(), extraEnvironment.end());
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    {
        const char* eq = std::strchr (*e, '=');
        const auto nameLength = eq != nullptr ? (size_t) (eq - *e) : std::strlen (*e);
        bool replaced = false;
        for (const auto& extra : extraEnvironment)
            replaced = replaced || (extra.size() > nameLength && extra.compare (0, nameLength, *e, nameLength) == 0 && extra[nameLength] == '=');
        if (! replaced)
            envStorage.emplace_back (*e);
    }
    std::vector<char*> envp;
    for (auto& e : envStorage)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    int out[2];
    if (::pipe2 (out, O_CLOEXEC) != 0)
        return false;
    const pid_t parent = ::getpid();
    const int devNull = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);

    const pid_t child = ::fork();
    if (child < 0)
    {
        ::close (out[0]);
        ::close (out[1]);
        if (devNull >= 0)
            ::close (devNull);
        return false;
    }
    if (child == 0)
    {
        // Ended with the program, however the program ends.
        ::prctl (PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit (127);
        ::dup2 (out[1], STDOUT_FILENO);
        if (devNull >= 0)
            ::dup2 (devNull, STDIN_FILENO);
        ::execve (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }

    ::close (out[1]);
    if (devNull >= 0)
        ::close (devNull);
    pid = child;
    endRequested = false;
    running = true;
    reader = std::thread ([this, fd = out[0], finished = std::move (finished)]() mutable { readUntilEnd (fd, std::move (finished)); });
    return true;
}

void ChildProgram::readUntilEnd (int fd, std::function<void (Result)> finished)
{
    Result result;
    char buffer[4096];
    for (;;)
    {
        const auto n = ::read (fd, buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // A dialog prints a few paths; a child that floods its output is not a dialog.
        if (result.output.size() < (size_t (4) << 20))
            result.output.append (buffer, (size_t) n);
    }
    ::close (fd);

    // Waited for without reaping first, so end() never signals a process id that was reaped
    // and may belong to someone else by then.
    siginfo_t info {};
    while (::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR)
    {
    }
    int status = 0;
    {
        const std::lock_guard<std::mutex> guard (signalLock);
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        running = false;
    }
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    result.ended = endRequested.load();
    if (finished)
        finished (std::move (result));
}

void ChildProgram::end()
{
    {
        const std::lock_guard<std::mutex> guard (signalLock);
        if (! running.load())
            return;
        endRequested = true;
        ::kill (pid, SIGTERM);
    }
    // A child that ignores SIGTERM is not waited for long: the reading thread ends when it does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    while (running.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const std::lock_guard<std::mutex> guard (signalLock);
    if (running.load())
        ::kill (pid, SIGKILL);
}
