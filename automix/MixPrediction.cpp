/*
 * Predicts how two sections will sound together and folds the findings into one score. evaluate()
 * weighs band masking and harmonic clash, brings each side towards -14 LUFS to see whether the sum
 * still fits, then lets the phase checks cut the result. The small helpers replace unusable
 * numbers before they enter the sums.
 */
#include "automix/MixPrediction.h"

#include "automix/HarmonicConflict.h"

#include <algorithm>
#include <cmath>

namespace predmix
{
namespace
{
// Infinities pass through: a level of minus infinity reaches sumDb(), where it adds nothing.
double numberOrZero (double v)
{
    return std::isnan (v) ? 0.0 : v;
}

double weightOf (double confidence)
{
    return std::isfinite (confidence) ? std::clamp (confidence, 0.0, 1.0) : 0.0;
}

double band (double v)
{
    return std::isfinite (v) && v > 0.0 ? v : 0.0;
}

// The level of two summed signals in dB; silence (-300 dB or less) adds nothing.
double sumDb (double x, double y)
{
    double amplitude = 0.0;
    for (const double level : {x, y})
        if (level > -300.0)
            amplitude += std::pow (10.0, level / 20.0);
    return amplitude > 1e-9 ? 20.0 * std::log10 (amplitude) : -300.0;
}
} // namespace

Result evaluate (const In& in)
{
    Result r;

    double overlap = 0.0, weights = 0.0;
    for (size_t b = 0; b < 8; ++b)
    {
        const double w = in.fullWeight[b] ? 1.0 : 0.25;
        const double out = band (in.bandsOut[b]), inc = band (in.bandsIn[b]);
        if (out > 0.0 && inc > 0.0)
        {
            // Squaring favours near-equal levels: 0.5 against 1.0 counts a quarter of the band's
            // weight, not half.
            const double ratio = std::min (out, inc) / std::max (out, inc);
            overlap += w * ratio * ratio;
        }
        weights += w;
    }
    r.masking = std::clamp (overlap / weights, 0.0, 1.0);

    const double n = std::min (weightOf (in.confidenceOut), weightOf (in.confidenceIn));
    double bassClash = 0.0;
    if (in.bassOut >= 0 && in.bassOut <= 11 && in.bassIn >= 0 && in.bassIn <= 11)
    {
        // Adding 12 keeps the interval in 0..11: out 11 and in 0 give 1, not -11. At full
        // dissonance the factor 1.3 takes harmony to 0 on its own.
        const double k = harmconf::intervalDissonance ((in.bassIn - in.bassOut + 12) % 12) * n;
        bassClash = k < 0.0 ? 0.0 : k > 1.0 ? 1.3 : 1.3 * k;
    }
    double chromaClash = 0.0;
    const double s2 = harmconf::chromaClash (in.chromaOut, in.chromaIn);
    if (s2 >= 0.0)
        chromaClash = std::clamp (n * std::min (1.0, s2), 0.0, 1.0);
    r.harmony = std::max (0.0, 1.0 - (bassClash + chromaClash));

    double gainOut = std::clamp (-14.0 - numberOrZero (in.trackLufsOut), -24.0, 24.0);
    double gainIn = std::clamp (-14.0 - numberOrZero (in.trackLufsIn), -24.0, 24.0);
    double peak = 0.0, loud = 0.0;
    // Overwrites peak and loud from the current gains, so it has to run again after they change.
    // Returns the larger excess over -14 LUFS or -1 dB.
    const auto measure = [&]
    {
        peak = sumDb (gainOut + numberOrZero (in.trackPeakOut), gainIn + numberOrZero (in.trackPeakIn));
        loud = sumDb (gainOut + numberOrZero (in.mixLufsOut), gainIn + numberOrZero (in.mixLufsIn));
        return std::max (loud + 14.0, peak + 1.0);
    };
    const double over = measure ();
    if (over > 0.0)
    {
        // Two sides at -14 sum to about -8, so both drop by 6 dB and keep their balance. The clamp
        // at -24 can cut this short, which the second measure() detects.
        gainOut = std::clamp (gainOut - over, -24.0, 24.0);
        gainIn = std::clamp (gainIn - over, -24.0, 24.0);
        r.headroomShort = measure () > 0.01;
    }
    r.peakDb = peak;

    const bool correlationFired = !std::isfinite (in.phaseCorrelation) || in.phaseCorrelation < -0.2;
    const bool levelFired = !std::isfinite (in.phaseAngle) || std::abs (in.phaseAngle) > 120.0 ||
                            !std::isfinite (in.phaseLevelDb) || in.phaseLevelDb < -6.0;
    r.clean = !correlationFired && !levelFired;

    // Short headroom turns 0.9 into (0.9 - 0.2) * 0.6 = 0.42; a fired phase check cuts that
    // further to 0.168.
    r.score = 1.0 - 0.35 * r.masking - 0.35 * (1.0 - r.harmony);
    if (r.headroomShort)
        r.score = (r.score - 0.2) * (r.clean ? 1.0 : 0.4) * 0.6;
    else if (!r.clean)
        r.score *= 0.4;
    return r;
}
} // namespace predmix
