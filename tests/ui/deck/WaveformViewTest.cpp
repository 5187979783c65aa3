/*
 * Exercises the waveform component against a deck on a test rig. A test usually loads a track,
 * seeks, builds a view, sends it mouse events or paints it into an image, and then reads the
 * deck's published values, the view's window, its cache rebuild count or single pixels. Seeks and
 * playback move on when audio blocks are pumped, so a block has to be pumped before the position
 * is read. The strip rows share one static zoom window, and several options are globals, so a test
 * that changes them affects the views made after it.
 */
#include "ui/deck/WaveformView.h"

#include "look/GeneralOptions.h"
#include "look/Tokens.h"
#include "tests/support/LanguageScope.h"
#include "tests/support/RepaintCounter.h"
#include "tests/support/Signals.h"
#include "tests/support/TextRecorder.h"
#include "tests/support/ViewRig.h"

#include <gtest/gtest.h>

using namespace viewtest;

namespace
{
// The border takes 2 px on each side, so inner pixel n is local x = n + 2. With the 8 s window a
// view starts with, 400 px make 50 px a second, and a centred playhead sits at x = 202.
constexpr int viewWidth = 404, viewHeight = 84; // inner area 400 x 80

struct WaveformViewTest : ::testing::Test
{
    ViewRig rig;
    FrozenClock clock;
    juce::AudioThumbnailCache cache { 8 };
    // Views read this object live: tests change it after building a view and expect the view to
    // follow. Incrementing its gen makes the cached wave image be rebuilt.
    waveprofile::Profile profile { "test.", true, true };

    // The shared window is static and outlives the test. Restoring it here, and not only at the
    // end of a test body, also covers bodies that a failed ASSERT leaves early.
    ~WaveformViewTest() override
    {
        WaveformView::sharedWindowSeconds = 32.0;
        WaveformView::sharedFullTrack = false;
    }

    // With own true the view zooms its private window, as a panel does; with false it follows the
    // shared window of the strip rows. The first refresh lets the view take in the deck's state,
    // so load and seek before calling this.
    std::unique_ptr<WaveformView> view (WaveformView::Mode mode = WaveformView::Mode::detail, bool own = true,
                                        int width = viewWidth, int height = viewHeight)
    {
        auto v = std::make_unique<WaveformView> (rig.deck (0), rig.formats(), cache, tokens::deckA, mode, profile);
        v->ownWindow = own;
        v->setSize (width, height);
        v->refresh();
        return v;
    }

    /** A track of the given length on deck 0 at 120 BPM, grid and downbeat at 0. */
    void load (double seconds, std::shared_ptr<const WaveformData> wave = makeWaveform (60.0))
    {
        // The default waveform is built for 60 s whatever length the track has, so tests that play
        // further pass their own. A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE (rig.load (0, rig.writeClickTrack ("track.wav", seconds), loadInfo (120.0, std::move (wave))));
    }

    // Needs a loaded track, since it divides by the track length. The pumped block lets the deck
    // process the seek; on a playing deck it also advances the position by that block.
    void seek (double seconds)
    {
        rig.deck (0).seekToProportion (seconds / rig.deck (0).lengthSeconds.load());
        rig.pumpBlocks (1);
    }

    double position() { return rig.deck (0).positionSeconds.load(); }

    // Level 0 everywhere leaves the plain background, so pixel tests can compare tints, markers
    // and the playhead without wave colours in the way.
    static std::shared_ptr<WaveformData> silentWave (double seconds)
    {
        auto w = makeWaveform (seconds);
        std::fill (w->level.begin(), w->level.end(), 0);
        return w;
    }
};

juce::Point<float> at (float x, float y = 40.0f) { return { x, y }; }
} // namespace

//==============================================================================
// Windows and zoom

TEST_F (WaveformViewTest, OwnWindowZoomsInStepsToTwoSecondsAndOutToTheWholeTrack)
{
    load (60.0);
    auto v = view();
    struct Step { float wheel; double seconds; bool whole; };
    // Each notch in multiplies by 0.8, starting from 8 s. The last real step, 2.097152 x 0.8 =
    // 1.68, is held at 2 s, and a further notch changes nothing.
    const Step in[] = { { 1, 6.4, false }, { 1, 5.12, false }, { 1, 4.096, false }, { 1, 3.2768, false },
                        { 1, 2.62144, false }, { 1, 2.097152, false }, { 1, 2.0, false }, { 1, 2.0, false } };
    for (const auto& s : in)
    {
        wheel (*v, at (100), s.wheel);
        EXPECT_NEAR (v->ownWindowSeconds, s.seconds, 1.0e-9);
        EXPECT_EQ (v->ownFullTrack, s.whole);
    }

    v->ownWindowSeconds = 25.6;
    // 25.6 x 1.25 reaches 32 s and is still a window; the next notch out shows the whole track.
    // The notch back in returns to 32 s, not 25.6.
    const Step out[] = { { -1, 32.0, false }, { -1, 32.0, true }, { -1, 32.0, true }, { 1, 32.0, false } };
    for (const auto& s : out)
    {
        wheel (*v, at (100), s.wheel);
        EXPECT_NEAR (v->ownWindowSeconds, s.seconds, 1.0e-9);
        EXPECT_EQ (v->ownFullTrack, s.whole);
        // The track is longer than 32 s, so a whole-track result can come only from the zoom, not
        // from a track that fits its window.
        EXPECT_EQ (v->effectiveDetailWindow().wholeTrack, s.whole);
    }
    EXPECT_DOUBLE_EQ (WaveformView::sharedWindowSeconds.load(), 32.0); // the shared window never moved
}

