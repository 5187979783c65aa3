/*
 * Checks the deck's transport: cue button, hot cues, loops, beat jumps, slip, and the ways it
 * starts and stops. A test sets options on the deck, sends it requests and renders a block so that
 * they take effect, then compares the published position, state and loop points. The shared track
 * has a beat every 0.5 s from 0, which makes snapped results easy to work out: 1.1 s snaps to 1.0
 * s. One block is 256 frames or 5.8 ms, and that step appears in many expected positions because
 * the block that handles a request also plays on.
 */
#include "audio/Deck.h"

#include "tests/audio/DeckTestSupport.h"

#include <gtest/gtest.h>

using decktest::Renderer;
using State = Deck::State;

namespace
{
constexpr double rate = 44100.0;
constexpr double beat = 0.5;   // 120 BPM
// The last place the playhead can take, four frames before the end: 440996 / 44100 = 9.99991 s.
constexpr double endSeconds = (10 * 44100 - 4) / rate;

// A 10 s track with a 120 BPM grid anchored at 0, loaded and taken over.
struct TransportFixture : ::testing::Test
{
    Deck deck { 0 };
    Renderer render { deck };

    // Table tests call this again for each case to bring in a fresh track, stopped at 0 without
    // loop. They set options such as quantize again after it and do not count on it to reset them.
    void SetUp() override
    {
        deck.prepare (rate, 256);
        auto t = decktest::rampTrack (10 * 44100);
        t->info.bpm = 120.0;
        deck.injectTrackForTesting (t);
        render.block();
    }

    double position() const { return deck.readPosition().seconds; }
    State state() const { return deck.getState(); }

    // Dividing by the end position undoes the deck's own scaling, so the playhead lands on the
    // given second. The block is needed because the seek is carried out while rendering; on a
    // stopped deck it adds no movement.
    void moveTo (double seconds)
    {
        deck.seekToProportion (seconds / endSeconds);
        render.block();
    }

    // This toggles, so it must be called on a deck that is not playing. It returns with the first
    // block already played, about 5.8 ms further on.
    void play()
    {
        deck.togglePlay();
        render.block();
    }

    // Renders until the given device time has passed.
    void run (double seconds) { render.blocks ((int) std::ceil (seconds * rate / 256)); }
};
} // namespace

