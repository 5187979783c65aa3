#pragma once

#include "core/SafeNumber.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

/** Reading and writing single option values against the settings file, shared by every
    option store. Colours are stored as the signed 32-bit integer with the ARGB bits.
    The file may have been edited or imported: a value that is not a clean number of the
    type counts as missing, so a long digit run never wraps round into a plausible value.
*/
namespace optionio
{
inline int readInt (juce::PropertiesFile& file, const juce::String& key, int fallback, int lo, int hi)
{
    return juce::jlimit (lo, hi, safenumber::intValue (file, key, fallback));
}

inline int readInt (juce::PropertiesFile& file, const juce::String& key, int fallback)
{
    return safenumber::intValue (file, key, fallback);
}

/** A stored "nan" would pass through a range limit, and "inf" through every reader that
    limits what it uses, so a non-finite value counts as missing. */
inline double readDouble (juce::PropertiesFile& file, const juce::String& key, double fallback)
{
    return safenumber::doubleValue (file, key, fallback);
}

inline double readDouble (juce::PropertiesFile& file, const juce::String& key, double fallback, double lo, double hi)
{
    return juce::jlimit (lo, hi, readDouble (file, key, fallback));
}

inline bool readBool (juce::PropertiesFile& file, const juce::String& key, bool fallback)
{
    return file.getBoolValue (key, fallback);
}

inline juce::uint32 readColour (juce::PropertiesFile& file, const juce::String& key, juce::uint32 fallback)
{
    // Written signed; the unsigned form of the same bits reads alike.
    const auto v = safenumber::parseInt64 (file.getValue (key), std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::uint32_t>::max());
    return v ? (juce::uint32) (std::uint32_t) *v : fallback;
}

inline void writeColour (juce::PropertiesFile& file, const juce::String& key, juce::uint32 argb)
{
    file.setValue (key, (int) argb);
}

template <typename T> void writeValue (juce::PropertiesFile& file, const juce::String& key, const std::atomic<T>& value)
{
    file.setValue (key, value.load ());
}
} // namespace optionio
