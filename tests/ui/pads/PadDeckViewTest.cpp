/*
 * Drives a pad view through mouse events, control changes and menu choices, and checks what
 * reaches the sampler, the deck and the settings. The view's timer is stopped, so its pads change
 * on an event or an explicit tick, in a known order. A press goes from the pad to the deck or
 * sampler, and audio blocks must be pumped before its result can be read there; a tick then
 * carries that result back to the pad. Sample loads finish on other threads, so the tests pump
 * messages until the sampler holds them.
 */
#include "tests/ui/pads/PadsRig.h"
#include "look/SettingsFile.h"
#include "ui/pads/PadDeckView.h"

using namespace padtest;
using viewtest::left;
using viewtest::right;

namespace
{
struct PadDeckViewTest : PadsRig
{
    OneShotSampler& sampler (int deck = 0) { return rig.engine.samplers[deck]; }

    // Modes count from 0 while the box's item ids count from 1, as JUCE keeps id 0 for no
    // selection: mode 1 selects id 2. The synchronous notification runs the box's handler before
    // this returns, so the next line already sees the new mode.
    static void setMode (PadDeckView& v, int mode) { v.modeBox.setSelectedId (mode + 1, juce::sendNotificationSync); }

    /** Loads the file into the pad and waits for the decode to land (or to fail). */
    bool loadInto (PadDeckView& v, int pad, const juce::File& f, int deck = 0)
    {
        // The bank is read before the load starts, so the wait looks where this load will land. A
        // decode that fails does not fill the pad and shows as false once the time limit runs out.
        const int bank = v.getBank();
        v.loadSampleIntoPad (pad, f);
        return pumpMessagesUntil ([&] { return sampler (deck).hasPadSample (bank, pad); }, 10000);
    }

    juce::Point<float> centreOf (PadDeckView& v, int pad) { return v.pads[(size_t) pad]->getLocalBounds().getCentre().toFloat(); }
};
} // namespace

TEST_F (PadDeckViewTest, ASamplerPadSoundsAndStaysLitWhilePlayingReleaseFadesIt)
{
    PadDeckView v (rig.engine, 0, juce::Colours::orange);
    v.stopTimer();
    v.setSize (600, 260);
    setMode (v, 1);
    ASSERT_TRUE (loadInto (v, 0, sineFile ("tone.wav", 2.0)));
    auto& pad = *v.pads[0];

    rig.device->clearRecorded();
    viewtest::press (pad, centreOf (v, 0));
    EXPECT_TRUE (pad.lit);
    rig.pumpBlocks (20);
    EXPECT_GT (recordedPeak(), 0.05f);
    // The tick sets the light again from the sampler, so a pad that still sounds must come through
    // it lit.
    v.tick();
    EXPECT_TRUE (sampler().isPadPlaying (0));
    EXPECT_TRUE (pad.lit);
    EXPECT_TRUE (pad.hasContent);

    viewtest::release (pad, centreOf (v, 0), centreOf (v, 0));
    rig.pumpBlocks (4); // 15 ms fade
    EXPECT_FALSE (sampler().isPadPlaying (0));
    // Drops what was recorded of the fade; the blocks after it must be exactly silent, not just
    // quiet.
    rig.device->clearRecorded();
    rig.pumpBlocks (2);
    EXPECT_EQ (recordedPeak(), 0.0f);
    v.tick();
    EXPECT_FALSE (pad.lit);
}

