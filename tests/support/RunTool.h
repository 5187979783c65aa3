#pragma once

#include <juce_core/juce_core.h>

/** What a finished outside program left: its exit code (-1 when it could not start or was
    killed after the time-out) and everything it wrote to the standard output and error. */
struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

/** Runs a program with its arguments (no shell) to its end; kills it after the time-out.
    For programs that print little: the output is read once they have ended. */
ToolRun runTool (const juce::StringArray& command, int timeoutMs = 60000);

/** The window ids in what xdotool's search printed, each once, in order. A window that goes
    while the search looks at it (a tooltip's) has it print the X error's lines among the ids;
    taken for an id, such a line made xwininfo wait for a window to be clicked, and made every
    later look at "the main window" fail. */
juce::StringArray windowIds (const juce::String& searchOutput);
