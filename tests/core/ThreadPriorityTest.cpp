#include "core/ThreadPriority.h"
#include "core/WorkerPool.h"
#include "tests/support/RunTool.h"
#include "tests/support/ThreadNiceness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

using threadpriority::Work;

namespace
{
/** The niceness `lowerBy` below the test program's own, which may run under `nice`. */
int below (int lowerBy) { return std::min (19, threadniceness::ofProgram() + lowerBy); }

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

// A worker gives way to the window and the sound by its kind of work, counted from the
// niceness the program runs at (the suite may run under `nice`); the threads it starts (a
// stem separation's segments) give way as much, and it is never raised again.
TEST (ThreadPriority, AWorkerGivesWayByItsWorkAndItsThreadsInheritIt)
{
    struct Case
    {
        Work first;
        std::optional<Work> then;
        int lowerBy;
    };
    for (const auto& c : { Case { Work::userWaiting, {}, 5 },
                           Case { Work::background, {}, 10 },
                           Case { Work::userWaiting, Work::background, 10 },
                           Case { Work::background, Work::userWaiting, 10 } })
    {
        const auto [own, started] = nicenessAfter (c.first, c.then);
        EXPECT_EQ (own, below (c.lowerBy));
        EXPECT_EQ (started, below (c.lowerBy));
    }
    EXPECT_EQ (threadpriority::currentNiceness(), threadniceness::ofProgram()) << "the test's own thread is left alone";
}

TEST (ThreadPriority, APoolForAKindOfWorkRunsItsJobsBelowOrdinaryThreads)
{
    for (const auto& [work, lowerBy] : { std::pair { std::optional<Work>(), 0 },
                                          std::pair { std::optional<Work> (Work::userWaiting), 5 },
                                          std::pair { std::optional<Work> (Work::background), 10 } })
    {
        std::promise<int> seen;
        WorkerPool pool ("test", 1, work);
        pool.add ([&seen] (const WorkerPool::StopFlag&) { seen.set_value (threadpriority::currentNiceness()); });
        EXPECT_EQ (seen.get_future().get(), below (lowerBy));
    }
}

// At niceness 0, where the suite usually runs, counting from nought and counting from the
// program's niceness agree: the cases above run again in a program started with `nice`.
TEST (ThreadPriority, WorkersGiveWayAsMuchInAProgramStartedWithNice)
{
    if (threadniceness::ofProgram() != 0)
        GTEST_SKIP() << "this run was started with nice itself";
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto run = runTool ({ "nice", "-n", "7", self.getFullPathName(),
                                "--gtest_filter=ThreadPriority.AWorkerGivesWay*:ThreadPriority.APoolForAKind*" },
                              120000);
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("[  PASSED  ] 2 tests")) << run.output;
}
