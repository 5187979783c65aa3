/*
 * Drives decks through the rig's engine and checks what the panel's timer refresh makes of them:
 * texts, colours, enabled controls, tempo changes and library writes. Seeks, loops and grid
 * changes go through pumped audio blocks and the panel sees them at its next tick, so the usual
 * order is act, pump, tick, read. Library work runs in a queue, so settle comes before a query.
 * The clock is the tests' own, which makes the blinking and the save delay exact. The last test
 * holds the library back to show that a refresh does not wait.
 */
#include <cmath>

#include "look/GeneralOptions.h"
#include "look/Tokens.h"
#include "tests/ui/deck/DeckPanelRig.h"

using namespace paneltest;

namespace
{
struct DeckPanelRefresh : PanelRig
{
    // Turns seconds into the proportion the deck expects, so a track must be loaded first: 4.1 s
    // of 30 s is 0.137. The block pumped after it lets the engine carry out the jump before the
    // next step.
    void seek (int d, double seconds)
    {
        rig.deck (d).seekToProportion (seconds / rig.deck (d).lengthSeconds.load());
        rig.pumpBlocks (1);
    }

    /** A click track on a deck with a grid (anchor and downbeat at 0), straight from the
        engine's loader: not in the library. */
    void loadGridded (int d, double bpm, double seconds = 30.0, const juce::String& name = "clicks")
    {
        const auto file = rig.writeClickTrack (name + juce::String (d) + ".wav", seconds, bpm);
        ASSERT_TRUE (rig.load (d, file, viewtest::loadInfo (bpm)));
    }
};
} // namespace

// One panel sees several loads in turn. Only the first dash separates artist and title, so "Artist
// - Title - Remix" keeps its second dash in the title, and a name without one leaves the artist
// empty.
TEST_F (DeckPanelRefresh, TitleSplitsAtTheFirstDash)
{
    struct Case
    {
        const char* file;
        const char* title;
        const char* artist;
    };
    auto& p = panel();
    for (const auto& c : { Case { "Artist - Title - Remix", "Title - Remix", "Artist" }, Case { "Live Set", "Live Set", "" } })
    {
        ASSERT_TRUE (rig.load (0, rig.writeClickTrack (juce::String (c.file) + ".wav", 2.0)));
        tick (p);
        EXPECT_EQ (p.titleLabel.getText(), c.title);
        EXPECT_EQ (p.artistLabel.getText(), c.artist);
    }

    rig.deck (0).ejectTrack();
    tick (p);
    EXPECT_EQ (p.titleLabel.getText(), "Kein Track");
    EXPECT_EQ (p.remainLabel.getText(), "--:--");
    EXPECT_EQ (p.lengthLabel.getText(), "");
    EXPECT_FALSE (p.ejectButton.isEnabled());
}

// Ticks once directly after loadTrack, before any message is pumped, to catch the loading text,
// then waits up to 20 s for the loader to fail and ticks again.
TEST_F (DeckPanelRefresh, LoadingAndFailedLoadsShowInTheArtistLine)
{
    auto& p = panel();
    const auto broken = rig.file ("broken.wav");
    broken.replaceWithText ("not audio");
    rig.deck (0).loadTrack (broken, rig.engine.trackLoader, {});
    tick (p);
    EXPECT_EQ (p.artistLabel.getText(), juce::String::fromUTF8 ("LÄDT..."));
    EXPECT_EQ (p.artistLabel.findColour (juce::Label::textColourId), tokens::accentWarning);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.deck (0).state.load() == Deck::State::LoadFailed; }, 20000));
    tick (p);
    EXPECT_EQ (p.titleLabel.getText(), "Ladefehler");
    EXPECT_EQ (p.artistLabel.getText(), rig.deck (0).getLoadError());
    EXPECT_TRUE (p.artistLabel.getText().isNotEmpty());
    EXPECT_EQ (p.artistLabel.findColour (juce::Label::textColourId), tokens::accentDanger);

    // A file that is not there (its drive not mounted) is named, and said to be missing.
    const auto away = rig.file ("usb-stick/Set Opener.wav");
    rig.deck (0).loadTrack (away, rig.engine.trackLoader, {});
    tick (p);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.deck (0).state.load() == Deck::State::LoadFailed; }, 20000));
    tick (p);
    // A missing file still gives a title, its name without folder and extension, where the
    // unreadable one above gets the general error title.
    EXPECT_EQ (p.titleLabel.getText(), "Set Opener");
    EXPECT_EQ (p.artistLabel.getText(), "Datei nicht gefunden");
    EXPECT_EQ (p.artistLabel.findColour (juce::Label::textColourId), tokens::accentDanger);
    EXPECT_EQ (rig.deck (0).getRequestedFile(), away);
}

