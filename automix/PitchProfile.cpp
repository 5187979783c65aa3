#include "automix/PitchProfile.h"

#include "automix/BarFeatures.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace pitchprofile
{
std::array<double, 12> measure (const std::vector<float>& mono, double rate, int lowNote, int highNote)
{
    std::array<double, 12> bins{};
    if (mono.empty() || !(rate > 0.0))
        return bins;

    const double n = (double) mono.size();
    for (int note = lowNote; note <= highNote; ++note)
    {
        const double f = 440.0 * std::pow (2.0, (note - 69) / 12.0);
        if (!(f > 0.0) || !(f < rate / 2.0))
            continue;
        const double c = 2.0 * std::cos (juce::MathConstants<double>::twoPi * f / rate);
        double s1 = 0.0, s2 = 0.0;
        for (const float x : mono)
        {
            const double s = (double) x + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > 0.0)
            bins[(size_t) (note % 12)] += power / n;
    }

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
    return strongest (measure (mono, rate, bassLowNote, bassHighNote));
}
} // namespace pitchprofile
