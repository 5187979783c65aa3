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
