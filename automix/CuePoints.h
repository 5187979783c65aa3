#pragma once

#include <vector>

/** Scored cue candidates on a track's bar grid: where a mix may leave or enter it. Pure,
    any thread. */
namespace cuepoints
{
/** The bar grid cues are laid on. */
struct Grid
{
    double anchorSec = 0.0; ///< time of bar 0
    double barSec = 0.0;
    int phraseBars = 16;
};

/** A section as the cue maker sees it; endBar is exclusive. */
struct SectionRef
{
    int startBar = 0;
    int endBar = 0;
    int kind = 0; ///< sections::Kind
    double energy = 0.0;
    double vocal = 0.0;
    double bass = 0.0;
};

/** One cue candidate. */
struct Cue
{
    double timeSec = 0.0; ///< bar * barSec + anchorSec
    int beat = 0;         ///< 4 * bar
    int bar = 0;
    int phrase = 0;
    int sectionKind = 0;    ///< kind of the section holding the bar, 0 when none
    int barsToBoundary = 0; ///< bars to the next later section start or end, 0 when none
    double vocal = 0.0;
    double bass = 0.0;
    double energy = 0.0;
    double score = 0.0; ///< 0..1, how good the cue is as a mix point
};

/** Fills `out` for the bar and returns true; false (out untouched) when the grid is not
    usable or the bar lies outside 0..totalBars - 1. */
bool makeCue (int bar, double score, const std::vector<SectionRef>& sections, const Grid& grid, int totalBars, Cue& out);

/** Sorts the cues by bar and keeps the best-scored cue of each bar (the earlier one of
    equal scores). */
void dedupeAndSort (std::vector<Cue>& cues);
} // namespace cuepoints
