#include "core/WorkerPool.h"

#include <pthread.h>

WorkerPool::WorkerPool (const juce::String& threadName, int numThreads, std::optional<threadpriority::Work> work)
{
    const auto name = threadName.toStdString().substr (0, 15);
    for (int i = 0; i < juce::jmax (1, numThreads); ++i)
    {
        threads.emplace_back ([this, work] { run (work); });
        pthread_setname_np (threads.back().native_handle(), name.c_str());
    }
}

WorkerPool::~WorkerPool()
{
    std::deque<Job> dropped;
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
        dropped.swap (waiting);
    }
    wake.notify_all();
    dropped.clear();
    for (auto& thread : threads)
        thread.join();
}

void WorkerPool::add (Job job)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (stopping)
            return;
        waiting.push_back (std::move (job));
    }
    wake.notify_one();
}

void WorkerPool::dropWaiting()
{
    std::deque<Job> dropped;
    {
        const std::lock_guard<std::mutex> guard (lock);
        dropped.swap (waiting);
    }
    // The jobs' captures are destroyed here, outside the lock: they may own big buffers or
    // callbacks that take locks of their own.
}

int WorkerPool::getNumWaiting() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) waiting.size();
}

void WorkerPool::run (std::optional<threadpriority::Work> work)
{
    if (work)
        threadpriority::lowerCurrentThread (*work);
    for (;;)
    {
        Job job;
        {
            std::unique_lock<std::mutex> guard (lock);
            wake.wait (guard, [this] { return stopping.load() || ! waiting.empty(); });
            if (stopping)
                return;
            job = std::move (waiting.front());
            waiting.pop_front();
        }
        job (stopping);
    }
}
