#pragma once

#include <optional>
#include <utility>
#include <vector>

/** Merging independent estimates of a track's tempo, beat phase and first downbeat into one
    consensus, and judging whether they agree. Pure, any thread. */
namespace beatconsensus
{
/** One opinion about the beat grid. */
struct Estimate
{
    double bpm = 0.0;
    double phaseSec = 0.0;     ///< the time of any one beat
    double downbeatSec = -1.0; ///< negative = none
    double weight = 1.0;
};

/** How close two estimates must be to agree. */
struct Thresholds
{
    double phaseMs = 25.0;
    double downbeatMs = 40.0;
    double bpmPct = 0.5;
};

struct Consensus
{
    double bpm = 0.0;
    double phaseSec = 0.0; ///< beat phase within one beat period
    double downbeatSec = -1.0;
    double bpmSpreadPct = 0.0;
    double phaseSpreadMs = 0.0;
    bool beatsAgree = false;
    bool downbeatsAgree = false;
};

namespace detail
{
/** The first value at which the running weight reaches half of the total, values taken in
    ascending order (equal values in their given order); the middle entry when the weights
    sum to nothing. values and weights have the same, non-zero length. */
double weightedMedian (const std::vector<double>& values, const std::vector<double>& weights);
} // namespace detail

/** The time of a beat that the events (times in seconds, with weights) share at `period`:
    taken from the events in [from, to), or from all of them when fewer than eight fall there.
    The phase is the fullest neighbourhood of the events folded at the period, refined by the
    weighted circular mean of the events within a sixteenth of a period around it; events
    elsewhere in the beat (off-beat notes, a floor of small rises) do not pull it off the beat.
    The beat told is the one nearest the weighted middle of the events it is taken from: a
    period a little off, folded over minutes, shifts the phase the fold finds to the beats of
    that middle, and to no others. Nothing without a positive period or events. */
std::optional<double> beatOfEvents (const std::vector<std::pair<double, double>>& events, double period, double from, double to);

/** Folds the tempos by octaves onto the heaviest estimate, takes their weighted median and
    the weighted mean phase, and reports whether two estimates agree on beats and downbeats.
    Estimates without a positive finite tempo and weight, or with a phase that is not a
    number, are ignored. */
Consensus reconcile (const std::vector<Estimate>& estimates, const Thresholds& limits);
} // namespace beatconsensus
