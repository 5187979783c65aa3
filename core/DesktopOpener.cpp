/*
 * Spawns a program found through PATH with this process's environment and leaves a detached thread
 * to collect it. True means only that the spawn succeeded; the exit status is discarded.
 */
#include "core/DesktopOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

extern char** environ;

namespace desktopopen
{
    bool start (const juce::String& program, const juce::StringArray& arguments)
    {
        if (program.isEmpty())
            return false;

        // All strings are stored before any pointer is taken: a vector that grew afterwards would
        // move them and leave argv dangling.
        std::vector<std::string> storage;
        storage.reserve ((size_t) arguments.size() + 1);
        storage.emplace_back (program.toStdString());
        for (auto& a : arguments)
            storage.emplace_back (a.toStdString());

        std::vector<char*> argv;
        for (auto& s : storage)
            argv.push_back (s.data());
        // The spawn call finds the end of the list by this null pointer.
        argv.push_back (nullptr);

        pid_t pid = 0;
        if (posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return false;

        // Reaped off the caller's thread, so neither a zombie stays nor anybody waits.
        std::thread ([pid] { int status = 0; while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {} }).detach();
        return true;
    }

    bool open (const juce::String& target)
    {
        if (target.isEmpty())
            return false;
        return start ("xdg-open", { target });
    }
}
