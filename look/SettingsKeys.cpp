#include "look/SettingsKeys.h"

#include "look/OptionStores.h"

#include <set>

namespace settingskeys
{
namespace
{
// Values the option stores do not write: the shell's, the panels' and the racks'.
constexpr const char* ownNames[] = {
    "firstRunComplete", "language",         "windowState",        "deckView",         "themeIndex",
    "renderStyle",      "compactLayout",    "activeColours",      "audioDeviceState", "knownPlugins",
    "midiMappings",     "vfxMidi",          "libraryHeight",      "libraryCollapsed", "stripWindowSeconds",
    "stripFullTrack",   "autoMixMasterBpm", "browserDir",         "mixerXfCurve",     "mixerBandFilterDefaultOnMigrated",
    "klipyApiKey", // written by the user, read at start
};

// Families numbered by deck or rack, each name "<family><number><what>": the numbers the
// program writes, no others, so that a name that merely begins like one of them is not its.
constexpr int decks = 4;
constexpr int racks = 5; // one per deck and the master's

constexpr const char* rackValues[] = {".pluginId", ".pluginState", ".pluginStateHash", ".type", ".on", ".p1", ".p2", ".mix"};
constexpr const char* bandValues[] = {".high", ".mid", ".low", ".filter"};
constexpr const char* padDeckValues[] = {"Mode", "Bank", "Vol", "Pitch", "Pan", "Reso", "Cutoff", "Filter"};
constexpr const char* stemDeckValues[] = {"Mode", "Master", "FxTarget", "FxOn"};
constexpr const char* stemRowValues[] = {"Vol", "Pan", "Solo", "Mute"};
constexpr int stemRows = 4;
constexpr int padBanks = 4, padsPerBank = 16;
constexpr const char* padValues[] = {"Src", "Nm"};

std::set<juce::String> allOwnNames ()
{
    std::set<juce::String> all;
    // Every store writes each of its values: the defaults name them all.
    const auto defaults = optionstores::createFactoryDefaults ();
    for (const auto& name : defaults->getAllProperties ().getAllKeys ())
        all.insert (name);
    for (const auto* name : ownNames)
        all.insert (name);

    for (int rack = 0; rack < racks; ++rack)
        for (const auto* what : rackValues)
            all.insert ("fx" + juce::String (rack) + what);
    for (int deck = 0; deck < decks; ++deck)
    {
        const juce::String n (deck);
        for (const auto* family : {"mixerXfAssign", "deckMode", "jogBg"})
            all.insert (family + n);
        for (const auto* what : {".file", ".device"})
            all.insert ("session.deck" + n + what);
        for (const auto* what : bandValues)
            all.insert ("mixerBand" + n + what);
        for (const auto* what : padDeckValues)
            all.insert ("padDeck" + n + what);
        for (const auto* what : padValues)
            for (int bank = 0; bank < padBanks; ++bank)
                for (int pad = 0; pad < padsPerBank; ++pad)
                    all.insert ("padDeck" + n + what + "_" + juce::String (bank) + "_" + juce::String (pad));
        for (const auto* what : stemDeckValues)
            all.insert ("stemDeck" + n + what);
        for (const auto* what : stemRowValues)
            for (int row = 0; row < stemRows; ++row)
                all.insert ("stemDeck" + n + what + juce::String (row));
    }
    return all;
}
} // namespace

bool isOwn (const juce::String& name)
{
    static const std::set<juce::String> names = allOwnNames ();
    return names.count (name) > 0;
}
} // namespace settingskeys
