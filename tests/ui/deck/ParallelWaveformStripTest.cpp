/*
 * Checks a strip that stacks the waveforms of up to four decks under a common ruler and playhead,
 * with labels, zoom buttons and menus beside them. The tests load generated click tracks through a
 * rig, move the decks by pumping audio blocks, and call the strip's timer callback by hand, so
 * that each tick and its repaints can be predicted. Static helpers such as phaseOffset are tested
 * as plain functions, and painting is checked by pixels and recorded texts. The zoom window, the
 * options and the start arguments are global state, so the fixtures and several tests put them
 * back for whoever runs next.
 */
#include "ui/deck/ParallelWaveformStrip.h"

#include "look/GeneralOptions.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"
#include "tests/look/StoreDefaults.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TextContrast.h"
#include "tests/support/TextRecorder.h"
#include "tests/support/ViewRig.h"
#include "ui/deck/BarLabels.h"
#include "tests/ui/deck/DeckPanelRig.h"

#include <gtest/gtest.h>

using namespace viewtest;

namespace
{
// A row view is 80 px narrower than the strip and its waves lose 2 px on each side: 1084 - 80 - 4
// = 1000. A height of 336 leaves 320 under the ruler, 106 per row with 2 px of gap.
constexpr int stripWidth = 1084, stripHeight = 336; // wave column 1000 px, three rows of 104

// Fixture that builds strips over the rig's engine. The thumbnail cache is a member because the
// strips are handed a reference to it, and a strip made in a test body is gone before the members
// are destroyed.
struct StripTest : ::testing::Test
{
    ViewRig rig;
    FrozenClock clock;
    juce::AudioThumbnailCache cache { 8 };

    StripTest() { resetWindow(); }
    ~StripTest() override
    {
        resetWindow();
        // The arguments are static and are read when a strip is built, so leftovers would load
        // tracks into the next test's strip.
        ParallelWaveformStrip::startArguments.clear();
    }

    // The zoom window is shared by all views that have no window of their own. It is reset both
    // before and after a test, so the order of the tests does not matter.
    static void resetWindow()
    {
        WaveformView::sharedWindowSeconds = 32.0;
        WaveformView::sharedFullTrack = false;
    }

    std::unique_ptr<ParallelWaveformStrip> strip (int rows = 4, int width = stripWidth, int height = stripHeight)
    {
        auto s = std::make_unique<ParallelWaveformStrip> (rig.engine, cache);
        // From here on the strip ticks when a test calls timerCallback and at no other time. The
        // row views have timers of their own, which are stopped below for the same reason.
        s->stopTimer();
        s->setVisibleDecks (rows);
        s->setSize (width, height);
        for (int i = 0; i < 4; ++i)
            s->rowView (i).stopTimer();
        return s;
    }

    /** A 60 s click track at the tempo on the deck, grid anchor and downbeat as given. A
        deck without a downbeat gets no waveform, from which it would estimate one. */
    void load (int deck, double bpm = 120.0, double anchor = 0.0, double downbeat = 0.0, double seconds = 60.0)
    {
        // A negative downbeat stands for none. A tempo of 0 goes into the info as it is, while the
        // click file is still written at 120 so that there is audio to load.
        auto info = loadInfo (bpm, downbeat >= 0.0 ? makeWaveform (seconds, bpm > 0.0 ? bpm : 120.0) : nullptr);
        info.gridAnchorSeconds = anchor;
        info.downbeatSeconds = downbeat;
        ASSERT_TRUE (rig.load (deck, rig.writeClickTrack ("t" + juce::String (deck) + ".wav", seconds, bpm > 0.0 ? bpm : 120.0), info));
        // Tests need positions off the beat, such as 10.55 s, so quantize must not take part.
        rig.deck (deck).quantizeEnabled = false;
    }

    // The deck seeks by proportion, so the seconds are divided by the length: 20 s of a 60 s track
    // is 1/3. The deck must be loaded, as an empty one has no length to divide by. The pumped
    // block lets the audio side carry out the seek and publish the new position, which callers
    // read straight afterwards.
    void seek (int deck, double seconds)
    {
        rig.deck (deck).seekToProportion (seconds / rig.deck (deck).lengthSeconds.load());
        rig.pumpBlocks (1);
    }

    /** Row views refresh (so their wave mappings exist) and the strip ticks once. */
    void tick (ParallelWaveformStrip& s)
    {
        s.timerCallback();
    }
};
} // namespace

//==============================================================================
// Windows and layout

