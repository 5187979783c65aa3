/*
 * Checks the tempo and downbeat estimate at two levels. Synthetic flux and RMS series go straight
 * into the estimator to pin its comb score, tempo range, error texts and cancelling. Rendered drum
 * tracks then pass through a WAV file and the whole analysis, where tempo, beat phase and downbeat
 * are compared with the pattern they were made from.
 */
#include "analysis/AnalysisEngine.h"
#include "analysis/GridEstimate.h"
#include "tests/analysis/DrumSignals.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace gridestimate;

namespace
{
/** Reading-loop series of a pulse train: one flux and RMS spike per beat. */
Series pulses (double bpm, double seconds, double sampleRate = 44100.0)
{
    Series s;
    s.sampleRate = sampleRate;
    const int frames = (int) (seconds * sampleRate / 512.0);
    s.flux.assign ((size_t) frames, 0.0f);
    s.mid.assign ((size_t) frames, 0.0f);
    // The RMS series run at twice the flux rate: entries 2k and 2k + 1 belong to flux frame k.
    s.fullRms.assign ((size_t) frames * 2, 0.01f);
    s.bassRms.assign ((size_t) frames * 2, 0.01f);
    // Beat distance in frames of 512 samples, left fractional so rounding doesn't add up: 120 BPM
    // at 44.1 kHz gives about 43.07.
    const double period = 60.0 * sampleRate / 512.0 / bpm;
    for (double f = 10.0; f < frames; f += period)
    {
        const auto k = (size_t) std::lround (f);
        // A position in the last half frame rounds up to the frame count itself, one past the end.
        if (k >= (size_t) frames)
            break;
        s.flux[k] = 50.0f;
        s.mid[k] = 5.0f;
        s.fullRms[2 * k] = s.bassRms[2 * k] = 0.5f;
        s.fullRms[2 * k + 1] = s.bassRms[2 * k + 1] = 0.3f;
    }
    return s;
}
} // namespace

TEST (GridEstimate, CombScoreAveragesInterpolatedPositionsThatFit)
{
    const std::vector<float> curve { 0, 2, 4, 6, 8 };
    // Period 1 from phase 0.5 reads positions 0.5, 1.5 and 2.5, halfway between neighbours: 1, 3
    // and 5.
    EXPECT_DOUBLE_EQ (combScore (curve, 1.0, 0.5, 3), (1.0 + 3.0 + 5.0) / 3.0);
    EXPECT_DOUBLE_EQ (combScore (curve, 2.0, 1.0, 10), (2.0 + 6.0) / 2.0); // stops before position 5
    EXPECT_EQ (combScore (curve, 1.0, 0.0, 0), 0.0);
    // Position 4 is the curve's last point; it doesn't count although it holds 8, so nothing is
    // left to average.
    EXPECT_EQ (combScore (curve, 1.0, 4.0, 3), 0.0);
}

TEST (GridEstimate, FoldsPulseTempiIntoItsRangeAndReportsMissingMaterial)
{
    struct Case { double pulse, expected; };
    // Tempi outside 75 to 190 BPM move by an octave: 70 doubles, 200 halves, 124 stays.
    for (const auto& c : { Case { 70.0, 140.0 }, Case { 124.0, 124.0 }, Case { 200.0, 100.0 } })
    {
        const auto grid = estimate (pulses (c.pulse, 60.0), {});
        ASSERT_TRUE (grid.ok) << c.pulse;
        EXPECT_NEAR (grid.bpm, c.expected, 0.01 * c.expected) << c.pulse;
        EXPECT_GE (grid.bpm, 75.0);
        EXPECT_LT (grid.bpm, 190.0);
    }

    // At 0.001 BPM the second pulse would come after 60000 seconds, so the series holds one spike
    // at frame 10.
    const auto silent = estimate (pulses (1e-3, 60.0), {});
    EXPECT_FALSE (silent.ok);
    EXPECT_STREQ (silent.error, "Keine erkennbaren Beats");

    auto tooShort = pulses (120.0, 173 * 512.0 / 44100.0);
    // The seconds were converted back to frames with truncation, which may lose one; resizing
    // fixes the flux length at exactly 173.
    tooShort.flux.resize (173);
    EXPECT_STREQ (estimate (tooShort, {}).error, "Zu wenig Material für die Tempoerkennung");
}

TEST (GridEstimate, CancelDuringThePhaseVotesLeavesTheGridUnset)
{
    int polls = 0;
    // The first poll lets the work go on and the second one stops it.
    const auto grid = estimate (pulses (120.0, 120.0), [&] { return ++polls == 2; });
    EXPECT_TRUE (grid.cancelled);
    EXPECT_FALSE (grid.ok);
    EXPECT_EQ (grid.bpm, 0.0);
    EXPECT_EQ (grid.firstDownbeat, -1.0);
}

TEST (GridEstimate, OwnEstimateFindsGridAndAccentedDownbeatOfADrumTrack)
{
    TempFolder folder;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (double bpm : { 96.0, 124.0, 150.0 })
    {
        drums::Pattern p;
        p.bpm = bpm;
        p.seconds = 60.0;
        p.firstBeat = 0.61;
        p.hats = true;
        p.accentDownbeats = true;
        p.snares = false;
        const auto mono = drums::render (p);
        juce::AudioBuffer<float> b (1, (int) mono.size());
        b.copyFrom (0, 0, mono.data(), (int) mono.size());
        const auto file = folder.file ("own.wav");
        ASSERT_TRUE (signals::writeFile (file, b, p.sampleRate));

        // Without kept samples the beat tracker does not run: this is the own estimate alone.
        const auto r = AnalysisEngine::analyzeFile (formats, file, false, {}, {});
        ASSERT_TRUE (r.ok);
        ASSERT_TRUE (r.error.isEmpty()) << r.error;
        EXPECT_NEAR (r.bpm, bpm, 0.005 * bpm);
        const double period = 60.0 / bpm;
        // Distance to the nearest grid line, early or late. The 100 added cycles keep fmod's
        // argument positive: at 150 BPM, t = 0.60 gives a phase of 0.39 in a cycle of 0.4, hence
        // 0.01.
        const auto off = [&] (double t, double cycle) {
            const double ph = std::fmod (t - p.firstBeat + 100.0 * cycle, cycle);
            return std::min (ph, cycle - ph);
        };
        // The estimate leans towards where the bass energy builds up, a few tens of
        // milliseconds into a kick; the beat tracker places the attack itself.
        EXPECT_LT (off (r.firstBeat, period), 0.06) << bpm << " first beat " << r.firstBeat;
        EXPECT_GT (r.confidence, 0.3) << bpm;
        EXPECT_LT (off (r.firstDownbeat, 4.0 * period), 0.06) << bpm << " downbeat " << r.firstDownbeat;
        EXPECT_GT (r.downbeatConfidence, 0.0) << bpm;
        EXPECT_GT (r.downbeatAccent, 0.0) << bpm;
        EXPECT_GT (r.downbeatSignificance, 0.0) << bpm;
        ASSERT_NE (r.waveform, nullptr);
        EXPECT_TRUE (r.waveform->beats.empty());
    }
}
