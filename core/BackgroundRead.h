#pragma once

#include "core/WorkerPool.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

/** One read that runs on a thread of its own while its owner goes on without it (a folder of
    documents read at start, the window drawn meanwhile); the owner takes the result on the
    message thread when it is told the read is done, or earlier when it cannot wait.

    Created and used on the message thread. Destroying it asks a read still running to stop
    (through the flag the read is given) and waits for it to return; a notice of a read that
    finished after that is dropped.
*/
template <typename Result>
class BackgroundRead
{
public:
    using Read = std::function<Result (const std::atomic<bool>& stopRequested)>;

    /** Starts the read at once on a thread named threadName, below the window and the sound;
        onDone is called on the message thread once it has finished (not once the result was
        taken). */
    BackgroundRead (const juce::String& threadName, Read read, std::function<void()> onDone)
        : state (std::make_shared<State>()), pool (threadName, 1, threadpriority::Work::background)
    {
        pool.add ([read = std::move (read), onDone = std::move (onDone), weak = std::weak_ptr<State> (state)] (const WorkerPool::StopFlag& stop) {
            auto result = read (stop);
            auto s = weak.lock();
            if (s == nullptr)
                return;
            {
                const std::lock_guard<std::mutex> guard (s->lock);
                s->result = std::move (result);
            }
            s->done.signal();
            juce::MessageManager::callAsync ([onDone, weak] {
                if (weak.lock() != nullptr && onDone)
                    onDone();
            });
        });
    }

    /** The result, waiting for the read when it still runs; only once. Message thread. */
    Result take()
    {
        state->done.wait();
        const std::lock_guard<std::mutex> guard (state->lock);
        auto result = std::move (*state->result);
        state->result.reset();
        return result;
    }

private:
    struct State
    {
        std::mutex lock;
        std::optional<Result> result;
        juce::WaitableEvent done { true };
    };

    // The pool goes first (it waits for the read), the state after it.
    std::shared_ptr<State> state;
    WorkerPool pool;

    JUCE_DECLARE_NON_COPYABLE (BackgroundRead)
};