TEST_F (WaveformViewTest, StepslessZoomStaysWithinTwoAndThirtyTwoSeconds)
{
    load (60.0);
    auto v = view();
    zoomopts::deckStepless = true;
    // Starts from the whole track to show that a stepless zoom leaves it in either direction: even
    // zooming out gives 8 x 1.25 = 10 s and clears the flag.
    v->ownFullTrack = true;
    v->zoomBy (1.25);
    EXPECT_DOUBLE_EQ (v->ownWindowSeconds, 10.0);
    EXPECT_FALSE (v->ownFullTrack);
    // Six steps are enough to pass 32 s from 10 s (10 x 1.25^6 is about 38), so the rest test that
    // the limit holds without switching to the whole track. Going in, 13 steps of 0.8 reach 2 s.
    for (int i = 0; i < 10; ++i)
        v->zoomBy (1.25);
    EXPECT_DOUBLE_EQ (v->ownWindowSeconds, 32.0);
    EXPECT_FALSE (v->ownFullTrack);
    for (int i = 0; i < 20; ++i)
        v->zoomBy (0.8);
    EXPECT_DOUBLE_EQ (v->ownWindowSeconds, 2.0);
}

TEST_F (WaveformViewTest, SharedWindowMovesEveryStripRowButNoOwnWindow)
{
    load (60.0);
    WaveformView::sharedWindowSeconds = 8.0;
    auto rowA = view (WaveformView::Mode::detail, false);
    auto rowB = view (WaveformView::Mode::detail, false);
    auto panel = view (WaveformView::Mode::detail, true);

    wheel (*rowA, at (100), 1.0f);
    EXPECT_NEAR (WaveformView::sharedWindowSeconds.load(), 6.4, 1.0e-9);
    // Row B gets no refresh after the wheel on row A: the shared window is read at the moment of
    // the call.
    const auto w = rowB->effectiveDetailWindow();
    EXPECT_NEAR (w.end - w.start, 6.4, 1.0e-9);
    EXPECT_DOUBLE_EQ (panel->ownWindowSeconds, 8.0);

    wheel (*panel, at (100), -1.0f);
    EXPECT_DOUBLE_EQ (panel->ownWindowSeconds, 10.0);
    EXPECT_NEAR (WaveformView::sharedWindowSeconds.load(), 6.4, 1.0e-9);

    // A step out beyond 32 s shows the whole track on every row.
    WaveformView::sharedWindowSeconds = 32.0;
    wheel (*rowB, at (100), -1.0f);
    EXPECT_TRUE (rowA->effectiveDetailWindow().wholeTrack);
    // The panel keeps its own 10 s window, so the shared whole-track flag must not reach it.
    EXPECT_FALSE (panel->effectiveDetailWindow().wholeTrack);
    WaveformView::sharedWindowSeconds = 32.0;
    WaveformView::sharedFullTrack = false;
}

TEST_F (WaveformViewTest, StripRowWindowScalesWithTheAppliedRatio)
{
    load (60.0);
    seek (30.0);
    // The requested ratio becomes the applied one when a block runs, and the window is scaled by
    // the applied one.
    rig.deck (0).setPitchRatio (1.05);
    rig.pumpBlocks (1);
    ASSERT_DOUBLE_EQ (rig.deck (0).appliedRatio.load(), 1.05);

    WaveformView::sharedWindowSeconds = 8.0;
    auto row = view (WaveformView::Mode::detail, false);
    row->scaleWindowByTempo = true;
    auto w = row->effectiveDetailWindow();
    // 8 s x 1.05 = 8.4 s of track, which is what passes in 8 s of listening at that ratio. Half of
    // it, 4.2 s, lies left of a centred playhead.
    EXPECT_NEAR (w.end - w.start, 8.4, 1.0e-9);
    EXPECT_NEAR (w.start, position() - 4.2, 1.0e-9); // playhead in the middle

    profile.playheadCentered = false;
    w = row->effectiveDetailWindow();
    // Uncentred, the playhead stands at a quarter of the window: 8.4 / 4 = 2.1 s.
    EXPECT_NEAR (w.start, position() - 2.1, 1.0e-9);

    // A track shorter than the window, or no auto-follow, shows the whole track.
    profile.autoFollow = false;
    EXPECT_TRUE (row->effectiveDetailWindow().wholeTrack);
    WaveformView::sharedWindowSeconds = 32.0;
}

//==============================================================================
// Mouse on a deck playing on the test device

