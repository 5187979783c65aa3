#pragma once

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

/** Folds the tempos by octaves onto the heaviest estimate, takes their weighted median and
    the weighted mean phase, and reports whether two estimates agree on beats and downbeats.
    Estimates without a positive finite tempo and weight, or with a phase that is not a
    number, are ignored. */
Consensus reconcile (const std::vector<Estimate>& estimates, const Thresholds& limits);
} // namespace beatconsensus
