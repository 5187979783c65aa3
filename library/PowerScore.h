#pragma once

#include "core/WaveformData.h"

#include <cstdint>
#include <vector>

/** The track power score: how driving a track is, from 0 to 1, computed from its stored
    waveform, tempo and duration without decoding audio. Pure functions, any thread. */
namespace power
{
/** The nine component values behind a score, each 0..1. */
struct Contributors
{
    float energy = 0.0f;       // weight 0.22
    float bass = 0.0f;         // 0.18
    float beatDensity = 0.0f;  // 0.14
    float treble = 0.0f;       // 0.14
    float build = 0.0f;        // 0.10
    float rise = 0.0f;         // 0.10
    float danceability = 0.0f; // 0.05
    float density = 0.0f;      // 0.05
    float brilliance = 0.0f;   // 0.02
};

struct Score
{
    double score = 0.0;  // 0..1
    int level = 0;       // 1..10, 0 for an empty waveform
    float confidence = 0.0f;
    Contributors contributors;
};

/** Scores a waveform. durationSeconds is the number of points over pointsPerSecond
    (0 when that is not above 0). */
Score analyze (const WaveformData& w, double bpm, double durationSeconds);

/** The duration callers pass to analyze(). */
double durationOf (const WaveformData& w);

namespace detail
{
/** The q-quantile (0..1) of byte values, scaled to 0..1, by selection; 0 when empty. */
float quantile01 (std::vector<std::uint8_t> values, double q);
} // namespace detail
} // namespace power
