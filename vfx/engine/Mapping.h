#pragma once

#include <juce_core/juce_core.h>

namespace vfx
{
/** One modulation of a float shader parameter by an audio feature, an LFO or a random
    source; how each field acts is the mapping engine's (VfxMappingEngine).

    Sources: 0 none, 1 master RMS, 2 master peak, 3..8 the six bands from sub-bass to
    treble, 9 spectral centroid, 10 flux, 11 rolloff, 12 onset, 13 transient, 14 beat
    phase, 15 beat pulse, 16 bar phase, 17 stereo balance, 18 stereo width, 19 crossfader,
    20 master volume, 21..24 LFO sine, triangle, saw, square, 25 random hold, 26 smooth
    random. Curve: 0 linear, 1 exponential, 2 logarithmic, 3 S-curve. Mode: 0 replace,
    1 add, 2 multiply. LFO timing: 0 Hz, 1 cycles per beat, 2 cycles per bar.
*/
struct Mapping
{
    int source = 4;
    juce::String target;       ///< the float uniform (ISF input) to modulate
    float inMin = 0.0f, inMax = 1.0f;
    float outMin = 0.0f, outMax = 1.0f;
    int curve = 0;
    bool invert = false;
    float attackMs = 5.0f, releaseMs = 120.0f;
    float threshold = 0.0f;
    bool gate = false;
    float quantizeSteps = 0.0f; ///< output steps, 0 continuous
    int mode = 0;
    bool active = true;
    float lfoRateHz = 1.0f;
    int lfoSync = 0;

    /** Reads a mapping object; a non-object gives a fresh mapping, an absent key 0, false
        or empty, except the keys whose default is otherwise. Never fails. Any thread. */
    static Mapping fromVar (const juce::var& v);

    /** The mapping as an object with the keys in field order. */
    juce::var toVar() const;
};
} // namespace vfx
