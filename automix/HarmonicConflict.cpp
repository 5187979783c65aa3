/*
 * Rates the clash of two pitch-class profiles by weighting a small interval table with each pair's
 * shares.
 */
#include "automix/HarmonicConflict.h"

#include <algorithm>
#include <cmath>

namespace harmconf
{
namespace
{
constexpr double dissonanceByDistance[7] = {0.0, 1.0, 0.55, 0.2, 0.2, 0.1, 0.9};

std::array<double, 12> sanitised (const std::array<double, 12>& profile, double& sum)
{
    std::array<double, 12> out{};
    sum = 0.0;
    for (size_t i = 0; i < 12; ++i)
    {
        out[i] = std::isfinite (profile[i]) && profile[i] > 0.0 ? profile[i] : 0.0;
        sum += out[i];
    }
    return out;
}
} // namespace

double intervalDissonance (int semitones)
{
    // The second modulo handles negative intervals: -1 becomes 11, which folds to 1, a semitone.
    const int i = ((semitones % 12) + 12) % 12;
    return dissonanceByDistance[std::min (i, 12 - i)];
}

double chromaClash (const std::array<double, 12>& a, const std::array<double, 12>& b)
{
    double sumA = 0.0, sumB = 0.0;
    const auto pa = sanitised (a, sumA);
    const auto pb = sanitised (b, sumB);
    // Dividing by an empty or overflowed sum would give no usable shares.
    if (!(sumA > 0.0) || !(sumB > 0.0) || !std::isfinite (sumA) || !std::isfinite (sumB))
        return 0.0;

    // All weight on C in both gives 0; C against C sharp gives 1.
    double clash = 0.0;
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j)
            clash += (pa[(size_t) i] / sumA) * (pb[(size_t) j] / sumB) * intervalDissonance (j - i + 12);
    return clash;
}
} // namespace harmconf
