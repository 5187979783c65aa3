#include "analysis/KeyDetection.h"

#include <algorithm>
#include <cmath>

namespace keydetection
{
namespace
{
const char* const noteNames[12] { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };

// Krumhansl-Kessler probe-tone ratings, tonic first.
constexpr double majorProfile[12] { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
constexpr double minorProfile[12] { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

double correlate (const double (&x)[12], const double (&p)[12])
{
    double sx = 0.0, sp = 0.0, sxp = 0.0, sxx = 0.0, spp = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        sx += x[i];
        sp += p[i];
        sxp += x[i] * p[i];
        sxx += x[i] * x[i];
        spp += p[i] * p[i];
    }
    const double root = std::sqrt ((12.0 * sxx - sx * sx) * (12.0 * spp - sp * sp));
    return root > 1e-12 ? (12.0 * sxp - sx * sp) / root : 0.0;
}

int pitchClassOf (double hz)
{
    const auto note = (long) std::lround (12.0 * std::log2 (hz / 440.0) + 69.0);
    return (int) (((note % 12) + 12) % 12);
}
} // namespace

std::vector<int> pitchClassMap (double sampleRate)
{
    std::vector<int> map (1024, -1);
    const double binWidth = sampleRate / 2048.0;
    // Below this frequency neighbouring semitones share a bin: there a peak's own frequency,
    // found between the bins, names its pitch class. The triads of the octave around middle C
    // lie there at common rates, and without them a minor key reads as its relative major.
    // Where a semitone is narrower than a third of a bin, even that cannot tell them apart.
    const double coarse = binWidth / (std::pow (2.0, 1.0 / 12.0) - 1.0);
    const double lowest = std::max (150.0, coarse / 3.0);
    for (int k = 1; k < 1024; ++k)
    {
        const double f = k * binWidth;
        if (f < lowest || f > 5000.0)
            continue;
        map[(size_t) k] = f < coarse ? betweenBins : pitchClassOf (f);
    }
    return map;
}

void accumulateChroma (const float* m, const std::vector<int>& map, double binHz, double (&chroma)[12])
{
    accumulateChroma (m, map, 1, 1022, binHz, chroma);
}

void accumulateChroma (const float* m, const std::vector<int>& map, int from, int to, double binHz, double (&chroma)[12])
{
    for (int k = std::max (1, from); k <= std::min (1022, to); ++k)
    {
        const int pc = map[(size_t) k];
        // Without a branch on the peak test: whether a bin is a peak is a coin toss to the
        // branch predictor. Adding zero leaves a sum as it was.
        if (pc >= 0)
            chroma[pc] += m[k] > m[k - 1] && m[k] > m[k + 1] ? (double) m[k] * (double) m[k] : 0.0;
        else if (pc == betweenBins && m[k] > m[k - 1] && m[k] > m[k + 1] && m[k - 1] > 0.0f && m[k + 1] > 0.0f)
        {
            // A parabola through the log magnitudes: the Hann window's peak is close to one,
            // so its top lies within a few hundredths of a bin of the tone.
            const double a = std::log ((double) m[k - 1]), b = std::log ((double) m[k]), c = std::log ((double) m[k + 1]);
            const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
            chroma[pitchClassOf ((k + offset) * binHz)] += (double) m[k] * (double) m[k];
        }
    }
}

juce::String estimateKey (const double (&chroma)[12])
{
    double sum = 0.0;
    for (double v : chroma)
        sum += v;
    if (! (sum > 1e-9))
        return {};

    double best = -2.0;
    int bestTonic = 0;
    bool bestMinor = false;
    for (int r = 0; r < 12; ++r)
    {
        double x[12];
        for (int i = 0; i < 12; ++i)
            x[i] = chroma[(r + i) % 12];
        for (bool minor : { false, true })
        {
            const double c = correlate (x, minor ? minorProfile : majorProfile);
            if (c > best)
            {
                best = c;
                bestTonic = r;
                bestMinor = minor;
            }
        }
    }
    return juce::String (noteNames[bestTonic]) + (bestMinor ? "m" : "");
}

void normaliseChroma (const double (&chroma)[12], double (&out)[12])
{
    double sum = 0.0;
    for (double v : chroma)
        sum += v;
    for (int i = 0; i < 12; ++i)
        out[i] = sum > 0.0 ? chroma[i] / sum : 0.0;
}
} // namespace keydetection