TEST_F (WaveformViewTest, PressLeftOrRightOfThePlayheadBendsThePlayingDeck)
{
    load (60.0);
    rig.togglePlay (0);
    rig.pumpBlocks (8);
    auto v = view();
    auto& deck = rig.deck (0);

    struct Case { int strength; float x; double factor; };
    // The strengths 0 to 3 bend by 2, 5, 10 and 20 percent, and an index of 9 acts like the last
    // one. Left of the playhead speeds up and right slows down; x = 202, the playhead's own pixel,
    // already counts as right.
    const Case cases[] = { { 0, 201.0f, 1.02 }, { 0, 202.0f, 0.98 }, { 1, 40.0f, 1.05 },
                           { 2, 100.0f, 1.10 }, { 2, 300.0f, 0.90 }, { 3, 390.0f, 0.80 }, { 9, 10.0f, 1.20 } };
    for (const auto& c : cases)
    {
        waveopts::brakeStrengthIdx = c.strength;
        press (*v, at (c.x));
        EXPECT_DOUBLE_EQ (deck.nudgeFactor.load(), c.factor) << c.x;
        // Read after the press, so all 20 blocks run under the bend. The tight tolerance below
        // means the factor has to apply in full from the first block, without a ramp.
        const double before = position();
        rig.pumpBlocks (20);
        EXPECT_NEAR (position() - before, 20 * rig.blockSeconds() * c.factor, 1.0e-6) << c.x;
        release (*v, at (c.x), at (c.x));
        EXPECT_DOUBLE_EQ (deck.nudgeFactor.load(), 1.0);
    }

    waveopts::clickMode = 1; // off: a press changes nothing
    press (*v, at (100));
    EXPECT_DOUBLE_EQ (deck.nudgeFactor.load(), 1.0);
    release (*v, at (100), at (100));
}

TEST_F (WaveformViewTest, RightPressHoldsTheRealDeckUntilRelease)
{
    load (60.0);
    rig.togglePlay (0);
    rig.pumpBlocks (8);
    auto v = view();
    auto& deck = rig.deck (0);

    press (*v, at (300), right);
    // The position at the press is the reference: the deck must stay there through 30 blocks, not
    // merely slow down.
    const double held = position();
    EXPECT_TRUE (deck.scratchActive.load());
    rig.pumpBlocks (30);
    EXPECT_NEAR (position(), held, 1.0e-6);
    drag (*v, at (300), at (100), right); // dragging while holding changes nothing
    rig.pumpBlocks (2);
    EXPECT_NEAR (position(), held, 1.0e-6);

    release (*v, at (300), at (100), right);
    EXPECT_FALSE (deck.scratchActive.load());
    rig.pumpBlocks (10);
    EXPECT_GT (position(), held + 0.05);
    // Holding is not a pause: the deck stays in the playing state and runs on after the release
    // without another start.
    EXPECT_EQ (deck.state.load(), Deck::State::Playing);

    // On a deck that does not play a right press does nothing.
    rig.togglePlay (0);
    press (*v, at (300), right);
    EXPECT_FALSE (deck.scratchActive.load());
}

TEST_F (WaveformViewTest, DraggingAStoppedDeckScrubsWithThePointer)
{
    load (20.0);
    seek (10.0);
    auto v = view();
    // Read back instead of assuming 10.0, because the seek may have landed on a neighbouring
    // sample.
    const double start = position();
    press (*v, at (200));
    drag (*v, at (200), at (300)); // 100 px right of an 8 s window over 400 px: 2 s back
    rig.pumpBlocks (1);
    EXPECT_NEAR (position(), start - 2.0, 1.0e-4); // seeks land on whole samples
    // A drag counts from the press point, not from the last move. The pointer is now 100 px left
    // of the press, so the deck goes to start + 2 s although it stood at start - 2 s.
    drag (*v, at (200), at (100));
    rig.pumpBlocks (1);
    EXPECT_NEAR (position(), start + 2.0, 1.0e-4);
    release (*v, at (200), at (100));
    // Scrubbing must not start the deck.
    EXPECT_EQ (rig.deck (0).state.load(), Deck::State::Loaded);
}

TEST_F (WaveformViewTest, OverviewSeeksWhereItIsClickedOrDragged)
{
    load (20.0);
    auto v = view (WaveformView::Mode::overview);
    press (*v, at (102));
    rig.pumpBlocks (1);
    // x = 102 is inner pixel 100, and 100 / 400 of 20 s is 5 s. Likewise x = 302 below gives 300 /
    // 400, or 15 s.
    EXPECT_NEAR (position(), 5.0, 1.0e-4); // a quarter of 400 px
    drag (*v, at (102), at (302));
    rig.pumpBlocks (1);
    EXPECT_NEAR (position(), 15.0, 1.0e-4);
    wheel (*v, at (100), 1.0f); // the overview passes the wheel on and keeps its span
    EXPECT_DOUBLE_EQ (v->ownWindowSeconds, 8.0);
}