TEST_F (StripTest, DeckWindowScalesByTheRatioAndTurnsWholeTrackWhenTheTrackFits)
{
    load (0);
    load (1, 120.0, 0.0, 0.0, 20.0);
    auto s = strip();
    // Off centre, the playhead sits a quarter of the way into the window: with 8 s, 2 s lie before
    // it and 6 s after.
    waveprofile::beatmatch.playheadCentered = false;
    WaveformView::sharedWindowSeconds = 8.0;
    seek (0, 20.0);
    const double pos = rig.deck (0).positionSeconds.load();

    struct Case { double ratio; double start, end; };
    // At ratio 1.25 the 8 s window covers 8 * 1.25 = 10 s of track, again split 1 to 3 around the
    // playhead. A ratio that is not finite counts as 1, as it would otherwise spoil both ends of
    // the window.
    const Case cases[] { { 1.25, pos - 2.5, pos + 7.5 }, { 1.0, pos - 2.0, pos + 6.0 },
                         { std::numeric_limits<double>::quiet_NaN(), pos - 2.0, pos + 6.0 },
                         { std::numeric_limits<double>::infinity(), pos - 2.0, pos + 6.0 } };
    for (const auto& c : cases)
    {
        rig.deck (0).appliedRatio = c.ratio; // as the audio thread publishes it
        const auto w = s->deckWindow (rig.deck (0));
        EXPECT_NEAR (w.start, c.start, 1.0e-6) << c.ratio;
        EXPECT_NEAR (w.end, c.end, 1.0e-6) << c.ratio;
        EXPECT_FALSE (w.wholeTrack);
    }

    // The 32 s window is longer than the 20 s track on deck 1, so the row shows the track from end
    // to end instead of a window around the playhead.
    WaveformView::sharedWindowSeconds = 32.0;
    const auto whole = s->deckWindow (rig.deck (1));
    EXPECT_TRUE (whole.wholeTrack);
    EXPECT_NEAR (whole.start, 0.0, 1.0e-9);
    EXPECT_NEAR (whole.end, rig.deck (1).lengthSeconds.load(), 1.0e-9);
    EXPECT_EQ (s->rowHeadX (2), -1); // no track
}

TEST_F (StripTest, VisibleRowsAreTwoToFourAndShareTheHeight)
{
    auto s = strip (2, 400, 100);
    // Requests are clamped to 2 to 4 rows. The final step from 4 back to 2 checks that rows
    // already shown are hidden again.
    const std::pair<int, int> counts[] { { 0, 2 }, { 1, 2 }, { 3, 3 }, { 9, 4 }, { 2, 2 } };
    for (auto [n, shown] : counts)
    {
        s->setVisibleDecks (n);
        EXPECT_EQ (s->getVisibleDecks(), shown) << n;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (s->rowView (i).isVisible(), i < shown) << n;
    }

    for (int height : { 100, 101 })
    {
        s->setVisibleDecks (3);
        s->setSize (400, height);
        // Below the 16 px ruler each row gets (height - 16) / 3 rounded down, 28 for both heights.
        // All but the last give up 2 px as a gap, which makes 26, 26 and 28, and the odd pixel of
        // height 101 stays unused at the bottom.
        const juce::Rectangle<int> expected[] { { 74, 16, 320, 26 }, { 74, 44, 320, 26 }, { 74, 72, 320, 28 } };
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (s->rowView (i).getBounds(), expected[i]) << height;
    }
    EXPECT_EQ (s->getZoomInButton().getBounds(), juce::Rectangle<int> (383, 1, 16, 14));
    EXPECT_EQ (s->getGridButton().getBounds(), juce::Rectangle<int> (321, 1, 38, 14));
}

//==============================================================================
// Inherited downbeats

TEST_F (StripTest, SyncedDeckWithoutDownbeatBorrowsTheMastersBars)
{
    // The master's grid starts at 0.5 s with its downbeat at 1.0 s, so the downbeat is beat 1 of
    // its grid. The other two have a tempo and a grid but no downbeat.
    load (0, 120.0, 0.5, 1.0);
    load (1, 120.0, 0.0, -1.0);
    load (2, 120.0, 0.0, -1.0);
    auto s = strip (3);
    rig.engine.setMasterDeck (0);

    // Deck 1 is (p1 - 0) / 0.5 - (p0 - 0.5) / 0.5 beats ahead: 2.1 beats at p1 = p0 + 0.55.
    seek (0, 10.0);
    seek (1, 10.55);
    seek (2, 10.65); // 2.3 beats ahead
    for (int d = 0; d < 3; ++d)
        rig.togglePlay (d);
    rig.pumpBlocks (4);
    // Sync is switched on after the audio thread ran, so it has not pulled the phases together.
    rig.deck (1).syncEnabled = true;
    rig.deck (2).syncEnabled = true;
    s->updateInheritedDownbeats();
    EXPECT_EQ (s->rowView (0).inheritedDownbeatIndex, -1); // the master itself
    // At 10 s the master is at beat (10 - 0.5) / 0.5 = 19 and deck 1 at 10.55 / 0.5 = 21.1. The
    // difference of 2.1 rounds to 2, and the master's downbeat index 1 moves to 3.
    EXPECT_EQ (s->rowView (1).inheritedDownbeatIndex, 3);
    // Deck 2 is 2.3 beats ahead. That is 0.3 away from a whole beat, too far for its beats to be
    // matched to the master's, so it borrows nothing.
    EXPECT_EQ (s->rowView (2).inheritedDownbeatIndex, -1);

    rig.togglePlay (0); // the master stops
    // Bars are borrowed from a running master. Once it stops, an index set earlier has to be
    // cleared and must not linger.
    s->updateInheritedDownbeats();
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ (s->rowView (row).inheritedDownbeatIndex, -1) << row;
}

