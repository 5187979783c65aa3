/*
 * Drives a real stem view of deck 0 against the real engine, deck and stem cache, and checks what
 * the view shows, what it writes to the deck and how often it asks for stems. Its state number
 * runs through the tests: 0 has no stems, 1 has a request waiting, 2 reads the cache, 3 is ready
 * and 4 is an error. Requests answer while messages are pumped, and installed stems become the
 * deck's own only once an audio block has run, so most tests alternate the two. Each test stops
 * the view's timer, which leaves refreshes to explicit tick() calls.
 */
#include "analysis/StemRequests.h"
#include "look/GeneralOptions.h"
#include "tests/ui/pads/StemsFixture.h"

using namespace padtest;

namespace
{
// Adds a view that is already in state 3 to the cache and deck helpers of the base rig.
struct StemDeckViewTest : StemsRig
{
    /** An active view of deck 0 whose request, served from the cache, has delivered. */
    std::unique_ptr<StemDeckView> readyView()
    {
        auto v = std::make_unique<StemDeckView> (rig.engine, 0, juce::Colours::orange);
        v->stopTimer();
        v->setSize (900, 260);
        v->setActive (true);
        // The cache must be written before this is called: without one an active view asks for
        // nothing and the wait times out. EXPECT is used because ASSERT cannot return from a
        // function that yields a value.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return v->getState() == 3; }, 30000));
        return v;
    }
};
} // namespace

TEST_F (StemDeckViewTest, CachedStemsAreServedInstalledAndPlayedByTheDeck)
{
    loadSilentTrack();
    writeCache (0);
    StemDeckView v (rig.engine, 0, juce::Colours::orange);
    v.stopTimer();
    v.setSize (900, 260);
    // The hold has to be in place before the view is activated. Otherwise the read could be over
    // between two polls and state 2 would never be seen.
    const auto cacheRead = holdCacheReads();
    std::vector<int> states;
    // Notes a state only when it differs from the last one noted, so however often it is polled
    // the list ends as the bare sequence 1, 2, 3.
    const auto stateNow = [&] {
        if (states.empty() || states.back() != v.getState())
            states.push_back (v.getState());
        return v.getState();
    };
    v.setActive (true);
    EXPECT_EQ (stateNow(), 1);
    // While the cache file is read, the view says so.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return stateNow() == 2; }, 30000)) << ::testing::PrintToString (states);
    EXPECT_EQ (v.statusLabel.getText(), juce::String::fromUTF8 ("Lade aus Cache…"));
    EXPECT_FALSE (v.computeButton.isEnabled());
    cacheRead->signal();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return stateNow() == 3; }, 30000));
    EXPECT_EQ (states, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (v.statusLabel.getText(), "Stems bereit (DSP)");
    EXPECT_EQ (v.computeButton.getButtonText(), "Neu berechnen");
    EXPECT_TRUE (deck().stemPlaybackEnabled.load());

    // The track itself is silent and the cached tone has an amplitude of 0.5, so a peak above 0.1
    // can only come from the stem.
    rig.togglePlay (0);
    rig.device->clearRecorded();
    rig.pumpBlocks (10);
    EXPECT_TRUE (deck().stemsReady.load());
    EXPECT_GT (recordedPeak(), 0.1f); // the silent track plays its VOCALS stem

    ASSERT_TRUE (click (v.rows[0].muteButton));
    EXPECT_EQ (deck().stemGain[0].load(), 0.0f);
    // The first ten blocks are thrown away, so sound from before the mute took hold is not
    // measured; only the four after the clearing count.
    rig.pumpBlocks (10);
    rig.device->clearRecorded();
    rig.pumpBlocks (4);
    EXPECT_LT (recordedPeak(), 0.01f);
}