TEST_F (DeckPanelRefresh, RemainingTimeBlinksOnlyWhilePlayingNearTheEnd)
{
    loadGridded (0, 120.0, 30.0);
    auto& p = panel();
    seek (0, 4.1);
    tick (p);
    EXPECT_EQ (p.remainLabel.getText(), "-00:25"); // 25.9 s left
    EXPECT_EQ (p.lengthLabel.getText(), "00:30");
    EXPECT_EQ (p.remainLabel.findColour (juce::Label::textColourId), tokens::textPrimary);

    rig.togglePlay (0);
    // 8000 / 400 = 20 is even and 8400 / 400 = 21 is odd, one of each colour. timerCallback is
    // called directly, as tick would move the clock off these values.
    clock.set (8000.0); // an even 400 ms slice: danger
    p.timerCallback();
    EXPECT_EQ (p.remainLabel.findColour (juce::Label::textColourId), tokens::accentDanger);
    clock.set (8400.0); // odd: white
    p.timerCallback();
    EXPECT_EQ (p.remainLabel.findColour (juce::Label::textColourId), juce::Colours::white);

    // Paused in the same odd slice that was white a moment ago, with about as much left: the
    // colour goes back because the deck has stopped, not because time has passed.
    rig.togglePlay (0);
    p.timerCallback();
    EXPECT_EQ (p.remainLabel.findColour (juce::Label::textColourId), tokens::textPrimary);

    rig.deck (0).positionSeconds = 31.0; // past the end
    p.timerCallback();
    EXPECT_EQ (p.remainLabel.getText(), "-00:00");
}

// Looks at one set of controls with the deck empty, loaded and playing. The play button asks for
// attention only in the middle state, when it can be pressed and the deck is still stopped.
TEST_F (DeckPanelRefresh, ControlsFollowTheDeck)
{
    auto& p = panel();
    tick (p);
    EXPECT_FALSE (p.playButton.isEnabled());
    EXPECT_FALSE (p.syncButton.isEnabled());
    EXPECT_FALSE (p.loopInButton.isEnabled());
    EXPECT_FALSE (p.playButton.attention);

    loadGridded (0, 120.0);
    auto& deck = rig.deck (0);
    deck.keyText = "Am";
    deck.keyShiftSemitones = -2;
    deck.pitchRangePercent = 16.0;
    tick (p);
    EXPECT_TRUE (p.playButton.isEnabled());
    EXPECT_TRUE (p.playButton.attention);
    EXPECT_TRUE (p.syncButton.isEnabled());
    EXPECT_TRUE (p.jumpSizeButton.isEnabled());
    EXPECT_FALSE (p.loopOutButton.isEnabled()); // no loop in yet
    EXPECT_FALSE (p.loopDoubleButton.isEnabled());
    EXPECT_EQ (p.keyLabel.getText(), "Am");
    EXPECT_EQ (p.keyButton.getButtonText(), juce::String::fromUTF8 ("Am ▾"));
    EXPECT_EQ (p.keyShiftButton.getButtonText(), juce::String::fromUTF8 ("-2 ▾"));
    EXPECT_EQ (p.rangeLabel.getText(), juce::String::fromUTF8 ("±16%"));
    EXPECT_EQ (p.bpmEditor.getText(), "120.00");

    rig.togglePlay (0);
    tick (p);
    EXPECT_TRUE (p.playButton.getToggleState());
    EXPECT_FALSE (p.playButton.attention);
}

