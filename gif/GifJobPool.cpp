/*
 * Runs queued jobs on a fixed set of threads. The pool and its threads share one queue through a
 * shared_ptr, so it outlives the pool while a last job finishes. A thread takes a job under the
 * lock, runs it unlocked and then looks again; closing the queue ends that loop.
 */
#include "gif/GifJobPool.h"

#include "core/ThreadReaper.h"

#include <condition_variable>
#include <deque>
#include <mutex>

struct GifJobPool::Queue
{
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Job> jobs;
    int running = 0;
    bool closed = false;
};

class GifJobPool::Thread : public juce::Thread
{
public:
    Thread (const juce::String& name, std::shared_ptr<Queue> q) : juce::Thread (name), queue (std::move (q)) {}

    void run() override
    {
        std::unique_lock<std::mutex> guard (queue->lock);
        for (;;)
        {
            queue->wake.wait (guard, [this] { return queue->closed || ! queue->jobs.empty(); });
            // Checked before the jobs, so a closed queue ends the thread even if work was waiting.
            if (queue->closed)
                return;
            auto job = std::move (queue->jobs.front());
            queue->jobs.pop_front();
            // Counted under the same lock as the pop, so isIdle never sees the job in neither
            // place.
            ++queue->running;
            guard.unlock();
            job (token);
            job = nullptr; // what the job held goes with it, on this thread
            guard.lock();
            --queue->running;
        }
    }

    std::shared_ptr<Queue> queue;
    https::CancelToken token;
};

GifJobPool::GifJobPool (const juce::String& threadName, int numThreads) : queue (std::make_shared<Queue>())
{
    for (int i = 0; i < numThreads; ++i)
    {
        threads.push_back (std::make_unique<Thread> (threadName, queue));
        threads.back()->startThread();
    }
}

GifJobPool::~GifJobPool()
{
    // Declared outside the locked block: the dropped jobs, and whatever they captured, are
    // destroyed after the lock is released.
    std::deque<Job> dropped;
    {
        std::lock_guard<std::mutex> guard (queue->lock);
        queue->closed = true;
        dropped.swap (queue->jobs);
    }
    queue->wake.notify_all();
    for (auto& t : threads)
    {
        t->signalThreadShouldExit();
        t->token.cancel();
        if (t->isThreadRunning())
            threadreaper::adopt (std::move (t));
    }
}

void GifJobPool::add (Job job)
{
    {
        std::lock_guard<std::mutex> guard (queue->lock);
        if (queue->closed)
            return;
        queue->jobs.push_back (std::move (job));
    }
    queue->wake.notify_one();
}

bool GifJobPool::isIdle() const
{
    std::lock_guard<std::mutex> guard (queue->lock);
    return queue->jobs.empty() && queue->running == 0;
}
