#include "updates/Worker.h"

#include "core/ThreadReaper.h"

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

Worker::Worker (const juce::String& threadName, Job job) : thread (std::make_unique<Thread> (threadName, std::move (job))) {}

Worker::~Worker()
{
    stop();
    if (thread->isThreadRunning())
        threadreaper::adopt (std::move (thread));
    else
        thread.reset();
}

void Worker::start() { thread->startThread(); }

void Worker::stop()
{
    thread->signalThreadShouldExit();
    thread->token.cancel();
}

bool Worker::isRunning() const { return thread->isThreadRunning(); }

bool Worker::waitForAbandonedThreads (int timeoutMs) { return threadreaper::waitUntilEmpty (timeoutMs); }
} // namespace kavro::updates
