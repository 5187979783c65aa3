#pragma once

#include <cstdint>
#include <vector>

/** Mono drum grooves on given beat times, for the beat tracker tests and benchmarks. */
namespace grooves
{
/** Beat times from firstBeat on: startBpm until rampFrom seconds, then a tempo that moves
    linearly, beat by beat, to endBpm at rampTo seconds, then endBpm to the end. */
std::vector<double> rampBeats (double startBpm, double endBpm, double rampFrom, double rampTo, double seconds,
                               double firstBeat);

/** Beat times of a steady tempo from firstBeat on. */
std::vector<double> steadyBeats (double bpm, double seconds, double firstBeat);

/** Kick on every beat (gain 0.9 on beats 0, 4, 8, ..., offBeatKick on the others), a snare
    on the odd beats and hi-hats on the eighths, at the given rate and length. */
std::vector<float> render (const std::vector<double>& beats, double sampleRate, double seconds, std::uint32_t seed = 1,
                           float offBeatKick = 0.5f);
} // namespace grooves
