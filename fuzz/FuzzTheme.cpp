// The theme reader: a theme file read, applied to the tokens and asked for its render style.

#include "fuzz/FuzzFiles.h"

#include "look/ThemeManager.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (auto xml = ThemeManager::readThemeFile (fuzzfiles::writeInput (data, size, "kavrotheme")))
    {
        ThemeManager::apply (ThemeManager::fromXml (*xml));
        juce::ignoreUnused (ThemeManager::renderStyleOf (*xml));
    }
    return 0;
}
