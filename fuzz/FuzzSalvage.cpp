// What a start keeps of a settings file it refuses, read value by value. A broken promise
// aborts: of a file the reader takes, the salvage keeps exactly what the reader reads; of a
// file the program wrote and that lost its end, it keeps only values as they were written.

#include "fuzz/FuzzFiles.h"

#include "look/SettingsFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    int seen = 0;
    juce::StringArray dropped;
    const auto values = settingsfile::salvage (data, size, &seen, &dropped);
    if (values.size() > settingsfile::maxValues || values.size() + dropped.size() > seen)
        std::abort();
    for (const auto& name : dropped)
        if (values.containsKey (name))
            std::abort();

    const auto file = fuzzfiles::writeInput (data, size, "settings");
    if (const auto read = settingsfile::read (file); read && *read != values)
        std::abort();

    // Written by the program, cut anywhere: nothing kept differs from what was written.
    const auto written = settingsfile::format (values);
    const auto cutAt = size == 0 ? 0 : (std::size_t) data[size - 1] * written.getSize() / 255;
    const auto cut = settingsfile::salvage (written.getData(), cutAt);
    for (int i = 0; i < cut.size(); ++i)
    {
        const auto& name = cut.getAllKeys()[i];
        if (! values.containsKey (name) || values[name] != cut.getAllValues()[i])
            std::abort();
    }
    return 0;
}
