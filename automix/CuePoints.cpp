/*
 * Turns bar numbers into cue candidates and thins a gathered list to one cue per bar. A cue takes
 * its time from the grid and its levels from the section around it, and is copied to the caller
 * only once complete.
 */
#include "automix/CuePoints.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace cuepoints
{
namespace
{
// NaN is caught first because clamp would pass it through.
double unit (double v)
{
    return std::isnan (v) ? 0.0 : std::clamp (v, 0.0, 1.0);
}
} // namespace

bool makeCue (int bar, double score, const std::vector<SectionRef>& sections, const Grid& grid, int totalBars, Cue& out)
{
    // The upper limit on the bar keeps 4 * bar within int.
    if (!std::isfinite (grid.anchorSec) || grid.anchorSec < 0.0 || !std::isfinite (grid.barSec) || !(grid.barSec > 0.0) ||
        bar < 0 || bar >= totalBars || bar > INT_MAX / 4)
        return false;

    Cue cue;
    cue.bar = bar;
    cue.beat = 4 * bar;
    cue.timeSec = bar * grid.barSec + grid.anchorSec;
    // The minimum of 1 prevents a division by zero; with 16-bar phrases, bar 35 is in phrase 2.
    cue.phrase = bar / std::max (1, grid.phraseBars);

    const SectionRef* holder = nullptr;
    for (const auto& s : sections)
        if (s.startBar <= bar && bar < s.endBar)
        {
            holder = &s;
            break;
        }
    // In a gap the latest section started before the bar stands in; ahead of all sections none
    // does.
    if (holder == nullptr)
        for (const auto& s : sections)
            if (s.startBar <= bar && (holder == nullptr || s.startBar > holder->startBar))
                holder = &s;
    if (holder != nullptr)
    {
        cue.sectionKind = holder->kind;
        cue.vocal = unit (holder->vocal);
        cue.bass = unit (holder->bass);
        cue.energy = unit (holder->energy);
    }

    // 0 can mean "none yet" because accepted edges lie at least one bar ahead.
    int nearest = 0;
    for (const auto& s : sections)
        for (const int edge : {s.startBar, s.endBar})
            if (edge > bar && (nearest == 0 || edge - bar < nearest))
                nearest = edge - bar;
    cue.barsToBoundary = nearest;

    cue.score = unit (score);
    out = cue;
    return true;
}

void dedupeAndSort (std::vector<Cue>& cues)
{
    // A score that is not a number ranks below every real one, so the order stays strict.
    const auto rank = [] (double score) { return std::isnan (score) ? -HUGE_VAL : score; };
    std::stable_sort (cues.begin (), cues.end (),
                      [&] (const Cue& a, const Cue& b)
                      { return a.bar < b.bar || (a.bar == b.bar && rank (a.score) > rank (b.score)); });
    // unique keeps the first of each run, which the sort made the best-scored.
    cues.erase (std::unique (cues.begin (), cues.end (), [] (const Cue& a, const Cue& b) { return a.bar == b.bar; }),
                cues.end ());
}
} // namespace cuepoints
