#pragma once

#include "vfx/engine/VfxPlaylist.h"

#include <map>

namespace vfx
{
/** The saved shows: one JSON file per show in the folder "shows" of the visuals folder,
    named after the show's id. Message thread.
*/
class ShowFiles
{
public:
    /** folder: the "shows" folder; it is created with the first save. */
    explicit ShowFiles (const juce::File& folder);

    const juce::File& getFolder() const noexcept { return folder; }

    /** The file a show is stored in. Its id names the file when it can (a fresh show gets
        a new id of 32 hex digits); an id that cannot name a file leaves the show in the
        file it was loaded from (previous) when that file's name qualifies, else the show
        gets a fresh id. */
    juce::File fileFor (VfxPlaylist& show, const juce::File& previous) const;

    /** Writes the show into fileFor(show, previous) and returns that file. A failed write
        leaves one log line. */
    juce::File save (VfxPlaylist& show, const juce::File& previous) const;

    /** The show in a file; a missing or broken file gives the defaults. An empty id becomes
        the file's base name. */
    static VfxPlaylist read (const juce::File& file);

    /** The name a list shows for a file: the show's name, else the file's base name. Names
        are kept until the file's size or time changes or the show is saved here, so a list
        rebuilt on every keystroke reads only the file that changed. */
    juce::String displayName (const juce::File& file) const;

    /** The "*.json" files directly in the folder, in the order the folder lists them. */
    juce::Array<juce::File> list() const;

    /** Moves the file into the "Trash" folder beside the shows folder, under a name of its
        own there. False when it could not be moved. */
    bool moveToTrash (const juce::File& file) const;

    /** A new show id: a random UUID as 32 lowercase hex digits. */
    static juce::String newId();

private:
    static VfxPlaylist parse (const juce::File& file);

    struct KnownName
    {
        juce::int64 modified = 0, size = 0;
        juce::String name;
    };

    juce::File folder;
    mutable std::map<juce::String, KnownName> knownNames;
};
} // namespace vfx
