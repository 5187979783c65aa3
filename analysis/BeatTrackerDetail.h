#pragma once

#include "analysis/BeatTracker.h"

#include <cstddef>
#include <vector>

/** The tracker's building blocks. Only BeatTracker.cpp and the tests use them; the rest of
    the program goes through BeatTracker.
*/
namespace beattracker
{
/** Kick-drum onsets on a mel-spectral flux, moved back to where each attack starts. */
struct KickBase
{
    std::vector<int> frames;      ///< STFT frame (centred on sample 256 f), non-decreasing
    std::vector<float> strengths; ///< 0..130 Hz magnitude sum of that frame
    double frameRate = 0.0;       ///< sampleRate / 256, 0 when no kick was found
};

KickBase computeKickBase (const float* samples, int count, double sampleRate,
                          const BeatTracker::CancelCheck& shouldCancel = {});
std::vector<double> gateKicks (const KickBase& kickBase, double quantile);

std::vector<float> adaptiveNovelty (const std::vector<float>& curve, int halfWindow);
std::vector<int> peakPick (const std::vector<float>& curve, int preMax, int postMax, int preAvg, int postAvg,
                           float delta, int wait);
/** Interpolated quantile, q as a fraction 0..1; 0 for no values. */
double percentile (std::vector<float> values, double q);

std::size_t lowerBound (const std::vector<double>& values, double x);
std::vector<double> followPulse (double start, int direction, const std::vector<double>& times,
                                 const std::vector<double>& strengths, double bpm, double duration);
std::vector<double> trackBeats (const BeatTracker::Onset& onset, double bpm, double duration,
                                const BeatTracker::CancelCheck& shouldCancel = {});
std::vector<int> calculateBeats (const std::vector<float>& curve, double period,
                                 const BeatTracker::CancelCheck& shouldCancel = {});
} // namespace beattracker
