/*
 * Finds out what a late message thread is doing by signalling one thread at a time and letting the
 * handler record that thread's stack. begin() notes its caller as the message thread, loads the
 * module map and installs the handler; until then sample() returns at once. sample() gathers text
 * for one wait number and starts afresh when the number changes; report() appends that text to the
 * log if the wait was long enough. All requests share target, taken and frames, so only one thread
 * may sample. The lock guards the gathered text.
 */
#include "bench/support/StallStacks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <execinfo.h>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <signal.h>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace stallstacks
{
namespace
{
constexpr int depth = 48;
const int stackSignal = SIGRTMIN + 7;

// The thread asked for its stack; the handler does nothing on any other thread.
std::atomic<pid_t> target { 0 };
// Frames captured, or -1 while stackOf() waits. It is stored after frames is filled, so 0 or more
// means the frames can be read.
std::atomic<int> taken { 0 };
void* frames[depth];

pid_t messageThread = 0;
std::vector<std::string> samples;
std::string schedAtStart;
// The number of the wait that samples belongs to; -1 before the first.
std::atomic<int> sampledWait { -1 };
std::mutex lock;

pid_t threadId() { return (pid_t) syscall (SYS_gettid); }

void onSignal (int)
{
    if (threadId() != target.load())
        return;
    taken = backtrace (frames, depth);
}

std::string readFile (const std::string& path)
{
    std::ifstream in (path);
    std::stringstream s;
    s << in.rdbuf();
    auto text = s.str();
    while (! text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::string taskFile (pid_t tid, const char* name)
{
    return readFile ("/proc/self/task/" + std::to_string (tid) + "/" + name);
}

struct Mapping
{
    unsigned long from = 0, to = 0, offset = 0;
    std::string path;
};
std::vector<Mapping> mappings;

void readMappings()
{
    mappings.clear();
    std::ifstream maps ("/proc/self/maps");
    std::string line;
    while (std::getline (maps, line))
    {
        Mapping m;
        char path[512] {};
        // Three fields are enough: an anonymous mapping has no path and is kept with an empty one.
        if (std::sscanf (line.c_str(), "%lx-%lx %*s %lx %*s %*s %511s", &m.from, &m.to, &m.offset, path) >= 3)
        {
            m.path = path;
            mappings.push_back (std::move (m));
        }
    }
}

/** "module+0xoffset" for an address, from the process's mappings as they were at the start. */
std::string place (void* address)
{
    const auto a = (unsigned long) address;
    for (const auto& m : mappings)
        if (a >= m.from && a < m.to)
        {
            char out[640];
            // Address 0x7210 in a mapping that starts at 0x6000 with file offset 0x1000 becomes
            // module+0x2210.
            std::snprintf (out, sizeof (out), "%s+0x%lx", m.path.c_str(), a - m.from + m.offset);
            return out;
        }
    return "?";
}

// SigBlk is a hexadecimal mask in which signal n is bit n - 1, hence the shift by one less than
// the signal number.
bool blocksStackSignal (pid_t tid)
{
    std::stringstream status (taskFile (tid, "status"));
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("SigBlk:", 0) == 0)
            return ((std::stoull (line.substr (7), nullptr, 16) >> (stackSignal - 1)) & 1) != 0;
    return false;
}

/** "  state S wchan futex_do_wait": what the kernel says the thread is doing. */
std::string stateOf (pid_t tid)
{
    const auto stat = taskFile (tid, "stat");
    // The thread name stands in parentheses and may itself contain spaces or a closing one, so the
    // state letter is found from the last.
    return "  state " + stat.substr (stat.rfind (')') + 2, 1) + " wchan " + taskFile (tid, "wchan");
}

std::string stackOf (pid_t tid)
{
    // A thread that blocks the signal would not run the handler, and the wait below would run to
    // its end for nothing.
    if (blocksStackSignal (tid))
        return stateOf (tid) + " (signals blocked)\n";
    // Must be reset before the signal goes out, or the count of the previous request would pass
    // for an answer.
    taken = -1;
    target = tid;
    if (syscall (SYS_tgkill, getpid(), tid, stackSignal) != 0)
        return "  (gone)\n";
    // Polls for at least 50 ms in all (500 times 100 us) before giving up.
    for (int i = 0; i < 500 && taken.load() < 0; ++i)
        usleep (100);
    const int n = taken.load();
    target = 0;
    auto out = stateOf (tid) + "\n";
    if (n < 0)
        return out + "  (no stack: blocked with the signal masked)\n";
    for (int i = 0; i < n; ++i)
        out += "    " + place (frames[i]) + "\n";
    return out;
}

/** Every thread of the process with its name. */
std::vector<std::pair<pid_t, std::string>> threads()
{
    std::vector<std::pair<pid_t, std::string>> found;
    if (auto* dir = opendir ("/proc/self/task"))
    {
        // The entries "." and ".." convert to 0 and are skipped.
        while (auto* e = readdir (dir))
            if (const pid_t tid = (pid_t) std::atoi (e->d_name); tid > 0)
                found.emplace_back (tid, taskFile (tid, "comm"));
        closedir (dir);
    }
    return found;
}

/** Run time in ns of every thread, by "name (tid)". */
std::vector<std::pair<std::string, long long>> runTimes()
{
    std::vector<std::pair<std::string, long long>> found;
    // The first schedstat field is the time spent on a core; atoll stops at the space after it.
    for (const auto& [tid, name] : threads())
        found.emplace_back (name + " (" + std::to_string (tid) + ")", std::atoll (taskFile (tid, "schedstat").c_str()));
    return found;
}

std::vector<std::pair<std::string, long long>> runAtStart;

/** The threads besides the message thread whose names start with one of KAVRO_STALL_THREADS. */
std::vector<std::pair<pid_t, std::string>> namedThreads()
{
    std::vector<std::pair<pid_t, std::string>> found;
    const char* prefixes = std::getenv ("KAVRO_STALL_THREADS");
    if (prefixes == nullptr)
        return found;
    for (const auto& [tid, name] : threads())
    {
        std::stringstream list (prefixes);
        std::string prefix;
        while (tid != messageThread && std::getline (list, prefix, ','))
            if (! prefix.empty() && name.rfind (prefix, 0) == 0)
            {
                found.emplace_back (tid, name);
                // One match is enough; a second matching prefix would list the thread twice.
                break;
            }
    }
    return found;
}
} // namespace

void sampleUrgently()
{
    sched_param high {};
    high.sched_priority = 20;
    // Real-time scheduling usually needs a privilege; without it, a better nice value is tried.
    if (pthread_setschedparam (pthread_self(), SCHED_FIFO, &high) != 0)
        setpriority (PRIO_PROCESS, (id_t) threadId(), -15);
}

bool enabled()
{
    return std::getenv ("KAVRO_STALL_STACKS") != nullptr;
}

void begin()
{
    if (! enabled())
        return;
    messageThread = threadId();
    readMappings();
    void* warm[4];
    backtrace (warm, 4); // loads the unwinder outside any signal handler
    struct sigaction action {};
    action.sa_handler = onSignal;
    // Lets restartable system calls resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction (stackSignal, &action, nullptr);
}

void sample (int wait)
{
    if (! enabled() || messageThread == 0)
        return;
    // True only for the first sample of a wait, which discards the previous wait's text and takes
    // the starting figures.
    const bool first = sampledWait.exchange (wait) != wait;
    if (first)
    {
        const std::lock_guard<std::mutex> l (lock);
        samples.clear();
        runAtStart.clear();
        schedAtStart = taskFile (messageThread, "schedstat");
    }
    // Stacks are gathered without the lock, since each can take 50 ms or more and report() would
    // have to wait.
    auto text = "message thread (syscall " + taskFile (messageThread, "syscall") + "):\n" + stackOf (messageThread);
    for (const auto& [tid, name] : namedThreads())
        text += name + " (" + std::to_string (tid) + "):\n" + stackOf (tid);
    auto run = first ? runTimes() : decltype (runTimes()) {};
    const std::lock_guard<std::mutex> l (lock);
    // Another wait may have begun meanwhile; text from the old one must not mix with it.
    if (wait != sampledWait.load())
        return;
    if (first)
        runAtStart = std::move (run);
    samples.push_back (std::move (text));
}

void report (int wait, double waitedMs, double thresholdMs)
{
    if (! enabled())
        return;
    if (const char* at = std::getenv ("KAVRO_STALL_MS"))
        thresholdMs = std::atof (at);
    std::lock_guard<std::mutex> l (lock);
    // A wait that ended before its first sample has nothing to write, and the samples held belong
    // to another one.
    if (waitedMs < thresholdMs || wait != sampledWait.load())
        return;
    if (auto* out = std::fopen (std::getenv ("KAVRO_STALL_STACKS"), "a"))
    {
        std::fprintf (out, "=== wait %.0f ms; message thread schedstat (run ns, wait ns, slices) at first sample %s, now %s\n",
                      waitedMs, schedAtStart.c_str(), taskFile (messageThread, "schedstat").c_str());
        std::fprintf (out, "threads that ran since the first sample (ms):");
        // Threads are matched by name and id, so one started after the first sample is left out,
        // as is one that ran under 2 ms. From 5000000 to 12000000 ns prints 7.
        for (const auto& [name, ns] : runTimes())
            for (const auto& [before, was] : runAtStart)
                if (before == name && ns - was >= 2000000)
                    std::fprintf (out, " %s %.0f;", name.c_str(), (ns - was) / 1.0e6);
        std::fprintf (out, "\n");
        for (size_t i = 0; i < samples.size(); ++i)
            std::fprintf (out, "--- sample %zu\n%s", i, samples[i].c_str());
        std::fclose (out);
    }
}
} // namespace stallstacks
