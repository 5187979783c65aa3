/*
 * Operates the controls of a deck panel and checks what they do to the deck, from play and cue to
 * loops, beat jumps and tempo. Input comes as simulated clicks or as direct calls of the panel's
 * handlers. Transport actions are carried out when an audio block runs, while the pitch ratio
 * changes at once. The usual order is therefore load, build the panel, tick it to refresh which
 * controls are enabled, act, pump a block, check. Waveform zoom and the table of loop sizes are
 * tested without a track.
 */
#include "look/GeneralOptions.h"
#include "tests/ui/deck/DeckPanelRig.h"

#include <functional>

using namespace paneltest;
using viewtest::left;
using viewtest::right;

namespace
{
struct DeckPanelControls : PanelRig
{
    Deck& deck() { return rig.deck (0); }

    /** A 45 s click track at 120 BPM (a beat is 0.5 s) on deck 0, paused at the start,
        with `bpm` as the tempo the library gave it. */
    void loadTrack (double bpm = 120.0)
    {
        // The file is written on the first load only; later loads in the same test use it again,
        // whatever tempo they pass. Its clicks stay at 120 BPM, since bpm changes just the track
        // information.
        if (! clicks.existsAsFile())
            clicks = rig.writeClickTrack ("clicks.wav", 45.0, 120.0);
        ASSERT_TRUE (rig.load (0, clicks, viewtest::loadInfo (bpm, viewtest::makeWaveform (45.0, 120.0))));
    }

    juce::File clicks;

    // The block carries the seek out, so what is clicked next acts at the new position. A track
    // must be loaded, as the time is divided by its length.
    void seek (double seconds)
    {
        deck().seekToProportion (seconds / deck().lengthSeconds.load());
        rig.pumpBlocks (1);
    }

    double position() { return deck().positionSeconds.load(); }

    // Press and release are separate helpers because a pad can be held, and the deck treats the
    // release as an event of its own.
    void pressPad (DeckPanel& p, int index, juce::ModifierKeys mods = left)
    {
        viewtest::press (*p.hotcuePads[index], middle (*p.hotcuePads[index]), mods);
    }

    void releasePad (DeckPanel& p, int index, juce::ModifierKeys mods = left)
    {
        viewtest::release (*p.hotcuePads[index], middle (*p.hotcuePads[index]), middle (*p.hotcuePads[index]), mods);
    }
};
} // namespace

//==============================================================================
// Every control's action, checked on the deck after the audio thread has run.

