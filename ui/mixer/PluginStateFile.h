#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <optional>

/** Where an FX rack keeps its plug-in's state between runs.

    A small state stays in the settings file in base 64 ("fx" + rack + ".pluginState"). A large
    one (a sampler holding its samples) would make the settings file larger than its reader
    takes, so it goes into a file of its own in the folder "PluginStates" beside the settings
    file, named after the rack and the SHA-256 of its bytes; the settings file names that hash
    ("fx" + rack + ".pluginStateHash"), and the file is used only when its bytes have it. A new
    file is written before the settings name it and the old one is removed only after, so a
    start after a crash finds the state the settings name. Message thread.
*/
namespace pluginstatefile
{
/** States up to this size stay in the settings file (1 MiB of base 64). */
constexpr std::size_t maxInlineBytes = std::size_t (768) << 10;

/** The largest state kept at all; the framework's memory blocks count in ints. */
constexpr std::size_t maxFileBytes = std::size_t (256) << 20;

/** Sets the rack's state keys for this state, writing its file when it is large. False
    when it could not be kept (larger than maxFileBytes, or its file could not be written):
    the rack's state keys are then removed and the plug-in starts with its defaults. */
bool store (juce::PropertiesFile& settings, int rack, const juce::MemoryBlock& state);

/** The state the settings hold for the rack, from the settings or from its file; nothing
    when there is none, or its file is missing, too large or not the one named, or the text in
    the settings is not a state the host wrote (see dropUnreadable). */
std::optional<juce::MemoryBlock> load (const juce::PropertiesFile& settings, int rack);

/** The state kept in the settings in base 64 as bytes, when the text is one the host wrote: its
    claimed size matches its characters and is at most maxFileBytes. */
std::optional<juce::MemoryBlock> decode (const juce::String& text);

/** Removes the rack's state from the settings and logs it when its text there is not one the
    host wrote (an imported or edited file); true when it did. The rest is left as it is. */
bool dropUnreadable (juce::PropertiesFile& settings, int rack);

/** Removes the rack's state files that the settings no longer name. Call it once the
    settings naming the current one are on disk. */
void removeUnused (const juce::PropertiesFile& settings, int rack);

/** The folder of the state files beside these settings. */
juce::File folderFor (const juce::PropertiesFile& settings);
} // namespace pluginstatefile
