/*
 * Checks the beat tracker from its numeric helpers up to the complete analysis, with synthetic
 * audio whose beat times are known beforehand. The signal tests render a drums::Pattern, or a
 * dance loop made here, run one stage on the samples and compare the times found with the
 * pattern's own grid. Onset envelope, kick onsets and the followed pulse are tried separately
 * before BeatTracker::analyze is judged on tempo, phase, downbeat, errors and cancelling. The
 * tests share no state except the process environment, which the diagnostics test changes and
 * clears again.
 */
#include "analysis/BeatTracker.h"
#include "analysis/BeatTrackerDetail.h"
#include "tests/analysis/DrumSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using namespace beattracker;

namespace
{
/** Largest distance from each truth time to its nearest found time (and the reverse). */
double worstMatch (const std::vector<double>& found, const std::vector<double>& truth)
{
    // Walks the truth times alone, so surplus found times go unnoticed; callers swap the arguments
    // to catch those. An empty truth gives 0, while an empty found list gives 1e9 and fails any
    // tolerance used here.
    double worst = 0.0;
    for (double t : truth)
    {
        double nearest = 1e9;
        for (double f : found)
            nearest = std::min (nearest, std::abs (f - t));
        worst = std::max (worst, nearest);
    }
    return worst;
}

// Local maxima at or above the threshold. The rise must be strict and the fall need not be, so a
// flat top counts once, at its first frame. Writing the bound as k + 1 < size keeps an empty
// envelope from wrapping the unsigned size.
std::vector<double> onsetPeakTimes (const BeatTracker::Onset& onset, float threshold)
{
    std::vector<double> t;
    for (size_t k = 1; k + 1 < onset.envelope.size(); ++k)
        if (onset.envelope[k] >= threshold && onset.envelope[k] > onset.envelope[k - 1] && onset.envelope[k] >= onset.envelope[k + 1])
            t.push_back (onset.times[k]);
    return t;
}
} // namespace

TEST (BeatTrackerNumerics, PercentileInterpolatesAFraction)
{
    // No values give 0, and a single value is its own percentile at every fraction.
    EXPECT_EQ (percentile ({}, 0.5), 0.0);
    for (double q : { 0.0, 0.3, 1.0 })
        EXPECT_EQ (percentile ({ 7.0f }, q), 7.0);
    // The input need not be sorted. Four values at 0.5 put the rank at 0.5 * 3 = 1.5, halfway
    // between 2 and 3.
    EXPECT_DOUBLE_EQ (percentile ({ 4.0f, 1.0f, 3.0f, 2.0f }, 0.5), 2.5);
    EXPECT_DOUBLE_EQ (percentile ({ 0.0f, 10.0f }, 0.97), 9.7);
}

TEST (BeatTrackerNumerics, PeakPickKeepsFirstOfPlateauAndSpacesPeaks)
{
    // The flat top covers frames 2 to 5. With a wait of 2, frame 4 is still too close to the peak
    // at 2 and frame 5 is the next one kept, so the gap has to exceed the wait.
    const std::vector<float> plateau { 0, 1, 5, 5, 5, 5, 1, 0 };
    EXPECT_EQ (peakPick (plateau, 1, 1, 1, 1, 0.0f, 2), (std::vector<int> { 2, 5 }));
    EXPECT_EQ (peakPick (plateau, 1, 1, 1, 1, 0.0f, 10), (std::vector<int> { 2 }));
    EXPECT_TRUE (peakPick ({}, 3, 3, 5, 5, 0.0f, 1).empty());
    // Silence between two hits is not a peak that could shadow the second hit.
    std::vector<float> hits (60, 0.0f);
    hits[30] = 1.0f;
    hits[50] = 1.0f;
    // The hits are 20 frames apart: a wait of 25 swallows the second, a wait of 10 keeps both.
    EXPECT_EQ (peakPick (hits, 3, 3, 5, 5, 0.0f, 25), (std::vector<int> { 30 }));
    EXPECT_EQ (peakPick (hits, 3, 3, 5, 5, 0.0f, 10), (std::vector<int> { 30, 50 }));
}

