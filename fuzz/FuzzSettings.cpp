// A settings file, own or imported, read through the XML gate into name/value pairs, and the
// writer's promise to its reader: what was read, written again, reads back the same, and any
// text the program holds, written, reads back as it was. A broken promise aborts.
//
// Inputs whose first byte is even are settings files (a refused one is read value by value,
// as a start does). Odd ones are texts: each three bytes after the first are one character
// (U+0001 to U+10FFFF, surrogates and U+FFFE/U+FFFF included), a zero character ends a name
// or a value, names and values alternating.

#include "fuzz/FuzzFiles.h"

#include "core/SafeNumber.h"
#include "look/SettingsFile.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
bool sameBytes (const juce::String& a, const juce::String& b)
{
    return a.getNumBytesAsUTF8() == b.getNumBytesAsUTF8() && std::memcmp (a.toRawUTF8(), b.toRawUTF8(), a.getNumBytesAsUTF8()) == 0;
}

/** Writes the values, reads them back and aborts unless every value that was not left out
    comes back byte for byte. */
void roundTrip (const juce::StringPairArray& values)
{
    juce::StringArray leftOut;
    const auto bytes = settingsfile::format (values, &leftOut);
    const auto written = fuzzfiles::writeInput (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize(), "written");
    auto why = settingsfile::Refused::no;
    const auto back = settingsfile::read (written, &why);
    if (! back || back->size() != values.size() - leftOut.size())
        std::abort();
    for (int i = 0; i < values.size(); ++i)
    {
        const auto& name = values.getAllKeys()[i];
        if (leftOut.contains (name))
            continue;
        if (! back->containsKey (name) || ! sameBytes ((*back)[name], values.getAllValues()[i]))
            std::abort();
    }
}

juce::StringPairArray textsOf (const std::uint8_t* data, std::size_t size)
{
    juce::StringPairArray values (false);
    std::vector<juce::juce_wchar> current;
    juce::String name;
    bool inName = true;
    const auto finish = [&] {
        current.push_back (0);
        const juce::String text (juce::CharPointer_UTF32 (current.data()));
        current.clear();
        if (inName)
            name = text;
        else if (name.isNotEmpty()) // the program has no value without a name
            values.set (name, text);
        inName = ! inName;
    };
    for (std::size_t i = 1; i + 3 <= size; i += 3)
    {
        const auto c = (juce::juce_wchar) (((std::uint32_t) data[i] << 16 | (std::uint32_t) data[i + 1] << 8 | data[i + 2]) % 0x110000);
        if (c == 0)
            finish();
        else
            current.push_back (c);
    }
    finish();
    return values;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 0 && (data[0] & 1) != 0)
    {
        roundTrip (textsOf (data, size));
        return 0;
    }
    const auto file = fuzzfiles::writeInput (data, size, "settings");
    auto values = settingsfile::read (file);
    if (! values)
        values = settingsfile::salvage (file);
    // The stores then read each value as a number.
    for (const auto& value : values->getAllValues())
        juce::ignoreUnused (safenumber::parseInt (value), safenumber::parseDouble (value));
    roundTrip (*values);
    return 0;
}
