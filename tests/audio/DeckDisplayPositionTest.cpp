/*
 * Publishes positions into a deck by hand, at clock times the test picks, and checks what a view
 * reads back. No audio is rendered. Each read returns a position and also leaves the smoothing
 * state the next read starts from, so the order of the reads matters.
 */
#include "audio/Deck.h"

#include <gtest/gtest.h>

namespace
{
void publish (Deck& deck, double seconds, double timeMs, double speed)
{
    // The counter moves once before and once after the three fields, so a reader can tell a
    // half-written set from a whole one.
    deck.publishSequence = deck.publishSequence.load() + 1;
    deck.positionSeconds = seconds;
    deck.positionTimeMs = timeMs;
    deck.positionSpeed = speed;
    deck.publishSequence = deck.publishSequence.load() + 1;
}
} // namespace

// The play position the views draw at, read after each publication in turn: the deck's
// smoothing state carries from one row to the next.
TEST (DeckDisplayPosition, ExtrapolatesSmoothsAndRestartsAfterJumps)
{
    Deck deck (0);
    struct Read { double seconds, timeMs, speed, nowMs, expected; const char* what; };
    // Row three is 100 ms on but gains only 25, so row four gives 5.025 - 0.004 = 5.021. The last
    // row needs the stop before it: 3.9 is under 0.25 s behind 4.0.
    const Read reads[] = {
        { 5.0, 1000.0, 0.0, 1010.0, 5.0, "standing: the position as published" },
        { 5.0, 1000.0, 1.0, 1010.0, 5.010, "playing: 10 ms on" },
        { 5.0, 1000.0, 1.0, 1100.0, 5.025, "at most 25 ms on" },
        { 5.02, 1020.0, 1.0, 1010.0, 5.021, "ahead of a late block: back by 4 ms a read" },
        { 5.01, 1010.0, 1.0, 1010.0, 5.017, "and again" },
        { 5.01, 1010.0, 1.0, 1010.0, 5.013, "and again" },
        { 5.05, 1050.0, 2.0, 1060.0, 5.07, "extrapolated by the speed" },
        { 5.068, 1060.0, 1.0, 1060.0, 5.07, "a little behind: it holds instead of stepping back" },
        { 5.299, 1299.0, 1.0, 1299.0, 5.299, "a step under a quarter second is smoothed on" },
        { 4.0, 1400.0, 1.0, 1400.0, 4.0, "a jump of 0.25 s or more starts afresh" },
        { 4.0, 1400.0, 0.0, 1410.0, 4.0, "stopped again" },
        { 3.9, 1500.0, 1.0, 1500.0, 3.9, "no smoothing right after a stop" },
    };
    for (const auto& r : reads)
    {
        publish (deck, r.seconds, r.timeMs, r.speed);
        EXPECT_NEAR (deck.getDisplayPositionSeconds (r.nowMs), r.expected, 1.0e-9) << r.what;
    }
}

TEST (DeckDisplayPosition, StandingDeckResetsTheSmoothing)
{
    Deck deck (0);
    publish (deck, 10.0, 0.0, 1.0);
    // Read only for its effect: it leaves a smoothed position near 10 s for the standing read to
    // drop.
    deck.getDisplayPositionSeconds (20.0);
    publish (deck, 8.0, 0.0, 0.0);
    EXPECT_DOUBLE_EQ (deck.getDisplayPositionSeconds (20.0), 8.0);
    EXPECT_DOUBLE_EQ (deck.viewSmoothedPosition, -1.0);
    EXPECT_DOUBLE_EQ (deck.viewLastPosition, 8.0);
}
