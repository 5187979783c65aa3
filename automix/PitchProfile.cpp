#include "automix/PitchProfile.h"

#include "automix/BarFeatures.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace pitchprofile
{
namespace
{
/** The power of every note lowNote..highNote over all of mono, divided by its length, added
    into its pitch class: a steady tone of amplitude A adds A^2 n / 4 for n samples. */
std::array<double, 12> notePowers (const std::vector<float>& mono, double rate, int lowNote, int highNote)
{
    std::array<double, 12> bins{};
    if (mono.empty() || !(rate > 0.0))
        return bins;

    // The filters run side by side, a few notes per pass over the samples: each filter's
    // recurrence waits on its own previous step, and interleaving independent ones keeps the
    // processor busy while one waits. Every filter still sees the same steps in the same order.
    constexpr int lanes = 16;
    const double n = (double) mono.size();
    for (int first = lowNote; first <= highNote; first += lanes)
    {
        double c[lanes] {}, s1[lanes] {}, s2[lanes] {};
        bool used[lanes] {};
        for (int k = 0; k < lanes && first + k <= highNote; ++k)
        {
            const double f = 440.0 * std::pow (2.0, (first + k - 69) / 12.0);
            used[k] = f > 0.0 && f < rate / 2.0;
            c[k] = 2.0 * std::cos (juce::MathConstants<double>::twoPi * f / rate);
        }
        for (const float x : mono)
            for (int k = 0; k < lanes; ++k)
            {
                const double s = (double) x + c[k] * s1[k] - s2[k];
                s2[k] = s1[k];
                s1[k] = s;
            }
        for (int k = 0; k < lanes; ++k)
        {
            if (! used[k])
                continue;
            const double power = s1[k] * s1[k] + s2[k] * s2[k] - c[k] * s1[k] * s2[k];
            if (power > 0.0)
                bins[(size_t) ((first + k) % 12)] += power / n;
        }
    }
    return bins;
}
} // namespace

std::array<double, 12> measure (const std::vector<float>& mono, double rate, int lowNote, int highNote)
{
    auto bins = notePowers (mono, rate, lowNote, highNote);
    double sum = 0.0;
    for (const double b : bins)
        sum += b;
    if (sum > 0.0)
        for (auto& b : bins)
            b /= sum;
    return bins;
}

int strongest (const std::array<double, 12>& profile)
{
    int best = -1;
    double bestValue = 0.0;
    for (int i = 0; i < 12; ++i)
        if (profile[(size_t) i] > bestValue)
        {
            best = i;
            bestValue = profile[(size_t) i];
        }
    return best;
}

int bassNote (const std::vector<float>& mono, double rate)
{
    const auto bins = notePowers (mono, rate, bassLowNote, bassHighNote);
    const int best = strongest (bins);
    if (best < 0)
        return -1;
    // A bass tone carries a real share of the passage's power; without one the strongest bin
    // holds only what leaks in from higher notes and drums, a pitch class that changes with
    // every few milliseconds the passage moves. A steady tone holds half the power of a
    // passage of it alone; the note counts from 1 % of the passage's power (-20 dB) on.
    double energy = 0.0;
    for (const float x : mono)
        energy += (double) x * x;
    return bins[(size_t) best] >= 0.5 * 0.01 * energy ? best : -1;
}

std::array<double, 12> chromaOf (const LoadedTrack* track, double startSec, double endSec, double capSeconds)
{
    double rate = 0.0;
    const auto mono = automixfeat::regionMono (track, startSec, endSec, capSeconds, rate);
    return measure (mono, rate, chromaLowNote, chromaHighNote);
}

int bassNoteOf (const LoadedTrack* track, double startSec, double endSec, double capSeconds)
{
    double rate = 0.0;
    const auto mono = automixfeat::regionMono (track, startSec, endSec, capSeconds, rate);
    return bassNote (mono, rate);
}
} // namespace pitchprofile