// Walks one pair of decks through the warnings: 0 for none, 1 for beats aligned but bars apart, 2
// for beats apart, which comes before 1. Both decks must play and the master needs a tempo.
TEST_F (DeckPanelRefresh, SyncWarningsComeFromTwoPlayingDecks)
{
    loadGridded (0, 120.0, 30.0, "master");
    loadGridded (1, 120.0, 30.0, "synced");
    rig.engine.setMasterDeck (0);
    auto& master = rig.deck (0);
    auto& synced = rig.deck (1);
    synced.syncEnabled = true;
    rig.togglePlay (0);
    rig.togglePlay (1);
    rig.pumpSeconds (1.0);
    auto& p = panel (1);

    const auto tooltip = [&] { return p.syncButton.getTooltip(); };
    tick (p);
    EXPECT_EQ (p.syncWarning, 0);
    EXPECT_EQ (tooltip(), juce::String::fromUTF8 ("Tempo und Beatphase dem Master-Deck angleichen"));

    // One beat later in the bar, beats aligned: a bar offset.
    master.applyBeatgrid (120.0, 0.0, 0.5);
    rig.pumpBlocks (2);
    tick (p);
    EXPECT_EQ (p.syncWarning, 1);
    EXPECT_EQ (tooltip(), juce::String::fromUTF8 ("Bar-Versatz — SYNC erneut drücken, um die Takt-Phase auszurichten"));

    // The master's beats 0.2 beat later: sync takes the deck back onto them within a few
    // blocks, so what is left is no beat offset.
    master.applyBeatgrid (120.0, 0.1, 0.6);
    rig.pumpBlocks (8);
    tick (p);
    // The downbeat at 0.6 is still one beat of 0.5 s after the anchor at 0.1, so a bar offset may
    // remain as warning 1; only the beat warning has to be gone.
    EXPECT_NE (p.syncWarning, 2);

    // A deck 0.2 beat off the master's beats, as it is between a grid's move and sync's
    // answer to it: a beat offset, whatever the bars say.
    synced.beatPhase = std::fmod (master.beatPhase.load() + 0.2, 1.0);
    // No block is pumped between the write and this tick, or sync could pull the deck back before
    // the panel looked. fmod keeps the phase below 1: 0.9 + 0.2 gives 0.1.
    tick (p);
    EXPECT_EQ (p.syncWarning, 2);
    EXPECT_EQ (tooltip(), juce::String::fromUTF8 ("Beat-Versatz zu groß — SYNC erneut drücken"));
    rig.pumpBlocks (1);

    // A paused master, or one without a tempo, warns of nothing.
    rig.togglePlay (0);
    tick (p);
    EXPECT_EQ (p.syncWarning, 0);
    EXPECT_EQ (tooltip(), juce::String::fromUTF8 ("Tempo und Beatphase dem Master-Deck angleichen"));
    rig.togglePlay (0);
    master.applyBeatgrid (0.0, 0.0);
    rig.pumpBlocks (1);
    tick (p);
    EXPECT_EQ (p.syncWarning, 0);
}

// The panel itself applies the rule when it sees sync go from on to off between two ticks.
// Behaviour 0 writes the synced ratio into the deck's own pitch, 1 returns that pitch to 1.0.
TEST_F (DeckPanelRefresh, SyncOffKeepsOrDropsTheSyncedTempo)
{
    for (int behaviour : { 0, 1 })
    {
        SCOPED_TRACE (behaviour);
        syncopts::syncOffBehaviour = behaviour;
        loadGridded (0, 120.0, 30.0, "master");
        loadGridded (1, 125.0, 30.0, "synced");
        rig.engine.setMasterDeck (0);
        auto& synced = rig.deck (1);
        auto& p = panel (1);
        rig.togglePlay (0);
        rig.togglePlay (1);
        synced.syncEnabled = true;
        rig.pumpBlocks (2);
        tick (p);
        EXPECT_NEAR (synced.appliedRatio.load(), 0.96, 1.0e-9);
        EXPECT_FALSE (p.pitchSlider.isEnabled());

        synced.syncEnabled = false;
        tick (p);
        EXPECT_TRUE (p.pitchSlider.isEnabled());
        if (behaviour == 0)
        {
            EXPECT_NEAR (synced.pitchRatio.load(), 0.96, 1.0e-9);
            // The fader's value is the tempo change over the range: -4 % on a 10 % range is -0.4.
            EXPECT_NEAR (p.pitchSlider.getValue(), -0.4, 1.0e-9);
        }
        else
        {
            EXPECT_DOUBLE_EQ (synced.pitchRatio.load(), 1.0);
            EXPECT_DOUBLE_EQ (p.pitchSlider.getValue(), 0.0);
        }
        panels.clear();
        rig.deck (0).ejectTrack();
        synced.ejectTrack();
        rig.pumpBlocks (1);
    }
}