//==============================================================================
// Zoom and menus

TEST_F (StripTest, ZoomButtonsStepTheSharedWindowEvenWhenSteplessIsOn)
{
    zoomopts::beatmatchStepless = true;
    load (0);
    load (1);
    auto s = strip (2);
    // This view has a window of its own, so zooming the strip must leave it alone; the last two
    // checks of the test confirm it.
    WaveformView own (rig.deck (0), rig.formats(), cache, tokens::deckA, WaveformView::Mode::detail, waveprofile::deck);
    own.ownWindow = true;
    own.ownWindowSeconds = 8.0;

    struct Step { double from; bool fromWhole; bool out; double seconds; bool whole; };
    // Zooming out goes from 25.6 to 32 s, then to the whole track, and stays there. The seconds
    // remain 32 in whole-track mode, so zooming in first returns to that window. Values between
    // steps move to the next step in the chosen direction: 2.2 to 2 and 10 to 8.
    const Step steps[] { { 25.6, false, true, 32.0, false }, { 32.0, false, true, 32.0, true }, { 32.0, true, true, 32.0, true },
                         { 32.0, true, false, 32.0, false }, { 2.2, false, false, 2.0, false }, { 10.0, false, false, 8.0, false } };
    for (const auto& st : steps)
    {
        WaveformView::sharedWindowSeconds = st.from;
        WaveformView::sharedFullTrack = st.fromWhole;
        (st.out ? s->getZoomOutButton() : s->getZoomInButton()).onClick();
        EXPECT_NEAR (WaveformView::sharedWindowSeconds.load(), st.seconds, 1.0e-9) << st.from;
        EXPECT_EQ (WaveformView::sharedFullTrack.load(), st.whole) << st.from;
        for (int row = 0; row < 2; ++row)
        {
            // Both tracks are 60 s long, so even the widest window of 32 s does not turn into the
            // whole track by itself. At a ratio of 1 its length equals the shared seconds.
            const auto w = s->rowView (row).effectiveDetailWindow();
            EXPECT_EQ (w.wholeTrack, st.whole);
            if (! st.whole)
            {
                EXPECT_NEAR (w.end - w.start, st.seconds, 1.0e-6);
            }
        }
    }
    EXPECT_EQ (own.ownWindowSeconds, 8.0);
    EXPECT_FALSE (own.ownFullTrack);
}

TEST_F (StripTest, GridMenuShowsTheOptionsAndItsChoicesWriteThem)
{
    auto s = strip (2);
    auto& p = waveprofile::beatmatch;
    // Beats are switched off so that the expected list holds both ticked and unticked entries, and
    // a menu that ticked everything would fail.
    p.showBeats = false;
    phasealign::enabled = true;
    int changes = 0;
    // The callback is global but captures a local counter, so it is cleared once the three
    // expected calls have been counted.
    phasealign::onChanged = [&changes] { ++changes; };

    struct Item { int id; juce::String text; bool ticked; };
    std::vector<Item> items;
    bool submenuEnabled = false;
    const auto menu = s->buildGridMenu();
    // The second argument makes the iterator go into submenus, which is how the reference choices
    // 10 and 11 are found.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            submenuEnabled = item.isEnabled;
        // Separators and submenu headers carry the ID 0 and are left out, which leaves the five
        // entries that can be chosen.
        if (item.itemID != 0)
            items.push_back ({ item.itemID, item.text, item.isTicked });
    }
    ASSERT_EQ (items.size(), 5u);
    const Item expected[] { { 1, "Beats", false }, { 2, "Takte", true }, { 3, "Phasen-Vergleich", true },
                            { 10, "Sync-Master", true }, { 11, "Playhead", false } };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (items[i].id, expected[i].id);
        EXPECT_EQ (items[i].text, expected[i].text);
        EXPECT_EQ (items[i].ticked, expected[i].ticked) << items[i].text;
    }
    EXPECT_TRUE (submenuEnabled);

    // The generation counter goes up with each change of a grid option. A dismissed menu returns 0
    // and must not touch it, while choosing entry 2 twice flips the bars off and on and adds 2.
    const int gen = p.gen.load();
    ParallelWaveformStrip::applyGridMenuChoice (0); // dismissed
    EXPECT_EQ (p.gen.load(), gen);
    EXPECT_TRUE (p.showBars.load());
    ParallelWaveformStrip::applyGridMenuChoice (2);
    EXPECT_FALSE (p.showBars.load());
    ParallelWaveformStrip::applyGridMenuChoice (2);
    EXPECT_TRUE (p.showBars.load());
    EXPECT_EQ (p.gen.load(), gen + 2);

    // The two reference entries set a mode and the comparison entry flips a switch. Each of the
    // three reports through onChanged, hence the count of 3.
    ParallelWaveformStrip::applyGridMenuChoice (11);
    EXPECT_EQ (phasealign::refMode.load(), 1);
    ParallelWaveformStrip::applyGridMenuChoice (10);
    EXPECT_EQ (phasealign::refMode.load(), 0);
    ParallelWaveformStrip::applyGridMenuChoice (3);
    EXPECT_FALSE (phasealign::enabled.load());
    EXPECT_EQ (changes, 3);
    phasealign::onChanged = nullptr;

    // Without the phase comparison a reference has no use, so its submenu is greyed out. This
    // iterator stays on the top level, where the submenu's own entry is.
    const auto withoutPhase = s->buildGridMenu();
    for (juce::PopupMenu::MenuItemIterator it (withoutPhase); it.next();)
    {
        if (it.getItem().subMenu != nullptr)
        {
            EXPECT_FALSE (it.getItem().isEnabled);
        }
    }
}

