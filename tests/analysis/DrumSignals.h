#pragma once

#include <cstdint>
#include <random>
#include <vector>

/** Mono drum patterns with known beat times, for the analysis tests. */
namespace drums
{
struct Pattern
{
    double bpm = 120.0;
    double seconds = 30.0;
    double sampleRate = 44100.0;
    double firstBeat = 0.5;      ///< seconds of the first beat
    double swing = 0.0;          ///< delay of every second hi-hat eighth, as a fraction of an eighth
    double breakFrom = -1.0;     ///< seconds: no drums from here ...
    double breakTo = -1.0;       ///< ... to here
    double noise = 0.0;          ///< amplitude of white noise added throughout
    bool kicks = true;           ///< a synthesized kick drum on every beat (else short clicks)
    bool hats = false;           ///< hi-hats on the eighths
    bool accentDownbeats = false; ///< beat 1 of every bar louder ...
    bool snares = true;           ///< ... and then a snare on 2 and 4
    std::uint32_t seed = 1;
};

/** The beat times of the pattern (breaks left out). */
std::vector<double> beatTimes (const Pattern& p);

/** Renders the pattern to mono samples. */
std::vector<float> render (const Pattern& p);
/** Adds a decaying burst of high-passed noise (a hat or a snare) at `at` seconds; parts
    before the start of `out` are skipped. */
void addNoiseBurst (std::vector<float>& out, double sampleRate, double at, double seconds, float gain, std::mt19937& rng);
} // namespace drums
