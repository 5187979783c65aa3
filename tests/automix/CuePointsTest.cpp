/*
 * Checks how bars become cues with a time, phrase and section, how rival cues of one bar are
 * thinned out, and how several tempo and beat estimates are reconciled into one. The first cue
 * tests feed makeCue with a hand-made section list and grid, so the expected numbers can be worked
 * out on paper. A later one sends a synthetic track from djtrack::make through djtrack::context
 * and compares the whole cue list. The beat tests hand literal estimates to reconcile and
 * frame-quantised events to beatOfEvents. The tests share only constants, so their order does not
 * matter.
 */
#include "DjTrack.h"

#include "automix/BeatConsensus.h"
#include "automix/CuePoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
const std::vector<cuepoints::SectionRef> twoSections = {
    {0, 16, 1, 0.1, 0.2, 0.0},  // intro, bars 0..15
    {16, 32, 7, 1.0, 0.3, 0.8}, // drop, bars 16..31
};
// First bar at 0.5 s, 2 s per bar, 16 bars per phrase: bar 20 falls at 0.5 + 20 x 2.0 = 40.5 s.
const cuepoints::Grid grid{0.5, 2.0, 16};
} // namespace

TEST (CuePoints, ACueKnowsItsTimePhraseAndSection)
{
    cuepoints::Cue cue;
    // Bar 20 is beat 20 x 4 = 80 and lies in phrase 20 / 16 = 1, rounded down.
    ASSERT_TRUE (cuepoints::makeCue (20, 0.7, twoSections, grid, 64, cue));
    EXPECT_EQ (cue.timeSec, 40.5);
    EXPECT_EQ (cue.beat, 80);
    EXPECT_EQ (cue.bar, 20);
    EXPECT_EQ (cue.phrase, 1);
    EXPECT_EQ (cue.sectionKind, 7);
    EXPECT_EQ (cue.barsToBoundary, 12); // the drop ends at bar 32
    EXPECT_EQ (cue.energy, 1.0);
    EXPECT_EQ (cue.bass, 0.8);
    EXPECT_EQ (cue.score, 0.7);

    // After the last section: its values, and no boundary ahead.
    ASSERT_TRUE (cuepoints::makeCue (40, 1.3, twoSections, grid, 64, cue));
    EXPECT_EQ (cue.sectionKind, 7);
    EXPECT_EQ (cue.barsToBoundary, 0);
    EXPECT_EQ (cue.score, 1.0);

    // Without sections a cue is still made, with kind 0. Scores are limited at both ends: 1.3
    // became 1.0 above, -0.2 becomes 0.0 here.
    ASSERT_TRUE (cuepoints::makeCue (3, -0.2, {}, grid, 64, cue));
    EXPECT_EQ (cue.sectionKind, 0);
    EXPECT_EQ (cue.score, 0.0);
}

