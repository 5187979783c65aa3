#include "look/FrameTimer.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
/** A view that notes the beat's tick count (kept by the fastest view) at every call. */
struct Ticking : juce::Component, FrameTimer
{
    explicit Ticking (const int& tickIn) : tick (tickIn) {}
    void timerCallback() override
    {
        calls.push_back (tick);
        if (onCall)
            onCall();
    }
    const int& tick;
    std::vector<int> calls;
    std::function<void()> onCall;
};

struct Counter : juce::Component, FrameTimer
{
    void timerCallback() override { ++count; }
    int count = 0;
};
} // namespace

// Views of every rate run in the ticks of the fastest, so that what they change is drawn in
// one frame; a view that does not show is not called unless it asks to be.
TEST (FrameTimer, ViewsOfEveryRateRunTogetherAndHiddenOnesRest)
{
    juce::Component window;
    window.setBounds (0, 0, 200, 100);
    window.addToDesktop (0);
    window.setVisible (true);

    int tick = 0;
    struct Fast : Counter
    {
        int* tick = nullptr;
        void timerCallback() override { ++*tick; }
    } fast;
    fast.tick = &tick;
    Ticking thirty (tick), ten (tick), hidden (tick), hiddenButCalled (tick);
    for (auto* c : std::initializer_list<juce::Component*> { &fast, &thirty, &ten, &hiddenButCalled })
        window.addAndMakeVisible (c);
    window.addChildComponent (hidden);
    hiddenButCalled.setVisible (false);
    hiddenButCalled.setCalledWhileHidden (true);

    fast.startTimerHz (60);
    thirty.startTimerHz (30);
    ten.startTimer (100);
    hidden.startTimerHz (60);
    hiddenButCalled.startTimerHz (30);
    EXPECT_EQ (ten.getTimerInterval(), 100);

    // A timer that ends itself and another one during a tick leaves the tick's walk intact.
    Ticking stopper (tick);
    window.addAndMakeVisible (stopper);
    auto doomed = std::make_unique<Counter>();
    window.addAndMakeVisible (*doomed);
    stopper.onCall = [&] {
        stopper.stopTimer();
        doomed.reset();
    };
    stopper.startTimerHz (60);
    doomed->startTimerHz (60); // after the stopper in the tick's walk

    ASSERT_TRUE (pumpMessagesUntil ([&] { return ten.calls.size() >= 3; }, 5000));
    EXPECT_FALSE (stopper.isTimerRunning());
    EXPECT_EQ (stopper.calls.size(), 1u);
    EXPECT_TRUE (hidden.calls.empty());
    EXPECT_FALSE (hiddenButCalled.calls.empty());
    // Every call of a slower view comes in a tick the fastest view ran in, before the next.
    for (const auto* t : { &thirty, &ten })
    {
        ASSERT_GE (t->calls.size(), 3u);
        for (size_t i = 1; i < t->calls.size(); ++i)
            EXPECT_EQ (t->calls[i] - t->calls[i - 1], t == &thirty ? 2 : 6) << i;
    }

    hidden.setVisible (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! hidden.calls.empty(); }, 2000));
    window.removeFromDesktop();
}
