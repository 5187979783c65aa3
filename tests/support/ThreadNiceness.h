#pragma once

#include <string>
#include <vector>

namespace threadniceness
{
/** The niceness of each of this process's threads with this name. */
std::vector<int> of (const std::string& threadName);

/** Where in the kernel each thread with this name waits now ("0" for one that runs):
    "hrtimer_nanosleep" for one that sleeps, as a wait for a lock does. This process's threads,
    or those of the process with the given id. */
std::vector<std::string> kernelWaitsOf (const std::string& threadName, int processId = 0);

/** Waits until a thread with this name sleeps again and again, as a wait for a lock does (a
    few milliseconds' sleep, retried): seen asleep at a look, or gone to sleep five times or
    more between two looks 200 ms apart (a low-priority thread on a busy machine is mostly
    waiting for a core, not asleep, when looked at). A thread that waits for work sleeps once
    every half second. False after the timeout. */
bool waitForRepeatedSleeps (const std::string& threadName, int processId = 0, int timeoutMs = 60000);

/** The niceness the program was started with: its main thread's (0 unless run under `nice`). */
int ofProgram();

/** Waits until at least one thread has the name and all of them run `lowerBy` below the
    program's own niceness, 19 at most (they may not have lowered themselves yet when their
    owner returns; the program may run under `nice`); false after the timeout. */
bool waitFor (const std::string& threadName, int lowerBy, int timeoutMs = 10000);
} // namespace threadniceness
