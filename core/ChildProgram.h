#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <atomic>
#include <cstddef>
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
    caller never waits.

    The child leads a process group of its own, and the whole group ends with it: when the
    child exits, when it is ended, and when this program dies, however it dies. A helper the
    child started would otherwise live on. What the child printed counts when the child itself
    exits, not when its output reaches end-of-file: a background process it leaves behind may
    hold that output open for as long as it lives.
*/
class ChildProgram
{
public:
    struct Result
    {
        int exitCode = -1;    ///< the program's exit status; -1 when a signal ended it
        std::string output;   ///< what it wrote to its standard output, up to maxOutputBytes
        bool cut = false;     ///< it wrote more than maxOutputBytes: output lacks its end
        bool ended = false;   ///< ended by end() or the destructor, not by itself
    };

    /** The most of a child's output that is kept: a dialog prints a few paths, and a child
        that floods its output is no dialog. */
    static constexpr std::size_t maxOutputBytes = std::size_t (4) << 20;

    ChildProgram() = default;
    /** Kills the process group of a child still running at once and waits for the reading
        thread, which ends at once: a killed child that has not run since is reaped later on a
        thread of its own. */
    ~ChildProgram();

    /** The program's file found in the folders of PATH (or the name itself when it holds a
        "/"); empty when there is none that can be run. Any thread. */
    static juce::File find (const juce::String& name);

    /** Starts the program with arguments (argv[0] is added) and the environment of this
        process with `extraEnvironment` ("NAME=value" entries) set over it. `finished` is called
        once on the reading thread when the child has ended and been reaped. False when it
        could not be started (finished is then not called). Call from a thread that lives as
        long as the child may (the message thread): the kernel kills the child when it ends. */
    bool start (const juce::File& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& extraEnvironment, std::function<void (Result)> finished);

    /** Ends the child's process group when the child is still running (SIGTERM, and SIGKILL
        from the reading thread after a grace time) and returns at once; the finished callback
        then reports ended. Any thread. */
    void end();

    bool isRunning() const noexcept { return running.load(); }
    pid_t getProcessId() const noexcept { return pid; }

private:
    void readUntilEnd (int fd, std::function<void (Result)> finished);
    /** Signals the child's process group while the child is not reaped yet: only then is the
        group's number surely still the child's. */
    void signalGroup (int signal);
    void wakeReader();
    /** Starts the guard that ends the child's group should this program die. */
    void startGuard();
    /** Ends the guard before the child is reaped: it must never signal a group number that
        another process may have taken by then. */
    void stopGuard();

    pid_t pid = -1;
    int wakeFd = -1; ///< an event the reading thread polls beside the output and the child
    pid_t guardPid = -1;
    int lifelineFd = -1; ///< the guard's lifeline: end-of-file once this program is gone
    std::atomic<bool> running { false }, endRequested { false }, abandoned { false };
    std::mutex signalLock; ///< held while the child is signalled or reaped
    std::thread reader;

    JUCE_DECLARE_NON_COPYABLE (ChildProgram)
};
