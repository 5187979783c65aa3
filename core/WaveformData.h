#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/** A track's waveform in memory: four 8-bit envelopes at a fixed point rate and the
    beat (kick) times the analysis found.

    Point k lies at timeOffset + k / pointsPerSecond seconds. Built once by the analysis,
    then shared read-only through std::shared_ptr by decks, views and the library.
*/
struct WaveformData
{
    double pointsPerSecond = 0.0;
    double timeOffset = 0.0;
    std::vector<std::uint8_t> level, low, mid, high;
    std::vector<float> beats;

    /** Number of points of every band. */
    std::size_t size() const noexcept { return level.size(); }

    /** Seconds of audio the points cover, from the time offset on. */
    double durationSeconds() const noexcept
    {
        return pointsPerSecond > 0.0 ? (double) size() / pointsPerSecond : 0.0;
    }

    /** Rebuilds a waveform from the blob the library stores ("KVRB" layouts 1 to 3).
        Returns null for bytes that are not a valid blob; never throws. Any thread. */
    static std::shared_ptr<WaveformData> deserialize (const void* data, std::size_t size);
};
