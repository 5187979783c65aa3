#pragma once

#include "vfx/engine/FeatureSnapshot.h"

#include <vector>

namespace vfx
{
/** The audio features of the last frames of a preview, with the time each was taken, read
    back at an earlier time so that a picture can be lined up with the sound it is heard
    with. A ring of fixed capacity: appending overwrites the oldest entry in place, so a
    frame never moves the 12 KB snapshots around. Used by one thread (a preview's GL thread).
*/
class FeatureHistory
{
public:
    static constexpr int capacity = 150;

    /** Adds the snapshot taken at timeMs (hi-res milliseconds, not decreasing); the oldest
        entry goes once the ring is full. The first call allocates the ring. */
    void append (double timeMs, const FeatureSnapshot& snapshot);

    /** The features at timeMs: the neutral snapshot while empty; the newest at or after
        the newest entry (no look-ahead), the oldest at or before the oldest; in between the
        earlier neighbour with its levels, bands, spectral values, phases and mixer values
        interpolated linearly toward the later one, everything else (peaks, rows, transport,
        counters) as the earlier neighbour has it. */
    FeatureSnapshot sample (double timeMs) const;

    int size () const noexcept { return count; }

private:
    struct Entry
    {
        double timeMs = 0.0;
        FeatureSnapshot snapshot;
    };

    /** The k-th entry counted from the oldest. */
    const Entry& at (int k) const noexcept { return entries[(size_t) ((head + k) % capacity)]; }

    std::vector<Entry> entries;
    int head = 0; ///< index of the oldest entry
    int count = 0;
};
} // namespace vfx
