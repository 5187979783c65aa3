/*
 * Runs queued jobs on threads that share one State with the pool. add() appends under the lock and
 * wakes one thread, and run() takes the front job and calls it with the lock released. The
 * destructor stops the State, then joins the threads or, after letGo(), detaches them.
 */
#include "core/WorkerPool.h"

#include <pthread.h>

WorkerPool::WorkerPool (const juce::String& threadName, int numThreads, std::optional<threadpriority::Work> work)
    : state (std::make_shared<State> (juce::jmax (1, numThreads)))
{
    // Linux refuses a longer name instead of cutting it, which would leave the thread without this
    // name.
    const auto name = threadName.toStdString().substr (0, 15);
    for (auto& tie : state->ties)
    {
        // The reference into ties stays valid because the vector never grows and the captured
        // pointer keeps the State alive.
        threads.emplace_back ([s = state, &tie, work] { run (s, tie, work); });
        pthread_setname_np (threads.back().native_handle(), name.c_str());
    }
}

WorkerPool::~WorkerPool()
{
    state->stop();
    bool orphan;
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        orphan = state->lettingGo;
    }
    if (orphan)
    {
        for (auto& tie : state->ties)
            tie.orphan();
        for (auto& thread : threads)
            thread.detach();
        return;
    }
    for (auto& thread : threads)
        thread.join();
}

void WorkerPool::State::stop()
{
    // Outlives the locked block, so the jobs' captures are destroyed without the lock held.
    std::deque<Job> dropped;
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
        dropped.swap (waiting);
    }
    wake.notify_all();
}

void WorkerPool::letGo()
{
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        state->lettingGo = true;
    }
    state->stop();
}

void WorkerPool::add (Job job)
{
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        // Checked under the lock stop() takes to set the flag, so no job enters the queue after it
        // was emptied.
        if (state->stopping)
            return;
        state->waiting.push_back (std::move (job));
    }
    state->wake.notify_one();
}

void WorkerPool::dropWaiting()
{
    std::deque<Job> dropped;
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        dropped.swap (state->waiting);
    }
    // The jobs' captures are destroyed here, outside the lock: they may own big buffers or
    // callbacks that take locks of their own.
}

int WorkerPool::getNumWaiting() const
{
    const std::lock_guard<std::mutex> guard (state->lock);
    return (int) state->waiting.size();
}

void WorkerPool::run (std::shared_ptr<State> state, orphanthreads::Tie& tie, std::optional<threadpriority::Work> work)
{
    tie.bindToThisThread();
    if (work)
        threadpriority::lowerCurrentThread (*work);
    for (;;)
    {
        // Declared inside the loop but outside the locked block: a job's captures are freed before
        // the next wait, with the lock released.
        Job job;
        {
            std::unique_lock<std::mutex> guard (state->lock);
            state->wake.wait (guard, [&state] { return state->stopping.load() || ! state->waiting.empty(); });
            if (state->stopping)
                break;
            job = std::move (state->waiting.front());
            state->waiting.pop_front();
        }
        job (state->stopping);
    }
    tie.threadEnded(); // the state, and with it the tie, lives until this thread's share goes
}
