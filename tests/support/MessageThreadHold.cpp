#include "tests/support/MessageThreadHold.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// Nanoseconds the thread has run, and has stood ready to run without running, as the kernel
// counts them (its schedstat).
struct Times
{
    double onCpuNs = 0.0, queuedNs = 0.0;
};

Times timesOf (const std::string& schedstat)
{
    std::ifstream file (schedstat);
    unsigned long long onCpu = 0, queued = 0;
    file >> onCpu >> queued;
    return { (double) onCpu, (double) queued };
}

void raiseTo (std::atomic<double>& longest, double value)
{
    for (auto seen = longest.load(); value > seen && ! longest.compare_exchange_weak (seen, value);)
    {
    }
}
} // namespace

MessageThreadHold::MessageThreadHold() : juce::Thread ("Hold Probe"), messageThreadId ((int) ::syscall (SYS_gettid))
{
    startThread();
}

MessageThreadHold::~MessageThreadHold() { stopThread (2000); }

void MessageThreadHold::reset() noexcept
{
    state->longestMs = 0.0;
    state->longestWallMs = 0.0;
}

void MessageThreadHold::run()
{
    const auto schedstat = "/proc/self/task/" + std::to_string (messageThreadId) + "/schedstat";
    while (! threadShouldExit())
    {
        if (! state->pending.exchange (true))
        {
            const auto before = timesOf (schedstat);
            const double postedMs = juce::Time::getMillisecondCounterHiRes();
            juce::MessageManager::callAsync ([s = state, postedMs, before] {
                const double wallMs = juce::Time::getMillisecondCounterHiRes() - postedMs;
                const auto now = timesOf ("/proc/thread-self/schedstat");
                // A wait in the run queue still going on at the post is only counted once it
                // ends, so the difference can take off more than the time since the post; what
                // the thread ran meanwhile it held in any case.
                const double queuedMs = (now.queuedNs - before.queuedNs) / 1.0e6;
                const double ranMs = (now.onCpuNs - before.onCpuNs) / 1.0e6;
                raiseTo (s->longestWallMs, wallMs);
                raiseTo (s->longestMs, std::max (wallMs - queuedMs, ranMs));
                s->pending = false;
            });
        }
        wait (50);
    }
}
