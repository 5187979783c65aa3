/*
 * Finds threads by name in Linux's /proc and reads their niceness, what they wait for in the
 * kernel and how often they gave up the processor. The two waiting functions poll such readings
 * until a condition holds or the time is up. The files are opened afresh on each look and a thread
 * may end in between, so an entry whose files cannot be read is passed over.
 */
#include "tests/support/ThreadNiceness.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace threadniceness
{
// The kernel keeps at most 15 characters of a thread's name, so a longer threadName matches
// nothing.
std::vector<int> of (const std::string& threadName)
{
    std::vector<int> found;
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::string name, stat;
        std::getline (std::ifstream (task.path() / "comm"), name);
        std::getline (std::ifstream (task.path() / "stat"), stat);
        if (name != threadName || stat.find (')') == std::string::npos)
            continue;
        // After the name: state, then fields 4 … 19, the last of them the niceness.
        std::istringstream fields (stat.substr (stat.rfind (')') + 2));
        std::string field;
        // Here i is the field number in stat, starting at 3 because the id and the name are cut
        // off. The cut is made at the last closing bracket, as a name may itself contain one.
        for (int i = 3; i <= 19 && fields >> field; ++i)
            if (i == 19)
                found.push_back (std::stoi (field));
    }
    return found;
}

std::vector<std::string> kernelWaitsOf (const std::string& threadName, int processId)
{
    std::vector<std::string> found;
    std::error_code gone; // a process that has ended has no threads
    const auto tasks = processId > 0 ? "/proc/" + std::to_string (processId) + "/task" : std::string ("/proc/self/task");
    for (const auto& task : std::filesystem::directory_iterator (tasks, gone))
    {
        std::string name, wait;
        std::getline (std::ifstream (task.path() / "comm"), name);
        if (name == threadName && std::getline (std::ifstream (task.path() / "wchan"), wait))
            found.push_back (wait);
    }
    return found;
}

namespace
{
// Times the threads with this name gave up their core themselves (slept, waited).
long long voluntarySwitchesOf (const std::string& threadName, int processId)
{
    long long total = 0;
    std::error_code gone;
    const auto tasks = processId > 0 ? "/proc/" + std::to_string (processId) + "/task" : std::string ("/proc/self/task");
    for (const auto& task : std::filesystem::directory_iterator (tasks, gone))
    {
        std::string name, line;
        std::getline (std::ifstream (task.path() / "comm"), name);
        if (name != threadName)
            continue;
        std::ifstream status (task.path() / "status");
        // Matching at the start of the line keeps nonvoluntary_ctxt_switches out of the sum.
        while (std::getline (status, line))
            if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                total += std::stoll (line.substr (line.find (':') + 1));
    }
    return total;
}
} // namespace

bool waitForRepeatedSleeps (const std::string& threadName, int processId, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    auto before = voluntarySwitchesOf (threadName, processId);
    auto lookedAt = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end)
    {
        const auto waits = kernelWaitsOf (threadName, processId);
        if (std::find (waits.begin(), waits.end(), "hrtimer_nanosleep") != waits.end())
            return true;
        // The second sign, for sleeps that the look above misses: 5 switches within one window of
        // at least 200 ms. The count restarts with each window, so 3 per window never add up to a
        // success.
        if (std::chrono::steady_clock::now() - lookedAt >= std::chrono::milliseconds (200))
        {
            const auto now = voluntarySwitchesOf (threadName, processId);
            if (now - before >= 5)
                return true;
            before = now;
            lookedAt = std::chrono::steady_clock::now();
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return false;
}

int ofProgram()
{
    // The process id names the main thread, whose niceness getpriority reports.
    errno = 0;
    // A result of -1 is a valid niceness as well as the error value, so errno has to be cleared
    // first to tell them apart.
    const int niceness = getpriority (PRIO_PROCESS, (id_t) getpid());
    return errno == 0 ? niceness : 0;
}

bool waitFor (const std::string& threadName, int lowerBy, int timeoutMs)
{
    // 19 is the highest niceness: a program at 10 with lowerBy 15 gives 19, not 25.
    const int niceness = std::min (19, ofProgram() + lowerBy);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        const auto seen = of (threadName);
        // all_of is true for an empty list, so the first test keeps the loop waiting until a
        // thread of that name exists.
        if (! seen.empty() && std::all_of (seen.begin(), seen.end(), [niceness] (int n) { return n == niceness; }))
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}
} // namespace threadniceness
