/*
 * Deletes handed-over threads one at a time, in the order they came, on a single thread that the
 * first hand-over starts. adopt() queues under the lock and wakes loop(), which takes the front
 * entry, waits without limit for it to end and destroys it. One lock guards the queue, the busy
 * count and the quit flag.
 */
#include "core/ThreadReaper.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace threadreaper
{
namespace
{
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
                // Empty here means quit is set. With entries left the loop goes on after quit, so
                // the destructor's join lasts until each queued thread has ended.
                if (pending.empty())
                    return;
                auto next = std::move (pending.front());
                pending.pop_front();
                // Counts the entry that has left the queue but is not deleted yet; without it
                // waitUntilEmpty() could return true too early.
                ++busy;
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

void adopt (std::unique_ptr<juce::Thread> thread) { Reaper::get().adopt (std::move (thread)); }

bool waitUntilEmpty (int timeoutMs) { return Reaper::get().waitUntilEmpty (timeoutMs); }
} // namespace threadreaper