TEST (CuePoints, UnusableGridsAndBarsOutsideTheTrackMakeNoCue)
{
    struct Case
    {
        int bar;
        cuepoints::Grid grid;
        int totalBars;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN ();
    // In order: the first bar past the end, a bar before the start, an anchor before time 0, a bar
    // length of zero, a NaN anchor, an infinite bar length and a track without bars. From the
    // third on the bar is 0, so the refusal must come from the grid or the track length.
    const Case cases[] = {
        {64, grid, 64},
        {-1, grid, 64},
        {0, {-0.1, 2.0, 16}, 64},
        {0, {0.0, 0.0, 16}, 64},
        {0, {nan, 2.0, 16}, 64},
        {0, {0.0, HUGE_VAL, 16}, 64},
        {0, grid, 0},
    };
    for (const auto& c : cases)
    {
        cuepoints::Cue cue;
        // A marker that shows whether a refused call leaves the caller's cue as it was.
        cue.bar = 99;
        EXPECT_FALSE (cuepoints::makeCue (c.bar, 0.5, twoSections, c.grid, c.totalBars, cue)) << c.bar;
        EXPECT_EQ (cue.bar, 99);
    }
}

TEST (CuePoints, DedupeKeepsTheBestCueOfEachBarInBarOrder)
{
    std::vector<cuepoints::Cue> cues (5);
    // The two cues of bar 32 have bar 16 between them, so comparing neighbours before sorting
    // would miss the pair.
    const int bars[] = {32, 16, 32, 8, 8};
    const double scores[] = {0.6, 0.9, 0.8, 0.5, 0.5};
    for (size_t i = 0; i < cues.size (); ++i)
    {
        cues[i].bar = bars[i];
        cues[i].score = scores[i];
        cues[i].beat = (int) i; // tells equal cues apart
    }
    cuepoints::dedupeAndSort (cues);
    ASSERT_EQ (cues.size (), 3u);
    EXPECT_EQ (cues[0].bar, 8);
    EXPECT_EQ (cues[0].beat, 3); // of two equal cues the earlier stays
    EXPECT_EQ (cues[1].bar, 16);
    EXPECT_EQ (cues[2].bar, 32);
    EXPECT_EQ (cues[2].score, 0.8);
}

TEST (CuePoints, ScoresKeepTheirLastBit)
{
    // Scores made in double arithmetic the way the track context makes them stay exactly as
    // they are: 0.7 - 0.1 x 2 and 0.8 - 0.1 x 1.
    cuepoints::Cue cue;
    // The result is one step below 0.5. A detour through float would give exactly 0.5 and fail, as
    // EXPECT_EQ allows doubles no tolerance.
    ASSERT_TRUE (cuepoints::makeCue (8, 0.7 - 0.1 * 2, twoSections, grid, 64, cue));
    EXPECT_EQ (cue.score, 0.49999999999999994);
    ASSERT_TRUE (cuepoints::makeCue (8, 0.8 - 0.1 * 1, twoSections, grid, 64, cue));
    EXPECT_EQ (cue.score, 0.7000000000000001);
}

TEST (CuePoints, ADjTrackGetsItsCuesForLeavingAndEntering)
{
    struct Expected
    {
        int bar;
        double score;
    };
    const auto check = [] (const std::vector<cuepoints::Cue>& cues, const std::vector<Expected>& expected, double anchor)
    {
        // Leaves only this lambda, not the test. It has to come before the loop, which indexes
        // expected by the size of cues.
        ASSERT_EQ (cues.size (), expected.size ());
        for (size_t i = 0; i < cues.size (); ++i)
        {
            EXPECT_EQ (cues[i].bar, expected[i].bar);
            EXPECT_EQ (cues[i].score, expected[i].score) << "bar " << cues[i].bar;
            // A bar lasts 240 / 128 = 1.875 s, so bar 32 is due at 0.37 + 60 = 60.37 s.
            EXPECT_NEAR (cues[i].timeSec, anchor + expected[i].bar * 1.875, 1e-9);
        }
    };
    // The rates give about 86.1 and 93.75 envelope points a second, so bar edges fall on different
    // points, yet the cues must be the same.
    for (const double rate : {44100.0, 48000.0})
    {
        const auto track = djtrack::make (rate, 0.37);
        // Leaving: the end of the first drop (against the breakdown's start and the phrase end
        // 32 bars before the end), 16 bars before the end, and the outro's start.
        check (djtrack::context (track, true).cues, {{32, 0.85}, {48, 0.6}, {56, 0.95}}, 0.37);
        // Entering: the intro, the drops and the lead-ins that land on them after 8, 16 or 32 bars.
        check (djtrack::context (track, false).cues,
               {{0, 0.9}, {8, 0.8}, {12, 0.6000000000000001}, {16, 0.85}, {28, 0.7000000000000001}, {36, 0.8}, {44, 0.85}}, 0.37);
    }
}

TEST (BeatConsensus, TemposFoldByOctavesAndAgreeOnlyWithinTheLimit)
{
    // Limits in order: 25 ms between phases, 40 ms between downbeats, 0.5 % between tempi. An
    // estimate lists tempo, beat phase, downbeat (-1 for none) and weight.
    const beatconsensus::Thresholds limits{25.0, 40.0, 0.5};

    const auto folded = beatconsensus::reconcile ({{128.0, 0.1, -1.0, 1.5}, {64.0, 0.1, -1.0, 1.0}}, limits);
    EXPECT_EQ (folded.bpm, 128.0);
    EXPECT_EQ (folded.bpmSpreadPct, 0.0);
    EXPECT_TRUE (folded.beatsAgree);

    const auto apart = beatconsensus::reconcile ({{120.0, 0.1, -1.0, 1.0}, {121.0, 0.1, -1.0, 1.0}}, limits);
    EXPECT_FALSE (apart.beatsAgree); // 0.83 %
    EXPECT_NEAR (apart.bpmSpreadPct, 100.0 / 120.0, 1e-9);

    const auto close = beatconsensus::reconcile ({{120.0, 0.1, -1.0, 1.0}, {120.5, 0.1, -1.0, 1.0}}, limits);
    EXPECT_TRUE (close.beatsAgree);
}

TEST (BeatConsensus, PhasesWrapRoundTheBeat)
{
    // A beat at 128 BPM lasts 0.46875 s, so a phase of 0.46 counts as -0.00875. Its distance to
    // 0.01 is then 18.75 ms, not 450 ms, which passes a limit of 25 ms and fails one of 15 ms.
    const auto c = beatconsensus::reconcile ({{128.0, 0.01, -1.0, 1.0}, {128.0, 0.46, -1.0, 1.0}}, {25.0, 40.0, 0.5});
    EXPECT_NEAR (c.phaseSpreadMs, 18.75, 1e-9);
    EXPECT_TRUE (c.beatsAgree);
    EXPECT_NEAR (c.phaseSec, 0.000625, 1e-12); // (0.01 - 0.00875) / 2
    EXPECT_FALSE (beatconsensus::reconcile ({{128.0, 0.01, -1.0, 1.0}, {128.0, 0.46, -1.0, 1.0}}, {15.0, 40.0, 0.5}).beatsAgree);
}

TEST (BeatConsensus, DownbeatsNeedTwoAgreeingEstimates)
{
    const beatconsensus::Thresholds limits{25.0, 40.0, 0.5};
    const auto single = beatconsensus::reconcile ({{128.0, 0.0, 0.5, 1.0}, {128.0, 0.0, -1.0, 1.0}}, limits);
    EXPECT_EQ (single.downbeatSec, -1.0);
    EXPECT_FALSE (single.downbeatsAgree);

    // 30 ms apart is within the limit, and the weights pull the mean to the first: (3 x 0.50 + 1 x
    // 0.53) / 4 = 0.5075.
    const auto two = beatconsensus::reconcile ({{128.0, 0.0, 0.50, 3.0}, {128.0, 0.0, 0.53, 1.0}}, limits);
    EXPECT_TRUE (two.downbeatsAgree);
    EXPECT_NEAR (two.downbeatSec, 0.5075, 1e-12);

    const auto far = beatconsensus::reconcile ({{128.0, 0.0, 0.50, 1.0}, {128.0, 0.0, 0.55, 1.0}}, limits);
    EXPECT_FALSE (far.downbeatsAgree);
    EXPECT_EQ (far.downbeatSec, -1.0);
}

TEST (BeatConsensus, UnusableEstimatesAreIgnored)
{
    const double nan = std::numeric_limits<double>::quiet_NaN ();
    const beatconsensus::Thresholds limits{25.0, 40.0, 0.5};
    // The first five each hold one unusable value: weight 0, NaN tempo, NaN phase, NaN weight,
    // negative tempo. Only the 124 counts, and a single estimate has nothing to agree with, so
    // beatsAgree is false.
    const auto c = beatconsensus::reconcile ({{128.0, 0.1, 0.5, 0.0},
                                              {nan, 0.1, 0.5, 1.0},
                                              {128.0, nan, 0.5, 1.0},
                                              {128.0, 0.1, 0.5, nan},
                                              {-128.0, 0.1, 0.5, 1.0},
                                              {124.0, 0.2, -1.0, 1.0}},
                                             limits);
    EXPECT_EQ (c.bpm, 124.0);
    EXPECT_FALSE (c.beatsAgree);
    EXPECT_EQ (c.downbeatSec, -1.0);

    const auto none = beatconsensus::reconcile ({}, limits);
    EXPECT_EQ (none.bpm, 0.0);
    EXPECT_EQ (none.downbeatSec, -1.0);
    EXPECT_FALSE (none.beatsAgree || none.downbeatsAgree);
}

TEST (BeatConsensus, TheTempoIsTheWeightedMedian)
{
    const std::vector<double> values = {130.0, 126.0, 128.0};
    // Sorted to 126, 128, 130, equal weights pass half their sum at 128. With 5 of 7 the 130 holds
    // more than half alone; without any weight the plain median remains.
    EXPECT_EQ (beatconsensus::detail::weightedMedian (values, {1.0, 1.0, 1.0}), 128.0);
    EXPECT_EQ (beatconsensus::detail::weightedMedian (values, {5.0, 1.0, 1.0}), 130.0);
    EXPECT_EQ (beatconsensus::detail::weightedMedian (values, {0.0, 0.0, 0.0}), 128.0);
}

TEST (BeatConsensus, TheBeatOfEventsSitsOnTheBeatsTheyShare)
{
    // Beats every half second from 0.1 s for 200 s, as the analysis's frames (86 a second)
    // report them; the beat is looked for from 60 s over 64 bars.
    constexpr double beat = 0.5, first = 0.1, frame = 512.0 / 44100.0;
    // Moves a time to the middle of its 11.6 ms frame. One event can thus be off by 5.8 ms, more
    // than the 3 ms allowed below, so the answer has to draw on many.
    const auto onFrame = [] (double t) { return (std::floor (t / frame) + 0.5) * frame; };
    struct Case
    {
        const char* name;
        double offBeat = -1.0;    ///< where in the beat a second, lighter event falls, -1 none
        double foldPeriod = beat; ///< the period the events are folded at
    };
    // The period that is 0.03 % long gains 0.15 ms per beat, about 38 ms over the 256 beats from
    // 60 s to 188 s.
    const Case cases[] = {
        {"beats alone"},
        {"with a lighter note a quarter beat late", 0.25},
        {"with a lighter note three eighths late", 0.375},
        {"folded at a period 0.03 % long", -1.0, beat * 1.0003},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<std::pair<double, double>> events;
        for (int k = 0; k < 400; ++k)
        {
            events.emplace_back (onFrame (first + k * beat), 1.0);
            if (c.offBeat >= 0.0)
                events.emplace_back (onFrame (first + (k + c.offBeat) * beat), 0.5);
        }
        const auto found = beatconsensus::beatOfEvents (events, c.foldPeriod, 60.0, 188.0);
        ASSERT_TRUE (found.has_value ());
        const double offset = *found - (first + std::round ((*found - first) / beat) * beat);
        EXPECT_LT (std::abs (offset), 0.003) << *found;
        EXPECT_GE (*found, 60.0);
        EXPECT_LT (*found, 188.0);
    }

    // Fewer than eight events in the span: all of them are used.
    const std::vector<std::pair<double, double>> early = {{1.0, 1.0}, {1.5, 1.0}, {2.0, 1.0}};
    // These events all lie before 60 s, so here the answer falls outside the span asked for.
    ASSERT_TRUE (beatconsensus::beatOfEvents (early, beat, 60.0, 188.0).has_value ());
    EXPECT_NEAR (*beatconsensus::beatOfEvents (early, beat, 60.0, 188.0), 1.5, 1e-9);
    EXPECT_FALSE (beatconsensus::beatOfEvents ({}, beat, 0.0, 10.0).has_value ());
    EXPECT_FALSE (beatconsensus::beatOfEvents (early, 0.0, 0.0, 10.0).has_value ());
}