TEST_F (WaveformViewTest, GridEditStretchesTheTempoByShiftDragAndWheel)
{
    load (60.0);
    auto v = view();
    v->setGridEditEnabled (true);
    ASSERT_TRUE (v->isGridEditEnabled());
    auto& deck = rig.deck (0);
    const auto shift = left.withFlags (juce::ModifierKeys::shiftModifier);
    const auto shiftCtrl = shift.withFlags (juce::ModifierKeys::ctrlModifier);

    struct Case { double start; juce::ModifierKeys mods; float dy; double expected; };
    // 40 px up add 0.1 BPM, or 1 BPM with ctrl held as well. The last two rows hit the limits:
    // 249.9 + 1 stops at 250, and 40.05 - 0.1 stops at 40.
    const Case cases[] = { { 120.0, shift, -40.0f, 120.1 }, { 120.0, shiftCtrl, -40.0f, 121.0 }, { 120.0, shift, 40.0f, 119.9 },
                           { 249.9, shiftCtrl, -40.0f, 250.0 }, { 40.05, shift, 40.0f, 40.0 } };
    for (const auto& c : cases)
    {
        // The grid is set anew for each case, as the edits would otherwise add up.
        deck.applyBeatgrid (c.start, 0.0);
        press (*v, at (200, 50), c.mods);
        // With dy = 40 the pointer ends at y = 90, below the 84 px view; the drag still counts
        // there in full.
        drag (*v, at (200, 50), at (200, 50 + c.dy), c.mods);
        release (*v, at (200, 50), at (200, 50 + c.dy), c.mods);
        EXPECT_NEAR (deck.trackBpm.load(), c.expected, 1.0e-9) << c.start << " " << c.dy;
    }

    struct Notch { float delta; juce::ModifierKeys mods; double expected; };
    // A notch is 0.01 BPM, ten times that with ctrl. Up raises the tempo.
    const Notch notches[] = { { 1.0f, {}, 120.01 }, { 1.0f, juce::ModifierKeys::ctrlModifier, 120.1 }, { -1.0f, {}, 119.99 } };
    for (const auto& n : notches)
    {
        deck.applyBeatgrid (120.0, 0.0);
        wheel (*v, at (100), n.delta, n.mods);
        EXPECT_NEAR (deck.trackBpm.load(), n.expected, 1.0e-9);
    }
    EXPECT_DOUBLE_EQ (v->ownWindowSeconds, 8.0); // the wheel edits the grid instead of zooming

    // Without shift a drag moves the grid with the pointer: 50 px of 8 s over 400 px.
    deck.applyBeatgrid (120.0, 0.1);
    press (*v, at (200));
    drag (*v, at (200), at (250));
    // 50 px x 0.02 s = 1 s, so the anchor goes from 0.1 to 1.1 s. It is not folded back into the
    // first beat, and it moves during the drag, before any release.
    EXPECT_NEAR (deck.gridAnchorSeconds.load(), 1.1, 1.0e-9);
    EXPECT_NEAR (deck.trackBpm.load(), 120.0, 1.0e-12);
}

TEST_F (WaveformViewTest, ViewsGoneMidGestureReleaseTheDeck)
{
    load (60.0);
    rig.togglePlay (0);
    auto& deck = rig.deck (0);
    {
        // The view dies at the end of this block without a mouse release. Its destruction has to
        // end the bend, and in the second block the hold, because the deck lives on and no later
        // event would free it.
        auto v = view();
        press (*v, at (50));
        ASSERT_NE (deck.nudgeFactor.load(), 1.0);
    }
    EXPECT_DOUBLE_EQ (deck.nudgeFactor.load(), 1.0);
    {
        auto v = view();
        press (*v, at (50), right);
        ASSERT_TRUE (deck.scratchActive.load());
    }
    EXPECT_FALSE (deck.scratchActive.load());
}

TEST_F (WaveformViewTest, GridBadgeClickOnlyAsksTheOwner)
{
    load (60.0);
    rig.togglePlay (0);
    auto v = view (WaveformView::Mode::detail, false);
    int clicks = 0;
    v->onGridButtonClicked = [&] { ++clicks; };

    press (*v, at (viewWidth - 25.0f, 11.0f)); // no badge drawn yet: a normal press bends
    EXPECT_NE (rig.deck (0).nudgeFactor.load(), 1.0);
    // Where the pointer is released does not matter; the bend ends anyway.
    release (*v, at (0), at (0));

    // The badge appears with the pointer over the view, and its area takes clicks once it has been
    // painted. The enter event and the paint must therefore both come before the press.
    v->mouseEnter (mouseEvent (*v, at (50), {}, at (50)));
    paint (*v);
    press (*v, at (viewWidth - 25.0f, 11.0f));
    EXPECT_EQ (clicks, 1);
    // The badge consumes the press: the callback runs and the playing deck is not bent.
    EXPECT_DOUBLE_EQ (rig.deck (0).nudgeFactor.load(), 1.0);
}

// The badge that ends the grid edit speaks the interface language, whole inside its frame.
TEST_F (WaveformViewTest, GridEditBadgeIsInTheInterfaceLanguage)
{
    load (60.0);
    struct Case { i18n::Lang lang; const char* word; };
    // The last word is split into two literals because a hex escape takes in all hex digits that
    // follow, and the D of "DO" would be read as one.
    for (const auto& c : { Case { i18n::Lang::de, "FERTIG" }, Case { i18n::Lang::en, "DONE" }, Case { i18n::Lang::fr, "TERMIN\xc3\x89" },
                           Case { i18n::Lang::pt, "CONCLU\xc3\x8d" "DO" } })
    {
        LanguageScope language (c.lang);
        auto v = view (WaveformView::Mode::detail, false);
        v->onGridButtonClicked = [] {};
        v->setGridEditEnabled (true);
        juce::Image image;
        const auto texts = recordTexts (*v, image);
        const auto word = juce::String::fromUTF8 (c.word);
        // Accepts the word alone or after a space, so something may be drawn before it. A word
        // that is cut short or merely contains the expected one does not match.
        const auto shown = [&texts] (const juce::String& w) {
            return std::any_of (texts.begin(), texts.end(), [&w] (const DrawnText& t) { return t.text == w || t.text.endsWith (" " + w); });
        };
        EXPECT_TRUE (shown (word)) << word << " / " << describe (texts);
        // In the other languages the German word must be gone as well, which catches a badge whose
        // text is fixed.
        if (c.lang != i18n::Lang::de)
        {
            EXPECT_FALSE (shown ("FERTIG")) << describe (texts);
        }
    }
}

