#pragma once

#include <atomic>
#include <mutex>

/** Threads that nobody waits for any more: workers told to stop whose owner went before they
    ended, because what they were doing can be done again and the program is quitting. Such a
    thread owns (or shares) all it touches; at the program's very end one may still be busy
    with its last steps at a low priority, so the program then ends without the static
    destructors that thread could still reach (see `running`).
*/
namespace orphanthreads
{
/** Shared by a thread and its owner (in a block both hold): whichever of the two is last
    decides whether the thread was left running. */
class Tie
{
public:
    /** The owner lets the thread go instead of joining it; from here until `threadEnded` the
        thread counts as running. Any thread. */
    void orphan();

    /** The thread's very last step: after it, the thread touches no static and nothing the
        program's end could free. */
    void threadEnded();

    /** The thread's first step: names this tie as the one `endHere` settles. */
    void bindToThisThread();

private:
    std::mutex lock;
    bool orphaned = false, ended = false;
};

/** How many orphaned threads have not ended yet. Any thread. */
int running();

/** Ends the calling thread on the spot, as a let-go worker does that sees its stop while the
    program quits: nothing on its stack is destroyed, nothing it holds is freed; the process
    end takes it all back at once. A worker at low priority freeing hundreds of megabytes on
    its way out holds the address space's lock meanwhile, and on a busy machine the quitting
    window thread then waits for it at every free of its own. Only where the thread holds no
    lock and writes no file. Counts as the end of the thread's bound tie (see
    `Tie::bindToThisThread`); the program then ends without static destructors. */
[[noreturn]] void endHere();

/** The end of a program's main, after everything is saved and closed: gives back result
    when no orphaned thread runs; otherwise ends the process at once with it, its output
    flushed, so that no static destructor runs under such a thread. Main thread. */
int endOfMain (int result);

/** The program's own end, after everything is saved and closed: waits (at most 10 s) for the
    threads handed to the thread reaper, a cancelled download removing its part file, and ends
    the process at once with result, its output flushed. What is left then is memory, which
    the process end takes back in one go; the static destructors would give it back piece by
    piece (the translations, the font caches), on a busy machine a few hundred milliseconds of
    the quit. Main thread. */
[[noreturn]] void endProcess (int result);
} // namespace orphanthreads
