#pragma once

#include <juce_core/juce_core.h>

namespace vfx
{
/** The 27 modulation sources a mapping or an audio-reactive control can follow, index 0
    ("—") for none up to 26 ("Smooth Random"); the index is the source number of a Mapping.
    Shown as written, never translated. */
const juce::StringArray& audioSourceNames();

/** Sources 21..24 are the LFOs, the only ones whose rate and sync mean anything. */
inline bool isLfoSource (int source) noexcept { return source >= 21 && source <= 24; }
} // namespace vfx
