#include "core/ChildProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

extern char** environ;

namespace
{
/** How long a child asked to end may take before its group is killed. */
constexpr auto endGrace = std::chrono::seconds (2);

/** How long the reading thread of a destroyed object waits for its killed child to be gone
    before it leaves the reaping to a thread of its own: SIGKILL takes effect as soon as the
    child runs, which on a busy machine can take a while, and the destructor must not wait
    for that. */
constexpr auto killedChildWait = std::chrono::milliseconds (50);

/** Reaps a killed child on a detached thread that holds nothing but its process id, so that
    no zombie stays behind; the wait itself ends when the child does. */
void reapLater (pid_t pid, int exitFd)
{
    if (exitFd >= 0)
        ::close (exitFd);
    std::thread ([pid]
                 {
                     while (::waitpid (pid, nullptr, 0) < 0 && errno == EINTR)
                     {
                     }
                 })
        .detach();
}

/** A descriptor that becomes readable when the process ends; -1 on kernels without one. */
int exitDescriptor (pid_t pid)
{
#ifdef SYS_pidfd_open
    return (int) ::syscall (SYS_pidfd_open, pid, 0);
#else
    (void) pid;
    return -1;
#endif
}

/** The guard: a shell that waits on its lifeline (descriptor 3), which reaches end-of-file
    only once this program is gone, and then kills the process group named by its argument.
    A dialog's helpers do not hear of this program's death by themselves: the kernel's
    parent-death signal reaches the child alone. Only the group number is passed, never text
    from outside. */
constexpr const char* guardScript = "read -r _ <&3; kill -s KILL -- \"-$1\" 2>/dev/null";

/** True when the child has ended (it is then left unreaped). */
bool hasExited (pid_t pid)
{
    siginfo_t info {};
    return ::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}
} // namespace

ChildProgram::~ChildProgram()
{
    if (reader.joinable())
    {
        {
            const std::lock_guard<std::mutex> guard (signalLock);
            endRequested = true;
            abandoned = true;
        }
        signalGroup (SIGKILL);
        wakeReader();
        reader.join();
    }
    if (wakeFd >= 0)
        ::close (wakeFd);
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

    if (wakeFd < 0)
        wakeFd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    int out[2];
    if (wakeFd < 0 || ::pipe2 (out, O_CLOEXEC) != 0)
        return false;
    // Drained without blocking once the child is gone, whoever else still holds the other end.
    ::fcntl (out[0], F_SETFL, ::fcntl (out[0], F_GETFL) | O_NONBLOCK);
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
        // Ended with the program, however the program ends, also when it ignores SIGTERM.
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit (127);
        ::setpgid (0, 0);
        ::dup2 (out[1], STDOUT_FILENO);
        if (devNull >= 0)
            ::dup2 (devNull, STDIN_FILENO);
        ::execve (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }

    // Also set here, so that the group exists before start returns and end() can reach it.
    ::setpgid (child, child);
    ::close (out[1]);
    if (devNull >= 0)
        ::close (devNull);
    pid = child;
    endRequested = false;
    abandoned = false;
    running = true;
    startGuard();
    reader = std::thread ([this, fd = out[0], finished = std::move (finished)]() mutable { readUntilEnd (fd, std::move (finished)); });
    return true;
}