TEST (BeatTrackerNumerics, AdaptiveNoveltyOfConstantCurveIsZeroAndPeaksScaleToOne)
{
    for (float v : adaptiveNovelty (std::vector<float> (500, 2.0f), 8))
        ASSERT_EQ (v, 0.0f);
    std::vector<float> spikes (1000, 0.0f);
    for (size_t k = 20; k < spikes.size(); k += 40)
        spikes[k] = 1.0f;
    const auto out = adaptiveNovelty (spikes, 39);
    float top = 0.0f;
    for (float v : out)
    {
        // Peaks may overshoot 1, so the test bounds the values at 4 and asks that the highest one
        // clears 0.5.
        ASSERT_GE (v, 0.0f);
        ASSERT_LE (v, 4.0f);
        top = std::max (top, v);
    }
    EXPECT_GT (top, 0.5f);
}

TEST (BeatTrackerNumerics, LowerBoundAndDynamicProgrammingEdges)
{
    // The result is the index of the first element not below the value: an exact hit returns its
    // own index, and a value past the end returns the size.
    EXPECT_EQ (lowerBound ({}, 1.0), 0u);
    EXPECT_EQ (lowerBound ({ 1.0, 2.0, 3.0 }, 2.0), 1u);
    EXPECT_EQ (lowerBound ({ 1.0, 2.0, 3.0 }, 9.0), 3u);
    // Three frames are too few for a period of 10, and a period of a single frame is refused
    // however long the curve is.
    EXPECT_TRUE (calculateBeats ({ 1, 2, 3 }, 10.0).empty());
    EXPECT_TRUE (calculateBeats (std::vector<float> (100, 1.0f), 1.0).empty());

    // Pulses at 7, 27, 47 and so on up to 387 make 20 beats. At least 15 must come back, which
    // leaves room for beats dropped at the ends, but each one returned has to sit exactly on a
    // pulse.
    std::vector<float> pulse (400, 0.0f);
    for (size_t k = 7; k < pulse.size(); k += 20)
        pulse[k] = 1.0f;
    const auto beats = calculateBeats (pulse, 20.0);
    ASSERT_GE (beats.size(), 15u);
    for (int b : beats)
        EXPECT_EQ (b % 20, 7) << b;
}

TEST (BeatTrackerOnset, NeedsFourFramesOfInput)
{
    // 2816 is 2048 + 3 * 256, room for four frames one hop of 256 apart; one sample less gives an
    // empty result with a frame rate of 0.
    std::vector<float> x (2816, 0.1f);
    EXPECT_TRUE (BeatTracker::computeOnset (x.data(), 2815, 22050.0).envelope.empty());
    EXPECT_EQ (BeatTracker::computeOnset (x.data(), 2815, 22050.0).frameRate, 0.0);
    const auto onset = BeatTracker::computeOnset (x.data(), 2816, 22050.0);
    EXPECT_EQ (onset.envelope.size(), 4u);
    EXPECT_EQ (onset.lowNovelty.size(), 4u);
    // The first frame is stamped 1280 samples into the signal, about 58 ms, and not at 0. Code
    // that turns frame numbers into seconds must go through the times.
    EXPECT_FLOAT_EQ (onset.times[0], 1280.0f / 22050.0f);
    EXPECT_DOUBLE_EQ (onset.frameRate, 22050.0 / 256.0);
}

TEST (BeatTrackerOnset, EnvelopePeaksSitOnEveryClickWithinOneHop)
{
    for (double bpm : { 90.0, 128.0, 180.0 })
    {
        drums::Pattern p;
        p.bpm = bpm;
        p.seconds = 12.0;
        p.sampleRate = 22050.0;
        p.kicks = false;
        const auto x = drums::render (p);
        const auto onset = BeatTracker::computeOnset (x.data(), (int) x.size(), p.sampleRate);
        // The peaks sit on the clicks themselves, within one hop.
        const auto truth = drums::beatTimes (p);
        const auto peaks = onsetPeakTimes (onset, 0.5f);
        // Equal counts rule out extra peaks, which the one-way match below would miss. One hop is
        // 11.6 ms at this rate.
        EXPECT_EQ (peaks.size(), truth.size()) << bpm;
        EXPECT_LE (worstMatch (peaks, truth), 256.0 / p.sampleRate) << bpm;
    }
}

