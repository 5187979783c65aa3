/*
 * Synthesizes a kit of 16 mono drum and effect sounds. generate() seeds one random generator and
 * runs recipe() for the pads in ascending order; a recipe builds a raw signal from noise, a tone
 * or a sweep and, the later sweeps aside, passes it through shaped(), which works in place. The
 * noisy recipes share that one generator, so the order and number of draws are part of the sound.
 */
#include "ui/pads/BuiltInPadKit.h"

#include <cmath>

namespace builtinpadkit
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

int lengthOf (double seconds) { return (int) (seconds * sampleRate); }

// Holds at least one sample, even for n = 0, and is cleared because a newly allocated AudioBuffer
// has undefined contents.
Buffer makeBuffer (int n)
{
    auto b = std::make_shared<juce::AudioBuffer<float>> (1, std::max (1, n));
    b->clear();
    return b;
}

/** High-passed white noise: a is the share of the first difference. One draw per sample;
    the draw u is a float, the mix is computed in double. */
Buffer noise (double seconds, double a, juce::Random& random)
{
    const int n = lengthOf (seconds);
    auto b = makeBuffer (n);
    auto* s = b->getWritePointer (0);
    float previous = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float u = 2.0f * random.nextFloat() - 1.0f;
        // Reduces to u - a * previous. With a = 0.85, two equal draws of 0.5 give 0.075, but a
        // jump from -0.5 to 0.5 gives 0.925: slow movement shrinks, fast movement stays.
        s[i] = (float) (a * ((double) u - (double) previous) + (1.0 - a) * (double) u);
        previous = u;
    }
    return b;
}

/** A sine of hz, or with `square` its sign at ±0.7; the phase is advanced before the first
    sample. */
Buffer tone (double seconds, double hz, bool square)
{
    const int n = lengthOf (seconds);
    auto b = makeBuffer (n);
    auto* s = b->getWritePointer (0);
    for (int i = 0; i < n; ++i)
    {
        const double v = std::sin ((double) (i + 1) * twoPi * hz / sampleRate);
        s[i] = square ? (v >= 0.0 ? 0.7f : -0.7f) : (float) v;
    }
    return b;
}

Buffer sine (double seconds, double hz) { return tone (seconds, hz, false); }
Buffer square (double seconds, double hz) { return tone (seconds, hz, true); }

Buffer kickSweep (double seconds)
{
    const int n = lengthOf (seconds);
    auto b = makeBuffer (n);
    auto* s = b->getWritePointer (0);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / sampleRate;
        // The pitch falls from 120 Hz at t = 0 towards 45 Hz and is near 50 Hz after 0.1 s. The
        // phase is summed sample by sample because the frequency keeps changing.
        phase += twoPi * (45.0 + 75.0 * std::exp (-28.0 * t)) / sampleRate;
        s[i] = (float) std::sin (phase);
    }
    return b;
}

/** An exponential sweep from f0 to f1 under a half-sine window; with noise, half the
    signal is white noise (one draw per sample). */
Buffer synthSweep (double seconds, double f0, double f1, juce::Random& random, bool withNoise)
{
    const int n = lengthOf (seconds);
    auto b = makeBuffer (n);
    auto* s = b->getWritePointer (0);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // Equal times give equal pitch ratios: from 200 to 3000 Hz, the halfway point is 200 *
        // sqrt(15), about 775 Hz. f0 must not be zero.
        phase += twoPi * f0 * std::pow (f1 / f0, (double) i / n) / sampleRate;
        s[i] = withNoise ? (float) (0.5 * std::sin (phase) + 0.5 * (2.0 * random.nextFloat() - 1.0))
                         : (float) std::sin (phase);
    }
    for (int i = 0; i < n; ++i)
        s[i] *= (float) std::sin (juce::MathConstants<double>::pi * i / n);
    return b;
}