//==============================================================================
// Wave cache

TEST_F (WaveformViewTest, CacheIsRebuiltAboutOncePerWindowLengthOfPlay)
{
    load (90.0, makeWaveform (90.0));
    rig.togglePlay (0);
    auto v = view();
    const double start = position();
    // Steps of nine blocks with a refresh and a paint stand in for display frames. The 90 s track
    // keeps the 60 s of play clear of the end.
    while (position() - start < 60.0)
    {
        rig.pumpBlocks (9);
        v->refresh();
        paint (*v);
    }
    // 60 s through an 8 s window: a rebuild every window length, plus the first.
    EXPECT_GE (v->getCacheRebuildCount(), 7);
    // 60 / 8 = 7.5 window lengths plus the first build. The upper limit catches a cache that is
    // rebuilt far more often than the window moves on, which paints correctly but wastes the work.
    EXPECT_LE (v->getCacheRebuildCount(), 10);
}

TEST_F (WaveformViewTest, ZoomWithinToleranceKeepsTheCache)
{
    load (60.0);
    seek (30.0);
    struct Case { double seconds; bool rebuilt, mapped; };
    // Three outcomes, measured against the 8 s window the cache was built for. At 7.9 s the image
    // and its time mapping both stay valid. At 6.4 or 9.6 s, a fifth off, the image is kept but
    // gives no time mapping. At 5.12 s, two notches in, it is rebuilt and maps again.
    const Case cases[] = { { 7.9, false, true }, { 6.4, false, false }, { 9.6, false, false }, { 5.12, true, true } };
    for (const auto& c : cases)
    {
        // A fresh view for each case makes the rebuild count start over and the cache begin at 8
        // s.
        auto v = view();
        paint (*v);
        ASSERT_EQ (v->getCacheRebuildCount(), 1);
        int x = 0;
        EXPECT_TRUE (v->waveTimeToLocalX (30.0, x));
        EXPECT_EQ (x, 202); // the playhead's pixel

        v->ownWindowSeconds = c.seconds;
        paint (*v);
        EXPECT_EQ (v->getCacheRebuildCount(), c.rebuilt ? 2 : 1) << c.seconds;
        EXPECT_EQ (v->waveTimeToLocalX (30.0, x), c.mapped) << c.seconds;
    }
}

TEST_F (WaveformViewTest, NewInheritedDownbeatOrProfileChangeRebuildsTheCache)
{
    load (60.0);
    seek (30.0);
    auto v = view();
    paint (*v);
    // A second paint with nothing changed must use the cached image. After that, each single
    // change costs exactly one rebuild.
    paint (*v);
    EXPECT_EQ (v->getCacheRebuildCount(), 1);
    v->inheritedDownbeatIndex = 2;
    paint (*v);
    EXPECT_EQ (v->getCacheRebuildCount(), 2);
    // The counter alone triggers the rebuild; no other profile field changes here.
    ++profile.gen;
    paint (*v);
    EXPECT_EQ (v->getCacheRebuildCount(), 3);
    rig.deck (0).applyBeatgrid (121.0, 0.0);
    paint (*v);
    EXPECT_EQ (v->getCacheRebuildCount(), 4);
}

TEST_F (WaveformViewTest, RefreshRepaintsOnlyWhenSomethingShownChanged)
{
    load (60.0);
    seek (30.0);
    auto v = view();
    paint (*v);
    EXPECT_TRUE (v->refresh()); // the first look at the deck's values
    // refresh() returns whether something shown has changed, so a second call straight after must
    // return false.
    EXPECT_FALSE (v->refresh());

    // Two values that a weighted sum would let cancel: cue +7/3 s and loop in -1 s.
    auto& deck = rig.deck (0);
    deck.cueSeconds = deck.cueSeconds.load() + 7.0 / 3.0;
    deck.loopInSeconds = deck.loopInSeconds.load() - 1.0;
    EXPECT_TRUE (v->refresh());
    EXPECT_FALSE (v->refresh());

    WaveformView::sharedWindowSeconds = 16.0; // not this view's window
    EXPECT_FALSE (v->refresh());
    WaveformView::sharedWindowSeconds = 32.0;

    // One second is 50 px at this zoom, a visible move.
    seek (31.0);
    EXPECT_TRUE (v->refresh());
    paint (*v);
    EXPECT_FALSE (v->refresh());

    deck.analysisPending = true; // the overlay animates
    EXPECT_TRUE (v->refresh());
    // Nothing changed since the last call, yet it has to return true again, or the animation would
    // stand still.
    EXPECT_TRUE (v->refresh());
    deck.analysisPending = false;
}