TEST_F (DeckPanelRefresh, ATempoSetAsSyncGoesOffHoldsOverTheSyncedOne)
{
    // As the automatic DJ hands the master over: sync off and the set's tempo in one go. The
    // panel's next refresh must not put the synced tempo back, with either behaviour.
    for (int behaviour : { 0, 1 })
    {
        SCOPED_TRACE (behaviour);
        syncopts::syncOffBehaviour = behaviour;
        loadGridded (0, 126.0, 30.0, "master");
        loadGridded (1, 170.0, 30.0, "synced");
        rig.engine.setMasterDeck (0);
        auto& synced = rig.deck (1);
        auto& p = panel (1);
        rig.togglePlay (0);
        rig.togglePlay (1);
        synced.syncEnabled = true;
        rig.pumpBlocks (2);
        tick (p);
        // 126 / 170 = 0.741, but sync chooses twice that, 1.482: the deck runs at 252 BPM, two of
        // its beats to each one of the master. The single ratio set below can therefore be told
        // apart from the synced one.
        EXPECT_NEAR (synced.appliedRatio.load(), 126.0 / 170.0 * 2.0, 1.0e-9);

        synced.syncEnabled = false;
        synced.setPitchRatio (126.0 / 170.0);
        tick (p);
        rig.pumpBlocks (2);
        tick (p);
        EXPECT_NEAR (synced.pitchRatio.load(), 126.0 / 170.0, 1.0e-9);
        EXPECT_NEAR (synced.appliedRatio.load(), 126.0 / 170.0, 1.0e-9);
        EXPECT_DOUBLE_EQ (p.pitchSlider.getValue(), -1.0); // -25.9 % on a 10 % fader

        // The next time SYNC goes off by itself, the rule applies again.
        synced.syncEnabled = true;
        rig.pumpBlocks (2);
        // The panel has to see sync on once more, or there is no change from on to off for it to
        // act on.
        tick (p);
        synced.syncEnabled = false;
        tick (p);
        EXPECT_NEAR (synced.pitchRatio.load(), behaviour == 0 ? 126.0 / 170.0 * 2.0 : 1.0, 1.0e-9);

        panels.clear();
        rig.deck (0).ejectTrack();
        synced.ejectTrack();
        rig.pumpBlocks (1);
    }
}

// The fader shows the deck's ratio over its range: 1.05 is 5 %, so 0.5 on 10 % and 0.1 on 50 %.
// The second step changes only the range, and the fader moves with it.
TEST_F (DeckPanelRefresh, FaderFollowsTempoChangesMadeElsewhere)
{
    loadGridded (0, 120.0);
    auto& p = panel();
    rig.deck (0).setPitchRatio (1.05);
    tick (p);
    EXPECT_NEAR (p.pitchSlider.getValue(), 0.5, 1.0e-9);
    rig.deck (0).pitchRangePercent = 50.0;
    tick (p);
    EXPECT_NEAR (p.pitchSlider.getValue(), 0.1, 1.0e-9);
}

TEST_F (DeckPanelRefresh, LoopSizeAndAutoLoopButtonsFollowTheDeck)
{
    loadGridded (0, 120.0);
    auto& deck = rig.deck (0);
    auto& p = panel();

    deck.autoLoopBeats = 3.0; // set elsewhere: the nearer of 2 and 4 below wins the tie
    tick (p);
    EXPECT_EQ (p.loopSizeIndex, 6);
    EXPECT_EQ (p.loopSizeButton.getButtonText(), juce::String::fromUTF8 ("2 ▾"));
    EXPECT_EQ (p.autoLoopButtons[1].findColour (juce::TextButton::textColourOffId), tokens::accentPrimary);
    EXPECT_EQ (p.autoLoopButtons[2].findColour (juce::TextButton::textColourOffId), tokens::textPrimary);

    struct Case
    {
        double beats;
        int lit; // auto-loop button toggled on, -1 none
    };
    // Without quantise the loop points stay where they are set, so lengths that are no whole
    // number of beats can be tried.
    deck.quantizeEnabled = false;
    for (const auto& c : { Case { 7.95, 3 }, Case { 7.1, -1 }, Case { 1.0, 0 } })
    {
        SCOPED_TRACE (c.beats);
        deck.loopToggle(); // a running loop ends, so the next one starts where it is set
        seek (0, 2.0);
        deck.loopIn();
        rig.pumpBlocks (1);
        // A beat lasts 0.5 s at 120 BPM, so 7.95 beats put the loop's end at 2.0 + 3.975 = 5.975
        // s, close enough to 8 beats to light that button.
        seek (0, 2.0 + c.beats * 0.5);
        deck.loopOut();
        rig.pumpBlocks (1);
        ASSERT_TRUE (deck.loopActive.load());
        tick (p);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (p.autoLoopButtons[i].getToggleState(), i == c.lit) << i;
        EXPECT_TRUE (p.loopActiveButton.getToggleState());
        EXPECT_TRUE (p.loopDoubleButton.isEnabled());
    }
}