/** exp(-t / tau), then the fade-in over the first min(n / 8, 64) samples. */
Buffer shaped (Buffer b, double tau)
{
    // Changes b itself and hands the same buffer back. After tau seconds about 37 % of the level
    // is left.
    const int n = b->getNumSamples();
    auto* s = b->getWritePointer (0);
    for (int i = 0; i < n; ++i)
        s[i] *= (float) std::exp (-i / (tau * sampleRate));
    if (n >= 8)
    {
        // A full ramp of 64 samples lasts about 1.5 ms and starts at exactly 0, so the sound does
        // not begin with a click.
        const int m = std::min (n / 8, 64);
        for (int i = 0; i < m; ++i)
            s[i] *= (float) i / (float) m;
    }
    return b;
}

Buffer snare (juce::Random& random)
{
    auto body = shaped (noise (0.22, 0.6, random), 0.13);
    auto tone = shaped (sine (0.22, 185.0), 0.10);
    auto* s = body->getWritePointer (0);
    const auto* t = tone->getReadPointer (0);
    const int n = std::min (body->getNumSamples(), tone->getNumSamples());
    for (int i = 0; i < n; ++i)
        s[i] = 0.8f * s[i] + 0.5f * t[i];
    return body;
}

Buffer clap (juce::Random& random)
{
    auto b = shaped (noise (0.28, 0.7, random), 0.14);
    auto* s = b->getWritePointer (0);
    const int n = b->getNumSamples();
    for (int k = 0; k < 3; ++k)
    {
        // The bursts start at samples 0, 529 and 1058 and cover 264 samples each, so they never
        // overlap and no sample is boosted twice.
        const int start = (int) (k * 0.012 * sampleRate); // three bursts 12 ms apart
        for (int i = start; i <= start + 263 && i < n; ++i)
            s[i] *= 1.6f;
    }
    return b;
}

Buffer recipe (int pad, juce::Random& random)
{
    switch (pad)
    {
        case 0:  return shaped (kickSweep (0.55), 0.28);
        case 1:  return snare (random);
        case 2:  return shaped (noise (0.06, 0.85, random), 0.03);
        case 3:  return shaped (noise (0.3, 0.85, random), 0.16);
        case 4:  return clap (random);
        case 5:  return shaped (square (0.05, 1600.0), 0.02);
        case 6:  return shaped (sine (0.35, 110.0), 0.2);
        case 7:  return shaped (sine (0.3, 180.0), 0.16);
        case 8:  return shaped (square (0.25, 540.0), 0.14);
        case 9:  return shaped (sine (0.6, 55.0), 0.35);
        case 10: return shaped (square (0.35, 330.0), 0.18);
        case 11: return shaped (sine (0.12, 880.0), 0.06);
        case 12: return synthSweep (0.9, 200.0, 3000.0, random, true);
        case 13: return synthSweep (0.9, 3000.0, 120.0, random, true);
        case 14: return synthSweep (0.2, 1800.0, 200.0, random, false);
        default: return shaped (sine (0.18, 420.0), 0.09);
    }
}
} // namespace

const std::array<const char*, 16>& names()
{
    static const std::array<const char*, 16> n { "Kick",    "Snare", "Hat",  "Open Hat", "Clap",  "Rim",    "Tom Lo", "Tom Hi",
                                                 "Cowbell", "Sub",   "Stab", "Blip",     "Riser", "Downer", "Zap",    "Perc" };
    return n;
}

// Deck 1, bank 2 gives 2 + 97 + 24301 = 24400. The step of 97 keeps the decks' seeds apart for
// banks 0 to 3.
int seedFor (int deckIndex, int bank) noexcept { return bank + deckIndex * 97 + 24301; }

std::array<Buffer, 16> generate (int deckIndex, int bank, const std::function<bool (int)>& skipPad)
{
    juce::Random random ((juce::int64) seedFor (deckIndex, bank));
    std::array<Buffer, 16> kit;
    // Skipping Snare shifts the draws of the later noisy pads and so changes their samples;
    // skipping Kick, which draws nothing, leaves the other pads as they were.
    for (int j = 0; j < 16; ++j)
        if (! skipPad (j))
            kit[(size_t) j] = recipe (j, random);
    return kit;
}
} // namespace builtinpadkit
