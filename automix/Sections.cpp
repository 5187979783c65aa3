/*
 * Turns per-bar features into labelled sections and a phrase grid. analyze() cleans the features,
 * normalises the level over the track and measures how much each bar differs from the one before;
 * strong local peaks of that novelty become section starts. Each section's averages then go
 * through classify(), whose rules depend on their order, and a last pass relabels run-ups once the
 * following section's kind is known.
 */
#include "automix/Sections.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sections
{
namespace
{
double unit (double v)
{
    return std::isnan (v) ? 0.0 : std::clamp (v, 0.0, 1.0);
}

// Needs from <= to and both inside values; an empty span would divide by zero.
double meanOver (const std::vector<double>& values, int from, int to) // to inclusive
{
    double sum = 0.0;
    for (int i = from; i <= to; ++i)
        sum += values[(size_t) i];
    return sum / (to - from + 1);
}

struct Classified
{
    int kind;
    double confidence;
};

// Quiet sections: bass carries a groove or an outro, else the position decides.
Classified quietRule (double bass, double onset, bool introZone, bool outroZone)
{
    // Enough bass overrides the intro zone: such a section at the start of a track is a Groove.
    if (bass >= 0.3)
        return {outroZone ? Outro : Groove, 0.5};
    if (introZone)
        return {onset > 0.15 ? IntroBeat : Intro, 0.6};
    if (outroZone)
        return {onset > 0.15 ? OutroBeat : Outro, 0.6};
    return {Breakdown, 0.6};
}

Classified vocalOrBody (double vocal)
{
    // Confidence grows with the vocal share, from 0.55 at 0.5 to 0.85 at 0.8 and above.
    if (vocal >= 0.5)
        return {Vocal, 0.55 + std::min (vocal - 0.5, 0.3)};
    return {Body, 0.5};
}

Classified loudRule (double energy, double bass, double vocal)
{
    // classify() only calls this from energy 0.72 on, so the bonus is never negative and the
    // confidence ends at 0.95.
    if (bass >= 0.4)
        return {vocal >= 0.4 ? VocalDrop : Drop, 0.7 + std::min (energy - 0.72, 0.25)};
    return vocalOrBody (vocal);
}

// The first matching rule wins, so the order matters: silence, then strong rises, then loud, vocal
// and quiet sections, with Groove, Outro and Body taking what remains.
Classified classify (double energy, double rise, double vocal, double bass, double onset, bool introZone, bool outroZone)
{
    // Prepared for every section but returned only when rise exceeds 0.28, so a negative rise
    // never shows in a result.
    const Classified build{Build, 0.6 + std::min (rise, 0.3)};
    if (energy < 0.08 && onset < 0.05 && bass < 0.05)
        return {Silence, 0.9};
    if (energy < 0.08)
        return rise > 0.28 ? build : quietRule (bass, onset, introZone, outroZone);
    if (rise > 0.28)
    {
        if (energy < 0.7)
            return build;
        if (energy >= 0.72)
            return loudRule (energy, bass, vocal);
        return vocalOrBody (vocal);
    }
    if (energy >= 0.72)
        return loudRule (energy, bass, vocal);
    if (vocal >= 0.5 && energy >= 0.3)
        return vocalOrBody (vocal);
    if (energy < 0.28)
        return quietRule (bass, onset, introZone, outroZone);
    if (energy < 0.45)
        return {outroZone ? Outro : Groove, 0.5};
    return {Body, 0.5};
}
} // namespace

Result analyze (const std::vector<BarFeatures>& bars, int phraseOffset)
{
    Result result;
    // The cap keeps bar numbers and the sums made with them within int.
    const int n = (int) std::min (bars.size (), (size_t) 1 << 30);
    if (n < 1)
        return result;

    const auto count = (size_t) n;
    std::vector<double> level (count), low (count), mid (count), high (count), onset (count), midShare (count), norm (count),
        novelty (count);
    for (size_t i = 0; i < count; ++i)
    {
        const auto& b = bars[i];
        level[i] = unit (b.level);
        low[i] = unit (b.low);
        mid[i] = unit (b.mid);
        high[i] = unit (b.high);
        onset[i] = unit (b.onsetRate);
        midShare[i] = unit (b.midShare);
    }

    const auto [minLevel, maxLevel] = std::minmax_element (level.begin (), level.end ());
    double range = *maxLevel - *minLevel;
    // A track of constant level would divide by zero; with this floor its normalised level is 0
    // throughout.
    if (!(range > 0.000001))
        range = 0.000001;
    for (size_t i = 0; i < count; ++i)
        norm[i] = (level[i] - *minLevel) / range;

    novelty[0] = 0.0;
    for (size_t i = 1; i < count; ++i)
    {
        const double bands = std::abs (mid[i] - mid[i - 1]) + std::abs (low[i] - low[i - 1]) + std::abs (high[i] - high[i - 1]);
        // The three parts can add up to 1.25, so unit() cuts the sum back to 1.
        novelty[i] =
            unit (0.35 * bands / 3.0 + 0.5 * std::abs (norm[i] - norm[i - 1]) + 0.4 * std::abs (midShare[i] - midShare[i - 1]));
    }

    const auto [minNovelty, maxNovelty] = std::minmax_element (novelty.begin (), novelty.end ());
    const double m = *minNovelty, spread = *maxNovelty - *minNovelty;
    // The threshold is relative to the track's own novelty: a range of 0.1..0.5 gives 0.28. When
    // every bar has the same novelty it lies just above that value, so no boundary is found and
    // the track stays one section.
    const double high45 = spread > 0.000001 ? m + 0.45 * spread : m + 0.00000045;
    const double low22 = spread > 0.000001 ? m + 0.22 * spread : m + 0.00000022;

    std::vector<int> boundaries{0};
    for (int b = 1; b < n; ++b)
    {
        if (b - boundaries.back () < 4)
            continue;
        // The remaining length only shrinks from here, so the search can stop: with 10 bars, bar 6
        // is the last possible start.
        if (n - b < 4)
            break;
        const auto i = (size_t) b;
        const double v = novelty[i];
        const double next = b + 1 < n ? novelty[i + 1] : 0.0;
        // Equal neighbours both pass as a peak, but the distance check above then drops the later
        // one.
        if (v >= high45 && v >= low22 && v >= novelty[i - 1] && v >= next)
            boundaries.push_back (b);
    }

    for (size_t k = 0; k < boundaries.size (); ++k)
    {
        Section s;
        s.startBar = boundaries[k];
        s.endBar = k + 1 < boundaries.size () ? boundaries[k + 1] - 1 : n - 1;
        s.energy = meanOver (norm, s.startBar, s.endBar);
        s.vocal = meanOver (midShare, s.startBar, s.endBar);
        s.bass = meanOver (low, s.startBar, s.endBar);
        s.onset = meanOver (onset, s.startBar, s.endBar);
        // A 10-bar section compares its first 2 bars with its last 2; below 8 bars a single bar
        // stands for each quarter.
        const int q = std::max (1, (s.endBar - s.startBar + 1) / 4);
        s.rise = meanOver (norm, s.endBar - q + 1, s.endBar) - meanOver (norm, s.startBar, s.startBar + q - 1);

        const bool introZone = s.startBar <= n / 5;
        // With 50 bars the intro zone covers sections starting by bar 10 and the outro zone those
        // ending at bar 40 or later. A long section can be in both; quietRule() then asks for the
        // intro first.
        const bool outroZone = s.endBar >= n - std::max (1, n / 5);
        const auto c = classify (s.energy, s.rise, s.vocal, s.bass, s.onset, introZone, outroZone);
        s.kind = c.kind;
        s.confidence = c.confidence;
        result.sections.push_back (s);
    }

    // A short breakdown or groove that leads straight into a drop is the drop's run-up.
    for (size_t k = 0; k + 1 < result.sections.size (); ++k)
    {
        auto& first = result.sections[k];
        const int second = result.sections[k + 1].kind;
        if ((first.kind == Breakdown || first.kind == Groove) && (second == Drop || second == VocalDrop) &&
            first.endBar - first.startBar <= 3)
        {
            // endBar is inclusive, so a difference of 3 means four bars.
            first.kind = PreDrop;
            first.confidence = std::max (0.6, first.confidence);
        }
    }

    result.phraseBars = n < 32 ? 8 : n < 160 ? 16 : 32;
    // An offset outside the track moves to its first or last bar, so there is always at least one
    // phrase. With 64 bars and offset 2 the phrases start at 2, 18, 34 and 50.
    const int start = std::max (0, std::min (phraseOffset, n - 1));
    for (int b = start; b < n; b += result.phraseBars)
        result.phraseStarts.push_back (b);
    return result;
}
} // namespace sections
