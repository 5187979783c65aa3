#pragma once

#include "tests/support/Signals.h"

#include <juce_core/juce_core.h>

#include <unistd.h>

/** A small file system that fills up (a tmpfs of the given size, "200k", "2m"), mounted on a
    folder for its lifetime. Mounting needs root: without it `permitted` is false and a test
    skips; with it `mounted` says whether it worked. */
struct SmallDisk
{
    SmallDisk (const juce::File& where, const char* size) : folder (where)
    {
        folder.createDirectory();
        if (! permitted)
            return;
        mounted = signals::run ("mount -t tmpfs -o size=" + juce::String (size) + " tmpfs \"" + folder.getFullPathName() + "\" 2>/dev/null") == 0;
    }

    ~SmallDisk()
    {
        if (mounted)
            signals::run ("umount -l \"" + folder.getFullPathName() + "\"");
    }

    juce::File folder;
    const bool permitted = ::geteuid() == 0;
    bool mounted = false;

    JUCE_DECLARE_NON_COPYABLE (SmallDisk)
};
