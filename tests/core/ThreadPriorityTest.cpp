#include "core/ThreadPriority.h"
#include "core/WorkerPool.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using threadpriority::Work;

namespace
{
/** The niceness a fresh thread ends with after lowering itself for `first`, then for `then`,
    and the niceness of a thread it starts afterwards. */
std::pair<int, int> nicenessAfter (Work first, std::optional<Work> then = {})
{
    std::pair<int, int> seen;
    std::thread ([&] {
        threadpriority::lowerCurrentThread (first);
        if (then)
            threadpriority::lowerCurrentThread (*then);
        seen.first = threadpriority::currentNiceness();
        std::thread ([&] { seen.second = threadpriority::currentNiceness(); }).join();
    }).join();
    return seen;
}
} // namespace

// A worker gives way to the window and the sound by its kind of work; the threads it starts
// (a stem separation's segments) give way as much, and it is never raised again.
TEST (ThreadPriority, AWorkerGivesWayByItsWorkAndItsThreadsInheritIt)
{
    struct Case
    {
        Work first;
        std::optional<Work> then;
        int niceness;
    };
    for (const auto& c : { Case { Work::userWaiting, {}, 5 },
                           Case { Work::background, {}, 10 },
                           Case { Work::userWaiting, Work::background, 10 },
                           Case { Work::background, Work::userWaiting, 10 } })
    {
        const auto [own, started] = nicenessAfter (c.first, c.then);
        EXPECT_EQ (own, c.niceness);
        EXPECT_EQ (started, c.niceness);
    }
    EXPECT_EQ (threadpriority::currentNiceness(), 0) << "the test's own thread is left alone";
}

TEST (ThreadPriority, APoolForAKindOfWorkRunsItsJobsBelowOrdinaryThreads)
{
    for (const auto& [work, niceness] : { std::pair { std::optional<Work>(), 0 },
                                          std::pair { std::optional<Work> (Work::userWaiting), 5 },
                                          std::pair { std::optional<Work> (Work::background), 10 } })
    {
        std::promise<int> seen;
        WorkerPool pool ("test", 1, work);
        pool.add ([&seen] (const WorkerPool::StopFlag&) { seen.set_value (threadpriority::currentNiceness()); });
        EXPECT_EQ (seen.get_future().get(), niceness);
    }
}
