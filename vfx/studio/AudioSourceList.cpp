/*
 * Builds the shared table of modulation source names, in which a name's position is its source
 * number.
 */
#include "vfx/studio/AudioSourceList.h"

namespace vfx
{
const juce::StringArray& audioSourceNames()
{
    // Built on the first call and then reused. A name inserted in the middle would renumber those
    // behind it, including the LFOs at 21..24.
    static const juce::StringArray names = [] {
        juce::StringArray s;
        for (const char* n : { "\xe2\x80\x94", "Master RMS", "Master Peak", "Sub-Bass", "Bass", "Low-Mid", "Mid", "High-Mid",
                               "Treble", "Spectral Centroid", "Spectral Flux", "Spectral Rolloff", "Onset", "Transient",
                               "Beat-Phase", "Beat-Puls", "Bar-Phase", "Stereo-Balance", "Stereo-Breite", "Crossfader",
                               "Master-Volume", "LFO Sinus", "LFO Dreieck", "LFO S\xc3\xa4gezahn", "LFO Rechteck",
                               "Random Hold", "Smooth Random" })
            s.add (juce::String::fromUTF8 (n));
        return s;
    }();
    return names;
}
} // namespace vfx