TEST_F (PadDeckViewTest, HotCuePadsSetAndClearCuesAndPadsNineToSixteenSendNothing)
{
    ASSERT_TRUE (rig.load (0, rig.writeClickTrack ("track.wav", 8.0)));
    auto& deck = rig.deck (0);
    PadDeckView v (rig.engine, 0, juce::Colours::orange);
    v.stopTimer();
    v.setSize (600, 260);
    EXPECT_EQ (v.getPadMode(), 0);
    // Serves as the witness that no cue was touched: the count must stand still while the eight
    // pads without a cue are pressed.
    const int changesBefore = deck.cueChangeCount.load();

    for (int pad = 8; pad < 16; ++pad)
    {
        viewtest::press (*v.pads[(size_t) pad], centreOf (v, pad));
        viewtest::release (*v.pads[(size_t) pad], centreOf (v, pad), centreOf (v, pad));
        EXPECT_EQ (v.padLabel (pad), "");
    }
    // A cue request takes effect when audio runs, so the deck gets blocks to act in before the
    // count is compared.
    rig.pumpBlocks (2);
    EXPECT_EQ (deck.cueChangeCount.load(), changesBefore);

    viewtest::press (*v.pads[0], centreOf (v, 0));
    EXPECT_TRUE (v.pads[0]->lit);
    viewtest::release (*v.pads[0], centreOf (v, 0), centreOf (v, 0));
    rig.pumpBlocks (1);
    // 0.0 is a valid cue at the start of the track; a negative time means that the cue is not set.
    EXPECT_GE (deck.getHotcueSeconds (0), 0.0);
    v.tick();
    EXPECT_TRUE (v.pads[0]->hasContent);
    EXPECT_FALSE (v.pads[0]->lit); // lit only until the next tick in this mode
    EXPECT_EQ (v.padLabel (0), "CUE 1");

    viewtest::press (*v.pads[0], centreOf (v, 0), right);
    rig.pumpBlocks (1);
    EXPECT_LT (deck.getHotcueSeconds (0), 0.0);
    EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), false); // no menu was opened
    v.tick();
    EXPECT_FALSE (v.pads[0]->hasContent);
}

TEST_F (PadDeckViewTest, BanksWrapAndTheControlsFollowModeAndEffect)
{
    PadDeckView v (rig.engine, 0, juce::Colours::orange);
    v.stopTimer();
    v.setSize (600, 260);

    // HOT CUE: only the mode selector is usable.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &v.bankDownButton, &v.bankUpButton, &v.packButton, &v.fxBox,
                                                                        &v.volumeKnob.knob, &v.pitchKnob.knob, &v.panKnob.knob,
                                                                        &v.filterKnob.knob, &v.resoKnob.knob })
        EXPECT_FALSE (c->isEnabled());
    EXPECT_TRUE (v.modeBox.isEnabled());

    setMode (v, 1);
    EXPECT_TRUE (v.bankDownButton.isEnabled() && v.packButton.isEnabled() && v.volumeKnob.knob.isEnabled());
    EXPECT_FALSE (v.filterKnob.knob.isEnabled() || v.resoKnob.knob.isEnabled()); // effect NONE

    // From bank A, index 0, down wraps to index 3, shown as D; up from there returns to A.
    ASSERT_TRUE (click (v.bankDownButton));
    EXPECT_EQ (v.bankLetter.getText(), "D");
    EXPECT_EQ (sampler().currentBank.load(), 3);
    ASSERT_TRUE (click (v.bankUpButton));
    EXPECT_EQ (v.bankLetter.getText(), "A");

    v.filterKnob.knob.setValue (0.3, juce::sendNotificationSync);
    EXPECT_EQ (sampler().cutoff.load(), 1.0f); // no effect: no filter
    // The knob kept 0.3 while the effect was NONE, and choosing the effect hands that value to the
    // sampler. Going back to NONE sends 1.0 again.
    v.fxBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (sampler().cutoff.load(), 0.3f);
    EXPECT_TRUE (v.filterKnob.knob.isEnabled() && v.resoKnob.knob.isEnabled());
    v.fxBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (sampler().cutoff.load(), 1.0f);
    EXPECT_FALSE (v.filterKnob.knob.isEnabled());

    v.volumeKnob.knob.setValue (1.2, juce::sendNotificationSync);
    v.pitchKnob.knob.setValue (-5.0, juce::sendNotificationSync);
    v.panKnob.knob.setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (sampler().volume.load(), 1.2f);
    EXPECT_FLOAT_EQ (sampler().pitch.load(), -5.0f);
    EXPECT_FLOAT_EQ (sampler().pan.load(), 0.5f);
}