TEST_F (TransportFixture, CueButtonFromAStoppedOrPlayingDeck)
{
    // Where the deck stands or plays when the button is pressed, and what must follow. wantChanges
    // counts rises of cueChangeCount: storing a cue raises it, while holding or returning to one
    // does not.
    struct Case
    {
        const char* what;
        bool playing;
        double at;
        bool quantize;
        State wantState;
        double wantCue, wantPosition;
        int wantChanges;
    };
    // A stop 3 ms from the cue at 0 still counts as being at the cue and holds it, whereas 1.1 s
    // is away from it and stores a new one. Storing leaves the playhead where it is, even if the
    // cue snaps to 1.0.
    const Case cases[] = {
        { "stopped away from the cue stores a snapped cue", false, 1.1, true, State::Loaded, 1.0, 1.1, 1 },
        { "without quantize the cue is where the deck is", false, 1.1, false, State::Loaded, 1.1, 1.1, 1 },
        { "paused at the cue holds it", false, 0.003, true, State::CueHeld, 0.0, 0.0, 0 },
        { "playing returns to the cue and pauses", true, 2.0, true, State::Paused, 0.0, 0.0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetUp();
        deck.quantizeEnabled = c.quantize;
        moveTo (c.at);
        if (c.playing)
            play();
        // Taken after the seek and the start, so that the difference shows the effect of the
        // button press alone.
        const int changes = deck.cueChangeCount.load();
        deck.cuePressed();
        render.block();
        EXPECT_EQ (state(), c.wantState);
        EXPECT_NEAR (deck.cueSeconds.load(), c.wantCue, 1e-6);
        // A deck that stops still moves while its 5 ms gate closes.
        if (c.wantState != State::CueHeld)
        {
            EXPECT_NEAR (position(), c.wantPosition, 0.006);
        }
        EXPECT_EQ (deck.cueChangeCount.load() - changes, c.wantChanges);
    }
}

TEST_F (TransportFixture, HeldCuePlaysUntilReleased)
{
    // Deck and cue both stand at 0, so this press holds the cue and plays from it.
    deck.cuePressed();
    render.block();
    ASSERT_EQ (state(), State::CueHeld);
    run (0.5);
    EXPECT_GT (position(), 0.4);
    EXPECT_GT (render.peak(), 0.0f);
    deck.cuePressed();   // a second press changes nothing
    deck.cueReleased();
    render.block();
    EXPECT_EQ (state(), State::Paused);
    // Releasing goes back to the cue; the tolerance allows for the one block rendered since.
    EXPECT_NEAR (position(), 0.0, 0.006);

    // With slip on, releasing the cue plays on where the track would be.
    deck.slipEnabled = true;
    deck.cuePressed();
    render.block();
    run (0.5);
    // The slip position runs on from the moment the cue was pressed, and held playback covers the
    // same stretch, so release continues from here with no audible jump back.
    const double before = position();
    deck.cueReleased();
    render.block();
    EXPECT_EQ (state(), State::Playing);
    EXPECT_NEAR (position(), before + 256 / rate, 2e-3);

    // Play while the cue is held: releasing changes nothing.
    deck.slipEnabled = false;
    deck.cuePressed();   // playing: back to the cue, paused
    render.block();
    deck.cuePressed();   // at the cue: held
    render.block();
    ASSERT_EQ (state(), State::CueHeld);
    // Play turns the held cue into normal playback. It needs its own block before the release, so
    // that the release meets a deck that is already playing.
    deck.togglePlay();
    render.block();
    EXPECT_EQ (state(), State::Playing);
    deck.cueReleased();
    render.block();
    EXPECT_EQ (state(), State::Playing);
}

TEST_F (TransportFixture, HotCuesStoreJumpAndClear)
{
    moveTo (1.1);
    // An empty slot stores the snapped position, a filled one jumps to it. The deck plays here so
    // that a jump on storing would show as a position below 1.1.
    play();
    deck.hotcuePressed (0);
    render.block();
    EXPECT_NEAR (deck.getHotcueSeconds (0), 1.0, 1e-6) << "stored on the grid";
    EXPECT_GT (position(), 1.1) << "no jump when storing";

    // Moves well away from the stored 1.0 s, so that the second press has a visible way to jump
    // back.
    run (0.5);
    deck.hotcuePressed (0);
    render.block();
    EXPECT_NEAR (position(), 1.0 + 256 / rate, 1e-3);

    deck.hotcueReleased (0);   // slip off: nothing
    render.block();
    EXPECT_NEAR (position(), 1.0 + 512 / rate, 1e-3);

    // Three requests go into one block and a single change may be counted: clearing slot 1 finds
    // nothing to clear, and the last slot is 7.
    const int changes = deck.cueChangeCount.load();
    deck.hotcueCleared (0);
    deck.hotcueCleared (1);    // unset: no change
    deck.hotcuePressed (8);    // out of range: nothing
    render.block();
    EXPECT_EQ (deck.getHotcueSeconds (0), -1.0);
    EXPECT_EQ (deck.cueChangeCount.load(), changes + 1);
}

TEST_F (TransportFixture, SlippedHotCueReturnsOnRelease)
{
    deck.slipEnabled = true;
    deck.quantizeEnabled = false;
    moveTo (1.0);
    // The slot is empty, so this press stores 1.0 s; it is carried out in the first block that
    // play() renders, ahead of the start.
    deck.hotcuePressed (3);
    play();
    run (1.0);
    deck.hotcuePressed (3);
    render.block();
    EXPECT_NEAR (position(), 1.0 + 256 / rate, 1e-3);
    run (0.25);
    deck.hotcueReleased (3);
    render.block();
    // Jumping to the hot cue does not hold up the slip position. 220 blocks have been rendered
    // since the start, 1.277 s, so the track would be at 2.277 s. The expected 2.267 s leaves out
    // what run() adds by rounding up to whole blocks; the tolerance covers that.
    EXPECT_NEAR (position(), 1.0 + 1.25 + 3 * 256 / rate, 0.02) << "back where the track would be";
}

TEST_F (TransportFixture, LoopRules)
{
    deck.quantizeEnabled = false;
    // One request and the place where the deck stands when it is made. The deck does not play in
    // this test, so the loop points can be compared with exact places.
    struct Step { double at; int command; double param; };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        double wantIn, wantOut;
        bool wantActive;
    };
    // A loop must be at least 10 ms long: 1.495 lies 5 ms before the loop out at 1.5, so the new
    // loop in stays and the old loop out goes. Halving 15 ms would give 7.5 ms and is raised to
    // 10. Doubling 8.0 to 9.5 would end at 11.0 and is cut at the end of the track. Four beats are
    // 2 s, hence 1.0 to 3.0.
    const Case cases[] = {
        { "loop out without loop in is ignored", { { 2.0, Deck::Command::loopOut, 0 } }, -1, -1, false },
        { "loop out within 10 ms of loop in is ignored",
          { { 1.0, Deck::Command::loopIn, 0 }, { 1.009, Deck::Command::loopOut, 0 } }, 1.0, -1, false },
        { "loop in and out engage the loop",
          { { 1.0, Deck::Command::loopIn, 0 }, { 1.5, Deck::Command::loopOut, 0 } }, 1.0, 1.5, true },
        { "loop in past the loop out drops the loop",
          { { 1.0, Deck::Command::loopIn, 0 }, { 1.5, Deck::Command::loopOut, 0 }, { 1.495, Deck::Command::loopIn, 0 } }, 1.495, -1, false },
        { "halving a 15 ms loop gives 10 ms",
          { { 1.0, Deck::Command::loopIn, 0 }, { 1.015, Deck::Command::loopOut, 0 }, { 1.0, Deck::Command::loopResize, 0.5 } }, 1.0, 1.01, true },
        { "doubling stops at the end",
          { { 8.0, Deck::Command::loopIn, 0 }, { 9.5, Deck::Command::loopOut, 0 }, { 8.0, Deck::Command::loopResize, 2.0 } }, 8.0, endSeconds, true },
        { "auto loop of 4 beats", { { 1.0, Deck::Command::autoLoop, 4 } }, 1.0, 3.0, true },
        { "auto loop with less than 10 ms left is ignored", { { endSeconds - 0.005, Deck::Command::autoLoop, 4 } }, -1, -1, false },
        { "toggle after a loop out turns the loop off",
          { { 1.0, Deck::Command::loopIn, 0 }, { 1.5, Deck::Command::loopOut, 0 }, { 1.2, Deck::Command::loopToggle, 0 } }, 1.0, 1.5, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetUp();
        deck.quantizeEnabled = false;
        for (const auto& s : c.steps)
        {
            // The seek gets its own block, so the request that follows is measured from the new
            // place.
            moveTo (s.at);
            deck.pushCommand ({ s.command, s.param });
            render.block();
        }
        EXPECT_NEAR (deck.loopInSeconds.load(), c.wantIn, 1e-4);
        EXPECT_NEAR (deck.loopOutSeconds.load(), c.wantOut, 1e-4);
        EXPECT_EQ (deck.loopActive.load(), c.wantActive);
    }
}

TEST_F (TransportFixture, EngagedLoopKeepsThePlayheadInside)
{
    moveTo (1.1);
    deck.autoLoop (1.0);   // quantized: 1.0 .. 1.5
    play();
    double low = 10, high = 0;
    // 400 blocks are 2.3 s. From 1.1 s the first pass takes 0.4 s and later ones 0.5 s, so the
    // playhead wraps four times; a loop that worked only once would be found out.
    for (int i = 0; i < 400; ++i)
    {
        render.block();
        low = std::min (low, position());
        high = std::max (high, position());
    }
    EXPECT_GE (low, 1.0 - 1e-9);
    // Loop out itself is not played: the playhead has to be back at loop in before it reaches 1.5.
    EXPECT_LT (high, 1.5);
    EXPECT_NEAR (deck.loopInSeconds.load(), 1.0, 1e-9);

    deck.loopToggle();
    run (1.0);
    EXPECT_GT (position(), 1.5) << "playing on past the loop once it is off";
    deck.loopToggle();   // outside the loop: back to loop in
    render.block();
    EXPECT_NEAR (position(), 1.0 + 256 / rate, 1e-3);
}

TEST_F (TransportFixture, AutoLoopNeedsAGrid)
{
    // A tempo of 0 takes the grid away. Both requests below are measured in beats, which then have
    // no length in seconds, so they must do nothing.
    deck.applyBeatgrid (0.0, 0.0);
    render.block();
    deck.autoLoop (4);
    deck.beatJump (4);
    render.block();
    EXPECT_EQ (deck.loopInSeconds.load(), -1.0);
    EXPECT_EQ (position(), 0.0);
}

TEST_F (TransportFixture, BeatJumpsSnapAndStayInsideTheTrack)
{
    struct Case { double at, beats, want; };
    // From 1.1 the jump starts at the snapped beat 1.0 and adds two beats, giving 2.0 and not 2.1.
    // The first and third case would reach -1.5 and 13.0 and are limited to the start and the end.
    for (const auto& c : { Case { 0.5, -4, 0.0 }, Case { 1.1, 2, 2.0 }, Case { 9.0, 8, endSeconds }, Case { 2.0, -1, 1.5 } })
    {
        SetUp();
        moveTo (c.at);
        deck.beatJump (c.beats);
        render.block();
        EXPECT_NEAR (position(), c.want, 1e-6) << c.at << " " << c.beats;
    }
}

TEST_F (TransportFixture, SlipCarriesOnThroughALoop)
{
    deck.slipEnabled = true;
    moveTo (1.0);
    play();
    deck.autoLoop (1.0);
    // The loop repeats 1.0 to 1.5 while the slip position runs on from 1.0 by the same 3 s and
    // reaches 4.0.
    run (3.0);
    EXPECT_LT (position(), 1.5);
    EXPECT_NEAR (deck.slipPositionSeconds.load(), 4.0, 0.02);
    // With slip on, leaving the loop jumps to the slip position instead of playing on from inside
    // the loop.
    deck.loopToggle();
    render.block();
    EXPECT_NEAR (position(), 4.0 + 256 / rate, 0.02);
    EXPECT_FALSE (deck.loopActive.load());

    deck.togglePlay();
    render.block();
    EXPECT_EQ (deck.slipPositionSeconds.load(), -1.0) << "no slip position while stopped";
}

TEST_F (TransportFixture, BrakeAndFadeStops)
{
    // A brake of 0.01 s lasts the 50 ms floor.
    deck.stopMode = 1;
    deck.stopRampSeconds = 0.01;
    play();
    run (0.2);
    deck.togglePlay();
    int blocks = 0;
    // The deck counts as playing until the ramp has run out. The limit of 100 blocks ends the test
    // if it does not stop.
    while (state() == State::Playing && blocks < 100)
    {
        render.block();
        ++blocks;
        if (state() == State::Playing)
        {
            EXPECT_TRUE (deck.stopRampActive.load());
        }
    }
    EXPECT_EQ (state(), State::Paused);
    // 50 ms are 2205 frames or 8.6 blocks, and the state is read between blocks, so the measured
    // time may be off by up to one block.
    EXPECT_NEAR (blocks * 256 / rate, 0.05, 256 / rate + 1e-9);
    EXPECT_FALSE (deck.stopRampActive.load());

    // A long brake slows the playhead; pressing play during it rises from standstill.
    deck.stopRampSeconds = 1.0;
    play();
    run (0.5);
    deck.togglePlay();
    // 0.9 s round up to 156 blocks, so roughly a tenth of the 1 s brake is left and the playhead
    // must creep.
    run (0.9);
    double p0 = position();
    render.block();
    EXPECT_LT (position() - p0, 0.2 * 256 / rate) << "nearly stopped";
    // During a ramp the state is still Playing, yet the toggle must mean play: the brake is called
    // off and the deck does not pause.
    deck.togglePlay();   // the ramp is running: play again
    render.block();
    EXPECT_EQ (state(), State::Playing);
    EXPECT_FALSE (deck.stopRampActive.load());
    p0 = position();
    render.block();
    EXPECT_LT (position() - p0, 0.2 * 256 / rate) << "the speed starts from the brake's standstill";
    run (0.3);
    p0 = position();
    render.block();
    EXPECT_NEAR (position() - p0, 256 / rate, 1e-6) << "full speed after 250 ms";

    // A fade keeps the speed and lowers the volume.
    deck.stopMode = 2;
    deck.stopRampSeconds = 0.5;
    deck.togglePlay();
    // Half way through the fade the playhead must still move a full 256 frames a block, unlike
    // with the brake. The 0.3 s further below bring the total past 0.5 s, when the deck pauses.
    run (0.25);
    p0 = position();
    render.block();
    EXPECT_NEAR (position() - p0, 256 / rate, 1e-6);
    EXPECT_EQ (state(), State::Playing);
    run (0.3);
    EXPECT_EQ (state(), State::Paused);
}

TEST_F (TransportFixture, SpinUpStart)
{
    deck.startMode = 1;
    deck.startRampSeconds = 0.6;
    play();
    run (0.3);
    // A linear rise over 0.6 s covers a quarter of 0.3 s in the first 0.3 s.
    EXPECT_NEAR (position(), 0.075, 0.01);
    // Together with the first 0.3 s this goes past the 0.6 s ramp, so the next block must run at
    // full speed.
    run (0.5);
    const double p0 = position();
    render.block();
    EXPECT_NEAR (position() - p0, 256 / rate, 1e-6);
}

TEST (DeckPause, AKeyLockedDeckFadesOutThroughItsStretchersDelay)
{
    // The stretcher sounds 80 ms behind the playhead: a pause fades what goes into it, and the
    // deck falls silent only once that fade has come out, never in a step.
    constexpr double rate = 44100.0;
    // Key lock sends the sound through a stretcher with a delay of its own, so silence at the
    // input and silence at the output come at different times.
    Deck deck (0);
    deck.prepare (rate, 256);
    Renderer r (deck);
    deck.injectTrackForTesting (decktest::makeTrack (4 * 44100, rate, [] (int, int i) { return 0.5f * (float) std::sin (0.02 * i); }));
    r.block();
    deck.keyLockEnabled = true;
    deck.setPitchRatio (1.2);
    deck.togglePlay();
    r.seconds (0.5, rate);
    // Makes sure the tone is really sounding; a silent deck would pass the checks below.
    ASSERT_GT (r.peak(), 0.2f);
    std::vector<float> left;
    // Recording starts shortly before the pause, so that the passage from full level into the fade
    // is part of what is searched for steps.
    r.seconds (0.02, rate, &left);
    deck.togglePlay();
    // 0.3 s is well beyond the 80 ms delay, so the recording takes in the whole fade as it comes
    // out.
    r.seconds (0.3, rate, &left);
    float step = 0.0f;
    for (size_t i = 1; i < left.size(); ++i)
        step = std::max (step, std::abs (left[i] - left[i - 1]));
    // The tone moves by at most 0.5 * 0.02 = 0.01 a frame, or 0.012 at ratio 1.2. Cutting it off
    // near its crest would make a step close to 0.5, far above the limit.
    EXPECT_LT (step, 0.02f) << "the tone itself moves by at most 0.012 a sample";
    EXPECT_EQ (r.peak(), 0.0f) << "silent in the end";
}
