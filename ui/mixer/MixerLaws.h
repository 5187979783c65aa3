#pragma once

#include <algorithm>
#include <cmath>

/** The mixer controls' laws between what a control shows and the linear gains the engine
    takes, both ways, so that writing and mirroring agree. */
namespace mixerlaws
{
/** dB to linear gain. */
inline float dbToGain (double db) { return (float) std::pow (10.0, db / 20.0); }

/** An EQ knob's gain: the bottom half decibel of its travel is a full kill. */
inline float eqGain (double db) { return db <= -25.5 ? 0.0f : dbToGain (db); }

/** The master knob: -60 dB or less is silence. */
inline float masterGain (double db) { return db <= -60.0 ? 0.0f : dbToGain (db); }

/** A gain shown on a knob of lo..hi dB: lo for (almost) silence, limited to the range. */
inline double gainToDb (double gain, double lo, double hi)
{
    if (! (gain > 0.0001))
        return lo;
    const double d = 20.0 * std::log10 (gain);
    if (d <= -100.0 || d < lo)
        return lo;
    return std::min (d, hi);
}

/** The channel fader is quadratic: its position is the square root of the gain, 0..1. */
inline double faderPosition (double gain) { return std::sqrt (std::clamp (gain, 0.0, 1.0)); }
} // namespace mixerlaws
