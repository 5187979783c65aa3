/*
 * Pins down the arithmetic behind drawing a waveform, with no component or deck involved. A
 * synthetic ramp goes through the column aggregation and hand-built columns go through the
 * smoothing, while tables of inputs and expected results cover the smoothing radius, bar groups,
 * grid density and zoom steps. The tests share no state, so they can run in any order.
 */
#include "ui/deck/WaveDrawing.h"

#include <gtest/gtest.h>

namespace
{
/** 64 points a second (so every window below falls on exact binary fractions); each band
    holds its own recognisable ramp. */
WaveformData rampWave (size_t points, double offsetSeconds = 0.0)
{
    WaveformData w;
    w.pointsPerSecond = 64.0;
    w.timeOffset = offsetSeconds;
    for (size_t i = 0; i < points; ++i)
    {
        // The moduli differ so that the bands can be told apart in a result, and each value fits a
        // byte: low peaks at 2 * 49 = 98.
        w.level.push_back ((std::uint8_t) (i % 250));
        w.low.push_back ((std::uint8_t) (2 * (i % 50)));
        w.mid.push_back (10);
        w.high.push_back ((std::uint8_t) (i % 7));
    }
    return w;
}
} // namespace

TEST (WaveDrawing, WideColumnsTakeTheLargestLevelAndTheBandMeans)
{
    auto w = rampWave (200);
    w.level[4] = 240; // inside column 1 (points 3, 4, 5)

    // 30 points over 10 columns: three points a column.
    const auto columns = wavedraw::aggregateColumns (w, 0.0, 30.0 / 64.0, 10);
    ASSERT_EQ (columns.size(), 10u);
    // The largest level has to win: a mean of 3, 240 and 5 would be about 83 and hide the peak.
    EXPECT_FLOAT_EQ (columns[1].level, 240.0f);
    EXPECT_FLOAT_EQ (columns[2].level, 8.0f); // points 6, 7, 8
    // column 2: low 12, 14, 16 (mean 14), mid 10, high 6, 0, 1 (mean 7/3)
    const float sum = 14.0f + 10.0f + 7.0f / 3.0f;
    EXPECT_NEAR (columns[2].lowShare, 14.0f / sum, 1.0e-5f);
    EXPECT_NEAR (columns[2].highShare, (7.0f / 3.0f) / sum, 1.0e-5f);
}

TEST (WaveDrawing, NarrowColumnsInterpolateAtTheirCentre)
{
    auto w = rampWave (200);
    // 4 points over 16 columns: a quarter point a column; column 10 centres on point 2.625.
    const auto columns = wavedraw::aggregateColumns (w, 0.0, 4.0 / 64.0, 16);
    EXPECT_NEAR (columns[10].level, 2.625f, 1.0e-4f);
    // Low 5.25, mid 10, high 2.625: shares of their sum.
    const float sum = 5.25f + 10.0f + 2.625f;
    EXPECT_NEAR (columns[10].lowShare, 5.25f / sum, 1.0e-4f);
}

TEST (WaveDrawing, ColumnsOutsideTheDataStayEmptyAndQuietColumnsKeepRawShares)
{
    // 16 columns over 2 s take 0.125 s, or 8 points, each. The 64 points last 1 s, so data begins
    // with column 4 at 0.5 s and ends with column 11, whose right edge is 1.5 s.
    auto w = rampWave (64, 0.5); // points cover 0.5 .. 1.5 s
    const auto columns = wavedraw::aggregateColumns (w, 0.0, 2.0, 16);
    EXPECT_TRUE (columns[0].empty);
    EXPECT_TRUE (columns[3].empty);
    EXPECT_FALSE (columns[4].empty);
    EXPECT_FALSE (columns[11].empty);
    EXPECT_TRUE (columns[12].empty);
    EXPECT_TRUE (columns[15].empty);

    // Four points at 8 a second fill four columns with one point each. A level of 0 is still data,
    // so such a column must not count as empty.
    WaveformData quiet;
    quiet.pointsPerSecond = 8.0;
    quiet.level = { 0, 0, 0, 0 };
    quiet.low = { 0, 0, 0, 0 };
    quiet.mid = { 1, 1, 1, 1 };
    quiet.high = { 0, 0, 0, 0 };
    const auto q = wavedraw::aggregateColumns (quiet, 0.0, 0.5, 4);
    EXPECT_FALSE (q[1].empty);
    EXPECT_FLOAT_EQ (q[1].lowShare, 0.0f); // sum 1: the raw values, not shares
}

TEST (WaveDrawing, SmoothingRadiusFollowsDetailAndSmoothing)
{
    struct Case { double detail, smoothing; int radius; };
    // Detail below 50 and smoothing add up: { 25, 55 } gives 5 + 5.5 = 10.5, rounded to 11. Values
    // out of range are limited, so { -10, 300 } equals { 0, 100 } and { 80, -5 } gives 0.
    const Case cases[] = { { 50, 0, 0 }, { 0, 0, 10 }, { 50, 100, 10 }, { 0, 100, 20 },
                           { 25, 55, 11 }, { -10, 300, 20 }, { 80, -5, 0 }, { 45, 0, 1 } };
    for (const auto& c : cases)
        EXPECT_EQ (wavedraw::smoothingRadius (c.detail, c.smoothing), c.radius) << c.detail << " " << c.smoothing;
}