void ChildProgram::readUntilEnd (int fd, std::function<void (Result)> finished)
{
    Result result;
    auto readAvailable = [&]
    {
        char buffer[4096];
        // Bounded: a background process that writes without pause cannot keep this loop going.
        for (int round = 0; round < 1024; ++round)
        {
            const auto n = ::read (fd, buffer, sizeof (buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n == 0; // end-of-file: nobody holds the other end any more
            // What goes past the bound is read on, so that the child never waits on a full pipe.
            const auto room = maxOutputBytes - result.output.size();
            result.output.append (buffer, std::min ((size_t) n, room));
            result.cut = result.cut || (size_t) n > room;
        }
        return false;
    };

    using Clock = std::chrono::steady_clock;
    const int exitFd = exitDescriptor (pid);
    bool outputOpen = true, killed = false;
    std::optional<Clock::time_point> killAt;
    bool exited = false;
    while (! exited)
    {
        if (endRequested.load() && ! killAt)
            killAt = Clock::now() + (abandoned.load() ? Clock::duration::zero() : Clock::duration (endGrace));
        if (killAt && ! killed && Clock::now() >= *killAt)
        {
            signalGroup (SIGKILL);
            killed = true;
            killAt = Clock::now();
        }
        if (abandoned.load() && killed && Clock::now() >= *killAt + killedChildWait)
            break;

        // Without an exit descriptor the child is looked at a few times a second instead.
        int timeoutMs = exitFd >= 0 ? -1 : 20;
        if (killAt)
        {
            const auto until = killed ? *killAt + killedChildWait : *killAt;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (until - Clock::now()).count() + 1;
            timeoutMs = timeoutMs < 0 ? (int) std::max<long long> (left, 0) : std::min (timeoutMs, (int) std::max<long long> (left, 0));
        }
        pollfd watched[3] = { { outputOpen ? fd : -1, POLLIN, 0 }, { exitFd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
        if (::poll (watched, 3, timeoutMs) < 0)
        {
            // Not given up: the child would then run on out of reach of end().
            if (errno != EINTR)
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            exited = hasExited (pid);
            continue;
        }
        if ((watched[2].revents & POLLIN) != 0)
        {
            eventfd_t ignored;
            ::eventfd_read (wakeFd, &ignored);
        }
        if (outputOpen && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            outputOpen = ! readAvailable();
        exited = exitFd >= 0 ? (watched[1].revents & POLLIN) != 0 : hasExited (pid);
    }
    // What the child wrote before it exited is in the pipe by now.
    if (exited && outputOpen)
        readAvailable();
    ::close (fd);

    int status = 0;
    stopGuard();
    {
        const std::lock_guard<std::mutex> guard (signalLock);
        // Only a child seen to exit is reaped here: waiting for one that has not run since it
        // was killed would hold the destructor.
        if (exited)
        {
            // Its helpers end with it. Until the child is reaped the group's number is surely
            // still its own.
            ::kill (-pid, SIGKILL);
            while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            if (exitFd >= 0)
                ::close (exitFd);
        }
        else
            reapLater (pid, exitFd);
        running = false;
    }
    result.exitCode = exited && WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    result.ended = endRequested.load();
    if (finished)
        finished (std::move (result));
}

void ChildProgram::signalGroup (int signal)
{
    const std::lock_guard<std::mutex> guard (signalLock);
    if (running.load())
        ::kill (-pid, signal);
}

void ChildProgram::startGuard()
{
    int lifeline[2];
    if (::pipe2 (lifeline, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_adddup2 (&actions, lifeline[0], 3);
    // It holds nothing else of this program's: no device, lock or socket outlives it in there.
    ::posix_spawn_file_actions_addclosefrom_np (&actions, 4);
    ::posix_spawnattr_init (&attributes);
    // A group of its own, out of reach of the terminal's Ctrl+C, with no signal blocked.
    sigset_t none;
    sigemptyset (&none);
    ::posix_spawnattr_setsigmask (&attributes, &none);
    ::posix_spawnattr_setpgroup (&attributes, 0);
    ::posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    auto group = std::to_string (pid);
    char shell[] = "sh", option[] = "-c", name[] = "kavro-group-guard";
    std::string script (guardScript);
    char* argv[] = { shell, option, script.data(), name, group.data(), nullptr };
    char path[] = "PATH=/usr/bin:/bin";
    char* envp[] = { path, nullptr };
    pid_t spawned = -1;
    const bool started = ::posix_spawn (&spawned, "/bin/sh", &actions, &attributes, argv, envp) == 0;
    ::posix_spawnattr_destroy (&attributes);
    ::posix_spawn_file_actions_destroy (&actions);
    ::close (lifeline[0]);
    if (! started)
    {
        // The child still ends with this program, only a helper it started would not.
        ::close (lifeline[1]);
        return;
    }
    guardPid = spawned;
    lifelineFd = lifeline[1];
}

void ChildProgram::stopGuard()
{
    if (guardPid < 0)
        return;
    // Killed while it still waits on its lifeline, which is closed only afterwards: it signals
    // nothing any more.
    ::kill (guardPid, SIGKILL);
    ::close (lifelineFd);
    reapLater (guardPid, -1);
    guardPid = -1;
    lifelineFd = -1;
}

void ChildProgram::wakeReader()
{
    if (wakeFd >= 0)
        ::eventfd_write (wakeFd, 1);
}

void ChildProgram::end()
{
    {
        const std::lock_guard<std::mutex> guard (signalLock);
        if (! running.load())
            return;
        endRequested = true;
    }
    signalGroup (SIGTERM);
    wakeReader();
}
