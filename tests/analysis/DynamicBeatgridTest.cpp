/*
 * Tests the beat grid for music whose tempo drifts, first through DynamicBeatgrid::analyze and
 * then stage by stage. The full runs use rendered grooves with known beats, silence and damaged
 * samples, and check beat times, local tempo, downbeats and the error texts. The stage tests feed
 * small hand-made inputs to the helpers, the onset envelopes, the tempo path, the beat snapping
 * and the downbeat choice, where a single edge rule decides the outcome.
 */
#include "analysis/DynamicBeatgrid.h"
#include "analysis/DynamicBeatgridDetail.h"
#include "tests/analysis/Grooves.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Without any beats the distance is 1e9, which fails every tolerance.
double nearestDistance (double t, const std::vector<DynamicBeatgrid::Beat>& beats)
{
    double best = 1e9;
    for (const auto& b : beats)
        best = std::min (best, std::abs (b.time - t));
    return best;
}
} // namespace

TEST (DynamicBeatgrid, FollowsATempoRampBeatByBeat)
{
    for (double rate : { 22050.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        // Steady at the ends: the tempo windows span 12 s, so the first and last 6 s are
        // read at the tempo of their nearest window.
        const double seconds = 40.0;
        const auto truth = grooves::rampBeats (120.0, 130.0, 8.0, 32.0, seconds, 0.4);
        const auto audio = grooves::render (truth, rate, seconds, 1, 0.7f);

        const auto r = DynamicBeatgrid::analyze (audio.data(), (int) audio.size(), rate, 60.0, 200.0, 4);
        ASSERT_TRUE (r.ok) << r.error;
        EXPECT_EQ (r.beatsPerBar, 4);
        ASSERT_GE (r.beats.size(), 4u);

        int matched = 0;
        // Beats within half a second of either end are not demanded. The count of matches guards
        // against a loop that checks nothing.
        for (double t : truth)
            if (t > 0.5 && t < seconds - 0.5)
            {
                EXPECT_LT (nearestDistance (t, r.beats), 0.020) << "beat at " << t;
                ++matched;
            }
        EXPECT_GT (matched, 40);

        // The local tempo climbs with the track instead of sitting on one average.
        const auto& first = r.beats[2];
        const auto& last = r.beats[r.beats.size() - 3];
        EXPECT_NEAR (first.bpm, 120.0, 1.5);
        EXPECT_NEAR (last.bpm, 130.0, 1.5);
        const auto& middle = r.beats[r.beats.size() / 2];
        // The ramp runs from 8 to 32 s, so the expected tempo is a straight line: at 20 s it is
        // 120 + 10 * 12 / 24 = 125.
        EXPECT_NEAR (middle.bpm, 120.0 + 10.0 * (middle.time - 8.0) / 24.0, 2.5);
        EXPECT_NEAR (r.bpm, 125.0, 3.0);
        EXPECT_GT (r.confidence, 0.5);

        // Downbeats fall on the accented kicks, every fourth beat.
        const auto& d = r.beats[(std::size_t) r.downbeatIndex];
        EXPECT_TRUE (d.isDownbeat);
        // Takes the nearest of every fourth true beat. A grid shifted by one beat would be off by
        // more than 0.4 s.
        double accent = 1e9;
        for (std::size_t i = 0; i < truth.size(); i += 4)
            accent = std::min (accent, std::abs (truth[i] - d.time));
        EXPECT_LT (accent, 0.020);
        int downbeats = 0, strong = 0;
        for (std::size_t i = 0; i < r.beats.size(); ++i)
        {
            // Beats before downbeatIndex are never downbeats, even a whole bar earlier. The
            // comparison has to come first, because the unsigned difference would wrap for them.
            EXPECT_EQ (r.beats[i].isDownbeat, i >= (std::size_t) r.downbeatIndex && (i - (std::size_t) r.downbeatIndex) % 4 == 0);
            downbeats += r.beats[i].isDownbeat ? 1 : 0;
            strong += r.beats[i].isStrong ? 1 : 0;
            EXPECT_GE (r.beats[i].confidence, 0.0);
            EXPECT_LE (r.beats[i].confidence, 1.0);
        }
        EXPECT_GT (strong, (int) r.beats.size() / 2);
        EXPECT_GT (downbeats, 8);
    }
}

TEST (DynamicBeatgrid, RejectsInputItCannotAnalyse)
{
    const std::vector<float> audio (44100 * 5, 0.0f);
    struct Case
    {
        const float* samples;
        int count;
        double rate;
        int beatsPerBar;
        const char* error;
    };
    // There are two length limits with their own messages: half a second gives the plain one, 3.9
    // s gives the one that names 4 s. Rate and bar length are tested with audio of sufficient
    // length, so no length error hides theirs.
    const Case cases[] = {
        { nullptr, 44100 * 5, 44100.0, 4, "zu kurz" },
        { audio.data(), 22050, 44100.0, 4, "zu kurz" },
        { audio.data(), (int) (3.9 * 44100), 44100.0, 4, "Audio zu kurz (<4s)" },
        { audio.data(), 44100 * 5, 0.0, 4, "ungueltige Abtastrate" },
        { audio.data(), 44100 * 5, 44100.0, 0, "ungueltige Taktlaenge" },
        { audio.data(), 44100 * 5, 44100.0, -3, "ungueltige Taktlaenge" },
    };
    for (const auto& c : cases)
    {
        const auto r = DynamicBeatgrid::analyze (c.samples, c.count, c.rate, 60.0, 200.0, c.beatsPerBar);
        EXPECT_FALSE (r.ok);
        EXPECT_EQ (r.error, juce::String (c.error));
        EXPECT_TRUE (r.beats.empty());
        EXPECT_EQ (r.bpm, 0.0);
        // The requested bar length is handed back even when it is the reason for the refusal.
        EXPECT_EQ (r.beatsPerBar, c.beatsPerBar);
    }
}

TEST (DynamicBeatgrid, SilenceIsWalkedAtTheMiddleOfTheTempoRange)
{
    const std::vector<float> silence (22050 * 8, 0.0f);
    const auto r = DynamicBeatgrid::analyze (silence.data(), (int) silence.size(), 22050.0, 100.0, 140.0, 3);
    ASSERT_TRUE (r.ok) << r.error;
    // Silence offers no tempo, so the middle of the range is taken: (100 + 140) / 2 = 120, or 0.5
    // s per beat. The 12 ms tolerance is just over one hop of 256 samples.
    EXPECT_DOUBLE_EQ (r.bpm, 120.0);
    for (std::size_t i = 1; i < r.beats.size(); ++i)
        EXPECT_NEAR (r.beats[i].time - r.beats[i - 1].time, 0.5, 0.012);
    // Comparing the remainder directly works only while downbeatIndex lies in the first bar, so
    // this checks that as well.
    for (std::size_t i = 0; i < r.beats.size(); ++i)
        EXPECT_EQ (r.beats[i].isDownbeat, i % 3 == (std::size_t) r.downbeatIndex);
}

TEST (DynamicBeatgrid, BrokenSamplesDoNotStopTheAnalysis)
{
    auto audio = grooves::render (grooves::steadyBeats (128.0, 10.0, 0.3), 22050.0, 10.0);
    // Any 2048 samples in a row contain at least two of these. NaN spreads through every sum it
    // enters, so without treatment it would reach practically the whole analysis.
    for (std::size_t i = 0; i < audio.size(); i += 997)
        audio[i] = std::nanf ("");
    const auto r = DynamicBeatgrid::analyze (audio.data(), (int) audio.size(), 22050.0, 60.0, 200.0, 4);
    ASSERT_TRUE (r.ok) << r.error;
    EXPECT_NEAR (r.bpm, 128.0, 2.0);
}

TEST (DynamicBeatgridStages, NumericHelpersFollowTheirEdgeRules)
{
    using namespace dynamicbeatgrid;
    // This percentile takes percent from 0 to 100, whereas the beat tracker's helper of the same
    // name takes a fraction.
    EXPECT_EQ (percentile ({ 0.0, 10.0 }, 50.0), 5.0);
    EXPECT_EQ (percentile ({}, 50.0), 0.0);
    EXPECT_EQ (medianOf ({ 3.0, 1.0, 2.0, 4.0 }), 2.5);
    // The window repeats the edge sample: the first output is the median of 5, 5, 1. Padding with
    // zeros would give 1 there.
    EXPECT_EQ (medianFilter1d ({ 5.0, 1.0, 9.0 }, 3), (std::vector<double> { 5.0, 5.0, 9.0 }));
    // Outside the known points the end values are held and not extrapolated.
    EXPECT_EQ (interp1 (-1.0, { 0.0, 1.0 }, { 3.0, 4.0 }), 3.0);
    EXPECT_EQ (interp1 (5.0, { 0.0, 1.0 }, { 3.0, 4.0 }), 4.0);
    EXPECT_EQ (interp1 (0.25, { 0.0, 1.0 }, { 3.0, 4.0 }), 3.25);
    // A constant curve has no range to divide by and becomes zeros.
    EXPECT_EQ (normalize01 ({ 2.0, 2.0, 2.0 }), (std::vector<double> { 0.0, 0.0, 0.0 }));

    std::vector<double> outlier (300, 0.0);
    for (std::size_t i = 0; i < outlier.size(); ++i)
        outlier[i] = (double) (i % 10);
    outlier[150] = 1000.0;
    EXPECT_EQ (normalize01 (outlier)[150], 1.0);

    struct Case
    {
        std::vector<double> x;
        int distance;
        std::vector<int> peaks;
    };
    // A flat top is reported at its middle, rounded down. Of two peaks closer than the distance
    // the higher one survives, even if it comes later. A plateau that touches the end has no
    // falling side and is no peak.
    const Case cases[] = {
        { { 0, 2, 2, 2, 0 }, 1, { 2 } },
        { { 0, 2, 2, 0 }, 1, { 1 } },
        { { 0, 1, 0, 3, 0 }, 3, { 3 } },
        { { 0, 1, 2, 2 }, 1, {} },
        { { 1, 2 }, 1, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (findPeaksDistance (c.x, c.distance), c.peaks);
}

TEST (DynamicBeatgridStages, ShortSignalGivesEmptyEnvelopes)
{
    // One sample short of 2048 yields no frame, yet the frame rate is still filled in: 22050 /
    // 256.
    const auto env = dynamicbeatgrid::buildOnsetEnvelopes (std::vector<double> (2047, 0.1));
    EXPECT_TRUE (env.times.empty());
    EXPECT_TRUE (env.onset.empty());
    EXPECT_EQ (env.frameRate, 86.1328125);
}

TEST (DynamicBeatgridStages, SplittingTheSpectrumIntoRunsChangesNothing)
{
    const auto audio = grooves::render (grooves::steadyBeats (124.0, 6.0, 0.2), 22050.0, 6.0);
    const std::vector<double> x (audio.begin(), audio.end());
    const auto whole = dynamicbeatgrid::buildOnsetEnvelopes (x);
    const auto runs = dynamicbeatgrid::buildOnsetEnvelopes (x, 100 * 1024); // a few bins per run
    // The comparison is exact, so values have to be added up in the same order however the
    // spectrum is divided.
    EXPECT_EQ (whole.onset, runs.onset);
    EXPECT_EQ (whole.energy, runs.energy);
    EXPECT_EQ (whole.bandSub, runs.bandSub);
    EXPECT_EQ (whole.bandHigh, runs.bandHigh);
}

TEST (DynamicBeatgridStages, TempoPathStaysInItsOctave)
{
    dynamicbeatgrid::Lattice lattice;
    lattice.times = { 10.0, 12.0 };
    // Both candidates weigh the same and swap places between the two windows, so taking the first
    // of each would jump from 120 to 60. Either octave is accepted as long as it is kept.
    lattice.candidates = { { { 120.0, 0.5 }, { 60.0, 0.5 } }, { { 60.0, 0.5 }, { 120.0, 0.5 } } };
    std::vector<double> bpm, weight;
    dynamicbeatgrid::selectTempoPath (lattice, bpm, weight);
    ASSERT_EQ (bpm.size(), 2u);
    EXPECT_EQ (bpm[0], bpm[1]);
    EXPECT_EQ (weight, (std::vector<double> { 0.5, 0.5 }));
}

TEST (DynamicBeatgridStages, BeatsWithoutAnAdmissibleStepKeepValidTimes)
{
    // Two predicted beats inside one frame share their only candidate, so the second has
    // no predecessor to step from.
    dynamicbeatgrid::OnsetEnv env;
    for (int t = 0; t < 400; ++t)
    {
        env.times.push_back ((256.0 * t + 1024.0) / 22050.0);
        env.onset.push_back (0.0);
    }
    const std::vector<double> bpmCurve (env.times.size(), 120.0);
    // Frames are 11.6 ms apart, so 1.0 and 1.001 are both nearest to frame 82, at 0.9985 s; 2.0
    // and 2.0005 share a frame in the same way.
    const std::vector<double> grid { 1.0, 1.001, 1.5, 2.0, 2.0005, 2.5 };
    std::vector<double> snapped, confidence;
    std::vector<char> strong;
    dynamicbeatgrid::snapBeatsDP (grid, env, bpmCurve, snapped, confidence, strong);
    ASSERT_EQ (snapped.size(), grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i)
    {
        // The flat onset curve gives no reason to move, so beats stay within about a frame of the
        // prediction, with low confidence and none marked strong.
        EXPECT_NEAR (snapped[i], grid[i], 0.012);
        EXPECT_NEAR (confidence[i], 0.3, 0.05);
        EXPECT_EQ (strong[i], 0);
    }
}

TEST (DynamicBeatgridStages, DownbeatPhaseScoresOnlyPositionsWithBeats)
{
    dynamicbeatgrid::OnsetEnv env;
    for (int t = 0; t < 100; ++t)
    {
        env.times.push_back (t * 0.01);
        // The single spike at 0.5 s coincides with beat 1 of the three, so phase 1 has to win.
        for (auto* c : { &env.onset, &env.energy, &env.bandBass, &env.bandSub, &env.bandMid })
            c->push_back (t == 50 ? 1.0 : 0.0);
    }
    std::vector<double> scores;
    EXPECT_EQ (dynamicbeatgrid::downbeatPhase ({ 0.1, 0.5, 0.8 }, env, 4, scores), 1);
    ASSERT_EQ (scores.size(), 4u);
    // Three beats leave position 3 of a four-beat bar without any; it scores 0 instead of
    // averaging over nothing.
    EXPECT_EQ (scores[3], 0.0);
    // With one beat per bar there is nothing to choose. The scores left from the previous call are
    // replaced by a single 0.
    EXPECT_EQ (dynamicbeatgrid::downbeatPhase ({ 0.1, 0.5, 0.8 }, env, 1, scores), 0);
    EXPECT_EQ (scores, (std::vector<double> { 0.0 }));
}
