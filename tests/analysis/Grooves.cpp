/*
 * Builds drum tracks whose beat times are known exactly. A list of beat times is made first,
 * steady or with a tempo ramp, and rendering then mixes kicks and noise bursts at those times into
 * one mono buffer. One seeded random generator runs through all bursts of a track, so equal
 * arguments give equal audio.
 */
#include "tests/analysis/Grooves.h"
#include "tests/analysis/DrumSignals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace grooves
{
namespace
{
constexpr double twoPi = 6.283185307179586;

void addKick (std::vector<float>& out, double sampleRate, double at, float gain)
{
    // A sine falling from 150 to 50 Hz with a short click on top, like a bass drum.
    const auto start = (long long) std::llround (at * sampleRate);
    const auto length = (long long) (0.25 * sampleRate);
    double phase = 0.0;
    for (long long i = 0; i < length && start + i < (long long) out.size(); ++i)
    {
        const double t = (double) i / sampleRate;
        // The phase is summed sample by sample because the frequency keeps falling; multiplying
        // the current frequency by t would bend the pitch.
        phase += twoPi * (50.0 + 100.0 * std::exp (-t * 30.0)) / sampleRate;
        const double click = t < 0.001 ? 0.3 * std::exp (-t * 8000.0) : 0.0;
        // A beat time below zero keeps the part of the kick that reaches into the buffer.
        if (start + i >= 0)
            out[(std::size_t) (start + i)] += gain * (float) (std::sin (phase) * std::exp (-t * 12.0) + click);
    }
}

} // namespace

std::vector<double> rampBeats (double startBpm, double endBpm, double rampFrom, double rampTo, double seconds,
                               double firstBeat)
{
    std::vector<double> beats;
    for (double t = firstBeat; t < seconds;)
    {
        beats.push_back (t);
        // Needs rampTo to differ from rampFrom. Going from 120 to 60 BPM over 0 to 10 s, a beat at
        // 5 s has progress 0.5, so the next follows at 90 BPM, 0.667 s later.
        const double progress = std::clamp ((t - rampFrom) / (rampTo - rampFrom), 0.0, 1.0);
        t += 60.0 / (startBpm + (endBpm - startBpm) * progress);
    }
    return beats;
}

std::vector<double> steadyBeats (double bpm, double seconds, double firstBeat)
{
    return rampBeats (bpm, bpm, 0.0, 1.0, seconds, firstBeat);
}

std::vector<float> render (const std::vector<double>& beats, double sampleRate, double seconds, std::uint32_t seed,
                           float offBeatKick)
{
    std::vector<float> out ((std::size_t) (seconds * sampleRate), 0.0f);
    std::mt19937 rng (seed);
    for (std::size_t i = 0; i < beats.size(); ++i)
    {
        // The last beat has no successor and repeats the interval before it; a lone beat takes 0.5
        // s.
        const double next = i + 1 < beats.size() ? beats[i + 1] : beats[i] + (i > 0 ? beats[i] - beats[i - 1] : 0.5);
        addKick (out, sampleRate, beats[i], i % 4 == 0 ? 0.9f : offBeatKick);
        if (i % 2 == 1)
            drums::addNoiseBurst (out, sampleRate, beats[i], 0.12, 0.3f, rng);
        drums::addNoiseBurst (out, sampleRate, beats[i], 0.03, 0.1f, rng);
        drums::addNoiseBurst (out, sampleRate, 0.5 * (beats[i] + next), 0.03, 0.07f, rng);
    }
    return out;
}
} // namespace grooves