TEST (WaveDrawing, SmoothingAveragesOnlyOverColumnsWithData)
{
    // Columns 1 and 3 keep their default state, which is empty, and form gaps between the filled
    // ones.
    std::vector<wavedraw::Column> columns (5);
    columns[0] = { false, 100.0f, 0.2f, 0.4f };
    columns[2] = { false, 40.0f, 0.6f, 0.0f };
    columns[4] = { false, 10.0f, 0.0f, 0.1f };
    // The averages must read unsmoothed neighbours. Column 2 is (100 + 40 + 10) / 3 = 50; with
    // column 0 already replaced by 70 it would be 40. Gaps neither count as zero nor get filled.
    wavedraw::smoothColumns (columns, 2);
    EXPECT_FLOAT_EQ (columns[0].level, 70.0f);                // 100 and 40
    EXPECT_FLOAT_EQ (columns[2].level, 50.0f);                // all three
    EXPECT_FLOAT_EQ (columns[4].lowShare, 0.3f);              // 0.6 and 0.0
    EXPECT_TRUE (columns[1].empty);
    EXPECT_FLOAT_EQ (columns[1].level, 0.0f);
}

TEST (WaveDrawing, BarGroupsFromWidthAndGap)
{
    struct Case { double width, gap; int step; float drawn; };
    // Width and gap become whole pixels, the width at least 1 and the gap at least 0, and the step
    // is their sum: { 0.5, 2.0 } draws 1 px in every 3.
    const Case cases[] = { { 1.0, 0.0, 1, 1.0f }, { 3.0, 2.0, 5, 3.0f }, { 0.5, 2.0, 3, 1.0f },
                           { 2.4, 0.0, 2, 2.0f }, { 4.0, -1.0, 4, 4.0f }, { 0.2, 0.0, 1, 1.0f }, { 1.0, 0.4, 1, 1.0f } };
    for (const auto& c : cases)
    {
        const auto g = wavedraw::barGroups (c.width, c.gap);
        EXPECT_EQ (g.step, c.step) << c.width << " " << c.gap;
        EXPECT_FLOAT_EQ (g.width, c.drawn) << c.width << " " << c.gap;
    }
}

TEST (WaveDrawing, GridThinsOutAndNumbersAppearWithRoom)
{
    struct Case { double pxPerBeat; int height; bool downbeat; int every; bool beatNumbers, barNumbers; };
    // Lines thin out by powers of four. At 2 px per beat every 4th beat is 8 px apart; at 1 px
    // that would leave 4 px, so it takes every 16th. Bar numbers need 48 px per bar, which 11.9 px
    // per beat (47.6) just misses.
    const Case cases[] = {
        { 25.0, 40, true, 1, false, true },    // 400 px over 8 s at 120 BPM
        { 26.0, 40, true, 1, true, true },
        { 12.0, 40, true, 1, false, true },    // bars of 48 px
        { 11.9, 40, true, 1, false, false },
        { 30.0, 27, true, 1, false, false },   // too low for numbers
        { 30.0, 40, false, 1, true, false },   // no downbeat, no bar numbers
        { 5.0, 40, true, 1, false, false },
        { 2.0, 40, true, 4, false, false },    // only the bar starts
        { 0.25, 40, true, 64, false, false },
        { 1.0, 40, true, 16, false, false },
    };
    for (const auto& c : cases)
    {
        const auto plan = wavedraw::planGrid (c.pxPerBeat, c.height, true, true, c.downbeat, false);
        EXPECT_TRUE (plan.visible);
        EXPECT_EQ (plan.everyNthBeat, c.every) << c.pxPerBeat;
        EXPECT_EQ (plan.beatNumbers, c.beatNumbers) << c.pxPerBeat << " " << c.height;
        EXPECT_EQ (plan.barNumbers, c.barNumbers) << c.pxPerBeat << " " << c.height;
    }
    // With the last argument true the grid disappears below 8 px per beat instead of thinning out.
    EXPECT_FALSE (wavedraw::planGrid (7.9, 40, true, true, true, true).visible);
    EXPECT_TRUE (wavedraw::planGrid (8.0, 40, true, true, true, true).visible);
    // 30 px at height 40 has room for beat numbers, so it is the two false arguments that turn
    // them off.
    EXPECT_FALSE (wavedraw::planGrid (30.0, 40, false, false, true, false).beatNumbers);
}

TEST (WaveDrawing, SteppedZoomReachesTheWholeTrackAndComesBack)
{
    using Z = wavedraw::Zoom;
    struct Step { Z from; double factor; bool stepless; Z to; };
    // Stepped zoom has the whole track as an extra stop beyond 32 s: 25.6 x 1.25 lands on 32, the
    // next step sets the flag and keeps 32, and the first step in just clears the flag. Stepless
    // zoom ends at 32 s, and from the whole track it scales at once to 25.6.
    const Step steps[] = {
        { { 8.0, false }, 0.8, false, { 6.4, false } },
        { { 2.2, false }, 0.8, false, { 2.0, false } },
        { { 2.0, false }, 0.8, false, { 2.0, false } },
        { { 25.6, false }, 1.25, false, { 32.0, false } },
        { { 32.0, false }, 1.25, false, { 32.0, true } },
        { { 32.0, true }, 1.25, false, { 32.0, true } },
        { { 32.0, true }, 0.8, false, { 32.0, false } },
        { { 30.0, false }, 1.25, true, { 32.0, false } },
        { { 32.0, false }, 1.25, true, { 32.0, false } },
        { { 2.1, false }, 0.8, true, { 2.0, false } },
        { { 32.0, true }, 0.8, true, { 25.6, false } },
        { { 8.0, false }, 1.0, false, { 8.0, false } },
    };
    for (const auto& s : steps)
    {
        const auto z = wavedraw::zoomStep (s.from, s.factor, s.stepless);
        EXPECT_NEAR (z.seconds, s.to.seconds, 1.0e-9) << s.from.seconds << " x " << s.factor;
        EXPECT_EQ (z.wholeTrack, s.to.wholeTrack) << s.from.seconds << " x " << s.factor;
    }
}
