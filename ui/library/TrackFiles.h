#pragma once

#include <juce_core/juce_core.h>

/** Moves of track files that never lose a file: nothing is ever replaced, a move across
    file systems deletes its source only once the copy is whole, and the trash keeps what
    the desktop needs to restore a file. Any thread; blocking file I/O.
*/
namespace trackfiles
{
enum class MoveResult
{
    moved,
    targetExists, ///< something is at the target already; nothing changed
    failed        ///< nothing changed (a copy this move made is removed again)
};

/** Moves the file to `to`, which must not exist. Within one file system the rename is atomic
    and refuses an existing target (a hard link and unlink where the file system cannot rename
    that way); across file systems the file is copied into a target created exclusively,
    flushed and compared by size, and only then is the source deleted. */
MoveResult moveNoReplace (const juce::File& from, const juce::File& to);

enum class TrashResult
{
    trashed,
    alreadyGone, ///< no file at the path
    failed       ///< the file stays where it was
};

/** Moves the file into the desktop's trash: the home trash for a file on the home trash's
    file system, else the volume's own ".Trash-<uid>" at the top of its file system. An
    "info/<name>.trashinfo" with the original path and the deletion date is created
    exclusively first, then the file is renamed into "files/<name>"; names that are taken
    get a number. */
TrashResult moveToTrash (const juce::File& file);

/** The home trash folder: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash. */
juce::File homeTrash();
} // namespace trackfiles
