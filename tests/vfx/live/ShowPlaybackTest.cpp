/*
 * Checks when a show moves from node to node, on an invented clock and invented beat and bar
 * counters, so nothing waits in real time. The helpers build nodes and shows, and play starts a
 * playback, steps it every 125 ms and records what the steps report. Time counts from the first
 * step after a successful start, not from the start call. The last tests step by hand because they
 * swap or restart the show midway.
 */
#include "vfx/live/ShowPlayback.h"

#include <gtest/gtest.h>

namespace
{
// The tests below rely on unit 0 being seconds, 1 beats, 2 bars and 3 phrases of four bars. With
// 4, or an unknown unit such as 7, a node never ends by itself.
vfx::PlaylistItem node (double duration, int unit, bool quantize = false, int repeats = 1)
{
    vfx::PlaylistItem n;
    n.duration = duration;
    n.unit = unit;
    n.quantize = quantize;
    n.repeats = repeats;
    return n;
}

vfx::VfxPlaylist show (int mode, std::vector<vfx::PlaylistItem> items)
{
    vfx::VfxPlaylist p;
    p.mode = mode;
    p.items = std::move (items);
    return p;
}

/** Runs playback at 8 ticks a second; counters given per tick. Records (tick, node) of
    every apply and the tick at which playback ended (-1: still playing). */
struct Run
{
    std::vector<std::pair<int, int>> applied;
    int endedAt = -1;
};

// Returns at the first step that reports an end, so nothing after it is recorded.
Run play (vfx::ShowPlayback& p, const vfx::VfxPlaylist& s, int ticks, const std::function<std::uint64_t (int)>& beats = {},
          const std::function<std::uint64_t (int)>& bars = {})
{
    Run run;
    const double start = 1000.0;
    EXPECT_TRUE (p.start (s, start));
    for (int t = 1; t <= ticks && run.endedAt < 0; ++t)
    {
        // Calling an empty std::function throws, so a counter that was not given is passed as a
        // constant 0.
        const auto step = p.step (start + 125.0 * t, beats ? beats (t) : 0, bars ? bars (t) : 0);
        if (step.apply >= 0)
            run.applied.emplace_back (t, step.apply);
        if (step.ended)
            run.endedAt = t;
    }
    return run;
}
} // namespace

TEST (ShowPlayback, OnceShowOfThreeTwoSecondNodesAppliesEachOnceAndEndsOnTheLast)
{
    vfx::ShowPlayback p (1);
    const auto run = play (p, show (0, { node (2, 0), node (2, 0), node (2, 0) }), 100);
    // Tick 1 is t = 0 (applies node 0); 16 ticks later 2 s have passed.
    const std::vector<std::pair<int, int>> expected { { 1, 0 }, { 17, 1 }, { 33, 2 } };
    EXPECT_EQ (run.applied, expected);
    // Node 2 starts at tick 33 and lasts 16 ticks, so the end comes at 49. That step applies
    // nothing, and the index stays on the last node.
    EXPECT_EQ (run.endedAt, 49);
    EXPECT_FALSE (p.isPlaying());
    EXPECT_EQ (p.getIndex(), 2);
}

