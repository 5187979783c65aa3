#pragma once

#include "tests/support/Signals.h"

#include <juce_core/juce_core.h>

/** A small file system that fills up (a tmpfs of the given size, "200k", "2m"), mounted on a
    folder for its lifetime. Mounting needs root, which the test machines have; `mounted`
    says whether it worked. */
struct SmallDisk
{
    SmallDisk (const juce::File& where, const char* size) : folder (where)
    {
        folder.createDirectory();
        mounted = signals::run ("mount -t tmpfs -o size=" + juce::String (size) + " tmpfs \"" + folder.getFullPathName() + "\" 2>/dev/null") == 0;
    }

    ~SmallDisk()
    {
        if (mounted)
            signals::run ("umount -l \"" + folder.getFullPathName() + "\"");
    }

    juce::File folder;
    bool mounted = false;

    JUCE_DECLARE_NON_COPYABLE (SmallDisk)
};
