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
