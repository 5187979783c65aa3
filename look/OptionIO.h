#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cmath>

/** Reading and writing single option values against the settings file, shared by every
    option store. Colours are stored as the signed 32-bit integer with the ARGB bits.
*/
namespace optionio
{
inline int readInt (juce::PropertiesFile& file, const juce::String& key, int fallback, int lo, int hi)
{
    return juce::jlimit (lo, hi, file.getIntValue (key, fallback));
}

inline int readInt (juce::PropertiesFile& file, const juce::String& key, int fallback)
{
    return file.getIntValue (key, fallback);
}

/** A stored "nan" would pass through a range limit, and "inf" through every reader that
    limits what it uses, so a non-finite value counts as missing. */
inline double readDouble (juce::PropertiesFile& file, const juce::String& key, double fallback)
{
    const double v = file.getDoubleValue (key, fallback);
    return std::isfinite (v) ? v : fallback;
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
    return (juce::uint32) file.getIntValue (key, (int) fallback);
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
