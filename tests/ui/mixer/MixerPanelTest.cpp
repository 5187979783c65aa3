/*
 * Exercises a MixerPanel in both directions against the engine held by ViewRig. In one direction a
 * test moves a control, reads the engine value it wrote and, for some cases, pumps audio and
 * measures the recorded device output. In the other it writes engine values, calls timerCallback()
 * by hand instead of waiting for a timer, and reads what the panel shows. The remaining tests
 * cover layout, meters and painted pixels. A test must call openDevice() before peakOf(), because
 * the peak comes from the recording device. Option values in mixerknobopts, meteropts and tokens
 * live outside the fixture, so they carry over between tests in one process.
 */
#include "look/MixerOptions.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"
#include "tests/support/Screenshot.h"
#include "tests/support/Signals.h"
#include "tests/support/ViewRig.h"
#include "ui/mixer/MixerPanel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace viewtest;

namespace
{
struct MixerPanelTest : ::testing::Test
{
    // Declared before panel, so it is destroyed after it: the panel is built on rig.engine and
    // must not outlive it.
    ViewRig rig;
    std::unique_ptr<MixerPanel> panel;

    // Assigning rig.device replaces the earlier device, so a test can call this again to change
    // the output count while a panel exists.
    void openDevice (int outputs) { rig.device = testdevice::open (rig.engine.deviceManager, outputs, 48000.0, 512); }

    // Every call destroys the previous panel, so references from an earlier call, including those
    // to its strips and knobs, are dead afterwards.
    MixerPanel& makePanel (int w = 300, int h = 600)
    {
        // Without this reset, make_unique would build the new panel while the old one was still
        // alive on the same engine.
        panel.reset();
        panel = std::make_unique<MixerPanel> (rig.engine);
        panel->setSize (w, h);
        return *panel;
    }

    /** A sine of the amplitude on the deck, playing. */
    void playSine (int deck, float amplitude, double frequency = 1000.0)
    {
        // Thirty seconds at 48 kHz, far longer than the measurements need, so the track does not
        // run out and read as silence.
        const auto file = rig.writeTrack ("sine" + juce::String (deck) + ".wav", signals::sine (frequency, 48000.0, 48000 * 30, amplitude));
        // In a helper, ASSERT_TRUE leaves only the helper: after a failed load the deck is not
        // started, but the calling test carries on.
        ASSERT_TRUE (rig.load (deck, file));
        rig.togglePlay (deck);
    }

    /** Peak of an output channel over a quarter second, after the ramps have settled. */
    float peakOf (int channel)
    {
        rig.pumpSeconds (0.2);
        // Drops what was recorded during the settling time, so a louder level from before the last
        // change cannot count as the peak.
        rig.device->clearRecorded();
        // A quarter second holds 250 periods of the default 1 kHz sine, enough for a sample to
        // land close to its crest.
        rig.pumpSeconds (0.25);
        float peak = 0.0f;
        for (float v : rig.device->recorded (channel))
            peak = std::max (peak, std::abs (v));
        return peak;
    }

    // Visits all descendants depth first, each parent before its children. The component passed in
    // is not itself handed to f.
    static void forEachChild (juce::Component& c, const std::function<void (juce::Component&)>& f)
    {
        for (auto* child : c.getChildren())
        {
            f (*child);
            forEachChild (*child, f);
        }
    }
};
} // namespace