namespace
{
// Fixture with real deck panels next to the strip. Zooming in a test changes the shared window, so
// it is restored on the way out.
struct StripPanelTest : paneltest::PanelRig
{
    ~StripPanelTest() override
    {
        WaveformView::sharedWindowSeconds = 32.0;
        WaveformView::sharedFullTrack = false;
    }
};
} // namespace

TEST_F (StripPanelTest, RowGridBadgeSwitchesTheDeckPanelsEditorAndTheRowFollows)
{
    auto& panel0 = panel (0);
    auto& panel1 = panel (1);
    ASSERT_TRUE (rig.load (0, rig.writeClickTrack ("a.wav", 30.0), viewtest::loadInfo (120.0, viewtest::makeWaveform (30.0))));
    juce::AudioThumbnailCache cache { 4 };
    ParallelWaveformStrip s (rig.engine, cache);
    s.stopTimer();
    // Wired as the main component wires them.
    DeckPanel* shown[] { &panel0, &panel1 };
    // The row does not switch its editor by itself. A click goes from the row to the strip, from
    // there to the panel, and the panel's onGridEditChanged comes back to the strip, which updates
    // the row. The check on the index is needed because there are two panels for four rows.
    s.onRowGridEditToggled = [&] (int row, bool on) {
        if (row >= 0 && row < 2)
            shown[row]->setGridEditActive (on);
    };
    for (int d = 0; d < 2; ++d)
        shown[d]->onGridEditChanged = [&s, d] (bool on) { s.setGridEditEnabled (d, on); };

    ASSERT_TRUE (s.rowView (0).onGridButtonClicked != nullptr);
    // One click has to travel the whole loop, so both the row and the panel must report the editor
    // as on, while the neighbouring row stays off.
    s.rowView (0).onGridButtonClicked();
    EXPECT_TRUE (s.rowView (0).isGridEditEnabled());
    EXPECT_TRUE (panel0.gridEditActive);
    EXPECT_FALSE (s.rowView (1).isGridEditEnabled());

    // The row menu offers the editor only for a deck with a tempo.
    const auto loadedRow = s.buildRowGridMenu (0), emptyRow = s.buildRowGridMenu (1);
    for (juce::PopupMenu::MenuItemIterator it (loadedRow); it.next();)
        EXPECT_TRUE (it.getItem().isEnabled && it.getItem().isTicked);
    for (juce::PopupMenu::MenuItemIterator it (emptyRow); it.next();)
        EXPECT_FALSE (it.getItem().isEnabled);

    s.rowView (0).onGridButtonClicked();
    EXPECT_FALSE (s.rowView (0).isGridEditEnabled());
    EXPECT_FALSE (panel0.gridEditActive);

    // Zooming the strip leaves the panel's own window alone.
    const double own = panel0.detailWaveform.ownWindowSeconds;
    s.zoomIn();
    EXPECT_EQ (panel0.detailWaveform.ownWindowSeconds, own);

    // Rows outside 0 to 3 must be ignored. There is nothing to compare; the test passes if the
    // calls return normally.
    s.setGridEditEnabled (-1, true);
    s.setGridEditEnabled (4, true);
}

//==============================================================================
// Timer

