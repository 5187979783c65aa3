// A settings file, own or imported, read through the XML gate into name/value pairs.

#include "fuzz/FuzzFiles.h"

#include "look/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (const auto values = settingsfile::read (fuzzfiles::writeInput (data, size, "settings")))
        juce::ignoreUnused (values->size());
    return 0;
}