TEST_F (MixerPanelTest, ControlsDriveTheEngineWithTheirGainLaws)
{
    openDevice (4);
    playSine (0, 0.05f); // low enough that +12 dB stays below the limiter
    auto& p = makePanel();
    auto& strip = *p.strips[0];
    const float reference = peakOf (0);
    // Every later measurement is divided by this value, so a silent or attenuated deck has to stop
    // the test here.
    ASSERT_GT (reference, 0.045f);

    struct Case
    {
        const char* name;
        std::function<void()> act;
        std::function<float()> written; // the engine value the control wrote
        float expectedValue;
        float expectedOutput; // master output relative to the reference, < 0: not measured
    };
    // The lambdas below capture strip, cs and p by reference. Calling makePanel() again inside
    // this test would leave them pointing at a destroyed panel.
    auto& cs = rig.engine.getChannelStrip (0);
    // Decibel controls write 10^(dB/20): +12 gives 3.981, -12 gives 0.2512 and +6 gives 1.995. The
    // ends are cut to true silence: the EQ is 0 at -25.5 dB, yet still 0.0537 at -25.4, and the
    // master is 0 at -60. The fader is squared, 0.5 giving 0.25. Boost multiplies the output by
    // 1.4125, which is +3 dB. Curve ids start at 1 and the engine's values at 0, so id 3 writes 2.
    const Case cases[] {
        { "EQ kill", [&] { strip.midKnob.setValue (-25.5, juce::sendNotificationSync); }, [&] { return cs.midGain.load(); }, 0.0f, -1.0f },
        { "EQ just above kill", [&] { strip.midKnob.setValue (-25.4, juce::sendNotificationSync); }, [&] { return cs.midGain.load(); }, 0.0537f, -1.0f },
        { "all bands killed", [&] { for (auto* k : { &strip.hiKnob, &strip.midKnob, &strip.lowKnob }) k->setValue (-26.0, juce::sendNotificationSync); },
          [&] { return cs.lowGain.load(); }, 0.0f, 0.0f },
        { "trim +12", [&] { strip.trimKnob.setValue (12.0, juce::sendNotificationSync); }, [&] { return cs.trim.load(); }, 3.981f, 3.981f },
        { "trim -12", [&] { strip.trimKnob.setValue (-12.0, juce::sendNotificationSync); }, [&] { return cs.trim.load(); }, 0.2512f, 0.2512f },
        { "fader 0.5", [&] { strip.fader.setValue (0.5, juce::sendNotificationSync); }, [&] { return cs.fader.load(); }, 0.25f, 0.25f },
        { "master -60", [&] { p.masterKnob.setValue (-60.0, juce::sendNotificationSync); }, [&] { return rig.engine.masterVolume.load(); }, 0.0f, 0.0f },
        { "master +6", [&] { p.masterKnob.setValue (6.0, juce::sendNotificationSync); }, [&] { return rig.engine.masterVolume.load(); }, 1.995f, 1.995f },
        { "boost", [&] { clickAndWait (p.boostButton); }, [&] { return rig.engine.masterBoost.load() ? 1.0f : 0.0f; }, 1.0f, 1.4125f },
        { "curve SCRATCH", [&] { p.curveBox.setSelectedId (3, juce::sendNotificationSync); }, [&] { return (float) rig.engine.crossfaderCurve.load(); }, 2.0f, -1.0f },
        { "curve MIX", [&] { p.curveBox.setSelectedId (2, juce::sendNotificationSync); }, [&] { return (float) rig.engine.crossfaderCurve.load(); }, 1.0f, -1.0f },
        { "phones +6", [&] { p.phonesKnob.setValue (6.0, juce::sendNotificationSync); }, [&] { return rig.engine.headphoneLevel.load(); }, 1.995f, -1.0f },
        { "cue/mix", [&] { p.cueMixKnob.setValue (0.75, juce::sendNotificationSync); }, [&] { return rig.engine.cueMix.load(); }, 0.75f, -1.0f },
        { "crossfader", [&] { p.crossfader.setValue (0.2, juce::sendNotificationSync); }, [&] { return rig.engine.crossfader.load(); }, 0.2f, -1.0f },
        { "filter", [&] { strip.colorKnob.setValue (-0.5, juce::sendNotificationSync); }, [&] { return cs.filterKnob.load(); }, -0.5f, -1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh panel on an engine at its defaults for every case.
        for (auto* k : { &strip.hiKnob, &strip.midKnob, &strip.lowKnob, &strip.trimKnob })
            k->setValue (0.0, juce::sendNotificationSync);
        // The same panel serves all cases, and these calls undo what an earlier case changed. The
        // phones and cue/mix knobs are not reset and keep the value their own case gave them.
        strip.fader.setValue (1.0, juce::sendNotificationSync);
        strip.colorKnob.setValue (0.0, juce::sendNotificationSync);
        p.masterKnob.setValue (0.0, juce::sendNotificationSync);
        p.crossfader.setValue (0.5, juce::sendNotificationSync);
        p.curveBox.setSelectedId (1, juce::sendNotificationSync);
        // A click toggles the button, so it may only be clicked when it is on. This matters for
        // the case after "boost"; an unconditional click would switch the boost on for the others.
        if (p.boostButton.getToggleState())
            clickAndWait (p.boostButton);

        c.act();
        EXPECT_NEAR (c.written(), c.expectedValue, 0.0005f);
        if (c.expectedOutput >= 0.0f)
        {
            // The tolerance is a fixed part plus one percent of the expected ratio: 0.02 for
            // silence, about 0.06 for 3.981.
            EXPECT_NEAR (peakOf (0) / reference, c.expectedOutput, 0.02f + 0.01f * c.expectedOutput);
        }
    }
}

TEST_F (MixerPanelTest, CueSendsTheDeckToTheMonitorOutputs)
{
    openDevice (4);
    playSine (0, 0.1f);
    auto& p = makePanel();
    // Channels count from 0, so 2 and 3 are device outputs 3 and 4. Measuring before the click
    // shows that the playing deck stays off them until CUE is pressed.
    EXPECT_LT (peakOf (2), 0.001f);
    clickAndWait (p.strips[0]->cueButton);
    EXPECT_TRUE (rig.engine.isCueEnabled (0));
    EXPECT_GT (peakOf (2), 0.05f);
    EXPECT_GT (peakOf (3), 0.05f);
}

TEST_F (MixerPanelTest, AssignmentCyclesAndSideLabelsFollowTheEngine)
{
    auto& p = makePanel();
    auto& button = p.strips[1]->xfAssignButton; // deck 2 starts on the right
    // Starting from the right, four clicks go once round the cycle and one step further, which
    // proves that R wraps back to L.
    const char* expected[] { "L", "THRU", "R", "L" };
    for (const char* text : expected)
    {
        clickAndWait (button);
        EXPECT_EQ (button.getButtonText(), text);
        EXPECT_EQ (button.getToggleState(), juce::String (text) != "THRU");
    }

    // The en dash stands for a side without decks. It lies outside ASCII, so it must go through
    // fromUTF8.
    const auto dash = juce::String::fromUTF8 ("\xe2\x80\x93");
    struct Case
    {
        int assign[4];
        int decks;
        juce::String left, right;
    };
    // In assign, 0 is left, 1 is through and 2 is right. With { 0, 2, 0, 1 }, decks 1 and 3 are
    // listed on the left and 2 on the right, while deck 4 appears on neither side. With two decks
    // visible, deck 3 drops out although its assignment is still 0.
    const Case cases[] { { { 1, 1, 1, 1 }, 4, dash, dash },
                         { { 0, 2, 0, 1 }, 4, "1,3", "2" },
                         { { 0, 2, 0, 1 }, 2, "1", "2" },
                         { { 2, 2, 2, 2 }, 4, dash, "1,2,3,4" } };
    for (const auto& c : cases)
    {
        for (int j = 0; j < 4; ++j)
            rig.engine.crossfaderAssign[j] = c.assign[j];
        p.setVisibleDeckCount (c.decks);
        p.timerCallback();
        EXPECT_EQ (p.xfLabelLeft.getText(), c.left);
        EXPECT_EQ (p.xfLabelRight.getText(), c.right);
    }
}

TEST_F (MixerPanelTest, DetentSnapsOnlyWhileDragging)
{
    auto& p = makePanel();
    auto& knob = p.strips[0]->hiKnob;
    struct Case
    {
        bool option;
        juce::Slider::DragMode mode;
        double value, expected;
    };
    // 1.0 and -1.2 snap to zero and 1.5 does not, so the detent ends somewhere between 1.2 and 1.5
    // on either side. JUCE passes notDragging for typed text, so a typed 1.0 must stay 1.0.
    const Case cases[] { { true, juce::Slider::absoluteDrag, 1.0, 0.0 },
                         { true, juce::Slider::velocityDrag, -1.2, 0.0 },
                         { true, juce::Slider::absoluteDrag, 1.5, 1.5 },
                         { true, juce::Slider::notDragging, 1.0, 1.0 },
                         { false, juce::Slider::absoluteDrag, 1.0, 1.0 } };
    for (const auto& c : cases)
    {
        mixerknobopts::detentEnabled = c.option;
        EXPECT_DOUBLE_EQ (knob.snapValue (c.value, c.mode), c.expected);
    }
}

TEST_F (MixerPanelTest, MonitorControlsFollowTheOutputCountWithinOneTick)
{
    openDevice (4);
    auto& p = makePanel();
    const auto noMonitor = juce::String::fromUTF8 ("Vorh\xc3\xb6ren braucht ein Audioger\xc3\xa4t mit 4 Ausg\xc3\xa4ngen (3/4 = Monitor)");
    // The test begins with four outputs, so each pass is a real change: down to 2, up to 4 and
    // down again.
    for (const int outputs : { 2, 4, 2 })
    {
        SCOPED_TRACE (outputs);
        openDevice (outputs);
        // A single call has to be enough for the panel to notice the new device.
        p.timerCallback();
        const bool on = outputs == 4;
        EXPECT_EQ (p.strips[0]->cueButton.isEnabled(), on);
        EXPECT_EQ (p.cueMixKnob.isEnabled(), on);
        EXPECT_EQ (p.phonesKnob.isEnabled(), on);
        // Both sides are booleans: the hint must be there without monitor outputs and must be gone
        // once they exist.
        EXPECT_EQ (p.phonesKnob.getTooltip() == noMonitor, ! on);
        EXPECT_EQ (p.strips[3]->cueButton.getTooltip() == noMonitor, ! on);
    }
}

TEST_F (MixerPanelTest, MirroringShowsTheEngineAndWritesNothingBack)
{
    auto& p = makePanel();
    auto& cs = rig.engine.getChannelStrip (0);
    p.setMirrorFromEngine (true);
    struct Case
    {
        float faderGain;
        double shown;
    };
    // The shown position is the square root of the gain: 0.25 gives 0.5. A gain of 2.0 would give
    // 1.41 and stops at the fader's end, 1.0.
    for (const auto& c : { Case { 0.25f, 0.5 }, Case { 2.0f, 1.0 }, Case { 0.0f, 0.0 } })
    {
        cs.fader = c.faderGain;
        // A gain of 10 is +20 dB, beyond the knob, which therefore shows its upper end of 6.0.
        // Gain 0 has no decibel value and shows as the lower end, -26.
        cs.highGain = 10.0f;
        cs.lowGain = 0.0f;
        rig.engine.crossfader = 0.8f;
        rig.engine.masterVolume = 0.1f;
        p.timerCallback();
        EXPECT_DOUBLE_EQ (p.strips[0]->fader.getValue(), c.shown);
        EXPECT_DOUBLE_EQ (p.strips[0]->hiKnob.getValue(), 6.0);
        EXPECT_DOUBLE_EQ (p.strips[0]->lowKnob.getValue(), -26.0);
        EXPECT_NEAR (p.crossfader.getValue(), 0.8, 1e-6);
        // If mirroring moved the fader with a notification, its handler would write the limited
        // position back and turn the engine's 2.0 into 1.0.
        EXPECT_FLOAT_EQ (cs.fader.load(), c.faderGain); // not clamped by a write-back
        EXPECT_FLOAT_EQ (cs.highGain.load(), 10.0f);
    }
    EXPECT_DOUBLE_EQ (p.masterKnob.getValue(), 0.0); // the master never follows
    EXPECT_FLOAT_EQ (rig.engine.masterVolume.load(), 0.1f);

    p.setMirrorFromEngine (false);
    // The last pass left the fader at 0.0. With mirroring off, a tick must leave it there although
    // the engine now holds 0.25.
    cs.fader = 0.25f;
    p.timerCallback();
    EXPECT_DOUBLE_EQ (p.strips[0]->fader.getValue(), 0.0);
}

TEST_F (MixerPanelTest, RebuiltPanelStartsFromTheEngine)
{
    auto& e = rig.engine;
    // These values are set before makePanel(), and no timerCallback() follows, so the panel has to
    // pick them up while it is being built.
    e.masterVolume = 0.5f;
    e.cueMix = 0.3f;
    e.headphoneLevel = 2.0f;
    e.crossfader = 0.2f;
    e.crossfaderCurve = 1;
    e.masterBoost = true;
    e.getChannelStrip (2).trim = 2.0f;
    e.getChannelStrip (2).filterKnob = 0.4f;
    e.getChannelStrip (2).midOn = false;
    auto& p = makePanel();
    // 20 * log10(0.5) is -6.0206 dB. The trim of 2.0 below gives +6.0206 the same way and fits its
    // wider range.
    EXPECT_NEAR (p.masterKnob.getValue(), -6.0206, 1e-3);
    EXPECT_NEAR (p.cueMixKnob.getValue(), 0.3, 1e-6);
    EXPECT_NEAR (p.phonesKnob.getValue(), 6.0, 1e-3); // limited to the knob's range
    EXPECT_NEAR (p.crossfader.getValue(), 0.2, 1e-6);
    EXPECT_EQ (p.curveBox.getSelectedId(), 2);
    EXPECT_TRUE (p.boostButton.getToggleState());
    EXPECT_NEAR (p.strips[2]->trimKnob.getValue(), 6.0206, 1e-3);
    EXPECT_NEAR (p.strips[2]->colorKnob.getValue(), 0.4, 1e-6);
    EXPECT_FALSE (p.strips[2]->midPad.getToggleState());
    // The phones knob stops at 6.0 dB, which is a gain of 1.995, so a write-back during
    // construction would show up as a changed value here.
    EXPECT_FLOAT_EQ (e.headphoneLevel.load(), 2.0f); // nothing written back
    EXPECT_FLOAT_EQ (e.masterVolume.load(), 0.5f);
}

TEST_F (MixerPanelTest, LayoutTables)
{
    struct Case
    {
        int w, h;
        bool compact;
        int tabH, rowH;
    };
    // The two heights lie on either side of the switch to the compact layout, which also hides the
    // phase meter.
    for (const auto& c : { Case { 300, 320, true, 18, 28 }, Case { 300, 340, false, 22, 34 } })
    {
        auto& p = makePanel (c.w, c.h);
        EXPECT_EQ (p.isCompact(), c.compact);
        EXPECT_EQ (p.tabBar.getHeight(), c.tabH);
        EXPECT_EQ (p.crossfader.getHeight(), c.rowH);
        EXPECT_EQ (p.phaseMeter.isVisible(), ! c.compact);
    }

    // A strip 230 px high is compact: 16 px header, 13 px assignment button, 17 px CUE.
    auto& p = makePanel (300, 600);
    auto& strip = *p.strips[0];
    strip.setSize (50, 230);
    EXPECT_EQ (strip.xfAssignButton.getHeight(), 13);
    EXPECT_EQ (strip.cueButton.getHeight(), 17);
    strip.setSize (50, 240);
    EXPECT_EQ (strip.cueButton.getHeight(), 20);

    // Views show their knobs, in both layouts; sizes never go negative.
    for (const int decks : { 4, 2 })
        for (const auto view : { MixerPanel::View::Mixer, MixerPanel::View::Eq, MixerPanel::View::Filter })
            for (const auto size : { juce::Point<int> (0, 0), { 12, 9 }, { 60, 40 }, { 180, 200 }, { 288, 560 }, { 1440, 900 } })
            {
                p.setVisibleDeckCount (decks);
                p.setView (view);
                p.setSize (size.x, size.y);
                forEachChild (p, [] (juce::Component& c) {
                    EXPECT_GE (c.getWidth(), 0);
                    EXPECT_GE (c.getHeight(), 0);
                });
                const auto& s = *p.strips[0];
                EXPECT_EQ (s.colorKnob.isVisible(), view != MixerPanel::View::Eq);
                EXPECT_EQ (s.midKnob.isVisible(), view != MixerPanel::View::Filter);
                // With two decks, trim stays visible in every view; with four it belongs to the
                // Mixer view alone.
                EXPECT_EQ (s.trimKnob.isVisible(), view == MixerPanel::View::Mixer || decks == 2);
                EXPECT_EQ (p.strips[3]->isVisible(), decks == 4);
            }
    // Three is not a supported count and falls back to two.
    p.setVisibleDeckCount (3);
    EXPECT_EQ (p.getVisibleDeckCount(), 2);

    // The headphone knobs: s x s at the foot of the master column, each centred in its half
    // with its caption under it down to the body's bottom.
    struct Knobs
    {
        int decks, w, h, s;
    };
    for (const auto& k : { Knobs { 4, 288, 560, 24 }, Knobs { 4, 288, 330, 20 }, Knobs { 2, 288, 560, 26 } })
    {
        p.setVisibleDeckCount (k.decks);
        p.setSize (k.w, k.h);
        // The master label spans the master column and so supplies its left edge and width.
        // Integer halving gives the spare pixel of an odd width to the right half, hence width -
        // half for the phones knob.
        const int mx = p.masterLabel.getX(), half = p.masterLabel.getWidth() / 2;
        const auto cue = p.cueMixKnob.getBounds(), phones = p.phonesKnob.getBounds();
        EXPECT_EQ (cue.getWidth(), k.s);
        EXPECT_EQ (cue.getHeight(), k.s);
        EXPECT_EQ (phones.getWidth(), k.s);
        EXPECT_EQ (phones.getY(), cue.getY());
        EXPECT_NEAR (cue.getCentreX(), mx + half / 2, 1);
        EXPECT_NEAR (phones.getCentreX(), mx + half + (p.masterLabel.getWidth() - half) / 2, 1);
        EXPECT_EQ (p.cueMixLabel.getBounds(), juce::Rectangle<int> (mx, cue.getBottom(), half, p.strips[0]->getBottom() - cue.getBottom()));
        EXPECT_EQ (p.phonesLabel.getY(), phones.getBottom());
        EXPECT_EQ (p.phonesLabel.getRight(), p.masterLabel.getRight());
    }
}

TEST_F (MixerPanelTest, TabBarPicksTheTabUnderTheClick)
{
    auto& p = makePanel();
    auto& bar = p.tabBar;
    bar.setSize (300, 22);
    // Three tabs share 300 px, so 99 is the last pixel of the first and 100 the first of the
    // second. x = 300 lies just past the bar and is held to the last tab.
    for (const auto& [x, tab] : { std::pair { 0, 0 }, { 99, 0 }, { 100, 1 }, { 250, 2 }, { 300, 2 } })
    {
        press (bar, { (float) x, 5.0f });
        EXPECT_EQ ((int) p.getView(), tab) << x;
        EXPECT_EQ ((int) bar.getView(), tab);
    }
    int calls = 0;
    // This replaces the handler the bar had until now, so the checks that the panel's view follows
    // a click have to come first.
    bar.onChange = [&calls] (MixerPanel::View) { ++calls; };
    // A bar without width has no tabs to hit: the index is -1 and a press must not report a
    // change.
    bar.setSize (0, 22);
    press (bar, { 0.0f, 5.0f });
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (bar.tabIndexAt ({ 0, 0 }), -1);
}

TEST_F (MixerPanelTest, LevelMeterBallistics)
{
    // The meter keeps a pointer to this value, so it is declared first and outlives the meter.
    std::atomic<float> source { 1.0f };
    MixerPanel::VUMeter meter (&source, true, tokens::deckA);
    meter.timerCallback();
    EXPECT_FLOAT_EQ (meter.getLevel(), 1.0f);
    source = 0.0f;
    float expected = 1.0f;
    int ticks = 0;
    // The level rises to the source in one tick but falls by a factor of 0.82 per tick. The limit
    // of 100 ends the loop if the level never reaches zero.
    while (meter.getLevel() > 0.0f && ticks < 100)
    {
        meter.timerCallback();
        expected *= 0.82f;
        ++ticks;
        if (meter.getLevel() > 0.0f)
        {
            EXPECT_NEAR (meter.getLevel(), expected, 1e-5f);
        }
    }
    // 0.82^34 is 0.00117 and 0.82^35 is 0.00096, so the level is cut to zero once it falls below
    // about 0.001, or -60 dB.
    EXPECT_EQ (ticks, 35);

    // The scale is linear in decibels from -60 to 0: 0.1 is -20 dB, and 40 / 60 gives 2/3. Levels
    // outside the range are held to 0 and 1.
    for (const auto& [level, fraction] : { std::pair { 1.0f, 1.0f }, { 0.1f, 2.0f / 3.0f }, { 0.001f, 0.0f }, { 0.0f, 0.0f }, { 2.0f, 1.0f } })
        EXPECT_NEAR (MixerPanel::VUMeter::scaleFraction (level), fraction, 1e-5f) << level;
}

TEST_F (MixerPanelTest, RasterMeterSegments)
{
    meteropts::gridEnabled = true;
    meteropts::gridForm = 0;
    const auto low = juce::Colour (meteropts::colourLow.load());

    // Bright body pixels down a column left of the centre split, grouped into runs.
    const auto litRuns = [] (const juce::Image& image, std::vector<juce::Colour>* colours) {
        int runs = 0;
        bool inRun = false;
        for (int y = image.getHeight() - 1; y >= 0; --y)
        {
            const auto c = pixel (image, 3, y);
            const bool bright = c.getBrightness() > 0.55f;
            if (bright && ! inRun && colours != nullptr)
                colours->push_back (c);
            else if (bright && colours != nullptr && c.getBrightness() > colours->back().getBrightness())
                colours->back() = c; // the brightest pixel of the run is the segment's body
            runs += bright && ! inRun ? 1 : 0;
            inRun = bright;
        }
        return runs;
    };
    struct Case
    {
        int innerHeight, segments;
    };
    ContactSheet sheet (6);
    for (const auto& c : { Case { 60, 12 }, Case { 100, 16 }, Case { 300, 36 } })
    {
        std::atomic<float> source { 1.0f };
        MixerPanel::VUMeter meter (&source, false, {});
        meter.timerCallback();
        // The meter is painted two pixels taller than the inner height that the segment count
        // refers to.
        const auto full = paint (meter, 12, c.innerHeight + 2);
        EXPECT_EQ (litRuns (full, nullptr), c.segments) << c.innerHeight;
        sheet.add (full, juce::String (c.innerHeight));
    }

    // (60 - 30) / 60 is 0.5, so 8 of the 16 segments for an inner height of 100 are lit, all of
    // them in the low colour zone.
    std::atomic<float> half { std::pow (10.0f, -30.0f / 20.0f) }; // -30 dB: half the scale
    MixerPanel::VUMeter meter (&half, false, {});
    meter.timerCallback();
    std::vector<juce::Colour> colours;
    const auto image = paint (meter, 12, 102);
    EXPECT_EQ (litRuns (image, &colours), 8);
    for (const auto& c : colours)
        EXPECT_TRUE (near (c, low.brighter (0.15f), 40)) << c.toDisplayString (false).toStdString() << " vs " << low.brighter (0.15f).toDisplayString (false).toStdString();

    for (const int form : { 1, 2 })
    {
        meteropts::gridForm = form;
        sheet.add (paint (meter, 12, 102), form == 1 ? "Gitter" : "Hexagon");
    }
    meteropts::gridEnabled = false;
    sheet.add (paint (meter, 12, 102), "bar");
    sheet.add (image, "Raster 50%");
    sheet.write ("mixer-meter-grids");
}

TEST_F (MixerPanelTest, PhaseMeterOfTwoPlayingDecks)
{
    const auto track = rig.writeClickTrack ("clicks.wav", 20.0);
    ASSERT_TRUE (rig.load (0, track, loadInfo (120.0)));
    ASSERT_TRUE (rig.load (1, track, loadInfo (120.0)));
    rig.togglePlay (0);
    rig.togglePlay (1);
    MixerPanel::PhaseMeter meter (rig.engine);
    // The phases are set after both decks have started and are read without pumping audio in
    // between. The difference 0.95 - 0.05 = 0.9 is wrapped to the shorter way round the beat,
    // -0.1.
    rig.deck (0).beatPhase = 0.95;
    rig.deck (1).beatPhase = 0.05;
    meter.timerCallback();
    EXPECT_TRUE (meter.isActive());
    EXPECT_NEAR (meter.getOffset(), -0.1, 1e-9);
    auto image = paint (meter, 200, 14);
    // An offset of 0.1 of 200 px is 20 px, so 19 px left of the centre is just inside the bar.
    // Below, 0.02 gives 4 px, probed at 3 px to the right.
    EXPECT_TRUE (near (pixel (image, 100 - 19, 7), tokens::accentWarning, 30));

    rig.deck (1).beatPhase = 0.93;
    meter.timerCallback();
    EXPECT_NEAR (meter.getOffset(), 0.02, 1e-9);
    EXPECT_TRUE (near (pixel (paint (meter), 100 + 3, 7), tokens::meterLow, 30));

    rig.togglePlay (1);
    meter.timerCallback();
    // Both decks have to play for the meter to be active.
    EXPECT_FALSE (meter.isActive());
    writeScreen (paint (meter), "mixer-phase-paused");
}

TEST_F (MixerPanelTest, LimiterLampLatchesTheRealClip)
{
    openDevice (4);
    playSine (0, 0.9f);
    auto& p = makePanel();
    // 0.9 times 1.995 is about 1.8, well over full scale, so the engine really sets its clip flag.
    p.masterKnob.setValue (6.0, juce::sendNotificationSync);
    auto& lamp = p.limiterIndicator;
    rig.pumpSeconds (0.1);
    ASSERT_TRUE (rig.engine.masterClip.load());
    lamp.timerCallback();
    EXPECT_TRUE (lamp.isLit());

    press (lamp, { 2.0f, 2.0f });
    EXPECT_FALSE (lamp.isLit());
    // The press must clear the engine's flag as well as the lamp. Only then does the relighting
    // after two more blocks show a new clip and not the old one.
    EXPECT_FALSE (rig.engine.masterClip.load());
    rig.pumpBlocks (2);
    lamp.timerCallback();
    EXPECT_TRUE (lamp.isLit());
}

TEST_F (MixerPanelTest, Screenshots)
{
    ZelLookAndFeel look; // the program's look, for knobs, faders and boxes
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    // The panel is a fixture member and would outlive the local look. This guard is declared after
    // look, so it runs first and removes the panel while its look still exists, also on an early
    // return.
    const juce::ScopeGuard restore { [this] {
        panel.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    } };
    openDevice (4);
    playSine (0, 0.5f);
    playSine (1, 0.2f, 300.0);
    auto& p = makePanel (288, 560);
    rig.pumpSeconds (0.1);
    // Meters take their level from the engine only in timerCallback(), so one tick by hand is
    // needed before painting.
    const auto tickMeters = [&p] {
        for (auto* s : p.strips)
            s->meter.timerCallback();
        p.masterMeterLeft.timerCallback();
        p.masterMeterRight.timerCallback();
    };
    tickMeters();
    ContactSheet views (4);
    for (const auto view : { MixerPanel::View::Mixer, MixerPanel::View::Eq, MixerPanel::View::Filter })
    {
        p.setView (view);
        views.add (paint (p, tokens::backgroundPrimary), juce::String ((int) view) + " 4 decks");
    }
    p.setView (MixerPanel::View::Mixer);
    p.setVisibleDeckCount (2);
    views.add (paint (p, tokens::backgroundPrimary), "2 decks");
    views.write ("mixer-views");

    // Pixels: deck colour bars under the strip numbers, the lit low zone of the master meter.
    p.setVisibleDeckCount (4);
    auto image = paint (p, tokens::backgroundPrimary);
    const auto& s0 = *p.strips[0];
    EXPECT_TRUE (near (pixel (image, s0.getX() + s0.getWidth() / 2, s0.getY() + 16), tokens::deckA, 30));
    const auto m = p.masterMeterLeft.getBounds();
    // Counts clearly green pixels instead of probing one spot, so the check does not depend on
    // where segments and gaps fall.
    EXPECT_GT (countPixels (image, m, [] (juce::Colour c) { return c.getGreen() > 150 && c.getRed() < 120; }), 20);

    ContactSheet styles (6);
    for (int style = 0; style < 6; ++style)
    {
        tokens::renderStyle = style;
        styles.add (paint (p, tokens::backgroundPrimary), "style " + juce::String (style));
    }
    // Back to style 0, so the grid sheet below and later tests are not painted in style 5.
    tokens::renderStyle = 0;
    styles.write ("mixer-styles");

    ContactSheet grids (3);
    for (int form = 0; form < 3; ++form)
    {
        meteropts::gridForm = form;
        grids.add (paint (p, tokens::backgroundPrimary), "grid " + juce::String (form));
    }
    grids.write ("mixer-grids");
}
