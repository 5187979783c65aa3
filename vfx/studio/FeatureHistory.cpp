/*
 * Stores timed feature snapshots in a ring and reads them back at a requested time. append keeps
 * head on the oldest entry, and at turns an age order into a ring position, so sample can treat
 * the entries as a list sorted by time. That search relies on append receiving times that do not
 * decrease.
 */
#include "vfx/studio/FeatureHistory.h"

namespace vfx
{
namespace
{
/** The fields that move smoothly between analysis windows; the rest is taken as it is. */
float FeatureSnapshot::*const interpolatedFields[] = {
    &FeatureSnapshot::rmsLeft,          &FeatureSnapshot::rmsRight,
    &FeatureSnapshot::masterRms,        &FeatureSnapshot::masterPeak,
    &FeatureSnapshot::subBass,          &FeatureSnapshot::bass,
    &FeatureSnapshot::lowMid,           &FeatureSnapshot::mid,
    &FeatureSnapshot::highMid,          &FeatureSnapshot::treble,
    &FeatureSnapshot::spectralCentroid, &FeatureSnapshot::spectralFlux,
    &FeatureSnapshot::spectralRolloff,  &FeatureSnapshot::onset,
    &FeatureSnapshot::transient,        &FeatureSnapshot::stereoBalance,
    &FeatureSnapshot::stereoWidth,      &FeatureSnapshot::bpm,
    &FeatureSnapshot::beatPhase,        &FeatureSnapshot::beatPulse,
    &FeatureSnapshot::barPhase,         &FeatureSnapshot::crossfader,
    &FeatureSnapshot::masterVolume,
};
} // namespace

void FeatureHistory::append (double timeMs, const FeatureSnapshot& snapshot)
{
    if (entries.empty ())
        entries.resize ((size_t) capacity);
    if (count < capacity)
    {
        // While the ring fills, the free slot lies count places after head.
        auto& e = entries[(size_t) ((head + count) % capacity)];
        e.timeMs = timeMs;
        e.snapshot = snapshot;
        ++count;
        return;
    }
    auto& e = entries[(size_t) head]; // the oldest gives way
    e.timeMs = timeMs;
    e.snapshot = snapshot;
    // With head 3 and a full ring, slot 3 is overwritten and slot 4 becomes the oldest.
    head = (head + 1) % capacity;
}

FeatureSnapshot FeatureHistory::sample (double timeMs) const
{
    if (count == 0)
        return FeatureSnapshot::neutral ();
    const auto& newest = at (count - 1);
    if (timeMs >= newest.timeMs)
        return newest.snapshot;
    const auto& oldest = at (0);
    if (timeMs <= oldest.timeMs)
        return oldest.snapshot;

    // Searches from the newest pair backwards, so a time shortly before the newest entry is found
    // in few steps.
    for (int k = count - 2; k >= 0; --k)
    {
        const auto& a = at (k);
        const auto& b = at (k + 1);
        if (a.timeMs <= timeMs && timeMs <= b.timeMs)
        {
            const auto span = b.timeMs - a.timeMs;
            // Entries at 1000 and 1016 ms sampled at 1010 give f = 0.625. Two entries with
            // practically the same time would divide by zero, so the earlier one is used as it is.
            const auto f = span > 1e-6 ? (float) ((timeMs - a.timeMs) / span) : 0.0f;
            auto result = a.snapshot;
            for (auto field : interpolatedFields)
                result.*field = a.snapshot.*field + (b.snapshot.*field - a.snapshot.*field) * f;
            return result;
        }
    }
    // Reached when no pair brackets the time, as with NaN, for which the comparisons above are
    // false.
    return newest.snapshot;
}
} // namespace vfx