TEST_F (StripTest, TimerRepaintsAllPartOrNothing)
{
    load (0);
    load (1);
    auto s = strip (3, 400, 100);
    s->timerCallback();
    ASSERT_EQ (s->lastTickRepaints().size(), 2u); // first tick: everything, and the header
    EXPECT_EQ (s->lastTickRepaints()[0], s->getLocalBounds());

    s->timerCallback();
    EXPECT_TRUE (s->lastTickRepaints().empty()); // a still strip costs nothing

    // Whole-track rows: the windows stand still while the positions move.
    WaveformView::sharedFullTrack = true;
    // Switching to the whole track changes the windows themselves, so this tick repaints once in
    // full before the partial repaints can begin.
    s->timerCallback();
    EXPECT_EQ (s->lastTickRepaints().size(), 1u);
    rig.togglePlay (0);
    rig.togglePlay (1);
    rig.pumpSeconds (0.1);
    s->timerCallback();
    // With still windows, only the parts that follow the playback are repainted: the wave area for
    // the phase display, the ruler, and the two gaps between the rows. The first row ends at 16 +
    // 26 = 42 and the second at 44 + 26 = 70, so the gaps start there, each 2 px high.
    const std::vector<juce::Rectangle<int>> parts { { 74, 16, 326, 84 }, { 0, 0, 400, 16 }, { 74, 42, 326, 2 }, { 74, 70, 326, 2 } };
    EXPECT_EQ (s->lastTickRepaints(), parts);

    phasealign::enabled = false;
    rig.pumpSeconds (0.1);
    s->timerCallback();
    // Without the phase comparison the large wave area drops out, and the ruler and the gaps
    // remain, since the common playhead runs through them.
    EXPECT_EQ (s->lastTickRepaints(), std::vector<juce::Rectangle<int>> (parts.begin() + 1, parts.end()));

    // Playing in a moving window: everything, every tick.
    WaveformView::sharedFullTrack = false;
    for (int i = 0; i < 3; ++i)
    {
        // The clock and the audio advance by the same 20 ms, so the time the views see and the
        // deck positions stay in step.
        clock.advance (20.0);
        rig.pumpSeconds (0.02);
        s->timerCallback();
        ASSERT_FALSE (s->lastTickRepaints().empty());
        EXPECT_EQ (s->lastTickRepaints()[0], s->getLocalBounds());
    }

    // Three rows are shown, so deck 3 is hidden, yet its flag still triggers the label column.
    // That column is 74 px wide, runs from below the ruler to the bottom, and comes last in the
    // list.
    rig.deck (3).syncEnabled = true; // the header follows the flags, even of hidden rows
    rig.pumpSeconds (0.02);
    s->timerCallback();
    EXPECT_EQ (s->lastTickRepaints().back(), juce::Rectangle<int> (0, 16, 74, 84));
}

//==============================================================================
// Start-up harness

TEST_F (StripTest, StartupHarnessLoadsAllDecksAndStartsThem)
{
    // 8 s is neither the default nor one of the requested zooms, so an argument that took effect
    // would be noticed.
    WaveformView::sharedWindowSeconds = 8.0;
    const auto track = rig.writeClickTrack ("harness.wav", 40.0, 125.0);
    auto allPlaying = [this] {
        for (int d = 0; d < 4; ++d)
            if (rig.deck (d).state.load() != Deck::State::Playing)
                return false;
        return true;
    };
    // A missing file and a relative path both make the harness do nothing at all; even the valid
    // zoom of 20 next to them is not applied.
    const juce::StringArray ignored[] { { "--striptracks=" + rig.file ("missing.wav").getFullPathName(), "--stripzoom=20" },
                                        { "--striptracks=harness.wav", "--stripzoom=20" } };
    for (const auto& args : ignored)
    {
        ParallelWaveformStrip::startArguments = args;
        strip();
        EXPECT_EQ (WaveformView::sharedWindowSeconds.load(), 8.0) << args.joinIntoString (" ");
        EXPECT_EQ (rig.deck (0).state.load(), Deck::State::Empty);
    }

    // The path is accepted in quotes and with a leading blank. Of the two zooms the later one
    // counts, and 50 is limited to 32.
    ParallelWaveformStrip::startArguments = { "--striptracks=\" " + track.getFullPathName() + "\"", "--stripzoom=4",
                                              "--stripzoom=50", "--stripplay" };
    auto s = strip();
    EXPECT_FALSE (allPlaying()); // not at once: after a delay
    EXPECT_EQ (WaveformView::sharedWindowSeconds.load(), 32.0);
    EXPECT_FALSE (WaveformView::sharedFullTrack.load());
    // Loading finishes through the message loop, so messages are pumped until all four decks are
    // ready or 20 s have passed.
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        for (int d = 0; d < 4; ++d)
            if (rig.deck (d).state.load() != Deck::State::Loaded)
                return false;
        return true;
    }, 20000));
    rig.pumpBlocks (1);
    EXPECT_EQ (rig.engine.masterDeckIndex.load(), 0);
    for (int d = 0; d < 4; ++d)
    {
        // The first deck becomes the master and is not synced itself; the other three follow it.
        EXPECT_EQ (rig.deck (d).syncEnabled.load(), d != 0) << d;
        EXPECT_NEAR (rig.deck (d).trackBpm.load(), 125.0, 0.5) << d;
        // At 125 BPM a bar lasts 4 * 0.48 = 1.92 s, so bar 9 starts 8 * 1.92 = 15.36 s after bar
        // 1.
        EXPECT_GT (rig.deck (d).getHotcueSeconds (0), 0.0) << d; // bar 9 of the found grid
    }

    // Starting needs both sides: the delayed call arrives as a message, and the decks reach
    // Playing as audio blocks are pumped.
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        rig.pumpBlocks (1);
        return allPlaying();
    }, 20000));
    // The decks start at about 45 % of the track, 18 s of 40. The tolerance of 5 % leaves 2 s for
    // what has already played.
    for (int d = 0; d < 4; ++d)
        EXPECT_NEAR (rig.deck (d).positionSeconds.load() / rig.deck (d).lengthSeconds.load(), 0.45, 0.05) << d;
}