//==============================================================================
// What the refresh tells the library

TEST_F (DeckPanelRefresh, HotCueEditsAreStoredOnceAfterTheySettle)
{
    const auto file = rig.writeClickTrack ("edits.wav", 20.0);
    const auto id = addAnalysedTrack (file, 120.0);
    ASSERT_TRUE (loadFromLibrary (0, file));
    auto& p = panel();
    tick (p);
    // Settles before counting, so a save already queued is seen. Pad k is stored as idx k + 1, and
    // the condition leaves idx 0 out.
    const auto stored = [&] {
        settle();
        return q ("SELECT COUNT(*) FROM cue_points WHERE track_id = " + juce::String (id) + " AND idx > 0;").getIntValue();
    };

    for (int k = 0; k < 3; ++k)
    {
        seek (0, 2.0 + k);
        rig.deck (0).hotcuePressed (k);
        rig.pumpBlocks (1);
        // Each edit is seen by its own tick and starts the 600 ms delay again: with the first seen
        // at 0, the others follow at 200 and 400 ms and the save is due at 1000 ms.
        tick (p, 200.0);
    }
    tick (p, 599.0); // 599 ms after the third edit was seen, 999 ms after the first
    EXPECT_EQ (stored(), 0);
    tick (p, 1.0);
    EXPECT_EQ (stored(), 3);
    EXPECT_FALSE (p.stateSavePending);
}

// A save still waiting belongs to the old track. The tick that sees the track gone has to write it
// under that track's id, without waiting for the rest of the delay.
TEST_F (DeckPanelRefresh, APendingSaveIsFlushedWhenTheTrackChanges)
{
    const auto first = rig.writeClickTrack ("first.wav", 20.0);
    const auto second = rig.writeClickTrack ("second.wav", 20.0);
    const auto id = addAnalysedTrack (first, 120.0);
    addAnalysedTrack (second, 120.0);
    ASSERT_TRUE (loadFromLibrary (0, first));
    auto& p = panel();
    tick (p);

    seek (0, 3.0);
    rig.deck (0).hotcuePressed (4);
    rig.pumpBlocks (1);
    tick (p);
    ASSERT_TRUE (p.stateSavePending);
    rig.deck (0).ejectTrack(); // before the save was due
    tick (p);
    settle();
    EXPECT_EQ (q ("SELECT position FROM cue_points WHERE track_id = " + juce::String (id) + " AND idx = 5;").getDoubleValue(), 3.0);
}

TEST_F (DeckPanelRefresh, ATrackOutsideTheLibraryStoresCountsAndAsksNothing)
{
    loadGridded (0, 120.0);
    auto& p = panel();
    // With the library held back, a cover request would stay in the queue and show as pending;
    // otherwise it might be done before the check looks.
    const auto blocker = blockLibrary();
    tick (p);
    rig.deck (0).hotcuePressed (0);
    rig.togglePlay (0);
    for (int i = 0; i < 20; ++i)
        tick (p);
    EXPECT_FALSE (library->hasPendingUserWork()); // no cover asked for
    blocker.release->signal();
    settle();
    EXPECT_EQ (q ("SELECT COUNT(*) FROM cue_points;"), "0");
    EXPECT_EQ (q ("SELECT COUNT(*) FROM play_history;"), "0");
}