// Stored data the library could not read at the load is missing from the deck: the view says
// which, in both modes, and says nothing once the deck holds it (or while it is analysed).
TEST_F (WaveformViewTest, WhatTheLibraryCouldNotReadIsSaid)
{
    load (60.0);
    auto& deck = rig.deck (0);
    struct Case { bool analysis, cues, pending; const char* said; };
    // When both are unreadable, only the analysis is reported. No LanguageScope is set in this
    // test, so the texts are expected in German.
    const Case cases[] = {
        { true, false, false, "Analyse nicht lesbar" },
        { false, true, false, "Cues nicht lesbar" },
        { true, true, false, "Analyse nicht lesbar" },
        { true, false, true, nullptr }, // the running analysis is said instead
        { false, false, false, nullptr },
    };
    for (const auto mode : { WaveformView::Mode::detail, WaveformView::Mode::overview })
        for (const auto& c : cases)
        {
            deck.analysisUnreadable = c.analysis;
            deck.cuesUnreadable = c.cues;
            deck.analysisPending = c.pending;
            auto v = view (mode);
            juce::Image image;
            const auto texts = recordTexts (*v, image);
            // Both texts are looked up for each row, so a row also fails if the wrong one appears.
            // The null check stands first because rows without a message have no text to compare.
            for (const char* text : { "Analyse nicht lesbar", "Cues nicht lesbar" })
                EXPECT_EQ (findText (texts, juce::String::fromUTF8 (text)) != nullptr, c.said != nullptr && juce::String (c.said) == text)
                    << text << " / " << describe (texts);
        }
    deck.analysisUnreadable = deck.cuesUnreadable = deck.analysisPending = false;
}

// An empty deck's views, drawn once, are not drawn again at every tick of the beat: with
// nothing loaded they cost the whole window a frame sixty times a second.
TEST_F (WaveformViewTest, AnEmptyDeckIsDrawnOnceAndThenLeftAlone)
{
    for (const auto mode : { WaveformView::Mode::detail, WaveformView::Mode::overview })
    {
        auto v = view (mode);
        paint (*v);
        // Takes in whatever the first paint left to notice; from here on refresh() must stay
        // false, also after another paint.
        v->refresh();
        EXPECT_FALSE (v->refresh());
        paint (*v);
        EXPECT_FALSE (v->refresh());
    }
}

// The overview of a whole track moves a pixel only every few hundred milliseconds of play,
// and then only the edge of its shaded played part is drawn again.
TEST_F (WaveformViewTest, OverviewDrawsAgainOnlyTheEdgeOfThePlayedPart)
{
    load (60.0); // 0.15 s per pixel of the 400-pixel inner area
    seek (30.0);
    auto v = view (WaveformView::Mode::overview);
    // JUCE ignores repaint requests from an invisible component, so the counter would see nothing
    // without this.
    v->setVisible (true);
    paint (*v);
    v->refresh();
    // Created after the first paint and refresh, so that it records just the areas the seeks below
    // cause.
    RepaintCounter repaints (*v);

    // 0.05 s is a third of a pixel, so the edge stays at x = 202.
    seek (30.05); // within the same pixel
    EXPECT_FALSE (v->refresh());
    EXPECT_TRUE (repaints.getAreas().isEmpty());

    seek (31.0); // six pixels on
    EXPECT_TRUE (v->refresh());
    const auto drawn = repaints.getAreas().getBounds();
    // The edge moves from x = 202 to 208. The limits allow a few pixels of margin around that
    // strip, and the height of 80 leaves out the border.
    EXPECT_GE (drawn.getX(), 200);
    EXPECT_LE (drawn.getRight(), 212);
    EXPECT_EQ (drawn.getHeight(), 80);
}

// The red tint of a track about to end covers the whole overview: leaving it (a jump back
// while playing) draws the whole view again, not only the moved edge.
TEST_F (WaveformViewTest, OverviewLeavingTheEndWarningDrawsAgainWhole)
{
    load (60.0);
    // The tint shows only on a playing deck, so without this there would be no warning to leave.
    rig.togglePlay (0);
    seek (40.0); // 20 s left, inside the 30 s warning
    auto v = view (WaveformView::Mode::overview);
    v->setVisible (true);
    paint (*v);
    v->refresh();
    RepaintCounter repaints (*v);

    seek (5.0);
    EXPECT_TRUE (v->refresh());
    EXPECT_TRUE (repaints.getAreas().containsRectangle (v->getLocalBounds())) << repaints.getAreas().getBounds().toString();
}

//==============================================================================
// Painting

namespace
{
// Tells the deck's blue from the dark background and from greys by the distance between blue and
// red, so blended or antialiased pixels still count.
bool deckBlueish (juce::Colour c) { return c.getBlue() > c.getRed() + 40 && c.getBlue() > 90; }
} // namespace

TEST_F (WaveformViewTest, LoopRegionIsPaintedInTheDeckColour)
{
    load (60.0, silentWave (60.0));
    seek (9.0);
    auto& deck = rig.deck (0);
    deck.loopInSeconds = 10.0; // as the audio thread would publish an active loop
    deck.loopOutSeconds = 12.0;
    deck.loopActive = true;
    auto v = view(); // window 5 .. 13 s: the loop covers x 252 .. 352
    const auto image = paint (*v);
    // Beat lines fall every 25 px from x = 2, here at 252 and 277 and at 127 and 152. Both probes
    // lie between lines, and the inner one also keeps clear of the loop's brighter edge.
    const auto inside = pixel (image, 265, 60), outside = pixel (image, 150, 60);
    EXPECT_TRUE (near (outside, tokens::waveBackground, 3));
    EXPECT_TRUE (near (inside, tokens::waveBackground.interpolatedWith (tokens::deckA, 0.3f), 6));
    EXPECT_TRUE (deckBlueish (pixel (image, 252, 60))); // the brighter edge
}