//==============================================================================
// Painting

// Each row's badge shows its deck's number readably (3:1 on its box) in every preset and style,
// and its SYNC and MASTER labels read, switched off (faint) or on, also on a light design.
TEST_F (StripTest, DeckBadgeNumbersReadInEveryPresetAndStyle)
{
    // The look and feel is created before the strip, so it outlives every component that draws
    // with it.
    ZelLookAndFeel lf;
    juce::LookAndFeel::setDefaultLookAndFeel (&lf);
    auto s = strip();
    for (int preset = 0; preset < ThemeManager::numThemes; ++preset)
        for (int style = 0; style < 6; ++style)
        {
            // The order matters: the preset and the style set the tokens first, and refreshColours
            // then brings the look and feel into line with them. The other way round it would keep
            // the colours of the preset before.
            ThemeManager::applyTheme (preset);
            tokens::renderStyle = style;
            lf.refreshColours();
            int badges = 0, labels = 0;
            // Deck 2 synced and master, the others neither: both looks of each label.
            rig.deck (1).syncEnabled = true;
            rig.engine.masterDeckIndex = 1;
            // Runs are sorted by where they lie: those that end by x = 32 are deck badges, those
            // between 36 and 76 are labels. Text elsewhere, such as on the buttons, is not judged
            // here.
            for (const auto& run : textcontrast::textOf (*s, tokens::backgroundPrimary))
                if (run.area.getRight() <= 32) // the badge column
                {
                    ++badges;
                    EXPECT_GE (run.ratio, 3.0) << ThemeManager::themes[preset].name << ", style " << style << ": badge at " << run.area.toString();
                }
                else if (run.area.getX() >= 36 && run.area.getRight() <= 76) // SYNC and MASTER
                {
                    ++labels;
                    EXPECT_GE (run.ratio, 3.0) << ThemeManager::themes[preset].name << ", style " << style << ": label at " << run.area.toString();
                }
            // The counts guard against an empty pass: if nothing were drawn or the columns moved,
            // the contrast checks above would never run. Four rows give 4 badges and 4 * 2 labels.
            EXPECT_EQ (badges, 4);
            EXPECT_EQ (labels, 8);
        }
    // The default is a raw pointer to a local object, so it has to be cleared before that object
    // is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    resetStoresAndTokens();
}

TEST (BarLabels, MarksStartAtTheAnchorAndThinByPowersOfTwo)
{
    struct Case { double start, end; int width; double bpm, anchor, spacing; int count, firstX, firstBar, barStep; };
    // In the first case a bar lasts 4 * 60 / 128 = 1.875 s and is 58.6 px wide, so bars 1 to 18
    // start within 32 s. A spacing of 100 px needs steps of 2 bars (117 px), which leaves 9. In
    // the third case the anchor lies 6 s into the window at 20 px per second, so x = 120. In the
    // fourth the bar that starts exactly at the end, 20 s, is counted too. In the fifth a bar is
    // 1/3 px, and 32 is the first power of two to reach 10 px.
    const Case cases[] {
        { 0.0, 32.0, 1000, 128.0, 0.0, 10.0, 18, 0, 1, 1 },   // 58.6 px a bar: every bar
        { 0.0, 32.0, 1000, 128.0, 0.0, 100.0, 9, 0, 1, 2 },   // numbers every second bar
        { -5.0, 10.0, 300, 120.0, 1.0, 10.0, 5, 120, 1, 1 },  // nothing before the anchor
        { 10.0, 20.0, 500, 120.0, 0.0, 24.0, 6, 0, 6, 1 },    // bar 6 starts at 10 s
        { 0.0, 600.0, 100, 120.0, 0.0, 10.0, 10, 0, 1, 32 },  // far out: steps of 32 bars
        { 5.0, 5.0, 100, 120.0, 0.0, 10.0, 0, 0, 0, 0 },      // empty window
        { 0.0, 10.0, 100, 0.0, 0.0, 10.0, 0, 0, 0, 0 },       // no tempo
    };
    for (const auto& c : cases)
    {
        const auto marks = gridedit::collectBarLabels (c.start, c.end, c.width, c.bpm, c.anchor, c.spacing);
        ASSERT_EQ ((int) marks.size(), c.count) << c.start << " " << c.end << " " << c.spacing;
        if (marks.empty())
            continue;
        EXPECT_EQ (marks[0].x, c.firstX);
        EXPECT_EQ (marks[0].bar, c.firstBar);
        if (marks.size() > 1)
        {
            EXPECT_EQ (marks[1].bar - marks[0].bar, c.barStep);
        }
    }
}

