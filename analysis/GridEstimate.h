#pragma once

#include <functional>
#include <vector>

/** The analysis's own constant-tempo grid, from the per-frame series of the reading loop
    (one frame per 512 samples): a tempo by autocorrelation and comb searches, a grid
    phase by segment votes, and a downbeat by per-beat accents.
*/
namespace gridestimate
{
/** What the reading loop hands over; N frames, full-band and bass RMS with two values per frame. */
struct Series
{
    double sampleRate = 0.0;
    std::vector<float> flux;    ///< N
    std::vector<float> fullRms; ///< 2N
    std::vector<float> bassRms; ///< 2N
    std::vector<float> mid;     ///< N
};

struct Grid
{
    bool ok = false;
    bool cancelled = false;
    const char* error = nullptr; ///< German text when neither ok nor cancelled
    double bpm = 0.0;
    double firstBeat = 0.0;
    double confidence = 0.0;
    double firstDownbeat = -1.0;
    double downbeatConfidence = 0.0;
    double downbeatAccent = 0.0;
    double downbeatSignificance = 0.0;
};

/** Mean of the curve at phase + j * period, j < count, linearly interpolated; stops before
    the first position past the curve's end. */
double combScore (const std::vector<float>& curve, double period, double phase, int count);

/** Tempo in [75, 190), grid phase, confidence and first downbeat. shouldCancel (may be
    empty) is polled once per 30-second segment of the phase votes. */
Grid estimate (const Series& series, const std::function<bool()>& shouldCancel);
} // namespace gridestimate
