#pragma once

#include <juce_core/juce_core.h>

/** The names of the settings values this program writes and reads back at start: the first-run
    mark, the language, the session, the folders, the window, every option store, and the
    panels' and racks' own values, each by its exact name or numbered as the program numbers it
    (deck, rack, pad). A settings file may hold others (from another build, an import or a hand
    edit), some with names that merely begin like the program's; when the file's limits make
    the writer leave values out, it leaves those out first. Any thread, after a first call on
    the message thread (the settings writer's): that one reads the names from the option
    stores' own writer. */
namespace settingskeys
{
/** True for a name the program writes or reads at start. */
bool isOwn (const juce::String& name);
} // namespace settingskeys