TEST (PhaseComparison, OffsetsColoursAndLabels)
{
    struct Case { double phase, ref, offset; float hue; const char* label; };
    // Offsets wrap to the nearer side: 0.75 becomes -0.25, and 0.1 - 0.9 = -0.8 becomes 0.2, while
    // exactly half a beat stays +0.5. The hue falls evenly from green to red, 0.33 * (1 - 2 *
    // |offset|), so 0.2 gives 0.198.
    const Case cases[] { { 0.25, 0.0, 0.25, 0.165f, "+0.25 beat" }, { 0.75, 0.0, -0.25, 0.165f, "-0.25 beat" },
                         { 0.1, 0.9, 0.2, 0.198f, "+0.20 beat" }, { 0.4, 0.4, 0.0, 0.33f, "+0.00 beat" },
                         { 0.5, 0.0, 0.5, 0.0f, "+0.50 beat" } };
    for (const auto& c : cases)
    {
        const double off = ParallelWaveformStrip::phaseOffset (c.phase, c.ref);
        EXPECT_NEAR (off, c.offset, 1.0e-9) << c.phase;
        EXPECT_NEAR (ParallelWaveformStrip::phaseColour (off).getHue(), c.hue, 0.004f) << c.phase;
        EXPECT_EQ (ParallelWaveformStrip::phaseLabel (off, false), c.label);
    }
    // The sign is decided after rounding to two places, so neither a negative zero nor -0.004 may
    // appear as "-0.00".
    EXPECT_EQ (ParallelWaveformStrip::phaseLabel (-0.0, true), "+0.00 beat  [MASTER]");
    EXPECT_EQ (ParallelWaveformStrip::phaseLabel (-0.004, false), "+0.00 beat");
    EXPECT_EQ (ParallelWaveformStrip::phaseLabel (-0.006, false), "-0.01 beat");
}

namespace
{
// Everything that differs clearly from the background counts as ink, so an empty ruler can be
// proved without knowing the colours of ticks and numbers.
bool isRulerInk (juce::Colour c) { return ! near (c, tokens::backgroundPrimary, 6); }
bool isWhiteLine (juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200; }
bool isGreen (juce::Colour c) { return c.getGreen() > 180 && c.getRed() < 120 && c.getBlue() < 120; }
} // namespace

TEST_F (StripTest, PaintingOfRulerPhaseLinesAndCommonPlayhead)
{
    load (1);
    load (2, 0.0, 0.0, -1.0);
    auto s = strip (3);
    // Deck 2 is loaded with a tempo of 0, so it is the master but has no beat phase that others
    // could be compared with.
    rig.engine.setMasterDeck (2); // a master without tempo
    rig.togglePlay (1);
    rig.pumpSeconds (0.2);
    for (int i = 0; i < 4; ++i)
        s->rowView (i).refresh();

    auto image = paint (*s);
    // The common playhead x, which is also the phase reference line.
    const int xRef = s->rowView (0).getX() + 2 + (int) std::round ((s->rowView (0).getWidth() - 4) * 0.5);
    // The gap below the first row belongs to the strip and not to a row view, so lines found there
    // were drawn by the strip itself.
    const int gapY = s->rowView (0).getBottom();

    // Deck 0 has no track: no ticks, numbers or triangle in the ruler, only the playhead line.
    EXPECT_EQ (countPixels (image, { 76, 0, xRef - 2 - 76, 16 }, isRulerInk), 0);
    // The area ends 80 px before the right edge, just short of the grid button, whose pixels would
    // otherwise count as ink.
    EXPECT_EQ (countPixels (image, { xRef + 4, 0, stripWidth - 80 - (xRef + 4), 16 }, isRulerInk), 0);
    // The common playhead fills the ruler strip and the gaps.
    EXPECT_TRUE (near (pixel (image, xRef, 8), tokens::wavePlayhead, 20));
    EXPECT_TRUE (near (pixel (image, xRef + 1, gapY), tokens::wavePlayhead, 20));
    // Sync-master reference without a master tempo: no white reference line.
    EXPECT_FALSE (isWhiteLine (pixel (image, xRef - 1, gapY)));

    // With the playhead as the reference no master tempo is needed, so the white line appears
    // where it was absent before.
    phasealign::refMode = 1;
    image = paint (*s);
    EXPECT_TRUE (isWhiteLine (pixel (image, xRef - 1, gapY)));
    writeScreen (image, "strip-phase-playhead-ref");

    // Two synced decks in phase, master with tempo: both labels green.
    phasealign::refMode = 0;
    rig.engine.setMasterDeck (1);
    load (0);
    // Both tracks have the same tempo and anchor, so the same position means the same beat phase.
    seek (0, rig.deck (1).positionSeconds.load());
    rig.deck (0).syncEnabled = true;
    rig.togglePlay (0);
    rig.pumpSeconds (0.3);
    // Checked before painting: if the decks were out of phase, the labels would rightly not be
    // green, and the pixel count would fail for a misleading reason.
    ASSERT_NEAR (ParallelWaveformStrip::phaseOffset (rig.deck (0).beatPhase.load(), rig.deck (1).beatPhase.load()), 0.0, 0.005);
    image = paint (*s);
    for (int row = 0; row < 2; ++row)
    {
        const auto& v = s->rowView (row);
        const int boxWidth = row == 1 ? 128 : 78; // the master's label is the wider one
        // The label box ends 12 px left of the reference line and is kept at least 4 px inside the
        // row. With the line at x = 576 the boxes start at 486 for row 0 and at 436 for row 1.
        EXPECT_GT (countPixels (image, { std::max (xRef - 12 - boxWidth, v.getX() + 4), v.getY() + 3, boxWidth, 15 }, isGreen), 10)
            << row;
    }
    writeScreen (image, "strip-phase-master-ref");
}

