/*
 * Puts a shell script first on PATH, which child processes inherit, and gets each call's arguments
 * back through a file.
 */
#include "tests/support/RecordingOpener.h"

#include <cstdlib>

RecordingOpener::RecordingOpener()
{
    auto script = bin.file ("xdg-open");
    // Written aside and then renamed, so a polling test never reads a half-filled log.
    script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + log.getFullPathName() + ".tmp\"\nmv \""
                                + log.getFullPathName() + ".tmp\" \"" + log.getFullPathName() + "\"\n",
                            false, false, "\n");
    script.setExecutePermission (true);
    oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    setenv ("PATH", (bin.get().getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
}

RecordingOpener::~RecordingOpener() { setenv ("PATH", oldPath.toRawUTF8(), 1); }

juce::StringArray RecordingOpener::waitForArguments()
{
    pumpMessagesUntil ([this] { return log.existsAsFile(); });
    auto args = juce::StringArray::fromLines (log.loadFileAsString().trimEnd());
    // Removed so that wasCalled() and the next wait answer for later calls only.
    log.deleteFile();
    return args;
}
