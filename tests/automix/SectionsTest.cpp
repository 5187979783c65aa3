/*
 * Checks the path from a waveform to named sections: averages are taken per bar on the beat grid,
 * then the section analysis cuts the bars into sections and phrases. Apart from the DJ track test,
 * which runs both stages in a row, the section tests build their bars by hand. The last test
 * stands apart and covers the decimated mono region taken from a loaded track. The tests share no
 * state and can run in any order.
 */
#include "DjTrack.h"

#include "automix/BarFeatures.h"
#include "automix/Sections.h"
#include "core/LoadedTrack.h"

#include <gtest/gtest.h>

namespace
{
std::vector<sections::BarFeatures> repeat (const sections::BarFeatures& bar, int count)
{
    return std::vector<sections::BarFeatures> ((size_t) count, bar);
}

void append (std::vector<sections::BarFeatures>& bars, const sections::BarFeatures& bar, int count)
{
    bars.insert (bars.end (), (size_t) count, bar);
}

// Eight bars at full level, eight silent, the bars under test (eight of them) and eight
// silent again: the test section lies in neither the intro nor the outro zone, and its energy
// is its level.
std::vector<sections::BarFeatures> aroundTestSection (const std::vector<sections::BarFeatures>& test)
{
    // The full-level bars set the top of the energy range and the silent ones its bottom. Without
    // them a uniform test section would have nothing to stand out from and would come back as
    // silence, as identical bars do.
    std::vector<sections::BarFeatures> bars;
    append (bars, {1.0, 0.0, 0.0, 0.0, 0.0, 0.0}, 8);
    append (bars, {}, 8);
    // A shorter pattern repeats until eight bars are filled. It must not be empty, since the index
    // is taken modulo its size.
    for (int i = 0; i < 8; ++i)
        bars.push_back (test[(size_t) i % test.size ()]);
    append (bars, {}, 8);
    return bars;
}

std::vector<int> kinds (const sections::Result& r)
{
    std::vector<int> k;
    for (const auto& s : r.sections)
        k.push_back (s.kind);
    return k;
}
} // namespace

TEST (BarFeatures, BarsFollowTheGridAndAverageOnlyThePointsThatExist)
{
    WaveformData w;
    w.pointsPerSecond = 10.0;
    // The levels sum to 800 over ten points, a mean of 80 on a scale up to 255. On the same scale
    // 51 is 0.2 and 102 is 0.4.
    w.level = {0, 100, 0, 100, 0, 100, 0, 100, 200, 200};
    w.low.assign (10, 51);
    w.mid.assign (10, 102);
    w.high.assign (6, 51); // shorter than the others: later bars average what exists

    // 240 BPM: one bar per second (10 points); the last bar may reach half a bar past the end.
    const auto bars = automixfeat::perBarFeatures (&w, 240.0, 0.0, 0.6);
    ASSERT_EQ (bars.size (), 1u);
    EXPECT_DOUBLE_EQ (bars[0].level, 80.0 / 255.0);
    EXPECT_DOUBLE_EQ (bars[0].low, 0.2);
    EXPECT_DOUBLE_EQ (bars[0].mid, 0.4);
    EXPECT_DOUBLE_EQ (bars[0].high, 0.2);
    EXPECT_DOUBLE_EQ (bars[0].onsetRate, 5.0 / 9.0); // rises at points 1, 3, 5, 7, 8; point 0 has none
    EXPECT_NEAR (bars[0].midShare, 0.5, 1e-6);

    // 480 BPM from an anchor of 0.5 s: bars at 0.5..1.0 and 1.0..1.5 (points 5..9, then none).
    const auto later = automixfeat::perBarFeatures (&w, 480.0, 0.5, 1.3);
    // The second bar ends at 1.5 s, 0.2 s past the given end and within the 0.25 s allowed, so it
    // counts although no point falls into it.
    ASSERT_EQ (later.size (), 2u);
    EXPECT_DOUBLE_EQ (later[0].level, 600.0 / 5.0 / 255.0);
    EXPECT_DOUBLE_EQ (later[0].high, 0.2); // only point 5 has a high value
    // A bar without points yields zeros; a share computed as 0 / 0 would be NaN and fail here.
    EXPECT_EQ (later[1].level, 0.0);
    EXPECT_EQ (later[1].midShare, 0.0);

    EXPECT_TRUE (automixfeat::perBarFeatures (nullptr, 120.0, 0.0, 60.0).empty ());
    EXPECT_TRUE (automixfeat::perBarFeatures (&w, 0.0, 0.0, 60.0).empty ());
    EXPECT_TRUE (automixfeat::perBarFeatures (&w, 120.0, 0.0, 0.0).empty ());
    WaveformData none;
    none.pointsPerSecond = 10.0;
    EXPECT_TRUE (automixfeat::perBarFeatures (&none, 120.0, 0.0, 60.0).empty ());
}

