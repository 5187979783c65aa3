#include "tests/support/RunTool.h"

ToolRun runTool (const juce::StringArray& command, int timeoutMs)
{
    ToolRun run;
    juce::ChildProcess process;
    if (! process.start (command))
        return run;

    // The programs run here print a few lines at most, which the pipe holds until the end.
    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill ();
        return run;
    }
    run.output = process.readAllProcessOutput ();
    run.exitCode = (int) process.getExitCode ();
    return run;
}

juce::StringArray windowIds (const juce::String& searchOutput)
{
    juce::StringArray ids;
    for (const auto& line : juce::StringArray::fromLines (searchOutput))
        if (line.isNotEmpty () && line.containsOnly ("0123456789"))
            ids.addIfNotAlreadyThere (line);
    return ids;
}
