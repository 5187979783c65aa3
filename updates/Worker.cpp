/*
 * Runs one job on a thread of its own and lets the owner go away without waiting for it. Deleting
 * a Worker cancels the token; a thread still running moves to the Reaper, a single background
 * thread that waits for each such thread and then deletes it. The Reaper's lock guards its queue
 * and counter and is not held during that wait.
 */
#include "updates/Worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kavro::updates
{
class Worker::Thread : public juce::Thread
{
public:
    Thread (const juce::String& name, Job j) : juce::Thread (name), job (std::move (j)) {}

    void run() override
    {
        job (token);
        job = nullptr; // what the job held goes with it, on this thread
    }

    Job job;
    https::CancelToken token;
};

namespace
{
    // Deletes abandoned threads once they have ended. One thread of its own, joined when the
    // program ends.
    class Reaper
    {
    public:
        static Reaper& get()
        {
            static Reaper reaper;
            return reaper;
        }

        void adopt (std::unique_ptr<juce::Thread> t)
        {
            std::lock_guard<std::mutex> guard (lock);
            pending.push_back (std::move (t));
            if (! thread.joinable())
                thread = std::thread ([this] { loop(); });
            wake.notify_all();
        }

        bool waitUntilEmpty (int timeoutMs)
        {
            std::unique_lock<std::mutex> guard (lock);
            // busy counts the thread taken from the queue but not yet deleted; without it an empty
            // queue would look finished too early.
            return emptied.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return pending.empty() && busy == 0; });
        }

        ~Reaper()
        {
            {
                std::lock_guard<std::mutex> guard (lock);
                quit = true;
                wake.notify_all();
            }
            if (thread.joinable())
                thread.join();
        }

    private:
        void loop()
        {
            std::unique_lock<std::mutex> guard (lock);
            for (;;)
            {
                wake.wait (guard, [this] { return quit || ! pending.empty(); });
                // After quit the loop still works through the queue and returns only when it is
                // empty, so the end of the program waits for abandoned jobs.
                if (pending.empty())
                    return;
                auto next = std::move (pending.front());
                pending.pop_front();
                ++busy;
                // The wait may be long; with the lock released, adopt() need not wait for it.
                guard.unlock();
                next->waitForThreadToExit (-1);
                next.reset();
                guard.lock();
                --busy;
                emptied.notify_all();
            }
        }

        std::mutex lock;
        std::condition_variable wake, emptied;
        std::deque<std::unique_ptr<juce::Thread>> pending;
        int busy = 0;
        bool quit = false;
        std::thread thread;
    };
} // namespace

Worker::Worker (const juce::String& threadName, Job job) : thread (std::make_unique<Thread> (threadName, std::move (job))) {}

Worker::~Worker()
{
    stop();
    // A job that ends right after this test does no harm: the reaper's wait then returns at once.
    if (thread->isThreadRunning())
        Reaper::get().adopt (std::move (thread));
    else
        thread.reset();
}

// run() clears the job once it has returned, so a worker is good for one start.
void Worker::start() { thread->startThread(); }

void Worker::stop()
{
    thread->signalThreadShouldExit();
    thread->token.cancel();
}

bool Worker::isRunning() const { return thread->isThreadRunning(); }

bool Worker::waitForAbandonedThreads (int timeoutMs) { return Reaper::get().waitUntilEmpty (timeoutMs); }
} // namespace kavro::updates
