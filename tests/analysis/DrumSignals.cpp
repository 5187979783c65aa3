/*
 * Synthesizes the drum patterns that the analysis tests measure against. render walks the beats
 * from firstBeat in steps of one period and adds a kick or click, a snare and hats into one
 * buffer, then lays noise over it; beatTimes walks the same steps and returns the times to expect.
 * Both ask inBreak, so sound and truth agree about the pause. A single generator seeded from the
 * pattern feeds all the noise, so adding or reordering draws changes everything random after them.
 */
#include "tests/analysis/DrumSignals.h"

#include <cmath>
#include <random>

namespace drums
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// The break is half open: for 12 to 18 s a beat at 12 is silent and one at 18 sounds. A negative
// start means no break.
bool inBreak (const Pattern& p, double t)
{
    return p.breakFrom >= 0.0 && t >= p.breakFrom && t < p.breakTo;
}

void addKick (std::vector<float>& out, double sampleRate, double at, float gain)
{
    // A falling sine from 150 to 50 Hz with a short click on top: the shape of a bass drum.
    const auto start = (long long) std::llround (at * sampleRate);
    const auto length = (long long) (0.4 * sampleRate);
    double phase = 0.0;
    for (long long i = 0; i < length && start + i < (long long) out.size(); ++i)
    {
        if (start + i < 0)
            continue;
        const double t = (double) i / sampleRate;
        // Starts at 150 Hz, is near 90 Hz after 12.5 ms and settles at 55 Hz.
        const double f = 55.0 + 95.0 * std::exp (-t * 80.0);
        // The phase is summed step by step because the frequency keeps changing; sin (2 pi f t)
        // would bend the pitch.
        phase += twoPi * f / sampleRate;
        // Fading to zero at the end: a cut-off tail would be a click of its own.
        const double fade = std::min (1.0, (0.4 - t) / 0.1);
        // The click flips its sign with each sample, which puts it at the top of the spectrum. It
        // is 90 samples long at any rate, about 2 ms at 44.1 kHz.
        const double v = std::sin (phase) * std::exp (-t * 12.0) * fade + (i < 90 ? 0.5 * std::exp (-(double) i / 15.0) * (i % 2 == 0 ? 1.0 : -1.0) : 0.0);
        out[(size_t) (start + i)] += gain * (float) v;
    }
}

void addClick (std::vector<float>& out, double sampleRate, double at, float gain)
{
    const auto start = (long long) std::llround (at * sampleRate);
    const int length = (int) (sampleRate * 0.005);
    for (int k = 0; k < length && start + k < (long long) out.size(); ++k)
        if (start + k >= 0)
            out[(size_t) (start + k)] += gain * 0.9f * std::exp (-6.0f * (float) k / (float) length) * (k % 2 == 0 ? 1.0f : -1.0f);
}

} // namespace

void addNoiseBurst (std::vector<float>& out, double sampleRate, double at, double seconds, float gain, std::mt19937& rng)
{
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    const auto start = (long long) std::llround (at * sampleRate);
    const auto length = (long long) (seconds * sampleRate);
    float hp = 0.0f, last = 0.0f;
    for (long long i = 0; i < length && start + i < (long long) out.size(); ++i)
    {
        const float x = u (rng);
        hp = 0.9f * (hp + x - last); // crude high-pass: hats and snares sit above the kick
        last = x;
        // The decay constant is a quarter of the length, so the burst ends at e^-4, below 2
        // percent.
        if (start + i >= 0)
            out[(size_t) (start + i)] += gain * hp * std::exp (-(float) i / (float) (0.25 * (double) length));
    }
}


std::vector<double> beatTimes (const Pattern& p)
{
    std::vector<double> t;
    const double period = 60.0 / p.bpm;
    // Beats in the last 0.1 s are left out although render still plays them, since too little of
    // their sound remains to demand a detection.
    for (double b = p.firstBeat; b < p.seconds - 0.1; b += period)
        if (! inBreak (p, b))
            t.push_back (b);
    return t;
}

std::vector<float> render (const Pattern& p)
{
    std::vector<float> out ((size_t) (p.seconds * p.sampleRate), 0.0f);
    std::mt19937 rng (p.seed);
    const double period = 60.0 / p.bpm;
    // Counts on through a break, so the bar position is still right when the drums return.
    int beat = 0;
    for (double b = p.firstBeat; b < p.seconds; b += period, ++beat)
    {
        if (inBreak (p, b))
            continue;
        const bool downbeat = beat % 4 == 0;
        const float gain = p.accentDownbeats ? (downbeat ? 0.9f : 0.45f) : 0.7f;
        if (p.kicks)
            addKick (out, p.sampleRate, b, gain);
        else
            addClick (out, p.sampleRate, b, gain);
        if (p.accentDownbeats && p.snares && beat % 2 == 1)
            addNoiseBurst (out, p.sampleRate, b, 0.12, 0.35f, rng);
        if (p.hats)
        {
            addNoiseBurst (out, p.sampleRate, b, 0.03, 0.12f, rng);
            // Without swing the hat falls halfway between beats. At 100 BPM with swing 0.3 it
            // comes 0.6 * 0.65 = 0.39 s after the beat instead of 0.3 s.
            addNoiseBurst (out, p.sampleRate, b + period * 0.5 * (1.0 + p.swing), 0.03, 0.08f, rng);
        }
    }
    if (p.noise > 0.0)
    {
        std::normal_distribution<float> g (0.0f, (float) p.noise);
        for (auto& v : out)
            v += g (rng);
    }
    return out;
}
} // namespace drums
