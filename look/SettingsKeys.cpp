#include "look/SettingsKeys.h"

#include "look/OptionStores.h"

#include <set>

namespace settingskeys
{
namespace
{
// Values the option stores do not write: the shell's, the panels' and the racks'.
constexpr const char* ownNames[] = {
    "firstRunComplete", "language",         "windowState",
    "deckView",         "themeIndex",       "renderStyle",
    "compactLayout",    "activeColours",    "audioDeviceState",
    "knownPlugins",     "midiMappings",     "vfxMidi",
    "libraryHeight",    "libraryCollapsed", "stripWindowSeconds",
    "stripFullTrack",   "autoMixMasterBpm", "browserDir",
};

// Families of values numbered by deck, rack or pad.
constexpr const char* ownPrefixes[] = {"session.", "fx",      "mixerBand", "mixerXf",      "deckMode",
                                       "jogBg",    "padDeck", "stemDeck",  "ringTextDeck", "vfx."};

const std::set<juce::String>& namesOfStores ()
{
    // Every store writes each of its values: the defaults name them all.
    static const std::set<juce::String> names = []
    {
        std::set<juce::String> all;
        const auto defaults = optionstores::createFactoryDefaults ();
        for (const auto& name : defaults->getAllProperties ().getAllKeys ())
            all.insert (name);
        for (const auto* name : ownNames)
            all.insert (name);
        return all;
    }();
    return names;
}
} // namespace

bool isOwn (const juce::String& name)
{
    for (const auto* prefix : ownPrefixes)
        if (name.startsWith (prefix))
            return true;
    return namesOfStores ().count (name) > 0;
}
} // namespace settingskeys
