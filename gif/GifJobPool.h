#pragma once

#include "core/HttpsRequest.h"

#include <functional>
#include <memory>
#include <vector>

/** The GIF browser's workers: a few named threads that run queued jobs in the order queued.

    Each thread has a cancel token that its jobs pass to their web requests. Deleting the pool
    never waits and never kills: queued jobs are dropped, every token is cancelled (a running
    request ends at once) and threads still busy go to the thread reaper, which deletes them
    once their job has returned. So a job must own what it touches (copies, shared flags,
    weak references), never the pool's owner. Add jobs and delete the pool on one thread.
*/
class GifJobPool
{
public:
    using Job = std::function<void (https::CancelToken& token)>;

    GifJobPool (const juce::String& threadName, int numThreads);
    ~GifJobPool();

    /** Queues a job; it runs on the first free thread. */
    void add (Job job);

    /** True when no job is queued or running (for tests and benchmarks). Any thread. */
    bool isIdle() const;

private:
    struct Queue;
    class Thread;
    std::shared_ptr<Queue> queue;
    std::vector<std::unique_ptr<Thread>> threads;
    JUCE_DECLARE_NON_COPYABLE (GifJobPool)
};
