#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <optional>

/** Reading the program's settings files, its own at start and imported ones.

    The framework's properties object reads its file with the framework's XML reader, which
    loops for ever or for minutes on some files that are well-formed enough to pass a quick
    look. Settings files are therefore read only through the XML gate, and the framework never
    sees the file: at start it is moved aside while the properties object is made. Message
    thread.
*/
namespace settingsfile
{
/** Settings files above this are refused before they are read. */
constexpr std::size_t maxBytes = std::size_t (16) << 20;

/** The name/value pairs of a settings file as the framework's properties hold them (a value
    stored as an element becomes that element's one-line text). Nothing when the file is
    missing, larger than maxBytes, not XML or not a settings file. A value that looks like XML
    (it starts with "<") is kept only in the form the gate reads it, or left out when the gate
    refuses it: the framework parses such values again at every save. */
std::optional<juce::StringPairArray> read (const juce::File& file);

/** Replaces every property of `file` by `values` and writes it; when the write fails the
    previous values are put back and false is returned. */
bool replaceAll (juce::PropertiesFile& file, const juce::StringPairArray& values);

enum class Opened
{
    fresh,   ///< no settings file yet
    read,    ///< the file was read through the gate
    setAside ///< the file was damaged, kept as "<name>.bad"; the settings start empty
};

/** Creates the user settings of `properties` (nothing may have asked for them before) and
    fills them from the file through the gate. A damaged file is renamed to
    "<file name>.bad", replacing an older one, and logged. A file left moved aside by a start
    that ended half-way is taken back first. */
Opened openUserSettings (juce::ApplicationProperties& properties);
} // namespace settingsfile