TEST_F (PadDeckViewTest, SamplesDecodeFromWavAndFlacAndABrokenFileChangesNothing)
{
    PadDeckView v (rig.engine, 0, juce::Colours::orange);
    v.stopTimer();
    setMode (v, 1);
    const auto flac = rig.file ("tone.flac");
    ASSERT_TRUE (signals::writeFile (flac, signals::sine (300.0, 44100.0, 8000), 44100.0, signals::Format::flac));
    ASSERT_TRUE (loadInto (v, 1, sineFile ("kick one.wav")));
    ASSERT_TRUE (loadInto (v, 2, flac));
    EXPECT_EQ (v.padLabel (1), "kick one");
    EXPECT_EQ (v.padLabel (2), "tone");
    // The length is measured at the file's own rate: 8000 samples at 44100 Hz are about 0.181 s,
    // whatever rate the device runs at.
    EXPECT_NEAR (sampler().getPadLengthSeconds (0, 2), 8000.0 / 44100.0, 1e-6);

    const auto broken = rig.file ("notes.wav");
    broken.replaceWithText ("not audio at all");
    // Pad 1 already holds a sample and pad 3 is empty, so a failed decode is tried on both: the
    // old sample stays, and nothing appears in the empty pad.
    v.loadSampleIntoPad (1, broken);
    v.loadSampleIntoPad (3, broken);
    // Decodes queued later on the loader's threads: once all of them are back, the view's
    // two (taken first, and as quick to fail) have answered too.
    const int later = 4 * rig.engine.trackLoader.getNumThreads();
    int answered = 0;
    for (int i = 0; i < later; ++i)
        rig.engine.trackLoader.loadAsync (broken, [&] (std::shared_ptr<LoadedTrack>, juce::String) { ++answered; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return answered == later; }));
    EXPECT_EQ (v.padLabel (1), "kick one");
    EXPECT_FALSE (sampler().hasPadSample (0, 3));
}

TEST_F (PadDeckViewTest, ASampleLandsInTheBankOfItsLoadAndClearingActsOnTheMenusBank)
{
    PadDeckView v (rig.engine, 0, juce::Colours::orange);
    v.stopTimer();
    setMode (v, 1);
    ASSERT_TRUE (click (v.bankUpButton)); // B
    ASSERT_TRUE (loadInto (v, 4, sineFile ("b.wav")));
    EXPECT_TRUE (sampler().hasPadSample (1, 4));
    EXPECT_FALSE (sampler().hasPadSample (0, 4));

    // The menu opened in bank B; the user switched to C before choosing "Pad leeren".
    ASSERT_TRUE (click (v.bankUpButton));
    // The arguments are the menu entry, the pad and the bank the menu was opened in: entry 2
    // clears pad 4 of bank 1, although bank 2 is now showing.
    v.padMenuChosen (2, 4, 1);
    EXPECT_FALSE (sampler().hasPadSample (1, 4));
    ASSERT_TRUE (click (v.bankDownButton));
    EXPECT_EQ (v.padLabel (4), "");
}