TEST (BeatTrackerKicks, KicksLandWithinOneHopOfTheAttack)
{
    struct Case { double bpm, rate; bool hats; };
    for (const auto& c : { Case { 90, 44100, false }, Case { 128, 48000, true }, Case { 175, 44100, true } })
    {
        drums::Pattern p;
        p.bpm = c.bpm;
        p.sampleRate = c.rate;
        p.seconds = 15.0;
        p.hats = c.hats;
        const auto x = drums::render (p);
        const auto truth = drums::beatTimes (p);
        // One hop lasts 5.8 ms at 44.1 kHz, so this is a much tighter limit than the 20 ms allowed
        // for followed beats.
        const double hop = 256.0 / c.rate;

        // Every drum hit is among the kick onsets, moved back to where its attack starts ...
        const auto base = computeKickBase (x.data(), (int) x.size(), c.rate);
        // The base holds frame numbers, which become seconds when divided by its frame rate.
        // Further onsets, such as hats, are allowed at this stage, so just the beats are looked
        // up.
        std::vector<double> all;
        for (int f : base.frames)
            all.push_back (f / base.frameRate);
        EXPECT_LE (worstMatch (all, truth), hop) << c.bpm;

        // ... and the gate of the analysis keeps bass drums only, never a hi-hat.
        const auto strong = BeatTracker::detectKickTransients (x.data(), (int) x.size(), c.rate, 0.7);
        // A gate at the 0.7 quantile drops the weaker onsets, real kicks among them, so a quarter
        // of the beats is enough here.
        EXPECT_GE (strong.size(), truth.size() / 4) << c.bpm;
        // With the arguments swapped, each gated kick needs a beat beside it. A hat on the
        // off-beat would miss by half a period, 171 ms at 175 BPM.
        EXPECT_LE (worstMatch (truth, strong), hop) << c.bpm;
    }
}

TEST (BeatTrackerKicks, ShortOrMissingInputGivesNoKicks)
{
    std::vector<float> x (44100, 0.5f);
    // The null pointer comes with a plausible count, so it has to be caught by itself. 44099
    // samples fall just short of one second, while 8191 samples at 8 kHz last longer than that and
    // are still refused: duration alone does not decide.
    EXPECT_TRUE (computeKickBase (nullptr, 100000, 44100.0).frames.empty());
    EXPECT_TRUE (computeKickBase (x.data(), 44099, 44100.0).frames.empty());
    EXPECT_TRUE (computeKickBase (x.data(), 8191, 8000.0).frames.empty());
    EXPECT_EQ (computeKickBase (x.data(), 44099, 44100.0).frameRate, 0.0);
}

TEST (BeatTrackerKicks, GateKeepsStrongestAndClampsQuantile)
{
    // Frames and strengths belong together by index, and the gate returns seconds: frame 20 at 10
    // frames per second is 2.0 s.
    KickBase base;
    base.frames = { 10, 20, 30, 40 };
    base.strengths = { 1.0f, 4.0f, 2.0f, 3.0f };
    base.frameRate = 10.0;
    EXPECT_EQ (gateKicks (base, 0.0).size(), 4u);
    // A quantile of 2 acts like 1 and leaves the strongest kick alone. At 0.5 the limit lies
    // between strengths 2 and 3, so the kicks with 4 and 3 stay.
    EXPECT_EQ (gateKicks (base, 2.0), (std::vector<double> { 2.0 }));
    EXPECT_EQ (gateKicks (base, 0.5), (std::vector<double> { 2.0, 4.0 }));
    // Without a frame rate there is no way to convert to seconds, so the result is empty instead
    // of a list of infinities.
    base.frameRate = 0.0;
    EXPECT_TRUE (gateKicks (base, 0.0).empty());
}

