#include "core/OrphanThreads.h"

#include "core/ThreadReaper.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <sys/syscall.h>
#include <unistd.h>

namespace orphanthreads
{
namespace
{
// Trivially destructible, so a thread can count itself out even while the program ends.
std::atomic<int> orphans { 0 };
std::atomic<int> endedOnTheSpot { 0 };
thread_local Tie* boundTie = nullptr;
} // namespace

void Tie::orphan()
{
    const std::lock_guard<std::mutex> guard (lock);
    if (! orphaned && ! ended)
        ++orphans;
    orphaned = true;
}

void Tie::threadEnded()
{
    const std::lock_guard<std::mutex> guard (lock);
    if (orphaned && ! ended)
        --orphans;
    ended = true;
}

void Tie::bindToThisThread() { boundTie = this; }

int running() { return orphans.load(); }

void endHere()
{
    ++endedOnTheSpot;
    if (boundTie != nullptr)
        boundTie->threadEnded();
    // Only this thread, without the unwinding and the thread-exit handlers a return runs.
    for (;;)
        syscall (SYS_exit, 0);
}

int endOfMain (int result)
{
    if (running() > 0 || endedOnTheSpot.load() > 0)
    {
        std::fflush (nullptr);
        std::_Exit (result);
    }
    return result;
}

void endProcess (int result)
{
    threadreaper::waitUntilEmpty (10000);
    std::fflush (nullptr);
    std::_Exit (result);
}
} // namespace orphanthreads
