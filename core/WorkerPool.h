#pragma once

#include "core/OrphanThreads.h"
#include "core/ThreadPriority.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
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
        until they have returned, unless the pool was let go. Must not be called from one of
        the pool's own threads. */
    ~WorkerPool();

    /** As the program quits: drops the waiting jobs, asks the running ones to stop, and from
        now on the destructor returns at once, leaving a busy thread to end its job on its
        own (an orphan, see orphanthreads). Only for pools whose jobs own everything they
        touch (their captures and the stop flag, which the threads keep) and whose work can
        be done again. Any thread. */
    void letGo();

    /** Queues a job; it runs on the first free thread. Jobs added after destruction began are
        dropped. Any thread. */
    void add (Job job);

    /** Drops every job that has not started yet; running ones go on. Any thread. */
    void dropWaiting();

    /** Jobs added but not yet started. Any thread. */
    int getNumWaiting() const;

    int getNumThreads() const noexcept { return (int) threads.size(); }

private:
    // Everything a thread touches lives here, held by the pool and by every thread, so that
    // a thread the pool let go outlives the pool safely.
    struct State
    {
        std::mutex lock;
        std::condition_variable wake;
        std::deque<Job> waiting;
        StopFlag stopping { false };
        bool lettingGo = false;
        std::vector<orphanthreads::Tie> ties;

        explicit State (int numThreads) : ties ((std::size_t) numThreads) {}
        void stop();
    };

    static void run (std::shared_ptr<State> state, orphanthreads::Tie& tie, std::optional<threadpriority::Work> work);

    std::shared_ptr<State> state;
    std::vector<std::thread> threads;

    JUCE_DECLARE_NON_COPYABLE (WorkerPool)
};