TEST (BeatTrackerFollow, PulseCrossesSilenceAtItsPeriod)
{
    // The onsets stop at 2.0 s, but the pulse has to run on at 0.5 s per beat up to the end at 6.0
    // s. Going backwards from 1.0 it reaches 0.0, before the first onset.
    const std::vector<double> times { 1.0, 1.5, 2.0 }, strengths { 1.0, 1.0, 1.0 };
    const auto beats = followPulse (1.0, +1, times, strengths, 120.0, 6.0);
    ASSERT_GE (beats.size(), 10u);
    for (size_t k = 0; k < beats.size(); ++k)
        EXPECT_NEAR (beats[k], 1.0 + 0.5 * (double) k, 1e-9);
    EXPECT_LE (beats.back(), 6.0);
    const auto back = followPulse (1.0, -1, times, strengths, 120.0, 6.0);
    EXPECT_NEAR (back.back(), 0.0, 1e-9);
}

TEST (BeatTrackerFollow, FollowedBeatsWithin20msThroughBreaksSwingAndNoise)
{
    struct Case { const char* name; double bpm, swing, breakFrom, breakTo, noise; bool hats; };
    const Case cases[] {
        { "plain 90", 90, 0, -1, -1, 0, false },
        { "hats 126", 126, 0, -1, -1, 0, true },
        { "break 140", 140, 0, 12, 18, 0, true },
        { "swing 110", 110, 0.33, -1, -1, 0, true },
        { "noise 174", 174, 0, -1, -1, 0.05, true },
    };
    for (const auto& c : cases)
    {
        drums::Pattern p;
        p.bpm = c.bpm;
        p.sampleRate = 22050.0;
        p.seconds = 30.0;
        p.swing = c.swing;
        p.breakFrom = c.breakFrom;
        p.breakTo = c.breakTo;
        p.noise = c.noise;
        p.hats = c.hats;
        const auto x = drums::render (p);
        const auto onset = BeatTracker::computeOnset (x.data(), (int) x.size(), p.sampleRate);
        const auto beats = trackBeats (onset, c.bpm, p.seconds);
        // Must stop the test here, since front() and back() below need a beat to exist.
        ASSERT_GE (beats.size(), 8u) << c.name;

        // Through the break and into the silent ends the pulse keeps the grid.
        std::vector<double> grid;
        // The grid starts at the earliest beat at or after 0 s, before the first drum, and
        // includes the beats inside the break. drums::beatTimes leaves both out, yet the tracker
        // is expected to fill them in.
        const double period = 60.0 / c.bpm;
        for (double t = std::fmod (p.firstBeat, period); t <= p.seconds; t += period)
            grid.push_back (t);
        // Grid beats outside the tracked span are not held against the tracker. The 30 ms margin
        // is wider than the 20 ms tolerance, so a first or last beat that is slightly off still
        // has its grid beat to be compared with.
        std::vector<double> inside;
        for (double t : grid)
            if (t > beats.front() - 0.03 && t < beats.back() + 0.03)
                inside.push_back (t);
        // This direction finds missed beats, the next one finds surplus beats.
        EXPECT_LE (worstMatch (beats, inside), 0.020) << c.name;
        EXPECT_LE (worstMatch (inside, beats), 0.020) << c.name;
    }
}

namespace
{
/** Distance of a time from the nearest beat of a grid, in seconds. */
double gridError (double t, double firstBeat, double period)
{
    // fmod keeps the sign of its argument, so 1000 periods are added to make times before the
    // first beat positive. With a period of 0.5, t = 0.1 and a first beat at 0.37, the phase is
    // 0.23 and not -0.27.
    const double phase = std::fmod (t - firstBeat + 1000.0 * period, period);
    return std::min (phase, period - phase);
}
} // namespace