TEST_F (DeckPanelControls, EachControlActsOnTheDeck)
{
    // act works the panel and check reads the result. The loop at the end of the test pumps a
    // block between the two, so act need not do so after its last step.
    struct Case
    {
        const char* name;
        std::function<void (DeckPanel&)> act;
        std::function<void (DeckPanel&)> check;
    };

    const Case cases[] = {
        { "play starts a loaded deck",
          [&] (DeckPanel& p) { click (p.playButton); },
          [&] (DeckPanel&) { EXPECT_EQ (deck().state.load(), Deck::State::Playing); } },
        { "play again pauses it",
          [&] (DeckPanel& p) {
              click (p.playButton);
              // The deck has to be playing before the second click, or that click would not be a
              // pause.
              rig.pumpBlocks (2);
              click (p.playButton);
          },
          [&] (DeckPanel&) { EXPECT_EQ (deck().state.load(), Deck::State::Paused); } },
        { "CUE held at the cue point holds the cue (state 5)",
          [&] (DeckPanel& p) { viewtest::press (p.cueButton, middle (p.cueButton)); },
          [&] (DeckPanel&) { EXPECT_EQ (deck().state.load(), Deck::State::CueHeld); } },
        { "CUE released returns to the cue",
          [&] (DeckPanel& p) {
              viewtest::press (p.cueButton, middle (p.cueButton));
              // The deck plays while CUE is held, so these blocks move it off the cue and the
              // release has something to return from.
              rig.pumpBlocks (4);
              viewtest::release (p.cueButton, middle (p.cueButton), middle (p.cueButton));
          },
          [&] (DeckPanel&) {
              EXPECT_EQ (deck().state.load(), Deck::State::Paused);
              // Back on the cue; the stop ramp still plays a few milliseconds on.
              EXPECT_NEAR (position(), deck().cueSeconds.load(), 0.01);
          } },
        { "an empty pad is set at the playhead",
          [&] (DeckPanel& p) {
              seek (5.0);
              pressPad (p, 1);
              releasePad (p, 1);
          },
          [&] (DeckPanel&) { EXPECT_NEAR (deck().getHotcueSeconds (1), 5.0, 1.0e-3); } },
        { "a set pad jumps to its cue",
          [&] (DeckPanel& p) {
              seek (5.0);
              pressAndRelease (*p.hotcuePads[1]);
              // Moves away first, so that the second press shows a real jump from 20 s back to 5
              // s.
              seek (20.0);
              pressAndRelease (*p.hotcuePads[1]);
          },
          [&] (DeckPanel&) { EXPECT_NEAR (position(), 5.0, 1.0e-3); } },
        { "a right click clears a pad and sends no release",
          [&] (DeckPanel& p) {
              // With slip on, a hot-cue release returns a playing deck to the slip
              // position; a right click that sent one would undo the jump below.
              deck().slipEnabled = true;
              // The pads are set at about 2 s and 4 s, and the deck reaches about 6 s before pad 0
              // takes it back to 2 s. The slip position has gone on to about 6 s, so a stray
              // release would show as an error of about four seconds.
              click (p.playButton);
              rig.pumpSeconds (2.0);
              pressAndRelease (*p.hotcuePads[0]);
              rig.pumpSeconds (2.0);
              pressAndRelease (*p.hotcuePads[1]);
              rig.pumpSeconds (2.0);
              pressPad (p, 0); // jumps back to the first cue and stays held
              rig.pumpBlocks (1);
              pressAndRelease (*p.hotcuePads[1], right);
          },
          [&] (DeckPanel&) {
              // A negative time means that the pad holds no cue.
              EXPECT_LT (deck().getHotcueSeconds (1), 0.0);
              // The tolerance leaves room for the blocks that the deck plays on after the jump.
              EXPECT_NEAR (position(), deck().getHotcueSeconds (0), 0.1);
          } },
        { "IN and OUT set and engage a loop",
          [&] (DeckPanel& p) {
              seek (2.0);
              click (p.loopInButton);
              seek (4.0);
              tick (p); // OUT is enabled once a loop start is set
              click (p.loopOutButton);
          },
          [&] (DeckPanel&) {
              EXPECT_NEAR (deck().loopInSeconds.load(), 2.0, 1.0e-3);
              EXPECT_NEAR (deck().loopOutSeconds.load(), 4.0, 1.0e-3);
              EXPECT_TRUE (deck().loopActive.load());
          } },
        { "ACTIVE toggles a stored loop",
          [&] (DeckPanel& p) {
              seek (2.0);
              click (p.loopInButton);
              seek (4.0);
              tick (p); // OUT is enabled once a loop start is set
              click (p.loopOutButton);
              // The loop must be running before ACTIVE is clicked, so that the click turns it off.
              // The loop points stay stored.
              rig.pumpBlocks (1);
              click (p.loopActiveButton);
          },
          [&] (DeckPanel&) {
              EXPECT_FALSE (deck().loopActive.load());
              EXPECT_NEAR (deck().loopOutSeconds.load(), 4.0, 1.0e-3);
          } },
        { "ACTIVE without a loop starts an auto loop of the current size",
          [&] (DeckPanel& p) {
              seek (3.0);
              click (p.loopActiveButton);
          },
          [&] (DeckPanel&) {
              EXPECT_TRUE (deck().loopActive.load());
              EXPECT_NEAR (deck().loopInSeconds.load(), 3.0, 1.0e-3);
              // The beat lasts 0.5 s, so 4 beats from 3.0 s end at 5.0 s.
              EXPECT_NEAR (deck().loopOutSeconds.load(), 5.0, 1.0e-3); // 4 beats
          } },
        { "ACTIVE with only a loop in starts an auto loop",
          [&] (DeckPanel& p) {
              seek (1.0);
              click (p.loopInButton);
              seek (3.0);
              // The stored start at 1 s has no end, so it cannot be engaged. It is replaced: the
              // new loop starts at the playhead, 3 s.
              click (p.loopActiveButton);
          },
          [&] (DeckPanel&) {
              EXPECT_NEAR (deck().loopInSeconds.load(), 3.0, 1.0e-3);
              EXPECT_NEAR (deck().loopOutSeconds.load(), 5.0, 1.0e-3);
          } },
        { "the auto-loop button 8 loops 8 beats and selects the size",
          [&] (DeckPanel& p) {
              seek (2.0);
              click (p.autoLoopButtons[3]);
          },
          [&] (DeckPanel& p) {
              EXPECT_NEAR (deck().loopOutSeconds.load() - deck().loopInSeconds.load(), 4.0, 1.0e-3);
              // Each index doubles the size from 1/32 beat at 0, so index 8 is 256 / 32 = 8 beats,
              // which last 4 s here.
              EXPECT_EQ (p.loopSizeIndex, 8);
              EXPECT_DOUBLE_EQ (deck().autoLoopBeats.load(), 8.0);
          } },
        { "the size arrows step the size and a running loop takes it",
          [&] (DeckPanel& p) {
              seek (2.0);
              click (p.loopActiveButton); // 4 beats
              // The loop has to be running before the size changes, since the case is about a live
              // loop being resized.
              rig.pumpBlocks (1);
              click (p.loopSizeDownButton);
              click (p.loopSizeDownButton);
          },
          [&] (DeckPanel& p) {
              // Two steps down from 4 beats, index 7, give index 5 and 1 beat, so the running loop
              // shrinks from 2 s to 0.5 s.
              EXPECT_EQ (p.loopSizeIndex, 5);
              EXPECT_DOUBLE_EQ (deck().autoLoopBeats.load(), 1.0);
              EXPECT_EQ (p.loopSizeButton.getButtonText(), juce::String::fromUTF8 ("1 ▾"));
              EXPECT_NEAR (deck().loopOutSeconds.load() - deck().loopInSeconds.load(), 0.5, 1.0e-3);
          } },
        { "the width cycles 1, 2, 4, 8, 1",
          [&] (DeckPanel& p) {
              // The labels are collected during the clicks because the final state, a width of 1
              // again, would look the same if no click had worked.
              juce::StringArray seen;
              for (int i = 0; i < 4; ++i)
              {
                  click (p.jumpSizeButton);
                  seen.add (p.jumpSizeButton.getButtonText());
              }
              EXPECT_EQ (seen.joinIntoString (","), "2,4,8,1");
          },
          [&] (DeckPanel& p) { EXPECT_EQ (p.beatJumpBeats, 1); } },
        { "the double back jump at width 8 jumps 32 beats",
          [&] (DeckPanel& p) {
              seek (40.0);
              for (int i = 0; i < 3; ++i)
                  click (p.jumpSizeButton);
              // The double jump is four widths: 4 x 8 beats x 0.5 s = 16 s, from 40 s back to 24
              // s.
              click (p.jumpBack4Button);
          },
          [&] (DeckPanel&) { EXPECT_NEAR (position(), 24.0, 1.0e-3); } },
        { "the jump forward moves one width",
          [&] (DeckPanel& p) {
              seek (10.0);
              click (p.jumpSizeButton); // 2
              // A width of 2 beats is 1 s, hence 11 s.
              click (p.jumpForwardButton);
          },
          [&] (DeckPanel&) { EXPECT_NEAR (position(), 11.0, 1.0e-3); } },
        { "SYNC, KEY, Q and SLIP switch the deck",
          [&] (DeckPanel& p) {
              for (auto* b : { &p.syncButton, &p.keyLockButton, &p.quantizeButton, &p.slipButton })
                  click (*b);
          },
          [&] (DeckPanel&) {
              EXPECT_TRUE (deck().syncEnabled.load());
              EXPECT_TRUE (deck().keyLockEnabled.load());
              EXPECT_FALSE (deck().quantizeEnabled.load()); // on by default
              EXPECT_TRUE (deck().slipEnabled.load());
          } },
        { "MASTER makes this deck the sync master",
          [&] (DeckPanel& p) {
              // The loop makes deck 0 the master before each case, so another deck has to take
              // over first or the check would pass without the click.
              rig.engine.setMasterDeck (2);
              click (p.masterIndicator);
          },
          [&] (DeckPanel&) {
              EXPECT_EQ (rig.engine.masterDeckIndex.load(), 0);
              // The change must reach the other decks too: deck 1 now points to this deck as its
              // master.
              EXPECT_EQ (rig.deck (1).masterDeck.load(), &deck());
          } },
        { "eject empties the deck",
          [&] (DeckPanel& p) { click (p.ejectButton); },
          [&] (DeckPanel&) {
              EXPECT_EQ (deck().state.load(), Deck::State::Empty);
              EXPECT_EQ (deck().getLoadedTrack(), nullptr);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The deck is shared by all cases, so its switches are put back by hand. The eject gets a
        // block of its own before the load, so that the new track arrives on a deck that is
        // already empty.
        rig.engine.setMasterDeck (0);
        deck().ejectTrack();
        deck().slipEnabled = false;
        deck().syncEnabled = false;
        deck().keyLockEnabled = false;
        deck().quantizeEnabled = true;
        rig.pumpBlocks (1);
        loadTrack();
        // A fresh panel starts with 4-beat loops and a jump width of 1, which the cases count
        // their clicks from. The tick then enables the controls that fit the loaded track.
        auto& p = panel();
        tick (p);
        c.act (p);
        rig.pumpBlocks (1);
        c.check (p);
        // Destroys the panel, so p must not be used after this line.
        panels.clear();
    }
}

TEST_F (DeckPanelControls, PadsAreDeadWhileTheDeckIsEmptyLoadingOrFailed)
{
    for (const auto state : { Deck::State::Empty, Deck::State::Loading, Deck::State::LoadFailed })
    {
        SCOPED_TRACE ((int) state);
        deck().ejectTrack();
        rig.pumpBlocks (1);
        loadTrack();
        seek (3.0);
        // A new load over the track, or a failed one, leaves the old track in the audio
        // thread's hands for a while; the pads must not reach it.
        if (state == Deck::State::Empty)
            deck().ejectTrack();
        else
            deck().state = state;
        auto& p = panel();
        tick (p);
        // The tick above read the state and switched the pad off. The clicks that follow show that
        // both buttons respect this.
        EXPECT_FALSE (p.hotcuePads[0]->isEnabled);
        pressAndRelease (*p.hotcuePads[0]);
        pressAndRelease (*p.hotcuePads[0], right);
        rig.pumpBlocks (1);
        // Still no cue, although the playhead was at 3 s and a working pad would have stored it.
        EXPECT_LT (deck().getHotcueSeconds (0), 0.0);
        // Takes back the state written by hand, so that the next round ejects from a normal deck.
        deck().state = Deck::State::Loaded;
        panels.clear();
    }
}

//==============================================================================
// Tempo

TEST_F (DeckPanelControls, TypedTempoSetsTheRatioAndNonsenseChangesNothing)
{
    loadTrack (120.0);
    auto& p = panel();
    tick (p);

    struct Case
    {
        const char* typed;
        double ratio;
    };
    // The ratio is the typed tempo over the track's 120, and a comma is accepted as the decimal
    // point. Zero, letters and an empty field are ignored and leave the ratio at 1.
    const Case cases[] = { { "125,5", 125.5 / 120.0 }, { "0", 1.0 }, { "abc", 1.0 }, { "", 1.0 }, { "90.0", 0.75 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Starts each case from 1.0, or an ignored input would show the ratio of the case before.
        deck().setPitchRatio (1.0);
        p.bpmEditor.setText (c.typed, false);
        p.bpmEditor.onReturnKey();
        EXPECT_NEAR (deck().pitchRatio.load(), c.ratio, 1.0e-12);
    }
}

TEST_F (DeckPanelControls, TypedTempoOnATrackWithoutTempoChangesNothing)
{
    loadTrack (0.0);
    auto& p = panel();
    tick (p);
    p.bpmEditor.setText ("125", false);
    // Calls the handler directly, which works although the field is disabled. So this tests the
    // handler's own guard: with a track tempo of 0 there is nothing to divide by.
    p.bpmEditor.onReturnKey();
    p.stepBpm (0.1);
    EXPECT_DOUBLE_EQ (deck().pitchRatio.load(), 1.0);
    EXPECT_FALSE (p.bpmEditor.isEnabled());
}

TEST_F (DeckPanelControls, BendMultipliesTheFaderRatioWhileHeld)
{
    loadTrack();
    auto& p = panel();
    tick (p);
    // The notification is synchronous, so the ratio is already set when the next line reads it.
    p.pitchSlider.setValue (0.5, juce::sendNotificationSync); // +5 % of the 10 % range
    EXPECT_NEAR (deck().pitchRatio.load(), 1.05, 1.0e-12);

    viewtest::press (p.bendUpButton, middle (p.bendUpButton));
    // The bend is a factor on the fader's ratio, not an addition: 1.05 x 1.04 = 1.092.
    EXPECT_NEAR (deck().pitchRatio.load(), 1.05 * 1.04, 1.0e-12);
    viewtest::release (p.bendUpButton, middle (p.bendUpButton), middle (p.bendUpButton));
    EXPECT_NEAR (deck().pitchRatio.load(), 1.05, 1.0e-12);

    // A tempo typed while a bend is held drops the bend; the release then takes the fader.
    viewtest::press (p.bendDownButton, middle (p.bendDownButton));
    EXPECT_NEAR (deck().pitchRatio.load(), 1.05 * 0.96, 1.0e-12);
    p.applyTargetBpm (132.0);
    EXPECT_DOUBLE_EQ (p.bendFactor, 1.0);
    // 132 over the track's 120 is 1.1. The fader itself still stands at +5 %, which is why the
    // release below goes back to 1.05.
    EXPECT_NEAR (deck().pitchRatio.load(), 1.1, 1.0e-12);
    viewtest::release (p.bendDownButton, middle (p.bendDownButton), middle (p.bendDownButton));
    EXPECT_NEAR (deck().pitchRatio.load(), 1.05, 1.0e-12);
}

// The tempo fader of a short deck sets the tempo as finely as a long one: a press moves
// nothing, a pixel of drag moves the tempo by 0.05 % at most (0.064 BPM at 128), the cap
// follows the pointer only where the fader is long enough for that, and Shift is five times
// finer. From a four-deck laptop deck to a tall one, at the narrowest and the widest range.
TEST_F (DeckPanelControls, TheTempoFaderMovesTheTempoFinelyAndAPressMovesNothing)
{
    struct Case
    {
        int width, height, decks;
        double range;
    };
    const Case cases[] = { { 526, 141, 4, 10.0 }, { 526, 141, 4, 50.0 }, { 563, 166, 4, 8.0 }, { 1000, 400, 2, 10.0 }, { 1200, 1100, 2, 10.0 } };
    // Records whether a case had a fader long enough to take the branch below, so that its check
    // cannot be skipped unnoticed.
    bool capFollowed = false;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + ", " + juce::String (c.decks) + " decks, range "
                      + juce::String (c.range));
        auto& p = panel (0, c.width, c.height);
        p.setVisibleDeckCount (c.decks);
        deck().pitchRangePercent = c.range;
        auto& f = p.pitchSlider;
        const auto reset = [&] { f.setValue (0.0, juce::sendNotificationSync); };
        reset();
        ASSERT_DOUBLE_EQ (deck().pitchRatio.load(), 1.0);

        // The length in pixels between the two ends of the fader, measured on the laid-out panel
        // because it depends on the size and the deck count.
        const float travel = std::abs (f.getPositionOfValue (1.0) - f.getPositionOfValue (-1.0));
        const juce::Point<float> cap ((float) f.getWidth() / 2.0f, f.getPositionOfValue (0.0));
        // Performs one whole gesture and returns how far the ratio ends up from 1.0. The fader
        // must be at 0 beforehand, which is what reset is for. Up is negative y and raises the
        // tempo.
        const auto dragBy = [&] (juce::Point<float> from, float dy, juce::ModifierKeys mods) {
            viewtest::press (f, from, mods);
            // With no distance, no drag event is sent, so this is a plain press and release.
            if (dy != 0.0f)
                viewtest::drag (f, from, from.translated (0.0f, dy), mods);
            viewtest::release (f, from, from.translated (0.0f, dy), mods);
            return deck().pitchRatio.load() - 1.0;
        };

        EXPECT_DOUBLE_EQ (dragBy (cap.translated (0.0f, -travel / 3.0f), 0.0f, left), 0.0) << "a press above the cap";
        const double onePixel = dragBy (cap, -1.0f, left);
        EXPECT_GT (onePixel, 0.0);
        EXPECT_LE (onePixel, DeckPanel::TempoFader::mostRatioPerPixel + 1.0e-12);
        // The full range over the length. At 10 % on 400 px that is 0.2 / 400 = 0.0005, or 0.05 %
        // per pixel; a shorter fader or a wider range gives more, and there the cap has to lag
        // behind the pointer.
        const double followed = 2.0 * c.range / 100.0 / travel; // the cap under the pointer
        if (followed <= DeckPanel::TempoFader::mostRatioPerPixel)
        {
            capFollowed = true;
            EXPECT_NEAR (onePixel, followed, 1.0e-9) << "a long fader's cap follows the pointer";
        }
        reset();
        // Ten pixels give ten times one pixel, so the movement is linear and does not speed up.
        EXPECT_NEAR (dragBy (cap, -10.0f, left), 10.0 * onePixel, 1.0e-9);
        reset();
        EXPECT_NEAR (dragBy (cap, 10.0f, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier)),
                     -2.0 * onePixel, 1.0e-9)
            << "Shift: ten pixels down move what two do without it";
        reset();
        panels.clear();
    }
    EXPECT_TRUE (capFollowed) << "no case had a fader long enough for the cap to follow";
}

