/*
 * Checks that a fixed-capacity queue keeps order, refuses pushes when full and survives
 * wrap-around, and that a sequence-locked value is never read half written. The queue tests push
 * and drain on one thread; the publisher test sets a writer thread against the reading main
 * thread.
 */
#include "core/CommandQueue.h"
#include "core/SeqLockPublisher.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct Cmd { int type = 0; double value = 0; };
}

TEST (CommandQueue, KeepsOrderAndDropsWhenFull)
{
    CommandQueue<Cmd, 4> queue;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (queue.push ({ i, i * 0.5 }), i < 4);

    int seen[8] {}, count = 0;
    {
        // The scope ends before the expectations below, so the counter covers little besides the
        // drain.
        AllocationCounter counter;
        queue.drain ([&] (const Cmd& c) { seen[count++] = c.type; });
        EXPECT_EQ (counter.allocations(), 0);
    }
    EXPECT_EQ (count, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (seen[i], i);

    EXPECT_TRUE (queue.push ({ 9, 0 }));
    queue.drain ([&] (const Cmd& c) { seen[count++] = c.type; });
    EXPECT_EQ (seen[4], 9);
}

TEST (CommandQueue, WrapsAroundManyTimes)
{
    CommandQueue<Cmd, 64> queue;
    int next = 0, expected = 0;
    for (int round = 0; round < 100; ++round)
    {
        // Round two takes the running total from 37 to 74, past the capacity of 64.
        for (int i = 0; i < 37; ++i)
            queue.push ({ next++, 0 });
        queue.drain ([&] (const Cmd& c) { EXPECT_EQ (c.type, expected++); });
    }
    EXPECT_EQ (expected, next);
}

TEST (SeqLockPublisher, ReaderNeverSeesATornValue)
{
    struct Triple { double a, b, c; };
    SeqLockPublisher<Triple> pub;
    std::atomic<bool> stop { false };
    std::thread writer ([&] {
        for (double v = 0; ! stop.load(); v += 1.0)
            pub.publish ({ v, v * 2.0, v * 3.0 });
    });
    for (int i = 0; i < 200000; ++i)
    {
        const auto t = pub.read();
        ASSERT_EQ (t.b, t.a * 2.0);
        ASSERT_EQ (t.c, t.a * 3.0);
    }
    stop = true;
    writer.join();
    // Even after the join: no publish was left halfway.
    EXPECT_EQ (pub.getSequence() % 2, 0u);
}
