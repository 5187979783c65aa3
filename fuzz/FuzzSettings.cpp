// A settings file, own or imported, read through the XML gate into name/value pairs.

#include "fuzz/FuzzFiles.h"

#include "core/SafeNumber.h"
#include "look/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The stores then read each value as a number.
    if (const auto values = settingsfile::read (fuzzfiles::writeInput (data, size, "settings")))
        for (const auto& value : values->getAllValues())
            juce::ignoreUnused (safenumber::parseInt (value), safenumber::parseDouble (value));
    return 0;
}
