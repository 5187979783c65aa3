#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** A self-contained tempo and beat tracker working at 22050 Hz on a mel-spectral onset
    envelope. All functions are static, keep no state and may run on any thread.
*/
class LibrosaBeatTracker
{
public:
    /** Constant-tempo grid fitted through dynamically placed beats, or a German error text. */
    struct Result
    {
        double bpm = 0.0;                ///< 60 / grid period
        double firstBeat = 0.0;          ///< seconds, 0 <= firstBeat < grid period
        double firstDownbeat = -1.0;     ///< seconds, -1 when none
        std::vector<double> beats;       ///< seconds, ascending: the beats the dynamic programme placed
        double confidence = 0.0;         ///< 0..1, from the residuals of the beats that fit the grid
        double downbeatConfidence = 0.0; ///< 0..1
        bool ok = false;
        juce::String error;
    };

    /** Windowed-sinc (Kaiser) resampling of a mono signal to 22050 Hz; empty for a rate not above 0. */
    static std::vector<float> resampleTo22050 (const float* samples, int count, double sampleRate);

    /** Mel-spectral onset strength of a signal at 22050 Hz, one value per hop of 512 samples;
        empty below 1024 samples. */
    static std::vector<float> onsetStrength (const float* samples, int count);

    /** Global tempo in BPM by autocorrelation of the onset envelope under a log-normal prior
        around startBpm; startBpm itself for 7 values or fewer. */
    static double estimateTempo (const std::vector<float>& onsetEnvelope, double startBpm);

    /** Beat frames (ascending) placed by dynamic programming at the given tempo; trim drops
        weak beats at both ends. */
    static std::vector<int> beatTrackDP (const std::vector<float>& onsetEnvelope, double bpm, double tightness, bool trim);

    /** Tempo, grid, beats and downbeat of a whole mono track. */
    static Result track (const float* samples, int count, double sampleRate);

    /** Triangular filterbank on the Slaney mel scale with area normalisation: nMels bands of
        nFft / 2 + 1 transform-bin weights each, band after band (entry m * (nFft / 2 + 1) + k
        weights bin k at k * sampleRate / nFft Hz). Bands may be all zero. Any thread.
    */
    static std::vector<float> slaneyMelFilterbank (double sampleRate, int nFft, int nMels, double fMax);
};
