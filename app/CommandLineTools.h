#pragma once

#include "app/CommandLine.h"

/** The command-line tools: each builds one result line, which the runner logs and prints.
    A tool creates no window and shows no dialog. */
namespace tools
{
struct Result
{
    juce::String line;
    bool ok = true;     // false: the process exits with 1
    bool print = true;  // "--uninstall" only logs
};

/** "INSTALL-STATUS installed=I runningInstalled=R dir=D exe=E" */
Result installStatus ();

/** "INSTALL result=OK" or "INSTALL result=FAIL <error>" */
Result install ();

/** Logs "Uninstall angestoßen" (": " and the error when there is one); prints nothing. */
Result uninstall ();

/** "GIF-PROBE frames=N size=WxH delay0=Dms", or "GIF-PROBE frames=0". */
Result gifProbe (const juce::File& file);

/** The automatic-mixing compatibility table over a folder of tracks. */
Result automixBenchmark (const juce::File& folder);

/** Runs the tool the command line names, logs its line and prints it to the standard output.
    Returns the process exit code: 0, or 1 when the tool reports a failure. */
int run (const CommandLine& commandLine);
} // namespace tools
