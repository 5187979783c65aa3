#include "core/OrphanThreads.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace orphanthreads
{
namespace
{
// Trivially destructible, so a thread can count itself out even while the program ends.
std::atomic<int> orphans { 0 };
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

int running() { return orphans.load(); }

int endOfMain (int result)
{
    if (running() > 0)
    {
        std::fflush (nullptr);
        std::_Exit (result);
    }
    return result;
}
} // namespace orphanthreads