TEST (Sections, PhraseLengthFollowsTheNumberOfBars)
{
    struct Case
    {
        int bars, offset, phraseBars;
        std::vector<int> firstStarts;
    };
    // The rows sit on both sides of each switch: 31 and 32 bars, 159 and 160 bars. An offset
    // outside the track is pulled to the nearest bar, so 50 in ten bars becomes 9 and -3 becomes
    // 0.
    const Case cases[] = {
        {31, 0, 8, {0, 8, 16, 24}},
        {32, 0, 16, {0, 16}},
        {159, 0, 16, {0, 16, 32}},
        {160, 0, 32, {0, 32, 64, 96}},
        {100, 0, 16, {0, 16, 32, 48, 64, 80, 96}},
        {100, 4, 16, {4, 20, 36, 52, 68, 84}},
        {10, 50, 8, {9}},
        {10, -3, 8, {0, 8}},
    };
    for (const auto& c : cases)
    {
        const auto r = sections::analyze (repeat ({0.5, 0.2, 0.2, 0.2, 0.1, 0.33}, c.bars), c.offset);
        EXPECT_EQ (r.phraseBars, c.phraseBars) << c.bars;
        // Only as many starts as the row lists are compared, so a row may stop early. A result
        // with too few starts still fails, because the shorter copy differs from the list.
        const std::vector<int> first (r.phraseStarts.begin (),
                                      r.phraseStarts.begin () + (long) std::min (r.phraseStarts.size (), c.firstStarts.size ()));
        EXPECT_EQ (first, c.firstStarts) << c.bars << " bars, offset " << c.offset;
        if (c.bars == 100 && c.offset == 0)
        {
            EXPECT_EQ (r.phraseStarts.size (), 7u);
        }
    }

    const auto none = sections::analyze ({}, 0);
    EXPECT_TRUE (none.sections.empty ());
    EXPECT_TRUE (none.phraseStarts.empty ());
    EXPECT_EQ (none.phraseBars, 16);
}

TEST (Sections, IdenticalBarsAreOneSilentSection)
{
    // A level of 0.3 still counts as silence: the bars do not differ, so there is no range to
    // place them in.
    const auto r = sections::analyze (repeat ({0.3, 0.0, 0.2, 0.1, 0.0, 0.66}, 40), 0);
    ASSERT_EQ (r.sections.size (), 1u);
    EXPECT_EQ (r.sections[0].startBar, 0);
    EXPECT_EQ (r.sections[0].endBar, 39);
    EXPECT_EQ (r.sections[0].kind, sections::Silence);
    EXPECT_EQ (r.sections[0].confidence, 0.9);
}

TEST (Sections, BoundariesKeepFourBarsFromEachOtherAndFromTheEnd)
{
    // A change on every second bar: boundaries can only come every four bars and never in
    // the last four.
    std::vector<sections::BarFeatures> bars;
    for (int i = 0; i < 30; ++i)
        bars.push_back (i % 2 == 0 ? sections::BarFeatures{0.9, 0.8, 0.3, 0.3, 0.0, 0.2} : sections::BarFeatures{});
    const auto r = sections::analyze (bars, 0);
    ASSERT_GE (r.sections.size (), 2u);
    // Each section must start right after the previous inclusive end, so gaps and overlaps both
    // fail. The final 30 shows that the last section reaches the end.
    int expectedStart = 0;
    for (const auto& s : r.sections)
    {
        EXPECT_EQ (s.startBar, expectedStart);
        EXPECT_GE (s.endBar - s.startBar + 1, 4);
        expectedStart = s.endBar + 1;
    }
    EXPECT_EQ (expectedStart, 30);

    // Two sections of four bars need eight, so seven bars cannot be split.
    bars.resize (7);
    EXPECT_EQ (sections::analyze (bars, 0).sections.size (), 1u);
}

