#include "automix/MixDecision.h"

#include <algorithm>
#include <cmath>

namespace automixdecide
{
namespace
{
double numberOrZero (double v)
{
    return std::isnan (v) ? 0.0 : v;
}

double clamp01 (double v)
{
    return std::clamp (numberOrZero (v), 0.0, 1.0);
}

double smoothstep (double x)
{
    return x * x * (3.0 - 2.0 * x);
}
} // namespace

Decision decide (const In& in)
{
    // NaN turns into 0 here, which counts as a known worst value; only a negative number means
    // unknown and gets a default below.
    const double sectionQuality = numberOrZero (in.sectionQuality);
    const double alignmentQuality = numberOrZero (in.alignmentQuality);
    const double mixHarmony = numberOrZero (in.mixHarmony);
    const double auxScore = numberOrZero (in.auxScore);

    // A key cost of 0 gives 1, 1.5 gives 0.5, and 3 or more gives 0.
    const double harm = clamp01 (1.0 - numberOrZero (in.keyCost) / 3.0);
    const bool aligned = in.gridA && in.gridB && in.downbeatA && in.downbeatB;
    const bool bothDownbeats = in.downbeatA && in.downbeatB;
    // A consensus verdict, once there is one, replaces the mere presence of grids and downbeats.
    const bool trust = in.consensusChecked ? (in.beatsAgree && in.downbeatsAgree) : aligned;
    const double u = sectionQuality < 0.0 ? 0.6 : sectionQuality;
    const double v = alignmentQuality < 0.0 ? (bothDownbeats ? 0.7 : 0.3) : alignmentQuality;
    const double m = mixHarmony < 0.0 ? harm : mixHarmony;
    // The weaker track sets the value, since a blend needs both grids.
    const double g = std::min (numberOrZero (in.gridConfidenceA), numberOrZero (in.gridConfidenceB));
    const double d =
        bothDownbeats ? std::min (numberOrZero (in.downbeatConfidenceA), numberOrZero (in.downbeatConfidenceB)) : 0.15;
    const double s = in.stemsAvailable ? 0.8 : 0.0;

    Decision out;
    // The weights 3, 3, 1.5, 1.5, 1 and 1 add up to 11. As the stem term reaches only 0.8, the
    // confidence peaks at 10.8 / 11, about 0.98, and at about 0.91 without stems.
    out.confidence =
        (3.0 * clamp01 (g) + 3.0 * clamp01 (d) + 1.5 * std::min (v, 1.0) + 1.5 * std::min (u, 1.0) + harm + s) / 11.0;

    // A beat grid the analysis did not confirm may sit beside the beats: blending on it would
    // lay two tracks' beats apart for the whole mix, so such a pair gets the timed crossfade.
    const bool gridUnconfirmed = in.consensusChecked && ! in.beatsAgree;
    if (aligned && in.tempoInRange && ! gridUnconfirmed)
    {
        const double a = auxScore < 0.0 ? 0.7 : auxScore;
        // The tempo term falls linearly to nothing at an error of 0.06: an error of 0.03 earns
        // 0.05 of its 0.1.
        out.stemScore = (in.stemsAvailable ? 0.032 : 0.024) + 0.15 * std::min (u, 1.0) + 0.18 * std::min (v, 1.0) +
                        0.14 * clamp01 (m) + 0.1 * clamp01 (1.0 - numberOrZero (in.tempoError) / 0.06) + 0.1 * std::min (a, 1.0) +
                        0.203;
        // Only a measured harmony can block the stems; an unknown one is negative and passes.
        const bool harmonyBlocks = mixHarmony >= 0.0 && mixHarmony < 0.25;
        if (out.confidence >= 0.8 && trust && in.stemsAvailable && out.stemScore >= 0.5 && !harmonyBlocks)
        {
            out.mode = Stems;
            out.reason = "Stem-Drop";
        }
        else
        {
            out.mode = Eq;
            out.reason = "EQ-Blend";
        }
        return out;
    }

    out.mode = SafeCrossfade;
    out.stemScore = -1.0;
    // Every failed condition is collected, not just the first, so the reason names them all.
    juce::StringArray failed;
    if (!in.gridA)
        failed.add ("A: kein Grid");
    if (!in.gridB)
        failed.add ("B: kein Grid");
    if (!in.downbeatA)
        failed.add ("A: kein Downbeat");
    if (!in.downbeatB)
        failed.add ("B: kein Downbeat");
    if (!in.tempoInRange)
        failed.add (juce::String::fromUTF8 ("BPM außer Reichweite"));
    if (gridUnconfirmed)
        failed.add (juce::String::fromUTF8 ("Grid nicht bestätigt"));
    out.reason = failed.joinIntoString (", ");
    return out;
}

double previewScore (const std::vector<float>& outgoing, const std::vector<float>& incoming, double faderOutFloor,
                     double faderOutStart, double faderInEnd)
{
    const size_t n = std::min (outgoing.size (), incoming.size ());
    if (n <= 15)
        return 1.0;

    // Values that are not finite become 0, or one of them would spread through the gains and sums.
    const auto finite = [] (double v) { return std::isfinite (v) ? v : 0.0; };
    faderOutFloor = finite (faderOutFloor);
    faderOutStart = finite (faderOutStart);
    faderInEnd = finite (faderInEnd);
    const auto sample = [] (float v) { return std::isfinite (v) ? (double) v : 0.0; };

    double energy[12] = {};
    size_t points[12] = {};
    double peak = 0.0;
    for (size_t j = 0; j < n; ++j)
    {
        const double x = (double) j / (double) n;
        // The fade spans at least 0.05 of the excerpt, so a start at the very end does not divide
        // by zero.
        const double outGain =
            1.0 - (1.0 - faderOutFloor) * smoothstep (clamp01 ((x - faderOutStart) / std::max (1.0 - faderOutStart, 0.05)));
        const double inGain = smoothstep (clamp01 (x / std::max (faderInEnd, 0.05)));
        const double y = sample (outgoing[j]) * outGain + sample (incoming[j]) * inGain;
        const auto segment = (size_t) std::clamp (std::floor (12.0 * x), 0.0, 11.0);
        energy[segment] += y * y;
        ++points[segment];
        peak = std::max (peak, std::abs (y));
    }

    // The level is judged per twelfth, so a short hole shows up against the mean instead of
    // vanishing in it.
    double sum = 0.0, low = HUGE_VAL;
    int filled = 0;
    for (size_t k = 0; k < 12; ++k)
        if (points[k] > 0)
        {
            const double rms = std::sqrt (energy[k] / (double) points[k]);
            sum += rms;
            low = std::min (low, rms);
            ++filled;
        }
    const double mean = filled > 0 ? sum / filled : 0.0;

    double score = 1.0;
    // A peak of 1.25 scores 0.7. The slope reaches 0.4 at a peak of 1.5 and stays there for
    // anything louder.
    if (peak > 1.0)
        score = 2.0 * (peak - 1.0) > 1.0 ? 0.4 : 1.0 - 1.2 * (peak - 1.0);
    if (mean > 1e-9)
    {
        // The quietest twelfth may fall to 0.6 of the mean without penalty; at 0.3 of it the dip
        // is 0.5 and costs 0.2, and silence costs the full 0.4.
        const double dip = (0.6 - low / mean) / 0.6;
        if (dip >= 0.0)
            score -= 0.4 * std::min (dip, 1.0);
    }
    return std::clamp (score, 0.0, 1.0);
}
} // namespace automixdecide
