#include "core/WorkerPool.h"
#include "core/OrphanThreads.h"
#include "tests/support/ThreadNiceness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

TEST (WorkerPool, RunsEveryJobInOrderOnOneThread)
{
    std::mutex orderLock;
    std::vector<int> order;
    std::promise<void> lastDone;
    {
        WorkerPool pool ("test", 1);
        for (int i = 0; i < 20; ++i)
            pool.add ([&, i] (const WorkerPool::StopFlag&) {
                const std::lock_guard<std::mutex> guard (orderLock);
                order.push_back (i);
                if (i == 19)
                    lastDone.set_value();
            });
        lastDone.get_future().wait();
    }
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i)
        expected.push_back (i);
    EXPECT_EQ (order, expected);
}

TEST (WorkerPool, AtTheEndWaitsForTheRunningJobInsteadOfKillingItAndDropsTheWaitingOnes)
{
    // The framework's pool kills a thread that is still busy 500 ms after the stop request,
    // which aborts the process; a job that needs longer must simply be waited for.
    std::promise<void> started;
    std::atomic<bool> sawStop { false }, endedNormally { false };
    std::atomic<int> queuedStarted { 0 };
    auto pool = std::make_unique<WorkerPool> ("test", 1);
    pool->add ([&] (const WorkerPool::StopFlag& stop) {
        started.set_value();
        while (! stop.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        sawStop = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (800));
        endedNormally = true;
    });
    for (int i = 0; i < 5; ++i)
        pool->add ([&] (const WorkerPool::StopFlag&) { ++queuedStarted; });
    started.get_future().wait();
    EXPECT_EQ (pool->getNumWaiting(), 5);

    pool.reset();

    EXPECT_TRUE (sawStop);
    EXPECT_TRUE (endedNormally);
    EXPECT_EQ (queuedStarted, 0);
}

TEST (WorkerPool, DroppedJobsReleaseWhatTheyHeld)
{
    std::promise<void> started, release;
    auto releaseFuture = release.get_future().share();
    auto held = std::make_shared<int> (1);
    WorkerPool pool ("test", 1);
    pool.add ([&] (const WorkerPool::StopFlag&) {
        started.set_value();
        releaseFuture.wait();
    });
    pool.add ([held] (const WorkerPool::StopFlag&) {});
    started.get_future().wait();
    EXPECT_EQ (held.use_count(), 2);
    pool.dropWaiting();
    EXPECT_EQ (held.use_count(), 1);
    EXPECT_EQ (pool.getNumWaiting(), 0);
    release.set_value();
}

// As the program quits, a pool let go ends without waiting for its busy job: the job, which
// owns what it touches, still sees the stop flag (kept by its thread), runs to its end on
// its own, and counts as an orphan until then; the waiting jobs never start.
TEST (WorkerPool, ALetGoPoolEndsWithoutWaitingForItsBusyJob)
{
    std::promise<void> started, release;
    auto releaseFuture = release.get_future().share();
    auto sawStop = std::make_shared<std::atomic<bool>> (false);
    auto queuedStarted = std::make_shared<std::atomic<int>> (0);
    auto pool = std::make_unique<WorkerPool> ("test", 1);
    pool->add ([&started, releaseFuture, sawStop] (const WorkerPool::StopFlag& stop) {
        started.set_value();
        releaseFuture.wait();
        *sawStop = stop.load();
    });
    pool->add ([queuedStarted] (const WorkerPool::StopFlag&) { ++*queuedStarted; });
    started.get_future().wait();

    pool->letGo();
    auto gone = std::async (std::launch::async, [&pool] { pool.reset(); });
    const bool returned = gone.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    EXPECT_TRUE (returned) << "the pool waited for the job it had let go";
    EXPECT_EQ (orphanthreads::running(), returned ? 1 : 0);
    release.set_value();
    gone.wait();

    for (int i = 0; i < 10000 && orphanthreads::running() > 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_EQ (orphanthreads::running(), 0);
    EXPECT_TRUE (sawStop->load());
    EXPECT_EQ (queuedStarted->load(), 0);
}

// A let-go job that sees its stop as the program quits may end its thread on the spot: it
// frees nothing it holds (the process end takes it back), destroys nothing on its stack, and
// no longer counts as running.
TEST (WorkerPool, AThreadEndedOnTheSpotFreesNothingAndCountsAsEnded)
{
    struct Marker
    {
        std::shared_ptr<std::atomic<bool>> destroyed;
        ~Marker() { *destroyed = true; }
    };
    std::promise<void> started, release;
    auto releaseFuture = release.get_future().share();
    auto held = std::make_shared<int> (7);
    const std::weak_ptr<int> heldByJob = held;
    auto destroyed = std::make_shared<std::atomic<bool>> (false);
    auto pool = std::make_unique<WorkerPool> ("endsOnTheSpot", 1);
    pool->add ([&started, releaseFuture, held = std::move (held), destroyed] (const WorkerPool::StopFlag& stop) {
        const Marker onStack { destroyed };
        started.set_value();
        releaseFuture.wait();
        if (stop.load())
            orphanthreads::endHere();
    });
    started.get_future().wait();

    pool->letGo();
    pool.reset();
    EXPECT_EQ (orphanthreads::running(), 1);
    release.set_value();

    // Until the thread is gone from the process: an unwinding would have run by then.
    const auto threadLeft = [] { return ! threadniceness::of ("endsOnTheSpot").empty(); };
    for (int i = 0; i < 10000 && threadLeft(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_FALSE (threadLeft());
    EXPECT_EQ (orphanthreads::running(), 0);
    EXPECT_FALSE (heldByJob.expired());
    EXPECT_FALSE (destroyed->load());
}