TEST_F (WaveformViewTest, PlayheadSitsAtTheMiddleOrAQuarter)
{
    load (60.0, silentWave (60.0));
    seek (30.0);
    profile.showBars = false; // bar lines fall on both places at this zoom
    profile.showBeats = false;
    for (bool centred : { true, false })
    {
        profile.playheadCentered = centred;
        auto v = view();
        const auto image = paint (*v);
        const int x = centred ? 202 : 102, other = centred ? 102 : 202;
        // The match is strict and the counter-check loose: the other place has to differ from the
        // playhead colour by more than 40, so a faint line there cannot pass as a playhead.
        EXPECT_TRUE (near (pixel (image, x + 1, 70), tokens::wavePlayhead, 8)) << centred;
        EXPECT_FALSE (near (pixel (image, other + 1, 70), tokens::wavePlayhead, 40)) << centred;
    }
}

TEST_F (WaveformViewTest, OverviewHotCueFlagsGrowWithTheHeight)
{
    load (20.0, silentWave (20.0));
    auto& deck = rig.deck (0);
    deck.hotcuePressed (0); // sets hot cue 1 at the position
    seek (5.0);
    deck.hotcuePressed (1);
    rig.pumpBlocks (1);
    ASSERT_NEAR (deck.getHotcueSeconds (1), 5.0, 1.0e-6);

    struct Case { int height, flag; };
    // The flag takes 0.3 of the height, 12 px at 40 and 9 px at 30, but stops at 13 px: 60 px
    // would otherwise give 18.
    for (const Case c : { Case { 40, 12 }, Case { 30, 9 }, Case { 60, 13 } })
    {
        auto v = view (WaveformView::Mode::overview, false, viewWidth, c.height);
        const auto image = paint (*v);
        const auto colour = tokens::hotcueColours[1];
        const int x = 102; // 5 s of 20 s over 400 px
        // The corner pixel of the flag has to be coloured, and the pixels just right of and below
        // it must not be. At height 40 these are (113, 13), then (114, 8) and (108, 14), which
        // fixes the size to the pixel.
        EXPECT_TRUE (near (pixel (image, x + c.flag - 1, 2 + c.flag - 1), colour, 6)) << c.height;
        EXPECT_FALSE (near (pixel (image, x + c.flag, 2 + c.flag / 2), colour, 30)) << c.height;
        EXPECT_FALSE (near (pixel (image, x + c.flag / 2, 2 + c.flag), colour, 30)) << c.height;
    }
}

TEST_F (WaveformViewTest, RemainingTimeTintPulsesOnlyWhilePlaying)
{
    load (40.0, silentWave (40.0));
    seek (15.0); // 25 s left, inside the 30 s warning
    // The pulse depends on the time, so the clock is fixed to make the tint an exact colour, 22
    // percent of the danger colour.
    clock.set (300.0); // the tint's pulse at its strongest
    auto v = view();
    const auto paused = pixel (paint (*v), 60, 6);
    rig.togglePlay (0);
    // No block is pumped after starting, so the position is still 15 s and only the playing state
    // differs from the first picture.
    const auto playing = pixel (paint (*v), 60, 6);
    EXPECT_TRUE (near (paused, tokens::waveBackground, 3));
    EXPECT_TRUE (near (playing, tokens::waveBackground.interpolatedWith (tokens::accentDanger, 0.22f), 6));

    // 25 s left is outside a 10 s warning, so the tint must go although the deck still plays.
    deckwarn::warnSeconds = 10.0;
    EXPECT_TRUE (near (pixel (paint (*v), 60, 6), tokens::waveBackground, 3));
}

TEST_F (WaveformViewTest, TrackWithoutWaveformShowsItsThumbnailOrAnalysing)
{
    const auto tone = rig.writeTrack ("tone.wav", signals::sine (220.0, 48000.0, 48000 * 8, 0.8f));
    // loadInfo gets no waveform here, which makes the view fall back to a thumbnail read from the
    // file.
    ASSERT_TRUE (rig.load (0, tone, loadInfo (0.0)));
    auto v = view (WaveformView::Mode::overview);
    const auto blue = [] (juce::Colour c) { return deckBlueish (c); };
    // JUCE reads thumbnails on a background thread, so the view is painted again and again while
    // messages are pumped. More than 4000 blue pixels is an eighth of the 400 x 80 area.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return countPixels (paint (*v), { 2, 2, 400, 80 }, blue) > 4000; }));

    // A track whose file cannot be read has neither: "ANALYSIERT..." in the secondary text colour.
    auto gone = std::make_shared<LoadedTrack>();
    gone->file = rig.file ("missing.wav");
    gone->sampleRate = 48000.0;
    gone->lengthSeconds = 10.0;
    // Injected directly, because loading a file that does not exist would not give the deck a
    // track.
    rig.deck (1).injectTrackForTesting (gone);
    WaveformView other (rig.deck (1), rig.formats(), cache, tokens::deckB, WaveformView::Mode::overview, profile);
    other.setSize (viewWidth, viewHeight);
    other.refresh();
    const auto image = paint (other);
    const auto text = [] (juce::Colour c) { return near (c, tokens::textSecondary, 40); };
    // The first rectangle is centred on the view's middle (202, 42), where the text belongs. The
    // empty left part shows that the counted pixels are text and not a colour spread over the
    // view.
    EXPECT_GT (countPixels (image, { 120, 30, 164, 24 }, text), 30);
    EXPECT_EQ (countPixels (image, { 2, 2, 100, 80 }, text), 0);
}

