#pragma once

#include "tests/support/TempFolder.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** A drive of a test's own: an ext4 file system in an image file, mounted through a loop
    device on a fresh folder. The test unmounts it (the mount point stays, empty, as a drive
    that is away leaves it), mounts it again, on the same loop device or on another one (a
    stick in another port: the same files under another device number), or cuts the drive
    off under a file that is being read, so that every read from there on fails as on a
    pulled drive.

    Needs root, loop devices and mkfs.ext4: available() is false elsewhere, and the test
    skips. Unmounted, its loop devices let go and its folder removed at the end. */
class LoopDrive
{
public:
    explicit LoopDrive (std::int64_t bytes = std::int64_t (64) << 20);
    ~LoopDrive();

    /** False when the drive could not be made or mounted (not root, no loop device). */
    bool available() const noexcept { return mounted; }

    /** The folder the drive is mounted on (and that stays when it is not). */
    const juce::File& get() const noexcept { return mountPoint; }
    juce::File file (const juce::String& name) const { return mountPoint.getChildFile (name); }

    /** The device number the mounted drive's files have; 0 while it is not mounted. */
    std::uint64_t device() const;

    /** Unmounts it. A file still open keeps the drive busy: it is then detached from its
        folder all the same, and that file reads on until it is closed. */
    bool unmount();

    /** Mounts it again; on another loop device than before when asked, so that its files
        come back under another device number. */
    bool mount (bool onAnotherDevice = false);

    /** Cuts the drive off from the byte at `fraction` of the file on (the file must lie on
        the drive, written whole): from there every read of the file fails with an I/O
        error, while what lies before still reads. Nothing of the file is left in memory, so
        every read goes to the drive. True when done. */
    bool cutOffFrom (const juce::File& fileOnDrive, double fraction);

private:
    TempFolder temp;
    juce::File image, mountPoint;
    std::vector<int> loops; // the loop devices attached to the image, the one mounted last
    bool mounted = false;

    int attachLoop();

    JUCE_DECLARE_NON_COPYABLE (LoopDrive)
};
