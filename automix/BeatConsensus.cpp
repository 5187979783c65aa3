/*
 * Merges several opinions about a beat grid into one, and separately finds where a beat lies among
 * weighted events. The merge drops unusable estimates, folds the tempos onto the heaviest one,
 * settles the tempo and only then compares phases, because the beat period comes from that tempo.
 * The lists of folded tempos, weights and aligned phases run parallel to the kept estimates, so
 * one index means the same estimate in all of them. The event search builds a histogram over one
 * period and refines its peak. No state survives a call.
 */
#include "automix/BeatConsensus.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace beatconsensus
{
namespace detail
{
double weightedMedian (const std::vector<double>& values, const std::vector<double>& weights)
{
    // Indices are sorted instead of the values, so each value stays paired with its weight.
    std::vector<size_t> order (values.size ());
    std::iota (order.begin (), order.end (), size_t{0});
    std::stable_sort (order.begin (), order.end (), [&] (size_t a, size_t b) { return values[a] < values[b]; });

    double total = 0.0;
    for (const double w : weights)
        total += w;
    // Written as a negation so that a total that is not a number also ends here.
    if (!(total > 0.0))
        return values[order[order.size () / 2]];

    double running = 0.0;
    for (const size_t i : order)
    {
        running += weights[i];
        // Values 120, 124, 128 with weights 1, 1, 3 total 5: the running weight goes 1, 2, 5 and
        // first reaches 2.5 at 128.
        if (running >= total / 2.0)
            return values[i];
    }
    return values[order.back ()];
}
} // namespace detail

namespace
{
double wrapInto (double phase, double period)
{
    // fmod keeps the sign of the phase, so -0.1 s at a period of 0.5 s stays -0.1 and has to be
    // lifted to 0.4.
    double p = std::fmod (phase, period);
    if (p < 0.0)
        p += period;
    return p;
}

// The mean of values by weight; the first value when the weights sum to nothing.
double weightedMean (const std::vector<double>& values, const std::vector<double>& weights)
{
    // The scale cancels out of the quotient: it changes the size of the sums, not the mean they
    // stand for.
    const auto meanWithScale = [&] (double scale)
    {
        double sum = 0.0, total = 0.0;
        for (size_t i = 0; i < values.size (); ++i)
        {
            sum += values[i] * (weights[i] * scale);
            total += weights[i] * scale;
        }
        return total > 0.0 ? sum / total : values.front ();
    };
    const double mean = meanWithScale (1.0);
    if (std::isfinite (mean))
        return mean;
    // Weights or values so large that the sums overflow: the same mean with the weights
    // taken relative to the heaviest one.
    return meanWithScale (1.0 / *std::max_element (weights.begin (), weights.end ()));
}

// The difference is taken relative to the slower tempo, so the order of the arguments does not
// matter: 128 and 128.5 BPM lie 0.39 % apart.
bool temposAgree (double a, double b, double bpmPct)
{
    const double lower = std::min (a, b);
    return lower > 0.0 && std::abs (a - b) / lower * 100.0 <= bpmPct;
}
} // namespace

std::optional<double> beatOfEvents (const std::vector<std::pair<double, double>>& events, double period, double from, double to)
{
    if (!(period > 0.0) || !std::isfinite (period))
        return {};
    std::vector<std::pair<double, double>> used;
    for (const auto& e : events)
        if (e.first >= from && e.first < to)
            used.push_back (e);
    // The eight are counted before unusable events are dropped below, so fewer may remain for the
    // fold.
    if (used.size () < 8)
        used = events;
    // An infinite or undefined time has no fraction of a beat, and converting it to a bin number
    // would be undefined behaviour.
    std::erase_if (used,
                   [] (const auto& e) { return !std::isfinite (e.first) || !(e.second > 0.0) || !std::isfinite (e.second); });
    if (used.empty ())
        return {};

    // The fold in 32 bins, each summed with half of its neighbours: the fullest neighbourhood
    // is where the beat lies, whatever else the events hold.
    constexpr int bins = 32;
    double fold[bins] = {};
    // Subtracting the floor keeps the fraction positive for times before zero too: -0.1 s at a
    // period of 0.5 s gives 0.8.
    const auto fractionOf = [period] (double time)
    {
        const double f = time / period;
        return f - std::floor (f);
    };
    // The fraction of a tiny negative time can round up to exactly 1, which would index one past
    // the last bin without the limit.
    for (const auto& [time, weight] : used)
        fold[std::min (bins - 1, (int) (fractionOf (time) * bins))] += weight;
    int fullest = 0;
    double fullestSum = -1.0;
    // The neighbours wrap round, so events on both sides of the fold's seam still support each
    // other. Of equal sums the earliest bin wins.
    for (int b = 0; b < bins; ++b)
        if (const double sum = 0.5 * fold[(b + bins - 1) % bins] + fold[b] + 0.5 * fold[(b + 1) % bins]; sum > fullestSum)
        {
            fullestSum = sum;
            fullest = b;
        }

    // A bin is a thirty-second of a beat, 16 ms at 120 BPM: the phase itself is the weighted
    // circular mean of the events around it, taken twice so that the window centres on it.
    constexpr double twoPi = 6.283185307179586;
    // The centre is a fraction of the period, starting in the middle of the fullest bin, while the
    // middle is a time in seconds.
    double centre = (fullest + 0.5) / bins, middle = 0.0;
    for (int pass = 0; pass < 2; ++pass)
    {
        double re = 0.0, im = 0.0, weights = 0.0, times = 0.0;
        for (const auto& [time, weight] : used)
        {
            double offset = fractionOf (time) - centre;
            // Removing the nearest whole number leaves the short way round: 0.98 against a centre
            // of 0.02 is -0.04, not 0.96.
            offset -= std::round (offset);
            if (std::abs (offset) > 1.0 / 16.0)
                continue;
            // Summing unit vectors averages across the seam: fractions 0.98 and 0.02 meet at 0,
            // where a plain mean would say 0.5.
            re += weight * std::cos (twoPi * time / period);
            im += weight * std::sin (twoPi * time / period);
            weights += weight;
            times += weight * time;
        }
        if (!(weights > 0.0))
            return {};
        // atan2 yields -0.5 to 0.5 of a turn, which the next step brings back to 0 to 1.
        centre = std::atan2 (im, re) / twoPi;
        centre -= std::floor (centre);
        middle = times / weights;
    }
    const double phase = centre * period;
    // With phase 0.1 s, period 0.5 s and middle 60.3 s, 120.4 periods round to 120 and the beat
    // told is 60.1 s.
    return phase + std::round ((middle - phase) / period) * period;
}

Consensus reconcile (const std::vector<Estimate>& estimates, const Thresholds& limits)
{
    Consensus result;
    std::vector<Estimate> kept;
    // The logarithms and divisions below rely on this filter for positive, finite tempos.
    for (const auto& e : estimates)
        if (std::isfinite (e.bpm) && e.bpm > 0.0 && std::isfinite (e.phaseSec) && std::isfinite (e.weight) && e.weight > 0.0)
            kept.push_back (e);
    if (kept.empty ())
        return result;

    // Of equally heavy estimates the first given becomes the reference.
    size_t reference = 0;
    for (size_t i = 1; i < kept.size (); ++i)
        if (kept[i].weight > kept[reference].weight)
            reference = i;
    const double r = kept[reference].bpm;

    std::vector<double> folded, weights;
    for (const auto& e : kept)
    {
        // Distance is measured in octaves, so half and double tempo are equally far: 64 BPM
        // against 128 starts at 1 and reaches 0 when doubled. Only a strictly smaller distance
        // replaces the tempo, so a tie leaves it unshifted.
        double best = e.bpm, bestDistance = std::abs (std::log2 (e.bpm / r));
        for (const int k : {1, 2, 3, 4, -1, -2, -3, -4})
        {
            const double v = e.bpm * std::exp2 ((double) k);
            const double distance = std::abs (std::log2 (v / r));
            if (distance < bestDistance)
            {
                best = v;
                bestDistance = distance;
            }
        }
        folded.push_back (best);
        weights.push_back (e.weight);
    }

    // The median picks one of the folded tempos, so a light outlier cannot drag the result to a
    // tempo nobody reported.
    result.bpm = detail::weightedMedian (folded, weights);
    const auto [slowest, fastest] = std::minmax_element (folded.begin (), folded.end ());
    result.bpmSpreadPct = (*fastest - *slowest) / result.bpm * 100.0;

    // Phases are compared within one beat: each is moved by a period towards the reference
    // when it lies more than half a beat away, so 0.01 s and 0.46 s at 128 BPM are neighbours.
    const double period = 60.0 / result.bpm;
    const double referencePhase = wrapInto (kept[reference].phaseSec, period);
    std::vector<double> aligned;
    for (const auto& e : kept)
    {
        double p = wrapInto (e.phaseSec, period);
        if (p - referencePhase > period / 2.0)
            p -= period;
        else if (referencePhase - p > period / 2.0)
            p += period;
        aligned.push_back (p);
    }
    // Aligned phases can be negative or exceed a period, so their mean is wrapped once more.
    result.phaseSec = wrapInto (weightedMean (aligned, weights), period);
    const auto [earliest, latest] = std::minmax_element (aligned.begin (), aligned.end ());
    result.phaseSpreadMs = (*latest - *earliest) * 1000.0;

    // One agreeing pair is enough, so a stray third estimate does not undo the agreement. The
    // inner break leaves one loop, and the flag in the outer condition ends the other.
    for (size_t i = 0; i < kept.size () && !result.beatsAgree; ++i)
        for (size_t j = i + 1; j < kept.size (); ++j)
            if (temposAgree (folded[i], folded[j], limits.bpmPct) &&
                std::abs (aligned[i] - aligned[j]) * 1000.0 <= limits.phaseMs)
            {
                result.beatsAgree = true;
                break;
            }

    std::vector<size_t> withDownbeat;
    for (size_t i = 0; i < kept.size (); ++i)
        if (std::isfinite (kept[i].downbeatSec) && kept[i].downbeatSec >= 0.0)
            withDownbeat.push_back (i);
    // A lone downbeat has nothing to confirm it: the result keeps -1 and the flag stays false.
    if (withDownbeat.size () < 2)
        return result;

    // Unlike phases, downbeats are compared as plain times, so two that lie a whole bar apart do
    // not agree.
    for (size_t a = 0; a < withDownbeat.size () && !result.downbeatsAgree; ++a)
        for (size_t b = a + 1; b < withDownbeat.size (); ++b)
        {
            const size_t i = withDownbeat[a], j = withDownbeat[b];
            if (temposAgree (folded[i], folded[j], limits.bpmPct) &&
                std::abs (kept[i].downbeatSec - kept[j].downbeatSec) * 1000.0 <= limits.downbeatMs)
            {
                result.downbeatsAgree = true;
                break;
            }
        }
    if (result.downbeatsAgree)
    {
        std::vector<double> downbeats, downbeatWeights;
        for (const size_t i : withDownbeat)
        {
            downbeats.push_back (kept[i].downbeatSec);
            downbeatWeights.push_back (kept[i].weight);
        }
        result.downbeatSec = weightedMean (downbeats, downbeatWeights);
    }
    return result;
}
} // namespace beatconsensus