TEST (BeatTrackerAnalyze, FindsTempoAndGridOfDrumTracksAcrossTheRange)
{
    struct Case { double bpm, rate, swing, noise; bool hats; };
    const Case cases[] {
        { 92, 44100, 0, 0, false }, { 100, 48000, 0.3, 0, true }, { 122, 44100, 0, 0.03, true },
        { 128, 22050, 0, 0, false }, { 140, 44100, 0, 0, true }, { 174, 44100, 0, 0.02, true }, { 178, 44100, 0, 0, false },
    };
    for (const auto& c : cases)
    {
        drums::Pattern p;
        p.bpm = c.bpm;
        p.sampleRate = c.rate;
        p.seconds = 24.0;
        p.firstBeat = 0.37;
        p.swing = c.swing;
        p.noise = c.noise;
        p.hats = c.hats;
        // The accents give the downbeat search something to find; with equal kicks all four
        // positions in the bar would sound alike.
        p.accentDownbeats = true;
        const auto x = drums::render (p);
        const auto r = BeatTracker::analyze (x.data(), (int) x.size(), c.rate, 90.0, 180.0);
        ASSERT_TRUE (r.ok) << c.bpm << " " << r.error;
        EXPECT_TRUE (r.error.isEmpty());
        // The tolerance is 0.4 percent, about 0.7 BPM at 174.
        EXPECT_NEAR (r.bpm, c.bpm, 0.004 * c.bpm) << c.bpm;
        const double period = 60.0 / r.bpm;
        EXPECT_GE (r.firstBeat, 0.0);
        // The first beat is reported inside the first period. At 174 BPM a period is 0.345 s, so
        // the pattern's beat at 0.37 s should come back near 0.025 s; that is why the next check
        // compares phases and not the times themselves.
        EXPECT_LT (r.firstBeat, period);
        EXPECT_LT (gridError (p.firstBeat, r.firstBeat, 60.0 / c.bpm), 0.020) << c.bpm << " first beat " << r.firstBeat;
        EXPECT_GT (r.confidence, 0.5) << c.bpm;
        ASSERT_GE (r.firstDownbeat, 0.0) << c.bpm;
        // A whole bar serves as the period here, so a downbeat placed on the wrong beat is off by
        // at least one beat, 337 ms at the fastest tempo in the list.
        EXPECT_LT (gridError (r.firstDownbeat, p.firstBeat, 4.0 * 60.0 / c.bpm), 0.020) << c.bpm << " downbeat " << r.firstDownbeat;
        // On a clean straight pattern the kicks are the bass drums; noise and swung hats riding
        // on a kick's tail also reach the low-band gate.
        ASSERT_FALSE (r.kicks.empty());
        if (c.noise > 0.0 || c.swing > 0.0)
            continue;
        const auto onBeat = std::count_if (r.kicks.begin(), r.kicks.end(),
                                           [&] (double k) { return gridError (k, p.firstBeat, 60.0 / c.bpm) < 0.012; });
        EXPECT_GE ((double) onBeat, 0.8 * (double) r.kicks.size()) << c.bpm;
    }
}

