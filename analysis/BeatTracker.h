#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** The tempo, beat grid and downbeat tracker that the track analysis runs on every track.

    A class of static functions without state: every call builds its own transforms and
    buffers, so several analyses may run at once on any threads.
*/
class BeatTracker
{
public:
    /** Multi-band onset record, one entry per analysis frame of 2048 samples at a hop of 256. */
    struct Onset
    {
        std::vector<float> times;       ///< seconds, the attack frame k peaks on: (256 k + 1280) / sampleRate
        std::vector<float> envelope;    ///< combined onset strength 0..4
        std::vector<float> lowNovelty;  ///< 35..180 Hz, 0..4
        std::vector<float> midNovelty;  ///< 180..800 Hz, 0..4
        std::vector<float> highNovelty; ///< 800 Hz..8 kHz, 0..4
        double frameRate = 0.0;         ///< frames per second: sampleRate / 256

        ~Onset();
    };

    /** A constant-tempo grid, or a German error text. */
    struct Result
    {
        double bpm = 0.0;
        double firstBeat = 0.0;          ///< seconds, 0 <= firstBeat < 60 / bpm
        double confidence = 0.0;         ///< 0..1
        double firstDownbeat = -1.0;     ///< seconds, -1 when none was found
        double downbeatConfidence = 0.0; ///< 0..1
        std::vector<double> kicks;       ///< seconds, non-decreasing
        bool ok = false;
        juce::String error;
    };

    /** Polled between stages and inside long loops; true abandons the call. May be empty. */
    using CancelCheck = std::function<bool()>;

    /** Onset record of a mono signal; empty (frameRate 0) with fewer than four frames. */
    static Onset computeOnset (const float* samples, int count, double sampleRate, const CancelCheck& shouldCancel = {});

    /** Kick times in seconds whose strength reaches the given quantile (0..0.98) of all kicks. */
    static std::vector<double> detectKickTransients (const float* samples, int count, double sampleRate, double quantile);

    /** Tempo, grid, downbeat and kicks of a whole mono track, the tempo folded into
        [minBpm, maxBpm]. With the environment variable "KAVRO_SNAP_DBG" set it writes its
        tempo diagnostics to stderr. When shouldCancel fires it returns an empty result
        (`ok` false, no error text).
    */
    static Result analyze (const float* samples, int count, double sampleRate, double minBpm, double maxBpm,
                           const CancelCheck& shouldCancel = {});
};