TEST (Sections, KindsFollowTheFirstMatchingRule)
{
    struct Case
    {
        sections::BarFeatures bar;
        int kind;
        double confidence;
    };
    // Breakdown and the Groove after it differ only in low, 0.0 against 0.35. At level 0.75, low
    // 0.5 gives a Drop, while low 0.3 gives Vocal at a mid share of 0.6 and Body at 0.45.
    const Case cases[] = {
        {{0.9, 0.5, 0.3, 0.2, 0.0, 0.45}, sections::VocalDrop, 0.88},
        {{0.75, 0.5, 0.3, 0.2, 0.0, 0.3}, sections::Drop, 0.73},
        {{0.75, 0.3, 0.5, 0.1, 0.0, 0.6}, sections::Vocal, 0.65},
        {{0.75, 0.3, 0.3, 0.3, 0.0, 0.45}, sections::Body, 0.5},
        {{0.5, 0.0, 0.9, 0.0, 0.0, 0.99}, sections::Vocal, 0.8500000000000001},
        {{0.2, 0.0, 0.1, 0.1, 0.2, 0.4}, sections::Breakdown, 0.6},
        {{0.2, 0.35, 0.1, 0.1, 0.2, 0.4}, sections::Groove, 0.5},
        {{0.35, 0.2, 0.1, 0.1, 0.2, 0.3}, sections::Groove, 0.5},
        {{0.55, 0.2, 0.2, 0.2, 0.2, 0.3}, sections::Body, 0.5},
    };
    for (const auto& c : cases)
    {
        const auto r = sections::analyze (aroundTestSection ({c.bar}), 0);
        ASSERT_EQ (r.sections.size (), 4u) << c.kind;
        EXPECT_EQ (r.sections[2].kind, c.kind) << c.bar.level << " " << c.bar.low << " " << c.bar.midShare;
        EXPECT_NEAR (r.sections[2].confidence, c.confidence, 1e-12) << c.kind;
        if (c.kind == sections::Vocal && c.bar.midShare > 0.9)
        {
            // Compared exactly, unlike above: the value lies a hair over 0.85, and reordering the
            // floating-point steps could change its last digit.
            EXPECT_EQ (r.sections[2].confidence, 0.8500000000000001);
        }
    }

    // A full-level section with bass, alone after silence: energy 1 caps the confidence.
    std::vector<sections::BarFeatures> loud;
    append (loud, {}, 8);
    append (loud, {1.0, 0.5, 0.3, 0.2, 0.0, 0.45}, 8);
    const auto r = sections::analyze (loud, 0);
    ASSERT_EQ (r.sections.size (), 2u);
    EXPECT_EQ (r.sections[1].kind, sections::VocalDrop);
    EXPECT_NEAR (r.sections[1].confidence, 0.95, 1e-12);
}

TEST (Sections, RisingSectionsAreBuildsAndTheirConfidenceIsCapped)
{
    // Levels climb from 0.3 to 0.86 in steps of 0.08, yet the eight bars must stay one section.
    std::vector<sections::BarFeatures> rising;
    for (int i = 0; i < 8; ++i)
        rising.push_back ({0.3 + 0.08 * i, 0.0, 0.1, 0.1, 0.0, 0.5});
    const auto r = sections::analyze (aroundTestSection (rising), 0);
    ASSERT_EQ (r.sections.size (), 4u);
    EXPECT_EQ (r.sections[2].kind, sections::Build);
    EXPECT_EQ (r.sections[2].confidence, 0.8999999999999999);
}

TEST (Sections, AShortBreakdownBeforeADropIsItsPreDrop)
{
    // With four bars the breakdown becomes a pre-drop; with five it stays a breakdown, although a
    // drop follows in both cases.
    for (const int breakdownBars : {4, 5})
    {
        const sections::BarFeatures drop{0.9, 0.6, 0.3, 0.2, 0.0, 0.25};
        std::vector<sections::BarFeatures> bars;
        append (bars, drop, 8);
        append (bars, {0.2, 0.0, 0.1, 0.1, 0.2, 0.4}, breakdownBars);
        append (bars, drop, 8);
        append (bars, {}, 8);
        const auto r = sections::analyze (bars, 0);
        ASSERT_EQ (r.sections.size (), 4u) << breakdownBars;
        EXPECT_EQ (r.sections[1].kind, breakdownBars == 4 ? sections::PreDrop : sections::Breakdown) << breakdownBars;
        EXPECT_EQ (r.sections[2].kind, sections::Drop);
        EXPECT_GE (r.sections[1].confidence, 0.6);
    }
}

