/*
 * Mounts a tmpfs of a fixed size on a folder inside a temporary one, then fills, empties or
 * remounts it. Whether the first mount worked is noted once and decides if remounting and
 * unmounting are tried. The destructor unmounts before the members go, so the temporary folder is
 * removed only after that.
 */
#include "tests/support/SmallDisk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace
{
juce::String optionsFor (std::int64_t bytes) { return "size=" + juce::String (bytes) + ",mode=0755"; }
} // namespace

SmallDisk::SmallDisk (std::int64_t bytes) : mountPoint (temp.file ("disk")), size (bytes)
{
    mountPoint.createDirectory();
    mounted = ::mount ("tmpfs", mountPoint.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV,
                       optionsFor (size).toRawUTF8())
           == 0;
}

SmallDisk::~SmallDisk()
{
    if (! mounted)
        return;
    // A file still open somewhere (a connection a failed test left behind) keeps the mount
    // busy; it is then detached and goes when the file is closed.
    if (::umount2 (mountPoint.getFullPathName().toRawUTF8(), 0) != 0)
        ::umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH);
}

bool SmallDisk::fill()
{
    const auto path = file (".filler").getFullPathName();
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return false;
    std::vector<char> block (65536, 'x');
    bool full = false;
    // Each block size is written until the disk refuses it, then halved from 65536 down to 1, so a
    // rest too small for one size is filled by the next. Only a refused single byte counts as
    // full.
    for (std::size_t chunk = block.size(); chunk > 0 && ! full; chunk /= 2)
    {
        for (;;)
        {
            const auto written = ::write (fd, block.data(), chunk);
            if (written < 0 && errno == ENOSPC)
                break;
            if (written <= 0)
            {
                ::close (fd);
                return false;
            }
        }
        full = chunk == 1;
    }
    ::close (fd);
    return full;
}

void SmallDisk::makeRoom() { file (".filler").deleteFile(); }

bool SmallDisk::setReadOnly (bool readOnly)
{
    if (! mounted)
        return false;
    // A remount changes the flags in place and keeps the files; the other flags and the size are
    // given again to stay as they were.
    return ::mount ("tmpfs", mountPoint.getFullPathName().toRawUTF8(), "tmpfs",
                    MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0), optionsFor (size).toRawUTF8())
        == 0;
}
