#pragma once

#include "tests/support/TempFolder.h"

#include <juce_core/juce_core.h>

/** A stand-in `xdg-open` first on PATH for its lifetime that records the arguments of its
    last call, one per line, so tests see what the program handed to the desktop. */
class RecordingOpener
{
public:
    RecordingOpener();
    ~RecordingOpener();

    /** Waits (pumping messages) for the next call and returns its arguments. */
    juce::StringArray waitForArguments();

    /** True when it was called since the last waitForArguments(). */
    bool wasCalled() const { return log.existsAsFile(); }

    TempFolder bin, work;

private:
    juce::File log = work.file ("args.txt");
    juce::String oldPath;
};
