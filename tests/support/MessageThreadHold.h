#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

/** How long the message thread kept a posted message waiting for reasons of its own: the time
    from the post until the message ran, less the time the thread stood ready in the kernel's
    run queue. That is the thread's work and what it waited on (a lock, a join, a reply), which
    a stall of the window is made of; on a machine busy with other processes the wall clock
    also counts the turns the thread did not get, which nothing in the program can shorten.

    A thread of its own posts one probe at a time, every 50 ms; the probe reads the message
    thread's run-queue time from /proc as it runs. Construct it on the message thread. */
class MessageThreadHold : public juce::Thread
{
public:
    MessageThreadHold();
    ~MessageThreadHold() override;

    /** The longest hold of a probe that ran since the start or the last reset, in ms. */
    double longestMs() const noexcept { return state->longestMs.load(); }

    /** The longest wall time a probe waited since the start or the last reset, in ms. */
    double longestWallMs() const noexcept { return state->longestWallMs.load(); }

    /** True while a probe is posted and has not run yet. */
    bool probing() const noexcept { return state->pending.load(); }

    /** Forgets what was measured so far (a probe already posted still counts, from its post). */
    void reset() noexcept;

    void run() override;

private:
    struct State
    {
        std::atomic<double> longestMs { 0.0 }, longestWallMs { 0.0 };
        std::atomic<bool> pending { false };
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    const int messageThreadId;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadHold)
};
