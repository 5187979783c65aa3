#pragma once

#include <string>
#include <vector>

namespace threadniceness
{
/** The niceness of each of this process's threads with this name. */
std::vector<int> of (const std::string& threadName);

/** Waits until at least one thread has the name and all of them have the niceness (they may
    not have lowered themselves yet when their owner returns); false after the timeout. */
bool waitFor (const std::string& threadName, int niceness, int timeoutMs = 10000);
} // namespace threadniceness
