#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

/** Notices when the message thread stops answering and logs the stall once, with its length
    so far, and again once the thread answers.

    A thread ("UI Watchdog") posts one heartbeat at a time to the message thread and checks
    every 300 ms how old the last answered heartbeat is. It only observes: nothing is
    interrupted. Start it with startThread(), stop it with stopThread (2000).
*/
class UiStallWatchdog : public juce::Thread
{
public:
    UiStallWatchdog ();
    ~UiStallWatchdog () override;

    /** What one check concludes. */
    enum class Verdict
    {
        none,
        stalled,  // log the warning, remember that a stall is being reported
        recovered // log that the thread is free again
    };

    /** The decision of one check. `now` and `lastHeartbeat` are the framework's 32-bit
        millisecond counter; their unsigned difference stays right across its wrap. A
        heartbeat of 0 means none has run yet. Pure; any thread. */
    static Verdict check (juce::uint32 now, juce::uint32 lastHeartbeat, bool warned);

    /** The counter value of the last heartbeat the message thread ran; 0 before the first. */
    juce::uint32 lastHeartbeat () const noexcept { return state->lastHeartbeat.load (); }

    static constexpr juce::uint32 stallAfterMs = 1500;
    static constexpr juce::uint32 freshWithinMs = 500;
    static constexpr int checkEveryMs = 300;

    void run () override;

private:
    // Shared with every heartbeat in flight, so one that runs after the watchdog is gone
    // still writes into live memory.
    struct State
    {
        std::atomic<juce::uint32> lastHeartbeat{0};
        std::atomic<int> pending{0};
    };
    std::shared_ptr<State> state = std::make_shared<State> ();
    bool warned = false;

    JUCE_DECLARE_NON_COPYABLE (UiStallWatchdog)
};
