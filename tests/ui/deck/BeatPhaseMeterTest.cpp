/*
 * Checks how the meter turns published beat and bar phases into quantised state, and that state
 * into pixels. The tests write the phases into the decks and read the result with readState, or
 * they call tick, which takes it over as the shown state and tells whether to repaint, and then
 * paint. A tick therefore comes between publishing and painting. The alarm arithmetic is also
 * tested alone, through static functions that need no deck.
 */
#include "look/Tokens.h"
#include "tests/support/ViewRig.h"
#include "ui/deck/BeatPhaseMeter.h"

#include <gtest/gtest.h>

using namespace viewtest;

namespace
{
struct BeatPhaseMeterTest : ::testing::Test
{
    ViewRig rig;

    /** Publishes a deck's phases and state by hand (no audio thread runs here). */
    void publish (int d, Deck::State state, double bpm, double beat, double bar)
    {
        auto& deck = rig.deck (d);
        deck.state = state;
        deck.trackBpm = bpm;
        deck.beatPhase = beat;
        deck.barPhase = bar;
    }
};

using S = Deck::State;
} // namespace

TEST_F (BeatPhaseMeterTest, ReadsItsDeckAndThePlayingMaster)
{
    struct Case
    {
        const char* name;
        double beat, bar;                  // deck 1, playing at 120 BPM
        S masterState;                     // deck 0 is the master
        double masterBpm, masterBeat, masterBar;
        // The last number of a state is the alarm: 0 in step, 1 a whole beat apart in the bar, 2
        // when the beats themselves are apart. The distance wraps around the beat, so 0.95 against
        // 0.15 is 0.2, not 0.8.
        BeatPhaseMeter::State expected;
    };
    // The beat in the bar is the whole part of bar x 4 and the fraction the whole part of beat x
    // 64. So bar 0.5625 gives 2.25, beat 2, and beat 0.95 gives 60.8, hence 60. An unknown beat in
    // the bar is -1.
    const Case cases[] = {
        { "no grid", -1.0, -1.0, S::Playing, 120.0, 0.5, 0.5, {} },
        { "grid, no downbeat", 0.5, -1.0, S::Playing, 120.0, 0.5, 0.5, { true, true, -1, 32, false, -1, 0, 0 } },
        { "aligned with the master", 0.25, 0.5625, S::Playing, 120.0, 0.25, 0.5625, { true, false, 2, 16, true, 2, 16, 0 } },
        { "a beat apart in the bar", 0.25, 0.5625, S::Playing, 120.0, 0.25, 0.8125, { true, false, 2, 16, true, 3, 16, 1 } },
        { "0.2 beat apart", 0.25, 0.5625, S::Playing, 120.0, 0.05, 0.5125, { true, false, 2, 16, true, 2, 3, 2 } },
        { "0.2 beat apart across the beat", 0.95, 0.2375, S::Playing, 120.0, 0.15, 0.0375, { true, false, 0, 60, true, 0, 9, 2 } },
        { "master paused", 0.25, 0.5625, S::Paused, 120.0, 0.05, 0.5125, { true, false, 2, 16, false, -1, 0, 0 } },
        { "master without tempo", 0.25, 0.5625, S::Playing, 0.0, 0.05, 0.5125, { true, false, 2, 16, false, -1, 0, 0 } },
        { "master without bar: beat alarm only", 0.25, 0.5625, S::Playing, 120.0, 0.05, -1.0,
          { true, false, 2, 16, false, -1, 0, 2 } },
        { "phase past 1 is full", 1.2, 0.99, S::Playing, 120.0, 1.2, 0.99, { true, false, 3, 64, true, 3, 64, 0 } },
    };

    BeatPhaseMeter meter (rig.engine, 1, tokens::deckB);
    rig.engine.setMasterDeck (0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        publish (1, S::Playing, 120.0, c.beat, c.bar);
        publish (0, c.masterState, c.masterBpm, c.masterBeat, c.masterBar);
        EXPECT_EQ (meter.readState(), c.expected);
    }

    // The master's own meter shows no reference row; a paused deck raises no alarm.
    BeatPhaseMeter masterMeter (rig.engine, 0, tokens::deckA);
    publish (0, S::Playing, 120.0, 0.05, 0.5125);
    EXPECT_FALSE (masterMeter.readState().masterValid);
    // 0.25 against 0.05 raises alarm 2 on a playing deck; pausing silences it but keeps the master
    // row.
    publish (1, S::Paused, 120.0, 0.25, 0.5625);
    EXPECT_EQ (meter.readState().alarm, 0);
    EXPECT_TRUE (meter.readState().masterValid);
}

