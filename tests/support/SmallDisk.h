#pragma once

#include "tests/support/TempFolder.h"

#include <juce_core/juce_core.h>

#include <cstdint>

/** A small file system of its own (a tmpfs mounted on a fresh temporary folder) that a test
    fills to the brim, empties again or makes read-only, to see what the program does when
    its disk is full or cannot be written. Mounting needs root: available() is false
    elsewhere, and the test skips. Unmounted, and its folder removed, at the end. */
class SmallDisk
{
public:
    explicit SmallDisk (std::int64_t bytes = std::int64_t (4) << 20);
    ~SmallDisk();

    /** False when the file system could not be mounted (not root). */
    bool available() const noexcept { return mounted; }

    /** The folder the file system is mounted on. */
    const juce::File& get() const noexcept { return mountPoint; }
    juce::File file (const juce::String& name) const { return mountPoint.getChildFile (name); }

    /** Fills every byte still free with a filler file; true when the disk is then full. */
    bool fill();

    /** Removes the filler file: the space is back. */
    void makeRoom();

    /** Mounts it again read-only or writable; true on success. */
    bool setReadOnly (bool readOnly);

private:
    TempFolder temp;
    juce::File mountPoint;
    bool mounted = false;
    std::int64_t size;

    JUCE_DECLARE_NON_COPYABLE (SmallDisk)
};
