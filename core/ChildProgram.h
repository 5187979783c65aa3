#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** A program run as a child with an argument list (never through a shell), its standard
    output read as bytes.

    The framework's child process turns what the program prints into text without a check; a
    dialog program prints file names, and a name that is not UTF-8 must reach the program's
    own gate as the bytes it is. The output is read on a thread of this object's own, so the
    caller never waits. The child ends with the program: the destructor ends it, and the
    kernel sends it SIGTERM should the program die without running destructors.
*/
class ChildProgram
{
public:
    struct Result
    {
        int exitCode = -1;    ///< the program's exit status; -1 when a signal ended it
        std::string output;   ///< everything it wrote to its standard output
        bool ended = false;   ///< ended by end() or the destructor, not by itself
    };

    ChildProgram() = default;
    /** Ends a child still running (SIGTERM, then SIGKILL after a grace time) and waits for
        the reading thread. */
    ~ChildProgram();

    /** The program's file found in the folders of PATH (or the name itself when it holds a
        "/"); empty when there is none that can be run. Any thread. */
    static juce::File find (const juce::String& name);

    /** Starts the program with arguments (argv[0] is added) and the environment of this
        process with `extraEnvironment` ("NAME=value" entries) set over it. `finished` is called
        once on the reading thread when the child has ended and been reaped. False when it
        could not be started (finished is then not called). Call from a thread that lives as
        long as the child may (the message thread): the kernel ties the child's SIGTERM to it. */
    bool start (const juce::File& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& extraEnvironment, std::function<void (Result)> finished);

    /** Ends the child when it is still running; its finished callback then reports ended. */
    void end();

    bool isRunning() const noexcept { return running.load(); }
    pid_t getProcessId() const noexcept { return pid; }

private:
    void readUntilEnd (int fd, std::function<void (Result)> finished);

    pid_t pid = -1;
    std::atomic<bool> running { false }, endRequested { false };
    std::mutex signalLock; ///< held while the child is signalled or reaped
    std::thread reader;

    JUCE_DECLARE_NON_COPYABLE (ChildProgram)
};
