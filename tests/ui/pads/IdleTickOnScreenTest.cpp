#include "tests/support/RepaintCounter.h"
#include "tests/ui/pads/PadsRig.h"
#include "ui/pads/PadDeckView.h"
#include "ui/pads/StemDeckView.h"

using namespace padtest;

namespace
{
struct IdleTickOnScreen : PadsRig
{
    /** Puts the view in a window of its own, as the deck panel shows it. */
    template <typename View>
    std::unique_ptr<View> showing()
    {
        auto v = std::make_unique<View> (rig.engine, 0, juce::Colours::orange);
        v->stopTimer();
        v->setSize (900, 260);
        v->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        v->setVisible (true);
        return v;
    }
};

/** Ticks the view a thousand times and counts what the ticks repaint, in the view and in
    each child. */
template <typename View>
int repaintsOverIdleTicks (View& v)
{
    v.tick(); // takes up the option counters and the deck as it stands
    const RepaintCounter repaints (v, true);
    for (int i = 0; i < 1000; ++i)
        v.tick();
    return repaints.get();
}

template <typename View>
int repaintsOfOneTick (View& v)
{
    const RepaintCounter repaints (v, true);
    v.tick();
    return repaints.get();
}
} // namespace

// Each case: a view in a state that stays, where a thousand ticks repaint nothing, then a
// change the next tick must show.
TEST_F (IdleTickOnScreen, IdleTicksRepaintNothingAndAChangeRepaints)
{
    const auto track = rig.writeClickTrack ("track.wav", 8.0);
    struct Case
    {
        const char* name;
        bool stems, loaded;
        std::function<void (juce::Component&)> change;
    };
    const Case cases[] {
        { "pads, sampler kit, empty deck", false, false,
          [] (juce::Component& c) { static_cast<PadDeckView&> (c).triggerPad (0, true); } },
        { "pads, hot cues, paused track", false, true, [this] (juce::Component&) {
             rig.deck (0).hotcuePressed (3);
             rig.deck (0).hotcueReleased (3);
             rig.pumpBlocks (1);
         } },
        { "stems, empty deck", true, false, [this] (juce::Component&) { ASSERT_TRUE (rig.load (0, rig.writeClickTrack ("b.wav", 4.0))); } },
        { "stems, paused track with cues", true, true, [this] (juce::Component&) { rig.togglePlay (0); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig.deck (0).ejectTrack();
        rig.pumpBlocks (1);
        if (c.loaded)
        {
            ASSERT_TRUE (rig.load (0, track));
            rig.deck (0).hotcuePressed (0);
            rig.deck (0).hotcueReleased (0);
            rig.pumpBlocks (2);
            ASSERT_GE (rig.deck (0).getHotcueSeconds (0), 0.0);
        }
        if (c.stems)
        {
            auto v = showing<StemDeckView>();
            EXPECT_EQ (repaintsOverIdleTicks (*v), 0);
            c.change (*v);
            EXPECT_GT (repaintsOfOneTick (*v), 0);
        }
        else
        {
            auto v = showing<PadDeckView>();
            if (! c.loaded)
            {
                v->modeBox.setSelectedId (2, juce::sendNotificationSync);
                v->generateBuiltInPack();
            }
            EXPECT_EQ (repaintsOverIdleTicks (*v), 0);
            c.change (*v);
            rig.pumpBlocks (1);
            EXPECT_GT (repaintsOfOneTick (*v), 0);
        }
        if (rig.deck (0).state.load() == Deck::State::Playing)
            rig.togglePlay (0);
    }
}