TEST_F (DeckPanelControls, CopyButtonsTakeAnotherDecksTempoOnce)
{
    loadTrack (120.0);
    const auto other = rig.writeClickTrack ("other.wav", 10.0, 125.0);
    ASSERT_TRUE (rig.load (1, other, viewtest::loadInfo (125.0)));
    rig.pumpBlocks (1);
    auto& p = panel();
    tick (p);

    EXPECT_FALSE (p.copyBpmButtons[0].isEnabled()); // its own deck
    // A deck without tempo must not be copied, as a target of 0 would stop this one.
    click (p.copyBpmButtons[2]);                     // deck 3 has no tempo
    EXPECT_DOUBLE_EQ (deck().pitchRatio.load(), 1.0);

    click (p.copyBpmButtons[1]);
    EXPECT_NEAR (deck().pitchRatio.load(), 125.0 / 120.0, 1.0e-12);
    // Copying is a single change of the ratio; it does not bind the deck to the other one as SYNC
    // does.
    EXPECT_FALSE (deck().syncEnabled.load());

    // The Master button of the master deck keeps its own effective tempo.
    rig.pumpBlocks (1);
    click (p.masterBpmButton);
    EXPECT_NEAR (deck().pitchRatio.load(), 125.0 / 120.0, 1.0e-9);
}