namespace
{
/** A dance track's body as the mix benchmarks generate it, strictly even from 0 s on: a kick
    and a short tone on every beat, a hat and a bass note on every off-beat, a pad chord. */
std::vector<float> evenBody (double bpm, double seconds, double rate)
{
    constexpr double twoPi = 6.283185307179586;
    std::vector<float> out ((size_t) (seconds * rate), 0.0f);
    // Seeding from the tempo makes each track repeatable from run to run.
    std::mt19937 rng ((unsigned) bpm);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    // The root moves up from 55 Hz by a number of semitones taken from the tempo: 120 BPM gives
    // 840 mod 12 = 0 and stays at 55 Hz, 130 BPM gives 10 semitones and 98 Hz.
    const double beat = 60.0 / bpm, root = 55.0 * std::pow (2.0, std::fmod (bpm * 7.0, 12.0) / 12.0);
    // Mixes a sound into the track and cuts it at the end of the buffer. The start is unsigned, so
    // `at` must not be negative.
    const auto add = [&] (double at, double length, const std::function<double (double)>& sound)
    {
        const auto start = (size_t) std::llround (at * rate);
        for (size_t i = 0; i < (size_t) (length * rate) && start + i < out.size(); ++i)
            out[start + i] += (float) sound ((double) i / rate);
    };
    for (double t = 0.0; t < seconds; t += beat)
    {
        add (t, 0.25, [] (double u) {
            // The pitch is the derivative of the phase: 45 + 2.4 / 0.04 = 105 Hz at the attack,
            // sinking to 45 Hz.
            return 0.55 * std::sin (twoPi * (45.0 * u + 2.4 * (1.0 - std::exp (-u / 0.04)))) * std::exp (-u / 0.09);
        });
        add (t, 0.03, [] (double u) {
            return 0.22 * std::sin (twoPi * 2400.0 * u) * std::min (1.0, u * 1002.0) * std::exp (-u / 0.008);
        });
        add (t + beat / 2, 0.04, [&] (double u) { return 0.05 * noise (rng) * std::exp (-u / 0.01); });
        add (t + beat / 2, beat / 2, [&] (double u) {
            // The phase runs on track time and not on note time, so successive bass notes belong
            // to one continuous sine.
            return 0.25 * std::sin (twoPi * root * (t + beat / 2 + u)) * std::exp (-u / 0.12);
        });
    }
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double u = (double) i / rate;
        // The factors 1.1892 and 1.4983 are three and seven semitones, a minor chord two octaves
        // above the root. It sounds without a break and so gives no hint of the beat.
        out[i] += (float) (0.06 * (std::sin (twoPi * root * 4.0 * u) + std::sin (twoPi * root * 4.0 * 1.1892 * u)
                                   + std::sin (twoPi * root * 4.0 * 1.4983 * u)));
    }
    return out;
}
} // namespace

TEST (BeatTrackerAnalyze, EvenTracksComeOutAtTheirTempoOrAnOctaveOfIt)
{
    // Every beat's lag correlates as well as any whole multiple of it, so the seed may land on
    // a third of a fast tempo. The tempo found is the track's own, folded by octaves only into
    // 90..180, never 2/3 of it.
    const double tempi[] { 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 175, 180 };
    for (const double bpm : tempi)
    {
        const auto x = evenBody (bpm, 40.0, 44100.0);
        const auto r = BeatTracker::analyze (x.data(), (int) x.size(), 44100.0, 90.0, 180.0);
        ASSERT_TRUE (r.ok) << bpm << " " << r.error;
        // An octave error gives a whole number here and passes. A tempo found at 2/3 gives -0.585,
        // far from any whole number. The tolerance of 0.006 octaves is about 0.4 percent.
        const double octaves = std::log2 (r.bpm / bpm);
        EXPECT_NEAR (octaves, std::round (octaves), 0.006) << bpm << " BPM found as " << r.bpm;
        EXPECT_GE (r.bpm, 89.9) << bpm;
        EXPECT_LE (r.bpm, 180.1) << bpm;
        // 80 BPM has to come back doubled. 90 and 180 lie on the edges of the range and are
        // octaves of each other, so either answer is accepted for them.
        if (bpm > 90.0 && bpm < 180.0)
        {
            EXPECT_NEAR (r.bpm, bpm, 0.004 * bpm);
        }
    }
}

TEST (BeatTrackerAnalyze, KeepsTheGridThroughABreakAndFoldsIntoTheRange)
{
    drums::Pattern p;
    p.bpm = 132.0;
    p.seconds = 40.0;
    // The break lasts 17.6 beats, not a whole number, so restarting the count at the first kick
    // after it would shift the grid.
    p.breakFrom = 14.0;
    p.breakTo = 22.0;
    p.hats = true;
    const auto x = drums::render (p);
    const auto r = BeatTracker::analyze (x.data(), (int) x.size(), p.sampleRate, 90.0, 180.0);
    ASSERT_TRUE (r.ok) << r.error;
    EXPECT_NEAR (r.bpm, 132.0, 0.3);
    EXPECT_LT (gridError (p.firstBeat, r.firstBeat, 60.0 / 132.0), 0.020);

    // The same track asked for in a range an octave lower comes back at half tempo.
    const auto half = BeatTracker::analyze (x.data(), (int) x.size(), p.sampleRate, 50.0, 90.0);
    ASSERT_TRUE (half.ok) << half.error;
    EXPECT_NEAR (half.bpm, 66.0, 0.2);
}