TEST_F (BeatPhaseMeterTest, RepaintsOnlyWhenAQuantisedValueChanges)
{
    BeatPhaseMeter meter (rig.engine, 0, tokens::deckA);
    // With the timer stopped, no callback can take up a change before the explicit ticks below see
    // it.
    meter.stopTimer();
    publish (0, S::Playing, 120.0, 0.250, 0.5625);
    EXPECT_TRUE (meter.tick());
    publish (0, S::Playing, 120.0, 0.251, 0.5628); // the same 64th
    EXPECT_FALSE (meter.tick());
    // 0.266 x 64 is 17.02, while 0.250 and 0.251 both give 16.
    publish (0, S::Playing, 120.0, 0.266, 0.5666); // the next 64th
    EXPECT_TRUE (meter.tick());
    EXPECT_EQ (meter.getShownState().beatFrac64, 17);
    EXPECT_FALSE (meter.tick());
}

TEST_F (BeatPhaseMeterTest, TooSmallDrawsNothing)
{
    BeatPhaseMeter meter (rig.engine, 0, tokens::deckA);
    publish (0, S::Playing, 120.0, 0.5, 0.5);
    meter.tick();
    // Each size misses one limit by a pixel; 24 x 8, checked below, meets both and draws.
    for (const auto& size : { juce::Point<int> (23, 14), juce::Point<int> (120, 7) })
    {
        const auto image = paint (meter, size.x, size.y);
        EXPECT_EQ (countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
    }
    const auto drawn = paint (meter, 24, 8);
    EXPECT_GT (countPixels (drawn, drawn.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
}

TEST_F (BeatPhaseMeterTest, PaintsTheBeatAndTheAlarm)
{
    ContactSheet sheet (1);
    rig.engine.setMasterDeck (0);
    BeatPhaseMeter meter (rig.engine, 1, tokens::deckB);
    meter.setSize (120, 14);
    struct Case
    {
        const char* name;
        double beat, bar, masterBeat, masterBar;
        juce::Colour accent;
    };
    for (const auto& c : { Case { "aligned, beat 3", 0.5, 0.625, 0.5, 0.625, tokens::deckB },
                           Case { "one beat off in the bar", 0.5, 0.625, 0.5, 0.875, tokens::accentWarning },
                           Case { "0.2 beat off", 0.5, 0.625, 0.3, 0.575, tokens::accentDanger },
                           Case { "no downbeat", 0.5, -1.0, 0.5, 0.625, tokens::deckB } })
    {
        SCOPED_TRACE (c.name);
        publish (0, S::Playing, 120.0, c.masterBeat, c.masterBar);
        publish (1, S::Playing, 120.0, c.beat, c.bar);
        meter.tick();
        const auto image = paint (meter, tokens::backgroundPanel);
        sheet.add (image, c.name);
        // The lit part of the current segment (or the BEAT bar) is the opaque accent.
        const int x = c.bar < 0.0 ? 10 : 1 + 2 * (int) ((120 - 9) / 4) + 8;
        EXPECT_TRUE (near (pixel (image, x, 11), c.accent, 8)) << pixel (image, x, 11).toDisplayString (true);
    }
    sheet.write ("beat-phase-meter");
}

TEST (BeatPhaseMeterAlarm, AFoldedTempoIsComparedOnTheFinerGrid)
{
    struct Case
    {
        const char* name;
        // The fold is the deck's tempo over the master's. At fold 2, 1.4 master beats are 2.8 deck
        // beats: beat 0.8, bar 2.8 / 4 = 0.7. At fold 0.5 the deck's phase is doubled to compare
        // it on the master's grid: 0.8 becomes 1.6, whose 0.6 is 0.2 away from 0.4.
        double beat, masterBeat, bar, masterBar, fold;
        std::uint8_t alarm;
    };
    // 1.4 master beats into a bar; the deck's phases where it plays in step at that fold.
    const Case cases[] = {
        { "double tempo in step", 0.8, 0.4, 0.7, 0.35, 2.0, 0 },
        { "the same read without the fold", 0.8, 0.4, 0.7, 0.35, 1.0, 2 },
        { "double tempo a quarter of its beat off", 0.05, 0.4, 0.5125, 0.35, 2.0, 2 },
        { "double tempo a beat off in its bar", 0.8, 0.4, 0.95, 0.35, 2.0, 1 },
        { "half tempo in step", 0.7, 0.4, 0.175, 0.35, 0.5, 0 },
        { "half tempo a fifth of a master beat off", 0.8, 0.4, 0.2, 0.35, 0.5, 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (BeatPhaseMeter::offsetAlarm (c.beat, c.masterBeat, c.bar, c.masterBar, c.fold), c.alarm) << c.name;

    // Close tempos such as 128 and 126 count as no fold, and so does an unknown tempo of 0.
    EXPECT_EQ (BeatPhaseMeter::foldBetween (239.98, 119.99), 2.0);
    EXPECT_EQ (BeatPhaseMeter::foldBetween (70.0, 140.0), 0.5);
    EXPECT_EQ (BeatPhaseMeter::foldBetween (128.0, 126.0), 1.0);
    EXPECT_EQ (BeatPhaseMeter::foldBetween (0.0, 126.0), 1.0);
}