//==============================================================================
TEST_F (PadDeckViewTest, LoadingRestoresEveryKeyAndWritesNone)
{
    struct Case
    {
        int storedMode, storedBank;
        bool filter;
        int mode, bank;
        float cutoff;
    };
    // Stored values out of range are clamped: mode 5 becomes 1, bank -1 becomes 0 and bank 9
    // becomes 3. With the filter off the sampler gets 1.0, with it on the stored 0.25.
    const Case cases[] { { 5, -1, false, 1, 0, 1.0f }, { 1, 9, true, 1, 3, 0.25f }, { 0, 2, true, 0, 2, 0.25f } };
    for (const auto& c : cases)
    {
        const auto sample = sineFile ("s.wav");
        // Each case starts without a file, so no key left by the case before can take part.
        settingsFolder.file ("settings.xml").deleteFile();
        {
            auto s = openSettings();
            s->setValue ("padDeck2Mode", c.storedMode);
            s->setValue ("padDeck2Bank", c.storedBank);
            s->setValue ("padDeck2Vol", 1.3);
            s->setValue ("padDeck2Pitch", 7.0);
            s->setValue ("padDeck2Pan", -0.4);
            s->setValue ("padDeck2Reso", 0.6);
            s->setValue ("padDeck2Cutoff", 0.25);
            s->setValue ("padDeck2Filter", c.filter);
            // The two numbers in a key are bank and pad, both from 0: 3_5 is pad 5 of bank 3.
            s->setValue ("padDeck2Src_3_5", sample.getFullPathName());
            s->setValue ("padDeck2Nm_3_5", "my sample");
            s->setValue ("padDeck2Nm_1_1", "kit name without sample");
            s->setValue ("padDeck2Src_0_7", rig.file ("gone.wav").getFullPathName());
            ASSERT_TRUE (settingsfile::write (*s));
        }
        auto s = openSettings();
        const auto before = contents (*s);
        auto& smp = sampler (2);
        // The sampler outlives the view of a case. Emptying the pad makes the wait below end with
        // this load and not with a sample from before.
        smp.setPadSample (3, 5, nullptr, 0.0);
        {
            PadDeckView v (rig.engine, 2, juce::Colours::orange);
            v.stopTimer();
            v.loadState (s.get());
            ASSERT_TRUE (pumpMessagesUntil ([&] { return smp.hasPadSample (3, 5); }));
            // Compared after the sample has landed, so a store made by the arriving decode would
            // be caught too.
            EXPECT_EQ (contents (*s), before) << "loading wrote a key";

            EXPECT_EQ (v.getPadMode(), c.mode);
            EXPECT_EQ (smp.currentBank.load(), c.bank);
            EXPECT_EQ (v.bankLetter.getText(), juce::String::charToString ((juce::juce_wchar) ('A' + c.bank)));
            EXPECT_DOUBLE_EQ (v.volumeKnob.knob.getValue(), 1.3);
            EXPECT_FLOAT_EQ (smp.volume.load(), 1.3f);
            EXPECT_FLOAT_EQ (smp.pitch.load(), 7.0f);
            EXPECT_FLOAT_EQ (smp.pan.load(), -0.4f);
            EXPECT_FLOAT_EQ (smp.resonance.load(), 0.6f);
            EXPECT_DOUBLE_EQ (v.filterKnob.knob.getValue(), 0.25);
            EXPECT_FLOAT_EQ (smp.cutoff.load(), c.cutoff);
            EXPECT_FALSE (smp.hasPadSample (0, 7));

            // The next store keeps the sample, drops the missing file and the orphan name.
            v.volumeKnob.knob.setValue (1.0, juce::sendNotificationSync);
            EXPECT_EQ (s->getValue ("padDeck2Src_3_5"), sample.getFullPathName());
            // The pad is named after its file, so the stored "my sample" gives way to "s".
            EXPECT_EQ (s->getValue ("padDeck2Nm_3_5"), "s");
            EXPECT_FALSE (s->containsKey ("padDeck2Src_0_7"));
            EXPECT_FALSE (s->containsKey ("padDeck2Nm_1_1"));

            // "Pad leeren" removes both keys of the pad at the store that follows it.
            v.padMenuChosen (2, 5, 3);
            EXPECT_FALSE (s->containsKey ("padDeck2Src_3_5"));
            EXPECT_FALSE (s->containsKey ("padDeck2Nm_3_5"));
        }
    }
}

TEST_F (PadDeckViewTest, ASavedStateReadsBackThroughAReopenedFile)
{
    const auto sample = sineFile ("loop.wav");
    {
        // Declared before the view and so destroyed after it: the view goes on writing through the
        // raw pointer given to loadState.
        auto s = openSettings();
        PadDeckView v (rig.engine, 1, juce::Colours::orange);
        v.stopTimer();
        v.loadState (s.get());
        setMode (v, 1);
        ASSERT_TRUE (click (v.bankUpButton));
        ASSERT_TRUE (click (v.bankUpButton)); // C
        v.fxBox.setSelectedId (2, juce::sendNotificationSync);
        v.filterKnob.knob.setValue (0.4, juce::sendNotificationSync);
        ASSERT_TRUE (loadInto (v, 9, sample, 1));
        ASSERT_TRUE (settingsfile::write (*s));
    }
    // The sampler keeps its pads and bank after the first view is gone. Both are reset so that the
    // second view can get them from the file alone.
    rig.engine.samplers[1].setPadSample (2, 9, nullptr, 0.0);
    rig.engine.samplers[1].currentBank = 0;
    auto s = openSettings();
    PadDeckView v (rig.engine, 1, juce::Colours::orange);
    v.stopTimer();
    v.loadState (s.get());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.engine.samplers[1].hasPadSample (2, 9); }));
    EXPECT_EQ (v.getPadMode(), 1);
    EXPECT_EQ (v.bankLetter.getText(), "C");
    EXPECT_EQ (v.fxBox.getSelectedId(), 2);
    EXPECT_FLOAT_EQ (rig.engine.samplers[1].cutoff.load(), 0.4f);
    EXPECT_EQ (v.padLabel (9), "loop");
}