TEST (BeatTrackerAnalyze, ReportsWhyItFoundNoGrid)
{
    std::vector<float> silence (44100 * 10, 0.0f);
    // The count alone would be long enough, so the null pointer has to be noticed before any
    // sample is read.
    EXPECT_EQ (BeatTracker::analyze (nullptr, 100000, 44100.0, 90, 180).error, "zu kurz");
    EXPECT_EQ (BeatTracker::analyze (silence.data(), 44099, 44100.0, 90, 180).error, "zu kurz");
    const auto r = BeatTracker::analyze (silence.data(), (int) silence.size(), 44100.0, 90, 180);
    EXPECT_FALSE (r.ok);
    EXPECT_EQ (r.error, "keine stabile Beatfolge");
    EXPECT_EQ (r.bpm, 0.0);
    // -1 stands for no downbeat, because 0 would be a valid time.
    EXPECT_EQ (r.firstDownbeat, -1.0);
    EXPECT_TRUE (r.kicks.empty());
}

TEST (BeatTrackerAnalyze, WritesTempoDiagnosticsOnlyWhenAskedTo)
{
    // Long enough for the 24 strong kicks that the kick scan needs.
    drums::Pattern p;
    p.bpm = 126.0;
    p.seconds = 90.0;
    const auto x = drums::render (p);

    // The variable belongs to the whole process, so one inherited from the shell has to go before
    // the quiet run.
    unsetenv ("KAVRO_SNAP_DBG");
    testing::internal::CaptureStderr();
    BeatTracker::analyze (x.data(), (int) x.size(), p.sampleRate, 90, 180);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");

    setenv ("KAVRO_SNAP_DBG", "", 1);
    testing::internal::CaptureStderr();
    const auto r = BeatTracker::analyze (x.data(), (int) x.size(), p.sampleRate, 90, 180);
    const auto lines = juce::StringArray::fromLines (testing::internal::GetCapturedStderr());
    // Cleared before the assertions: a failing ASSERT leaves the test at once and would keep the
    // diagnostics on for later tests.
    unsetenv ("KAVRO_SNAP_DBG");
    ASSERT_TRUE (r.ok);
    ASSERT_GE (lines.size(), 2);
    EXPECT_TRUE (lines[0].startsWith ("[tempo] kicks=")) << lines[0];
    EXPECT_TRUE (lines[0].contains (" seed=") && lines[0].contains (" -> ") && lines[0].contains (" conc=")) << lines[0];
    EXPECT_TRUE (lines[1].startsWith ("[tempo2] peaks=")) << lines[1];
}

TEST (BeatTrackerAnalyze, CancelReturnsAnEmptyResultAtOnce)
{
    drums::Pattern p;
    p.seconds = 60.0;
    const auto x = drums::render (p);
    // Cancels at different depths of the analysis. Should it finish before the twelfth poll, the
    // result would be ok and the test would fail.
    for (int cancelAt : { 1, 3, 6, 12 })
    {
        int polls = 0;
        const auto r = BeatTracker::analyze (x.data(), (int) x.size(), p.sampleRate, 90, 180, [&] { return ++polls >= cancelAt; });
        EXPECT_FALSE (r.ok) << cancelAt;
        // The empty error text tells a cancelled run from one that found no grid.
        EXPECT_TRUE (r.error.isEmpty()) << cancelAt;
        EXPECT_EQ (r.bpm, 0.0);
        EXPECT_TRUE (r.kicks.empty());
        EXPECT_LE (polls, cancelAt + 1) << "went on after the cancel";
    }
}