//==============================================================================
// Screenshots

TEST_F (WaveformViewTest, Screenshots)
{
    load (90.0, makeWaveform (90.0));
    auto& deck = rig.deck (0);
    // Cues at 20, 22.5, 25 and 27.5 s all fall into the 8 s window of 20 to 28 s around the final
    // position.
    for (int i = 0; i < 4; ++i)
    {
        seek (20.0 + 2.5 * i);
        deck.hotcuePressed (i);
        rig.pumpBlocks (1);
    }
    seek (24.0);
    deck.loopInSeconds = 25.0;
    deck.loopOutSeconds = 27.0;
    deck.loopActive = true;
    deck.slipPositionSeconds = 26.4;

    ContactSheet styles (2);
    profile.showHalfbeat = true;
    profile.showBeatNumbers = true;
    // Each grid style draws its own lines; the playhead stays in the middle over all of them.
    std::vector<juce::Image> grids;
    for (int style = 0; style < 8; ++style)
    {
        profile.gridStyle = style;
        ++profile.gen;
        auto v = view();
        const auto image = paint (*v);
        EXPECT_TRUE (near (pixel (image, 203, 70), tokens::wavePlayhead, 8)) << style;
        // Each picture is compared with all earlier ones, so two grid styles that draw the same
        // fail the test.
        for (const auto& other : grids)
            EXPECT_FALSE (sameImage (image, other)) << style;
        grids.push_back (image);
        styles.add (image, "gridStyle " + juce::String (style));
    }
    // The grid style is fixed from here, so the next pictures differ by shape alone.
    profile.gridStyle = 4;
    for (int shape = 1; shape < 4; ++shape)
    {
        profile.shape = shape;
        profile.barWidth = 3.0;
        profile.barGap = 1.0;
        profile.smoothing = 40.0;
        ++profile.gen;
        auto v = view();
        styles.add (paint (*v), "shape " + juce::String (shape) + ", bars 3 + 1, smoothing 40");
    }
    // Back to plain bars before the render styles, so that shape, gaps and smoothing do not mix
    // into those pictures.
    profile.shape = 0;
    profile.barWidth = 1.0;
    profile.barGap = 0.0;
    profile.smoothing = 0.0;
    profile.centerLine = true;
    ++profile.gen;
    for (int style : { 1, 4, 5 })
    {
        tokens::renderStyle = style;
        auto v = view();
        styles.add (paint (*v), "render style " + juce::String (style) + ", centre line");
    }
    // The render style is a global, not part of the fixture's profile, and would carry over into
    // other views if it were not set back.
    tokens::renderStyle = 0;
    profile.centerLine = false;
    ++profile.gen;
    // The sheet is for looking at; the test itself checks just that the file was written.
    EXPECT_TRUE (styles.write ("waveform_grid_styles").existsAsFile());

    ContactSheet states (2);
    {
        auto v = view (WaveformView::Mode::overview, false, viewWidth, 40);
        states.add (paint (*v), "overview 40 px, hot cues and cue");
    }
    {
        auto v = view();
        v->ownWindowSeconds = 32.0;
        states.add (paint (*v), "detail 32 s");
    }
    rig.togglePlay (0);
    {
        auto v = view();
        press (*v, at (100));
        states.add (paint (*v), "bend left of the playhead (faster)");
        // Each press is released before the next, so the bend or hold of one picture does not leak
        // into the following one.
        release (*v, at (100), at (100));
        press (*v, at (300));
        states.add (paint (*v), "bend right of the playhead (slower)");
        release (*v, at (300), at (300));
        press (*v, at (300), right);
        states.add (paint (*v), "hold (right button)");
        release (*v, at (300), at (300), right);
    }
    rig.togglePlay (0);
    {
        auto v = view (WaveformView::Mode::detail, false);
        v->onGridButtonClicked = [] {};
        v->mouseEnter (mouseEvent (*v, at (50), {}, at (50)));
        states.add (paint (*v), "strip row, pointer over: GRID badge");
        v->setGridEditEnabled (true);
        states.add (paint (*v), "grid edit");
    }
    deck.analysisPending = true;
    {
        auto v = view();
        states.add (paint (*v), "analysing");
    }
    // Cleared before the unreadable state is drawn, because a running analysis takes precedence
    // over that message.
    deck.analysisPending = false;
    deck.analysisUnreadable = true;
    {
        auto v = view();
        states.add (paint (*v), "analysis unreadable");
    }
    deck.analysisUnreadable = false;
    {
        WaveformView empty (rig.deck (2), rig.formats(), cache, tokens::deckC, WaveformView::Mode::detail, profile);
        empty.setSize (viewWidth, viewHeight);
        states.add (paint (empty), "empty deck");
        // The state is written by hand, without a load, and the second paint picks it up with no
        // refresh between. It goes back to Empty because nothing is really loading on this deck.
        rig.deck (2).state = Deck::State::Loading;
        states.add (paint (empty), "loading");
        rig.deck (2).state = Deck::State::Empty;
    }
    EXPECT_TRUE (states.write ("waveform_states").existsAsFile());
}