// Gain is volume times master, set to 0 when the stem is muted, when others but not it are soloed,
// or when the mode leaves it out. Mode 2 drops stem 0, mode 3 keeps only stem 0, and mode 4 leaves
// the gains alone but turns stem playback off.
TEST_F (StemDeckViewTest, TheGainLawFollowsSoloMuteModeAndMaster)
{
    struct Case
    {
        const char* what;
        // Bit i stands for row i: 0b0110 solos rows 1 and 2, which keep their volumes 0.5 and 0.8
        // while rows 0 and 3 fall to 0.
        unsigned solo, mute;
        int mode;
        double master;
        std::array<double, 4> volume;
        std::array<float, 4> gain;
        bool playStems;
    };
    // Solo and mode both have to let a stem through: soloing stem 0 in mode 2 silences all four.
    // With both controls at their top the gain is 1.25 * 1.25 = 1.5625.
    const Case cases[] {
        { "solo DRUMS and BASS", 0b0110, 0, 1, 1.0, { 1, 0.5, 0.8, 1 }, { 0, 0.5f, 0.8f, 0 }, true },
        { "mute beats solo", 0b0001, 0b0001, 1, 1.0, { 1, 1, 1, 1 }, { 0, 0, 0, 0 }, true },
        { "all soloed is none", 0b1111, 0, 1, 1.0, { 1, 0.5, 1, 0.25 }, { 1, 0.5f, 1, 0.25f }, true },
        { "INSTRUMENTAL with VOCALS soloed", 0b0001, 0, 2, 1.0, { 1, 1, 1, 1 }, { 0, 0, 0, 0 }, true },
        { "ACAPELLA", 0, 0, 3, 1.0, { 0.5, 1.25, 1.25, 1.25 }, { 0.5f, 0, 0, 0 }, true },
        { "highest controls", 0, 0, 1, 1.25, { 1.25, 1, 1, 1 }, { 1.5625f, 1.25f, 1.25f, 1.25f }, true },
        { "MIX", 0, 0, 4, 1.0, { 1, 1, 1, 1 }, { 1, 1, 1, 1 }, false },
    };
    loadSilentTrack();
    writeCache();
    auto v = readyView();
    rig.pumpBlocks (1);
    ASSERT_TRUE (deck().stemsReady.load());
    for (const auto& c : cases)
    {
        for (int i = 0; i < 4; ++i)
        {
            auto& r = v->rows[(size_t) i];
            // The buttons are set silently so that a half-set row is not applied for their sake;
            // the applyStemGains() call after the controls picks them up.
            r.soloButton.setToggleState ((c.solo >> i) & 1, juce::dontSendNotification);
            r.muteButton.setToggleState ((c.mute >> i) & 1, juce::dontSendNotification);
            r.volumeSlider.setValue (c.volume[(size_t) i], juce::sendNotificationSync);
        }
        v->masterSlider.setValue (c.master, juce::sendNotificationSync);
        v->modeBox.setSelectedId (c.mode, juce::sendNotificationSync);
        // Needed even after the notifying setters, since a slider or box set to the value it
        // already has notifies nobody.
        v->applyStemGains();
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ (deck().stemGain[i].load(), c.gain[(size_t) i]) << c.what << ", stem " << i;
        EXPECT_EQ (deck().stemPlaybackEnabled.load(), c.playStems) << c.what;
    }

    // A master above the slider's range comes only from the settings file; 4 is the limit.
    auto s = openSettings();
    // The stored 5.0 ends as a gain of 4.0 on stem 0, well above the 1.25 that the slider can
    // reach.
    s->setValue ("stemDeck0Master", 5.0);
    s->setValue ("stemDeck0Mode", 1);
    v->loadState (s.get());
    v->applyStemGains();
    EXPECT_FLOAT_EQ (deck().stemGain[0].load(), 4.0f);

    v->rows[1].panKnob.setValue (-0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (deck().stemPan[1].load(), -0.5f);
    // The deck counts targets from 0 and the box from 1, so id 2 becomes target 1. Until the
    // effect is switched on the deck holds -1, whatever the box says.
    v->fxTargetBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (deck().stemFxTarget.load(), -1); // effect off
    ASSERT_TRUE (click (v->fxOnButton));
    EXPECT_EQ (deck().stemFxTarget.load(), 1);

    v->setActive (false);
    EXPECT_FALSE (deck().stemPlaybackEnabled.load());
}

TEST_F (StemDeckViewTest, SettingsRestoreWithClampsWithoutTouchingTheDeck)
{
    loadSilentTrack();
    struct Case
    {
        int storedMode, mode, storedTarget, target;
    };
    // Stored modes and targets are pulled into 1 to 4: 0 becomes 1, while 7 and 9 become 4. The
    // last case is in range and stays as it is.
    for (const auto& c : { Case { 0, 1, 9, 4 }, Case { 7, 4, 0, 1 }, Case { 3, 3, 2, 2 } })
    {
        // A PropertiesFile also saves when it is destroyed, so without this the values of the
        // previous round would be loaded into the next.
        settingsFolder.file ("settings.xml").deleteFile();
        auto s = openSettings();
        s->setValue ("stemDeck0Mode", c.storedMode);
        s->setValue ("stemDeck0FxTarget", c.storedTarget);
        s->setValue ("stemDeck0Vol2", 2.0);
        s->setValue ("stemDeck0Master", 3.0);
        s->setValue ("stemDeck0Mute3", true);
        s->setValue ("stemDeck0FxOn", true);
        const auto before = contents (*s);
        // A marker value that none of the stored settings would produce, so any write to the deck
        // during loading shows.
        deck().stemGain[2] = 0.123f;
        StemDeckView v (rig.engine, 0, juce::Colours::orange);
        v.stopTimer();
        v.loadState (s.get());
        EXPECT_EQ (contents (*s), before);
        EXPECT_EQ (v.modeBox.getSelectedId(), c.mode);
        EXPECT_EQ (v.fxTargetBox.getSelectedId(), c.target);
        // The slider stops at its maximum of 1.25 while the label still shows the stored 2.0.
        EXPECT_DOUBLE_EQ (v.rows[2].volumeSlider.getValue(), 1.25);
        EXPECT_EQ (v.rows[2].valueLabel.getText(), "200%");
        EXPECT_DOUBLE_EQ (v.masterSlider.getValue(), 1.25);
        EXPECT_TRUE (v.rows[3].muteButton.getToggleState());
        EXPECT_EQ (deck().stemGain[2].load(), 0.123f); // nothing reached the deck

        v.rows[0].panKnob.setValue (0.2, juce::sendNotificationSync); // any change applies and stores
        // Applying takes the volume from the slider, now 1.25, but keeps the stored master of 3.0,
        // which gives 3.75. In mode 3 stem 2 is left out and gets 0. The same two numbers are
        // written back, so the volume is cut to 1.25 in the settings and the master is not.
        EXPECT_FLOAT_EQ (deck().stemGain[2].load(), c.mode == 3 ? 0.0f : 1.25f * 3.0f);
        EXPECT_EQ (s->getIntValue ("stemDeck0Mode"), c.mode);
        EXPECT_DOUBLE_EQ (s->getDoubleValue ("stemDeck0Vol2"), 1.25);
        EXPECT_DOUBLE_EQ (s->getDoubleValue ("stemDeck0Master"), 3.0);
    }
}

TEST_F (StemDeckViewTest, ProgressAndErrorsShowAsTheyCome)
{
    loadSilentTrack();
    StemDeckView v (rig.engine, 0, juce::Colours::orange);
    v.stopTimer();
    deck().ejectTrack();
    v.computeStems();
    EXPECT_EQ (v.getState(), 4);
    EXPECT_EQ (v.statusLabel.getText(), "Kein Track geladen");

    // Stems have eight channels, two for each of four, so a two-channel buffer is turned down. The
    // view was in state 4 already; only the new text shows that this second error arrived.
    v.onStemsReady (std::make_shared<juce::AudioBuffer<float>> (2, 100), true);
    EXPECT_EQ (v.getState(), 4);
    EXPECT_EQ (v.statusLabel.getText(), "Fehler bei der Trennung");
    EXPECT_TRUE (v.computeButton.isEnabled());
    EXPECT_EQ (v.getStems(), nullptr);
}

TEST_F (StemDeckViewTest, ARequestFromBeforeATrackChangeDeliversNothing)
{
    loadSilentTrack();
    writeCache();
    StemDeckView v (rig.engine, 0, juce::Colours::orange);
    v.stopTimer();
    v.setSize (900, 260);
    v.computeStems();
    EXPECT_EQ (v.getState(), 1);
    v.trackChanged(); // inactive: the cached stems only wait for the button
    EXPECT_EQ (v.getState(), 0);
    EXPECT_EQ (v.statusLabel.getText(), juce::String::fromUTF8 ("Stems im Cache – berechnen zum Laden"));
    // Without this wait the checks below could pass merely because the old request had not
    // finished yet.
    waitForStemJobs();
    EXPECT_EQ (v.getState(), 0);
    EXPECT_EQ (v.getStems(), nullptr);
    EXPECT_EQ (deck().pendingStems.load(), nullptr);
    EXPECT_EQ (v.statusLabel.getText(), juce::String::fromUTF8 ("Stems im Cache – berechnen zum Laden"));
    EXPECT_FLOAT_EQ (v.getProgress(), 0.0f);
}

TEST_F (StemDeckViewTest, WhileAnotherRequesterWorksTheViewWaitsAndThenShowsWhatTheDeckHolds)
{
    // Another requester (the automatic DJ) takes the deck's request over and installs what it
    // gets, or leaves the deck without stems.
    for (const bool delivers : { true, false })
    {
        SCOPED_TRACE (delivers);
        loadSilentTrack (4.0, delivers ? "a.wav" : "b.wav");
        writeCache();
        StemDeckView v (rig.engine, 0, juce::Colours::orange);
        v.stopTimer();
        v.setActive (true);
        EXPECT_FALSE (v.computeButton.isEnabled());

        // Set after the view's own request, so only the other requester's read is held. In the
        // second round the previous hook is still installed, but its event stays signalled and
        // lets the view's request through.
        const auto cacheRead = holdCacheReads();
        bool answered = false;
        StemEngine::Callbacks other;
        other.onReady = [&, delivers] (std::shared_ptr<juce::AudioBuffer<float>> stems)
        {
            if (delivers)
                deck().installStems (std::move (stems));
            answered = true;
        };
        stemEngine().requestForDeck (0, deck().getLoadedTrack(), other);
        // Counted after the other request, so any later rise would be a request by the view.
        const int requests = stemrequests::count (0);

        // The other job runs: the view waits with it, follows it into its cache read and asks
        // for nothing of its own.
        std::vector<int> states;
        const auto stateNow = [&] {
            v.tick();
            if (states.empty() || states.back() != v.getState())
                states.push_back (v.getState());
            EXPECT_FALSE (v.computeButton.isEnabled());
            return v.getState();
        };
        ASSERT_TRUE (pumpMessagesUntil ([&] { return stateNow() == 2; }, 30000)) << ::testing::PrintToString (states);
        cacheRead->signal();
        // The comma expression ticks and records but yields false, so only the answer ends the
        // wait. Once answered, stateNow() is no longer called, which keeps state 3 or 0 out of the
        // list and its disabled-button check from failing.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return answered || (stateNow(), false); }, 30000));
        EXPECT_EQ (states, (std::vector<int> { 1, 2 }));
        rig.pumpBlocks (1); // the deck takes its stems up
        ASSERT_TRUE (pumpMessagesUntil ([&] { v.tick(); return v.getState() == (delivers ? 3 : 0); }, 30000));
        EXPECT_EQ (stemrequests::count (0), requests);
        EXPECT_TRUE (v.computeButton.isEnabled());
        if (delivers)
        {
            EXPECT_NE (v.getStems(), nullptr);
            // The same buffer, not an equal copy: the view shows what the deck holds.
            EXPECT_EQ (v.getStems(), deck().getInstalledStems());
            EXPECT_EQ (v.statusLabel.getText(), "Stems bereit (DSP)");
            EXPECT_FALSE (v.getPeaks()[0].empty());
        }
        else
        {
            EXPECT_EQ (v.getStems(), nullptr);
            EXPECT_EQ (v.statusLabel.getText(), "Keine Stems");
        }
        waitForStemJobs();
    }
}

TEST_F (StemDeckViewTest, StemsTheDeckAlreadyPlaysShowAtOnceWithoutANewRequest)
{
    loadSilentTrack();
    writeCache();
    deck().installStems (makeStems (1));
    rig.pumpBlocks (1);
    ASSERT_TRUE (deck().stemsReady.load());
    // Baseline for both halves: activation must not raise it, and after the track change the
    // single addition is the other requester's.
    const int requests = stemrequests::count (0);

    StemDeckView v (rig.engine, 0, juce::Colours::orange);
    v.stopTimer();
    v.setSize (900, 260);
    v.setActive (true);
    EXPECT_EQ (v.getState(), 3);
    EXPECT_EQ (v.getStems(), deck().getInstalledStems());
    EXPECT_EQ (stemrequests::count (0), requests);

    // A track change while another requester already works on the new track: the view
    // follows that job instead of cancelling it with a request of its own.
    loadSilentTrack (3.0, "next.wav");
    writeCache();
    stemEngine().requestForDeck (0, deck().getLoadedTrack(), {});
    v.trackChanged();
    EXPECT_EQ (v.getState(), 1);
    EXPECT_FALSE (v.computeButton.isEnabled());
    EXPECT_EQ (stemrequests::count (0), requests + 1);
    waitForStemJobs();
}

TEST_F (StemDeckViewTest, InstalledStemsSurviveTicksWhileTheDeviceIsStoppedUntilTheDeckTakesThemUp)
{
    loadSilentTrack();
    StemDeckView v (rig.engine, 0, juce::Colours::orange);
    v.stopTimer();
    v.setActive (true);
    // With the device stopped no audio block runs: the deck cannot take the stems up.
    auto& devices = rig.engine.deviceManager;
    devices.closeAudioDevice();
    v.onStemsReady (makeStems(), true);
    // The deck has not taken the stems up yet, and a tick must not mistake that for the deck
    // having dropped them.
    for (int i = 0; i < 5; ++i)
        v.tick();
    EXPECT_EQ (v.getState(), 3);
    ASSERT_NE (v.getStems(), nullptr);
    EXPECT_FALSE (deck().stemsReady.load());

    devices.restartLastAudioDevice();
    // Closing the device destroyed the object the rig pointed to, so the pointer is fetched again
    // before any block is pumped.
    rig.device = dynamic_cast<TestAudioDevice*> (devices.getCurrentAudioDevice());
    ASSERT_NE (rig.device, nullptr);
    rig.pumpBlocks (1);
    EXPECT_TRUE (deck().stemsReady.load());
    v.tick();
    EXPECT_EQ (v.getState(), 3);

    // Once the deck drops them (a new track), the view follows at the next tick.
    loadSilentTrack (3.0, "next.wav");
    // trackChanged() is not called here; the tick alone notices that the deck's stems are gone.
    v.tick();
    EXPECT_EQ (v.getState(), 0);
    EXPECT_EQ (v.getStems(), nullptr);
}

TEST_F (StemDeckViewTest, MonitorModeShowsButWritesOnlyTheEffectTarget)
{
    loadSilentTrack();
    writeCache();
    auto s = openSettings();
    StemDeckView v (rig.engine, 0, juce::Colours::orange);
    v.stopTimer();
    v.loadState (s.get());
    v.monitorMode = true;
    // Set by hand so that the checks can tell whether the view switches it off, both now and when
    // it is deactivated.
    deck().stemPlaybackEnabled = true;
    v.setActive (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return v.getState() == 3; }, 30000));
    EXPECT_EQ (deck().pendingStems.load(), nullptr); // the automatic DJ installs its own
    EXPECT_TRUE (deck().stemPlaybackEnabled.load());

    v.rows[0].volumeSlider.setValue (0.5, juce::sendNotificationSync);
    EXPECT_EQ (deck().stemGain[0].load(), 1.0f);
    ASSERT_TRUE (click (v.fxOnButton));
    EXPECT_EQ (deck().stemFxTarget.load(), 0);

    const auto before = contents (*s);
    // Now the other direction: a gain changed on the deck moves the slider at the next tick,
    // without being stored as a setting. The check compares with 0.3f widened to double, which is
    // not exactly 0.3.
    deck().stemGain[0] = 0.3f;
    v.tick();
    EXPECT_DOUBLE_EQ (v.rows[0].volumeSlider.getValue(), (double) 0.3f);
    EXPECT_EQ (v.rows[0].valueLabel.getText(), "30%");
    EXPECT_EQ (contents (*s), before);

    v.setActive (false);
    EXPECT_TRUE (deck().stemPlaybackEnabled.load());
}

TEST_F (StemDeckViewTest, ATrackChangeWithCachedStemsRequestsThemWhenActive)
{
    loadSilentTrack();
    auto v = std::make_unique<StemDeckView> (rig.engine, 0, juce::Colours::orange);
        v->stopTimer();
    v->setActive (true);
    EXPECT_EQ (v->getState(), 0); // no cache, nothing asked
    loadSilentTrack (3.0, "cached.wav");
    writeCache (2);
    v->trackChanged();
    EXPECT_EQ (v->getState(), 1);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return v->getState() == 3; }, 30000));

    // With this option on, the three calls below add two requests although the view is already
    // ready. The option is global, so it is put back before the test ends.
    stemopts::alwaysGenerateOnLoad = true;
    const int before = stemrequests::count (0);
    v->setActive (true);
    v->trackChanged();
    v->setActive (true);
    EXPECT_EQ (stemrequests::count (0), before + 2);
    stemopts::alwaysGenerateOnLoad = false;
    // The view goes first, while its last request may still be running; the wait then lets that
    // job finish with no view left to deliver to.
    v.reset();
    waitForStemJobs();
}
