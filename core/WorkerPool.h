#pragma once

#include "core/ThreadPriority.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

/** A few background threads that run jobs in the order they were added.

    Unlike juce::ThreadPool, which kills a thread that has not stopped 500 ms after it was
    asked to (and so aborts the process), this pool never kills: its destructor drops the jobs
    still waiting, raises the stop flag that running jobs see, and waits for them to return
    however long they take. A long job should look at the flag now and then and give up early.
*/
class WorkerPool
{
public:
    /** What a job gets to learn whether the pool is being destroyed. */
    using StopFlag = std::atomic<bool>;
    using Job = std::function<void (const StopFlag& stopRequested)>;

    /** Starts the threads at once; each is named threadName (cut to 15 bytes by the system)
        and, given a kind of work, runs below the window and the sound. */
    WorkerPool (const juce::String& threadName, int numThreads, std::optional<threadpriority::Work> work = {});

    /** Drops the waiting jobs without running them, asks the running ones to stop and waits
        until they have returned. Must not be called from one of the pool's own threads. */
    ~WorkerPool();

    /** Queues a job; it runs on the first free thread. Jobs added after destruction began are
        dropped. Any thread. */
    void add (Job job);

    /** Drops every job that has not started yet; running ones go on. Any thread. */
    void dropWaiting();

    /** Jobs added but not yet started. Any thread. */
    int getNumWaiting() const;

    int getNumThreads() const noexcept { return (int) threads.size(); }

private:
    void run (std::optional<threadpriority::Work> work);

    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<Job> waiting;
    StopFlag stopping { false };
    std::vector<std::thread> threads;

    JUCE_DECLARE_NON_COPYABLE (WorkerPool)
};
