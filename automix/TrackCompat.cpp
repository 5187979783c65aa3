#include "automix/TrackCompat.h"

#include "automix/KeyCost.h"

#include <algorithm>
#include <cmath>

namespace trackcompat
{
namespace
{
double finiteOrZero (double v)
{
    return std::isfinite (v) ? v : 0.0;
}

// A tempo, downbeat or structure time that is not a finite number is taken as missing.
double tempoOf (const Track& t)
{
    return std::isfinite (t.bpm) && t.bpm > 0.0 ? t.bpm : 0.0;
}

bool hasDownbeat (const Track& t)
{
    return std::isfinite (t.downbeatSec) && t.downbeatSec >= 0.0;
}
} // namespace

juce::String reasonText (Reason reason)
{
    switch (reason)
    {
        case NoGridA:
            return "A: kein Beatgrid";
        case NoGridB:
            return "B: kein Beatgrid";
        case GridUnsureA:
            return "A: Grid unsicher";
        case GridUnsureB:
            return "B: Grid unsicher";
        case NoDownbeatA:
            return "A: kein Downbeat";
        case NoDownbeatB:
            return "B: kein Downbeat";
        case TempoOutOfRange:
            return juce::String::fromUTF8 ("BPM außerhalb Pitch-Limit");
        case DownbeatUnsure:
            return "Downbeat unsicher";
        case KeyClash:
            return "Tonart-Konflikt";
        case NoStructureA:
            return "A: keine Struktur";
        case NoStructureB:
            return "B: keine Struktur";
        case Ok:
        default:
            return "OK";
    }
}

bool isHard (Reason reason)
{
    return reason >= NoGridA && reason <= TempoOutOfRange;
}

Result check (const Track& a, const Track& b, double maxPitch, bool allowHalfDouble, double minGridConfidence)
{
    Result r;
    const double tA = tempoOf (a), tB = tempoOf (b);
    if (std::isnan (maxPitch))
        maxPitch = 0.0;

    if (tA <= 0.0)
        r.reasons.push_back (NoGridA);
    if (tB <= 0.0)
        r.reasons.push_back (NoGridB);
    if (tA > 0.0 && minGridConfidence > a.gridConfidence)
        r.reasons.push_back (GridUnsureA);
    if (tB > 0.0 && minGridConfidence > b.gridConfidence)
        r.reasons.push_back (GridUnsureB);
    if (!hasDownbeat (a))
        r.reasons.push_back (NoDownbeatA);
    if (!hasDownbeat (b))
        r.reasons.push_back (NoDownbeatB);

    double error = 1000000000.0;
    if (tA > 0.0 && tB > 0.0)
    {
        double factor = 1.0;
        error = std::min (std::abs (tA - tB) / tA, 1000000000.0);
        if (allowHalfDouble)
            for (const double f : {2.0, 0.5})
            {
                const double e = std::abs (tA - f * tB) / tA;
                if (e < error)
                {
                    error = e;
                    factor = f;
                }
            }
        r.tempoRatio = tA / (factor * tB);
        r.tempoError = error;
        if (error > maxPitch)
            r.reasons.push_back (TempoOutOfRange);
    }

    const bool hard = std::any_of (r.reasons.begin (), r.reasons.end (), isHard);
    r.compatible = !hard;

    r.keyCost = automix::keyCost (a.key, b.key);
    if (r.keyCost > 2.5)
        r.reasons.push_back (KeyClash);

    const double downbeatConfidence = std::min (finiteOrZero (a.downbeatConfidence), finiteOrZero (b.downbeatConfidence));
    if (!hard && downbeatConfidence < 0.3)
        r.reasons.push_back (DownbeatUnsure);

    if (!(a.outroStartSec >= 0.0) || !std::isfinite (a.outroStartSec))
        r.reasons.push_back (NoStructureA);
    if (!(finiteOrZero (b.introEndSec) > 0.0) && !(finiteOrZero (b.introBars) > 0.0))
        r.reasons.push_back (NoStructureB);

    if (hard)
        return r;
    const double tempoTerm = maxPitch > 0.0 ? std::min (1.0, std::max (0.0, error / maxPitch)) : 1.0;
    const double keyTerm = std::min (1.0, std::max (0.0, r.keyCost / 3.0));
    const double downbeatTerm = std::clamp (1.0 - downbeatConfidence, 0.0, 1.0);
    r.score = std::max (0.0, 1.0 - (0.5 * tempoTerm + 0.3 * keyTerm + 0.2 * downbeatTerm));
    return r;
}
} // namespace trackcompat