TEST (Sections, ADjTrackGivesItsSectionsAtBothAnalysisRates)
{
    for (const double rate : {44100.0, 48000.0})
        for (const double anchor : {0.0, 0.37})
        {
            const auto t = djtrack::make (rate, anchor);
            const auto bars = automixfeat::perBarFeatures (t.waveform.get (), t.bpm, t.gridAnchorSec, t.durationSec);
            ASSERT_EQ (bars.size (), 64u);
            const auto r = sections::analyze (bars, 0);
            EXPECT_EQ (kinds (r), (std::vector<int>{sections::Intro, sections::Drop, sections::Breakdown, sections::Build,
                                                    sections::Drop, sections::Outro}))
                << rate << " Hz, anchor " << anchor;
            std::vector<int> starts;
            for (const auto& s : r.sections)
                starts.push_back (s.startBar);
            // Both rates and anchors must give the same numbers, since sections count bars from
            // the anchor, not seconds. The build from 40 to 44 has the minimum length of four
            // bars.
            EXPECT_EQ (starts, (std::vector<int>{0, 16, 32, 40, 44, 56}));
            EXPECT_EQ (r.phraseBars, 16);
        }
}

TEST (RegionMono, DecimatesToAboutElevenKilohertzAndMixesTheChannels)
{
    struct Case
    {
        double rate;
        int factor;
    };
    // The factor is the rate divided by 11025, rounded to the nearest whole number: 48000 gives
    // 4.35 and so 4. The last two rates lie on either side of 16537.5, which is 1.5 times 11025,
    // so one gives 1 and the other 2.
    for (const auto& c : {Case{44100.0, 4}, Case{48000.0, 4}, Case{22050.0, 2}, Case{16537.0, 1}, Case{16538.0, 2}})
    {
        LoadedTrack track;
        track.sampleRate = c.rate;
        track.buffer.setSize (2, (int) c.rate);
        for (int i = 0; i < track.buffer.getNumSamples (); ++i)
        {
            // Blocks need not start on a multiple of the factor: any run of that many samples
            // holds each value once, so the mean stays the same.
            track.buffer.setSample (0, i, (float) (i % c.factor)); // averages out over one block
            track.buffer.setSample (1, i, 1.0f);
        }
        double rate = -1.0;
        const auto mono = automixfeat::regionMono (&track, 0.25, 0.75, 4.0, rate);
        EXPECT_DOUBLE_EQ (rate, c.rate / c.factor) << c.rate;
        // An incomplete last block is dropped: at 44100 Hz the region runs from sample 11025 to
        // 33075, and 22050 / 4 gives 5512 values.
        const auto expected = (size_t) ((std::ceil (0.75 * c.rate) - std::floor (0.25 * c.rate)) / c.factor);
        EXPECT_EQ (mono.size (), expected) << c.rate;
        // Every block holds each left value 0..factor - 1 once, the right channel is 1.
        EXPECT_FLOAT_EQ (mono[3], ((float) (c.factor - 1) / 2.0f + 1.0f) * 0.5f) << c.rate;
    }

    LoadedTrack mono;
    mono.sampleRate = 11025.0;
    mono.buffer.setSize (1, 11025);
    mono.buffer.clear ();
    mono.buffer.setSample (0, 100, 0.8f);
    double rate = 0.0;
    // The region asks for two seconds of a one-second track and is cut at its end. A single
    // channel keeps its value and is not halved.
    const auto single = automixfeat::regionMono (&mono, 0.0, 2.0, 4.0, rate);
    ASSERT_EQ (single.size (), 11025u);
    EXPECT_FLOAT_EQ (single[100], 0.8f);
    EXPECT_EQ (automixfeat::regionMono (&mono, 0.0, 2.0, 0.5, rate).size (), 5512u); // capped at maxSeconds

    EXPECT_TRUE (automixfeat::regionMono (&mono, 1.5, 3.0, 4.0, rate).empty ()); // beyond the end
    // The rate is reset as well; it held the value of the call before.
    EXPECT_EQ (rate, 0.0);
    EXPECT_TRUE (automixfeat::regionMono (nullptr, 0.0, 1.0, 4.0, rate).empty ());
}
