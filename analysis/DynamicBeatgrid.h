#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** A beat tracker for tracks whose tempo drifts or changes: every beat gets its own time
    and local tempo instead of lying on one constant grid.

    It has no instances and no state; `analyze` may run on any thread, several at once.
*/
class DynamicBeatgrid
{
public:
    /** One beat of the grid. */
    struct Beat
    {
        double time = 0.0;       ///< seconds from the first supplied sample
        double bpm = 0.0;        ///< local tempo from the smoothed spacing of the neighbouring beats
        double confidence = 0.0; ///< 0..1, how well an onset supports the beat
        bool isDownbeat = false; ///< first beat of a bar
        bool isStrong = false;   ///< the onset at the beat is strong
    };

    /** A time-varying beat grid, or a German error text. */
    struct Result
    {
        double bpm = 0.0;        ///< overall tempo, 0 unless ok
        double confidence = 0.0; ///< 0..1, 0 unless ok
        int beatsPerBar = 0;     ///< the caller's bar length, also in failed results
        int downbeatIndex = 0;   ///< index in beats of the first downbeat, 0..beatsPerBar - 1
        std::vector<Beat> beats; ///< ascending; empty unless ok, otherwise at least 4
        bool ok = false;
        juce::String error;
    };

    /** Follows the beats of a mono signal. Every tempo the grid walk uses is clamped into
        [minBpm, maxBpm]; beatsPerBar sets the downbeat spacing. A bar length below 1 or a
        sample rate that is not above 0 gives an empty result with an error text.
        May be called on any thread; exhausted memory is the only thing that throws.
    */
    static Result analyze (const float* samples, int numSamples, double sampleRate, double minBpm, double maxBpm,
                           int beatsPerBar);

    DynamicBeatgrid() = delete;
};