TEST_F (StripTest, Screenshots)
{
    load (0, 126.0, 0.2, 0.2);
    load (1, 124.0, 0.0, 0.0);
    load (2, 128.0, 0.1, 0.1);
    load (3, 126.0, 0.0, 0.0);
    rig.engine.setMasterDeck (0);
    for (int d = 0; d < 4; ++d)
    {
        // The first deck is the master and the others are synced, which gives both looks of each
        // label within one picture.
        rig.deck (d).syncEnabled = d != 0;
        seek (d, 20.0 + d * 0.07);
        rig.togglePlay (d);
    }
    rig.pumpSeconds (1.0);
    WaveformView::sharedWindowSeconds = 8.0;

    ContactSheet sheet (2);
    // Every row carries its deck's label, SYNC lit on the synced decks and MASTER on the
    // master's row; the common playhead runs through the ruler.
    auto shoot = [&] (ParallelWaveformStrip& s, const juce::String& caption) -> juce::Image {
        SCOPED_TRACE (caption);
        for (int i = 0; i < 4; ++i)
            s.rowView (i).refresh();
        // The row views are refreshed first, so the tick and the painting that follow work with
        // their current windows.
        s.timerCallback();
        juce::Image image;
        const auto texts = recordTexts (s, image);
        for (int k = 0; k < s.getVisibleDecks(); ++k)
        {
            const auto& row = s.rowView (k);
            std::vector<DrawnText> inRow;
            // Texts are assigned to a row by their centre: left of the wave view and between its
            // top and bottom. This keeps ruler numbers and phase labels out of the count of three.
            for (const auto& t : texts)
                if (t.area.getCentreX() < (float) row.getX() && t.area.getCentreY() >= (float) row.getY()
                    && t.area.getCentreY() < (float) row.getBottom())
                    inRow.push_back (t);
            const auto* sync = findText (inRow, "SYNC");
            const auto* master = findText (inRow, "MASTER");
            EXPECT_TRUE (sync != nullptr && master != nullptr) << k << ": " << describe (inRow);
            if (sync == nullptr || master == nullptr)
                continue;
            // Comparing the two truth values covers both directions: the label must be lit on a
            // synced deck and must not be lit on any other.
            EXPECT_EQ (sync->colour == tokens::accentPrimary, rig.deck (k).syncEnabled.load()) << k;
            EXPECT_EQ (master->colour == tokens::accentWarning, k == 0) << k;
            EXPECT_EQ (inRow.size(), 3u) << k << ": " << describe (inRow); // and the deck's label
        }
        const int xRef = s.rowView (0).getX() + 2 + (int) std::round ((s.rowView (0).getWidth() - 4) * 0.5);
        // In whole-track view the playheads travel across the rows, and with the playhead as
        // reference a white line is drawn at this spot, so the colour is checked in neither case.
        if (phasealign::refMode == 0 && ! WaveformView::sharedFullTrack)
        {
            EXPECT_TRUE (near (pixel (image, xRef, 8), tokens::wavePlayhead, 20));
        }
        sheet.add (image, caption);
        return image;
    };
    for (int rows : { 2, 3, 4 })
    {
        auto s = strip (rows, 1000, 80 + rows * 70);
        writeScreen (shoot (*s, juce::String (rows) + " rows"), "strip-" + juce::String (rows) + "-rows");
    }
    {
        auto s = strip (4, 1000, 360);
        WaveformView::sharedFullTrack = true;
        shoot (*s, "whole track");
        // The shared flag is switched back at once, since the next pictures are meant to show the
        // 8 s window again.
        WaveformView::sharedFullTrack = false;
        phasealign::refMode = 1;
        shoot (*s, "playhead reference");
        // Back to the sync master as reference, so the playhead check in shoot applies again to
        // the grid edit picture.
        phasealign::refMode = 0;
        s->setGridEditEnabled (1, true);
        shoot (*s, "row 2 in grid edit");
    }
    sheet.write ("strip-sheet");
}
