#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The file operations behind the theme panel of the settings window: save, load and delete
    user themes in the themes folder, export to and import from any file. Each returns what
    the panel shows in its status line; the panel refreshes its rows, calls its callbacks and
    owns the file choosers. Message thread only.
*/
namespace themefiles
{
struct Outcome
{
    juce::String status; // translated; empty when nothing is to be shown
    bool failed = false; // show the status in the failure colour
    bool tokensChanged = false;
    int renderStyle = -1; // 0..5 when an imported file carried one
};

/** One user theme of the list: the name it shows and the file it was read from. */
struct Entry
{
    juce::String name;
    juce::File file;
};

/** The readable user themes, each name once, in natural order of the names. Of two files
    with one name, the one named after it wins, else the first by path. */
std::vector<Entry> list ();

/** Applies the user theme read from the entry's file to the tokens (not the render style). */
Outcome load (const Entry& entry);

/** Deletes the entry's file; silent when there is nothing to delete. */
Outcome remove (const Entry& entry);

/** Saves the current tokens as the user theme named by the (trimmed) name field text. */
Outcome save (const juce::String& nameFieldText);

/** Applies the user theme shown in the theme list to the tokens (not the render style). */
Outcome loadSelected (const juce::String& listItemText);

/** Deletes the user theme shown in the theme list; silent when there is nothing to delete. */
Outcome remove (const juce::String& listItemText);

/** The name an export writes: the trimmed name field text, or "Kavro-Theme". */
juce::String exportName (const juce::String& nameFieldText);

/** Writes the current tokens and render style to the chosen file, name unchanged, making
    missing folders on the way; a failure names the folder or file that could not be written. */
Outcome exportTo (const juce::File& chosen, const juce::String& nameFieldText);

/** Applies a chosen theme file to the tokens; a file that is not a theme changes nothing. A
    value out of range (an unknown version, a render style outside 0..5, a colour or size the
    tokens cannot take) keeps the current one and is named in the status, in the failure colour. */
Outcome importFrom (const juce::File& chosen);
} // namespace themefiles
