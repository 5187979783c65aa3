#include "look/FrameTimer.h"

#include "tests/support/RepaintCounter.h"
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

    ASSERT_TRUE (pumpMessagesUntil ([&] { return ten.calls.size() >= 3; }, 30000));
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
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! hidden.calls.empty(); }, 30000));
    window.removeFromDesktop();
}

// What the views of a panel change in one tick reaches the window when the tick ends, in one
// burst, so that a renderer starting a frame at the first repaint draws the whole tick in it.
TEST (FrameTimer, RepaintsOfATickReachTheWindowTogetherWhenItEnds)
{
    struct Mover : Counter
    {
        juce::Rectangle<int> box;
        const RepaintCounter* told = nullptr;
        int toldDuringTick = 0;
        void timerCallback() override
        {
            ++count;
            repaint (box);
            toldDuringTick += told->get();
        }
    };
    juce::Component window, panel;
    window.setBounds (0, 0, 300, 200);
    window.addToDesktop (0);
    window.setVisible (true);
    RepaintCounter noting (window);
    panel.setBounds (10, 20, 200, 100);
    window.addAndMakeVisible (panel);
    FrameTimer::setBufferedOnBeat (panel, true);
    Mover a, b;
    a.setBounds (0, 0, 50, 50);
    b.setBounds (100, 50, 50, 50);
    a.box = { 5, 5, 10, 10 };
    b.box = { 0, 0, 20, 20 };
    a.told = b.told = &noting;
    panel.addAndMakeVisible (a);
    panel.addAndMakeVisible (b);

    noting.reset();
    a.startTimerHz (60);
    b.startTimerHz (60);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return a.count > 0 && b.count > 0; }, 30000));
    a.stopTimer();
    b.stopTimer();
    ASSERT_EQ (a.count, b.count) << "both ran in the same tick";
    EXPECT_EQ (a.toldDuringTick + b.toldDuringTick, 0) << "nothing reaches the window during the tick";
    const auto& told = noting.getAreas();
    EXPECT_EQ (noting.get(), 2);
    EXPECT_TRUE (told.containsRectangle ({ 15, 25, 10, 10 }) && told.containsRectangle ({ 110, 70, 20, 20 }));
    EXPECT_EQ (told.getBounds(), juce::Rectangle<int> (15, 25, 115, 65)) << "the areas themselves, not the box around them";

    noting.reset();
    a.repaint();
    EXPECT_EQ (noting.get(), 1) << "outside a tick at once";
    EXPECT_EQ (noting.getAreas().getBounds(), juce::Rectangle<int> (10, 20, 50, 50));

    FrameTimer::setBufferedOnBeat (panel, false);
    EXPECT_EQ (panel.getCachedComponentImage(), nullptr);
    window.removeFromDesktop();
}
