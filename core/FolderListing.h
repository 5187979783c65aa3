#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

/** The one way the program lists a folder.

    The framework's directory iterator turns each name it reads into text without a check, and
    a name that is not UTF-8 (a folder copied from an old Windows disk, "Preis 5\x80.mp3" in
    Windows-1252) then corrupts the heap. Here the names are read as bytes and checked by the
    strict UTF-8 gate first: a name that is not valid UTF-8 is never turned into text, only
    skipped and named in the log with its bytes escaped. Link targets are read the same way.
    Safe on any thread.
*/
namespace folderlisting
{
enum Kinds
{
    files = 1,
    folders = 2,
    filesAndFolders = 3
};

struct Options
{
    int kinds = filesAndFolders;

    /** Walk the sub-folders too, each folder's entry coming before its contents. */
    bool recursive = false;

    /** Patterns a listed name must match, separated by ";" ("*.json;*.fs"). Sub-folders are
        walked whether or not their own name matches. */
    juce::String wildcard = "*";

    bool ignoreCase = true;
    bool includeHidden = true;

    /** A recursive walk goes into linked folders too, but never back into a folder already
        on its way down, so a link to a parent cannot make it walk for ever. */
    bool followLinks = true;

    /** Names that are not UTF-8 are passed to visit too, marked unreadable and without a file
        (they are still logged). A recursive walk then goes into such folders as well, and
        everything below one is unreadable, since its path is not UTF-8 either. */
    bool reportUnreadable = false;
};

struct Entry
{
    juce::File file;
    bool isFolder = false; ///< a folder, or a link to one
    bool isLink = false;
    juce::int64 size = 0;   ///< of what a link points to
    juce::Time modified;

    /** The name is not UTF-8 (only with Options::reportUnreadable): file is empty, and
        rawName holds the name's bytes, for showing them escaped and never as text. */
    bool unreadable = false;
    std::string rawName;
};

/** Calls visit for each entry in the order the file system gives them; visit returns false to
    stop the walk. Returns false when visit stopped it. A folder that cannot be opened lists
    nothing. */
bool forEach (const juce::File& folder, const Options& options, const std::function<bool (const Entry&)>& visit);

/** The entries of the folder, in the file system's order. */
std::vector<Entry> entries (const juce::File& folder, const Options& options = {});

/** The files or folders of the folder, in the file system's order. */
juce::Array<juce::File> list (const juce::File& folder, const Options& options = {});

/** The files named by absolute paths that arrived as framework text from outside (dropped onto
    a window): a path that is not well-formed UTF-8 is left out before any other use of it,
    and named in the log when logBadOnes is set (on the drop, not on every drag move). */
juce::Array<juce::File> droppedFiles (const juce::StringArray& paths, bool logBadOnes);

/** True when the path itself is a symbolic link (whatever it points to). */
bool isLink (const juce::File& file);

/** The text a symbolic link holds; empty when the file is no link or its target is not UTF-8
    (which is logged). */
juce::String linkTarget (const juce::File& link);
} // namespace folderlisting
