#pragma once

#include "app/CommandLine.h"
#include "look/SettingsFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** The steps of the application's start-up that touch settings, log and look, one function
    each so that they run alike in the program and in tests. Message thread.
*/
namespace startup
{
/** The user settings file's options. The framework never writes the file (settingsfile
    does, and not at all in a capture run). */
juce::PropertiesFile::Options settingsOptions ();

/** The log "kavro.log" in the program's data folder, its old content cut to the last 128 KiB
    at a line start, with the welcome line "Kavro Pro <version> gestartet". */
std::unique_ptr<juce::FileLogger> createLogger ();

/** Applies the stored theme preset, the colours last in use, the render style (0..5) and the
    compact layout (0..2). Nothing without a settings file. */
void applyStoredLook (juce::PropertiesFile* settings);

/** "--decks=" into "deckView" (4 or 2). */
void storeDeckView (const CommandLine& commandLine, juce::PropertiesFile* settings);

/** Applies one theme file on top of the current tokens; logs "Theme-Datei nicht ladbar: "
    with the path and returns false when it is not a readable theme. */
bool applyThemeFile (const juce::File& file);

/** What the user is told when the settings file was set aside: why, in words that fit the
    cause, the values found in it and not kept (plug-in states first), those unreadable apart
    from those left out for the file's limits, and whether the rest was kept. In the current
    language. */
juce::String setAsideNotice (const settingsfile::SetAside& setAside);

/** Names of settings values for a line on screen: the first three and how many more. */
juce::String namesForScreen (const juce::StringArray& names);

/** Every "--themefile=" in the order given. */
void applyThemeFiles (const CommandLine& commandLine);
} // namespace startup
