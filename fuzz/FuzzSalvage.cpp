// What a start keeps of a settings file it refuses, read value by value. A broken promise
// aborts: every value found is kept or counted as lost once; of a file the reader takes, the
// salvage keeps exactly what the reader reads; of a file the program wrote and that lost its
// end, it keeps only values as they were written; of one that lost the end tag of a value
// held as elements, it keeps every other value as written.

#include "fuzz/FuzzFiles.h"

#include "look/SettingsFile.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto salvaged = settingsfile::salvage (data, size);
    const auto& values = salvaged.values;
    if (values.size() > settingsfile::maxValues
        || values.size() + salvaged.dropped.size() + salvaged.leftOut.size() + salvaged.nameless > salvaged.seen)
        std::abort();
    for (const auto& name : salvaged.dropped)
        if (values.containsKey (name) || salvaged.leftOut.contains (name))
            std::abort();
    for (const auto& name : salvaged.leftOut)
        if (values.containsKey (name))
            std::abort();

    const auto file = fuzzfiles::writeInput (data, size, "settings");
    if (const auto read = settingsfile::read (file); read && *read != values)
        std::abort();

    // Written by the program, cut anywhere: nothing kept differs from what was written.
    const auto written = settingsfile::format (values);
    const auto keptAsWritten = [&values] (const juce::StringPairArray& kept) {
        for (int i = 0; i < kept.size(); ++i)
        {
            const auto& name = kept.getAllKeys()[i];
            if (! values.containsKey (name) || values[name] != kept.getAllValues()[i])
                return false;
        }
        return true;
    };
    const auto cutAt = size == 0 ? 0 : (std::size_t) data[size - 1] * written.getSize() / 255;
    if (! keptAsWritten (settingsfile::salvage (written.getData(), cutAt).values))
        std::abort();

    // Written by the program, one end tag of a value held as elements lost or damaged: that
    // value alone is lost.
    const std::string text (static_cast<const char*> (written.getData()), written.getSize());
    std::vector<std::size_t> ends;
    for (auto at = text.find ("\r\n  </VALUE>"); at != std::string::npos; at = text.find ("\r\n  </VALUE>", at + 1))
        ends.push_back (at);
    if (! ends.empty() && size >= 2)
    {
        auto damaged = text;
        const auto at = ends[data[size - 2] % ends.size()];
        if (data[size - 2] & 0x80)
            damaged[at + 7] = '\xff';
        else
            damaged.erase (at, 12);
        const auto kept = settingsfile::salvage (damaged.data(), damaged.size()).values;
        if (! keptAsWritten (kept) || kept.size() + 1 < values.size())
            std::abort();
    }
    return 0;
}
