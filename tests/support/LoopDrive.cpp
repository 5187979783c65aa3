#include "tests/support/LoopDrive.h"

#include "tests/support/RunTool.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace
{
juce::String loopPath (int number) { return "/dev/loop" + juce::String (number); }

juce::String mkfsExt4()
{
    for (const auto* path : { "/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4" })
        if (juce::File (path).existsAsFile())
            return path;
    return {};
}
} // namespace

LoopDrive::LoopDrive (std::int64_t bytes) : image (temp.file ("drive.img")), mountPoint (temp.file ("drive"))
{
    mountPoint.createDirectory();
    const auto mkfs = mkfsExt4();
    if (::geteuid() != 0 || mkfs.isEmpty())
        return;
    const int fd = ::open (image.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const bool sized = ::ftruncate (fd, (off_t) bytes) == 0;
    ::close (fd);
    // Without a journal: a drive cut off under a read has no commit of its own to fail later.
    if (! sized || runTool ({ mkfs, "-q", "-F", "-O", "^has_journal", "-b", "4096", image.getFullPathName() }).exitCode != 0)
        return;
    mount();
}

LoopDrive::~LoopDrive()
{
    unmount();
    // A drive still busy (a file left open) goes once that file is closed.
    for (const int number : loops)
    {
        const int loop = ::open (loopPath (number).toRawUTF8(), O_RDWR | O_CLOEXEC);
        if (loop >= 0)
        {
            ::ioctl (loop, LOOP_CLR_FD, 0);
            ::close (loop);
        }
    }
}

int LoopDrive::attachLoop()
{
    const int control = ::open ("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0)
        return -1;
    int attached = -1;
    // Tests side by side ask for free devices too: one taken between the question and the
    // attach is asked for again.
    for (int attempt = 0; attempt < 50 && attached < 0; ++attempt)
    {
        const int number = ::ioctl (control, LOOP_CTL_GET_FREE);
        const int loop = number >= 0 ? ::open (loopPath (number).toRawUTF8(), O_RDWR | O_CLOEXEC) : -1;
        const int backing = ::open (image.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
        const bool done = loop >= 0 && backing >= 0 && ::ioctl (loop, LOOP_SET_FD, backing) == 0;
        const bool taken = ! done && errno == EBUSY;
        for (const int fd : { loop, backing })
            if (fd >= 0)
                ::close (fd);
        if (done)
            attached = number;
        else if (! taken)
            break;
    }
    ::close (control);
    return attached;
}

std::uint64_t LoopDrive::device() const
{
    struct stat st {};
    if (! mounted || ::stat (mountPoint.getFullPathName().toRawUTF8(), &st) != 0)
        return 0;
    return (std::uint64_t) st.st_dev;
}

bool LoopDrive::unmount()
{
    if (! mounted)
        return false;
    const auto path = mountPoint.getFullPathName();
    if (::umount2 (path.toRawUTF8(), 0) != 0 && (errno != EBUSY || ::umount2 (path.toRawUTF8(), MNT_DETACH) != 0))
        return false;
    mounted = false;
    return true;
}

bool LoopDrive::mount (bool onAnotherDevice)
{
    if (mounted)
        return true;
    // The device mounted before stays attached meanwhile, so that another one is free.
    if (loops.empty() || onAnotherDevice)
    {
        const int number = attachLoop();
        if (number < 0)
            return false;
        loops.push_back (number);
    }
    mounted = ::mount (loopPath (loops.back()).toRawUTF8(), mountPoint.getFullPathName().toRawUTF8(), "ext4", 0, "") == 0;
    return mounted;
}

bool LoopDrive::cutOffFrom (const juce::File& fileOnDrive, double fraction)
{
    if (! mounted || loops.empty())
        return false;
    const int fd = ::open (fileOnDrive.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    int blockSize = 0;
    bool ok = ::fsync (fd) == 0 && ::fstat (fd, &st) == 0 && ::ioctl (fd, FIGETBSZ, &blockSize) == 0 && blockSize > 0;
    // The drive ends at the block that holds the byte at `fraction`: every block of the file
    // before it must lie before that place.
    const int cut = ok ? (int) ((double) st.st_size * fraction) / blockSize : 0;
    int before = 0, at = 0;
    for (int block = 0; ok && block <= cut; ++block)
    {
        int physical = block;
        ok = ::ioctl (fd, FIBMAP, &physical) == 0 && physical > 0;
        if (block < cut)
            before = std::max (before, physical);
        else
            at = physical;
    }
    // Nothing of the file stays in memory: every read of it goes to the drive.
    ok = ok && cut > 0 && at > before && ::posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close (fd);
    if (! ok)
        return false;
    const int loop = ::open (loopPath (loops.back()).toRawUTF8(), O_RDWR | O_CLOEXEC);
    ok = loop >= 0 && ::truncate (image.getFullPathName().toRawUTF8(), (off_t) at * blockSize) == 0 && ::ioctl (loop, LOOP_SET_CAPACITY, 0) == 0;
    if (loop >= 0)
        ::close (loop);
    return ok;
}
