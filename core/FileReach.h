#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

/** Where a file stands now, for the code that holds on to a file it cannot read (a deck in
    the session, a recording's journal, a track of the library) and must tell a file that may
    come back from one that is gone.

    A drive that is not mounted leaves either no folder at all or an empty mount point: a
    folder that is there, but on the device of the file system it belongs to, not on the
    drive's. The device the file lay on when it was last seen tells that apart from a file
    deleted from its folder.
*/
namespace filereach
{
enum class Reach
{
    readable,   // there, and it opens for reading
    unreadable, // there, but it will not open for this user (its permissions): not away
    away,       // its folder cannot be looked into now: a drive not mounted, a share gone
    gone        // not in its folder, which is there: deleted or moved
};

/** The device of the file system a file or folder lies on; nothing when it cannot be looked
    at. Any thread. */
std::optional<std::uint64_t> deviceOf (const juce::File& file);

/** True when the folder a file lies in is out of reach now: it is absent, it is no folder
    that can be looked into, or it lies on another device than `device`, the one the file lay
    on when it was last seen (the empty mount point of a drive that is away). Without a
    device only the first two are asked. Any thread. */
bool folderAway (const juce::File& file, std::optional<std::uint64_t> device = {});

/** How the file stands now; `device` as for folderAway. Any thread. */
Reach reach (const juce::File& file, std::optional<std::uint64_t> device = {});

/** The folders file systems are mounted on now, or with `configured` those the system's
    table of file systems names for mounting (mounted or not). Any thread. */
std::vector<juce::File> mountPoints (bool configured = false);
} // namespace filereach