// Three starts and pauses within one load count once; loading the same file again counts anew. The
// stored count is therefore 0 then 1 in the first round, and 1 then 2 in the second.
TEST_F (DeckPanelRefresh, ALoadCountsOnePlayWhenItFirstPlays)
{
    const auto file = rig.writeClickTrack ("played.wav", 20.0);
    const auto id = addAnalysedTrack (file, 120.0);
    auto& p = panel();
    for (int load = 0; load < 2; ++load)
    {
        ASSERT_TRUE (loadFromLibrary (0, file));
        tick (p);
        settle();
        EXPECT_EQ (q ("SELECT play_count FROM tracks WHERE id = " + juce::String (id) + ";").getIntValue(), load);
        for (int i = 0; i < 3; ++i)
        {
            rig.togglePlay (0);
            tick (p);
            rig.togglePlay (0);
            tick (p);
        }
        settle();
        EXPECT_EQ (q ("SELECT play_count FROM tracks WHERE id = " + juce::String (id) + ";").getIntValue(), load + 1);
        rig.deck (0).ejectTrack();
        rig.pumpBlocks (1);
        tick (p);
    }
}

TEST_F (DeckPanelRefresh, ANewLibraryTrackBringsItsCover)
{
    const auto file = rig.writeClickTrack ("cover.wav", 5.0);
    const auto id = addAnalysedTrack (file, 120.0);
    juce::Image cover (juce::Image::RGB, 8, 8, true);
    cover.clear (cover.getBounds(), juce::Colours::red);
    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat().writeImageToStream (cover, jpeg);
    direct.getConnection()
        .prepare ("INSERT INTO covers (track_id, thumbnail) VALUES (?1, ?2);")
        .bind (1, id)
        .bindBlob (2, jpeg.getData(), jpeg.getDataSize())
        .execute();
    ASSERT_TRUE (loadFromLibrary (0, file));
    auto& p = panel();
    tick (p);
    settle();
    const auto shown = viewtest::paint (p.jogDisplay);
    const auto centre = p.jogDisplay.getLocalBounds().withSizeKeepingCentre (40, 40);
    const auto red = [] (juce::Colour c) { return c.getRed() > 150 && c.getGreen() < 90 && c.getBlue() < 90; };
    // The square has 40 x 40 = 1600 pixels, so more than a quarter of it must be red.
    EXPECT_GT (viewtest::countPixels (shown, centre, red), 400);
}

//==============================================================================
// The refresh never waits

TEST_F (DeckPanelRefresh, TicksNeverWaitForTheLibraryOrTheAudioThread)
{
    std::vector<long long> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back (addAnalysedTrack (rig.writeClickTrack ("t" + juce::String (i) + ".wav", 1.0), 120.0));

    auto& p = panel();
    auto& deck = rig.deck (0);
    const auto blocker = blockLibrary();
    int plays = 0;
    // 1000 ticks of 50 ms bring a new track every 50 ticks, 20 in all, start each one 10 ticks
    // after its load and report a cue change every 7 ticks, so loading, counting and saving all
    // meet the blocked library.
    for (int i = 0; i < 1000; ++i)
    {
        if (i % 50 == 0)
        {
            // A new track, published without the audio thread.
            auto track = std::make_shared<LoadedTrack>();
            track->title = "Tick - " + juce::String (i);
            track->lengthSeconds = 60.0;
            track->info.trackId = ids[(size_t) (i / 50) % ids.size()];
            track->info.bpm = 120.0;
            deck.injectTrackForTesting (track);
        }
        if (i % 50 == 10)
        {
            deck.state = Deck::State::Playing;
            ++plays;
        }
        if (i % 7 == 0)
            ++deck.cueChangeCount;
        tick (p, 50.0);
    }
    // Had any tick waited for the library, the blocking job would have ended first.
    EXPECT_FALSE (blocker.finished->load());
    EXPECT_TRUE (library->hasPendingUserWork()); // the cover requests wait in the queue

    blocker.release->signal();
    settle();
    int counted = 0;
    for (auto id : ids)
        counted += q ("SELECT play_count FROM tracks WHERE id = " + juce::String (id) + ";").getIntValue();
    // 20 plays are expected, 5 for each of the four tracks: what was asked for while the library
    // was blocked is carried out late, but none is dropped or merged.
    EXPECT_EQ (counted, plays);
    deck.state = Deck::State::Paused;
}
