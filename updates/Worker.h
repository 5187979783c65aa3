#pragma once

#include "core/HttpsRequest.h"

#include <functional>
#include <memory>

namespace kavro::updates
{
/** A named thread that runs one job, for the web requests of the news view and the update
    download.

    The job gets a cancel token: stop() cancels it, which also ends a web request running
    with it at once. A worker is never waited for: when it is stopped or deleted while the
    job still runs, its thread goes to a reaper that deletes it once the job has returned.
    So the job must own what it touches (copies, shared state, weak references), never
    its owner. Start, stop and delete on one thread (the message thread in the program).
*/
class Worker
{
public:
    using Job = std::function<void (https::CancelToken& token)>;

    Worker (const juce::String& threadName, Job job);

    /** Stops the job and hands a still running thread to the reaper; returns at once. */
    ~Worker();

    void start();

    /** Cancels the job's token; returns at once. */
    void stop();

    /** True from start() until the job has returned. */
    bool isRunning() const;

    /** Waits until every thread handed to the reaper has ended (for tests and benchmarks);
        false after the timeout. */
    static bool waitForAbandonedThreads (int timeoutMs);

private:
    class Thread;
    std::unique_ptr<Thread> thread;
    JUCE_DECLARE_NON_COPYABLE (Worker)
};
} // namespace kavro::updates