TEST (ShowPlayback, UnitsRepeatsAndQuantizeDecideWhenANodeEnds)
{
    // Counters move with the tick: one beat every 2 ticks, one bar every 8 ticks.
    const auto beats = [] (int t) { return (std::uint64_t) (t / 2); };
    const auto bars = [] (int t) { return (std::uint64_t) (t / 8); };
    struct Case
    {
        const char* what;
        vfx::PlaylistItem first;
        int endTick; // tick at which the second node is applied (beat k falls on tick 2k)
    };
    const Case cases[] {
        { "3 repeats of 4 beats = 12 beats, applied once", node (4, 1, true, 3), 24 },
        { "2 bars", node (2, 2), 16 },
        { "a phrase is 4 bars", node (1, 3), 32 },
        { "repeats below 1 count as 1", node (2, 1, false, 0), 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        vfx::ShowPlayback p (1);
        // The second node holds forever, which keeps the run at exactly two applies. In the first
        // case 3 x 4 = 12 beats, counted from 0 at tick 1, are full at tick 24.
        const auto run = play (p, show (0, { c.first, node (100, 4) }), 200, beats, bars);
        ASSERT_EQ (run.applied.size(), 2u);
        EXPECT_EQ (run.applied[1], std::make_pair (c.endTick, 1));
    }
}

TEST (ShowPlayback, QuantizeWaitsForTheBeatCounterToMove)
{
    // 2 s is up at tick 17, but the beat counter only moves at tick 23.
    const auto beats = [] (int t) { return (std::uint64_t) (t < 23 ? 5 : 6); };
    for (const bool quantize : { false, true })
    {
        vfx::ShowPlayback p (1);
        const auto run = play (p, show (0, { node (2, 0, quantize), node (100, 4) }), 60, beats);
        ASSERT_EQ (run.applied.size(), 2u);
        EXPECT_EQ (run.applied[1].first, quantize ? 23 : 17);
    }
}

TEST (ShowPlayback, ManualNodesAndStillCountersNeverEnd)
{
    // The beat node belongs here because no counters are passed: its beat never arrives, even in
    // 2000 ticks (250 s).
    for (const auto& item : { node (1, 4), node (1, 7), node (1, 1) })
    {
        vfx::ShowPlayback p (1);
        const auto run = play (p, show (0, { item }), 2000);
        EXPECT_EQ (run.applied.size(), 1u);
        EXPECT_EQ (run.endedAt, -1);
    }
}

TEST (ShowPlayback, LoopShuffleAndRandomChooseTheNextNode)
{
    for (const int mode : { 2, 3 })
    {
        SCOPED_TRACE (mode);
        vfx::ShowPlayback p (42);
        // 160 ticks with 8 ticks per node leave room for 20 applies, well above the 10 required.
        const auto run = play (p, show (mode, { node (1, 0), node (1, 0) }), 8 * 20);
        ASSERT_GE (run.applied.size(), 10u);
        for (size_t k = 0; k < run.applied.size(); ++k)
            EXPECT_EQ (run.applied[k].second, (int) (k % 2)); // two nodes strictly alternate
    }
    for (const int mode : { 1, 2, 3, 9 })
    {
        SCOPED_TRACE (mode);
        vfx::ShowPlayback p (7);
        const auto run = play (p, show (mode, { node (1, 0) }), 8 * 3 + 1);
        const std::vector<std::pair<int, int>> expected { { 1, 0 }, { 9, 0 }, { 17, 0 }, { 25, 0 } }; // re-applied each time
        EXPECT_EQ (run.applied, expected);
        EXPECT_EQ (run.endedAt, -1);
    }
}

TEST (ShowPlayback, ShortenedShowGoesOnAtItsLastNodeAndAnEmptiedOneStops)
{
    vfx::ShowPlayback p (1);
    const auto three = show (1, { node (1, 0), node (1, 0), node (1, 0) });
    ASSERT_TRUE (p.start (three, 1000.0));
    for (int t = 0; t <= 17; ++t) // node 2 on air
        p.step (1000.0 + 125.0 * t, 0, 0);
    ASSERT_EQ (p.getIndex(), 2);

    p.replaceShow (show (1, { node (1, 0) }));
    // Node 2 went on air at t = 16 and would last until 24, so this apply at 18 comes from the
    // shortened list, not from elapsed time.
    auto step = p.step (1000.0 + 125.0 * 18, 0, 0);
    EXPECT_EQ (step.apply, 0);
    EXPECT_TRUE (p.isPlaying());

    p.replaceShow (show (1, {}));
    step = p.step (1000.0 + 125.0 * 19, 0, 0);
    EXPECT_TRUE (step.ended);
    EXPECT_FALSE (p.isPlaying());
}

TEST (ShowPlayback, EmptyShowDoesNotStartAndARestartBeginsAtTheFirstNode)
{
    vfx::ShowPlayback p (1);
    EXPECT_FALSE (p.start (show (1, {}), 1000.0));
    EXPECT_FALSE (p.isPlaying());
    EXPECT_FALSE (p.step (2000.0, 0, 0).ended);

    const auto two = show (1, { node (1, 0), node (1, 0) });
    // Node 1 is applied at tick 9, so ten ticks leave the playback past the first node before the
    // restart.
    play (p, two, 10);
    ASSERT_EQ (p.getIndex(), 1);
    ASSERT_TRUE (p.start (two, 5000.0));
    EXPECT_EQ (p.step (5125.0, 0, 0).apply, 0);
}