TEST_F (DeckPanelControls, StepButtonsMoveTheEffectiveTempoByATenth)
{
    loadTrack (120.0);
    auto& p = panel();
    tick (p);
    click (p.bpmUpButton);
    // The step is 0.1 BPM on the tempo heard, not on the ratio: 120.1 / 120 = 1.00083.
    EXPECT_NEAR (deck().pitchRatio.load(), 120.1 / 120.0, 1.0e-12);
}

TEST_F (DeckPanelControls, DetailZoomStepsToTheWholeTrackAndBack)
{
    auto& p = panel();
    auto& view = p.detailWaveform;
    view.ownWindowSeconds = 30.0;
    view.ownFullTrack = false;

    // false zooms out. From 30 s the next step is 32 s, and past it comes the whole track. Zooming
    // in from there returns to 32 s.
    p.zoomDetail (false);
    EXPECT_DOUBLE_EQ (view.ownWindowSeconds, 32.0);
    EXPECT_FALSE (view.ownFullTrack);
    p.zoomDetail (false);
    EXPECT_TRUE (view.ownFullTrack);
    p.zoomDetail (true);
    EXPECT_DOUBLE_EQ (view.ownWindowSeconds, 32.0);
    EXPECT_FALSE (view.ownFullTrack);

    // In stepless mode 32 s is the widest view: zooming out from it changes nothing and does not
    // go on to the whole track.
    zoomopts::deckStepless = true;
    p.zoomDetail (false);
    EXPECT_DOUBLE_EQ (view.ownWindowSeconds, 32.0);
    EXPECT_FALSE (view.ownFullTrack);
    view.ownWindowSeconds = 2.2;
    p.zoomDetail (true);
    EXPECT_DOUBLE_EQ (view.ownWindowSeconds, 2.0);
}

TEST (DeckPanelLoopSizes, TableAndLabels)
{
    // An index outside 0 to 10 is held to the nearest end, so a wrong one still gives a usable
    // size: -3 gives 1/32 and 42 gives 32 beats.
    EXPECT_DOUBLE_EQ (DeckPanel::loopSizeBeats (-3), 1.0 / 32.0);
    EXPECT_DOUBLE_EQ (DeckPanel::loopSizeBeats (7), 4.0);
    EXPECT_DOUBLE_EQ (DeckPanel::loopSizeBeats (42), 32.0);
    juce::StringArray labels;
    for (int i = 0; i <= 10; ++i)
        labels.add (DeckPanel::loopSizeLabel (DeckPanel::loopSizeBeats (i)));
    EXPECT_EQ (labels.joinIntoString (" "), "1/32 1/16 1/8 1/4 1/2 1 2 4 8 16 32");
}
