#include "app/UiStallWatchdog.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MessageThreadHold.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

using Verdict = UiStallWatchdog::Verdict;

TEST (UiStallWatchdog, DecidesOnUnsignedAgesAcrossTheCounterWrap)
{
    struct Case
    {
        juce::uint32 now, last;
        bool warned;
        Verdict verdict;
    };
    const Case cases[] = {
        {100000, 0, false, Verdict::none},            // no heartbeat has run yet
        {100000, 0, true, Verdict::none},
        {101500, 100000, false, Verdict::none},       // 1500 ms is not yet a stall
        {101501, 100000, false, Verdict::stalled},
        {109000, 100000, true, Verdict::none},        // reported once, however long it lasts
        {100700, 100000, true, Verdict::none},        // between 500 and 1500: nothing
        {100500, 100000, true, Verdict::recovered},
        {100100, 100000, false, Verdict::none},
        {0x00000100, 0xffffff00, false, Verdict::none},    // 512 ms across the wrap: fresh
        {0x00000100, 0xffffff00, true, Verdict::none},
        {0x00000050, 0xffffff00, true, Verdict::recovered},
        {0x00000700, 0xffffff00, false, Verdict::stalled},  // 2048 ms across the wrap: a stall
        {0xffffff00, 0x00000100, false, Verdict::none},     // heartbeat newer than the clock read
        {0xffffff00, 0x00000100, true, Verdict::recovered},
    };
    for (const auto& c : cases)
        EXPECT_EQ (UiStallWatchdog::check (c.now, c.last, c.warned), c.verdict)
            << c.now << " " << c.last << " " << c.warned;
}

namespace
{
// Blocks the message thread from within one of its own events for the given time.
void blockMessageThreadFor (int ms, UiStallWatchdog& watchdog)
{
    std::atomic<bool> ran{false};
    juce::MessageManager::callAsync ([ms, &ran] {
        juce::Thread::sleep (ms);
        ran = true;
    });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ran.load (); }));
    // Let the heartbeat queued behind the block run and the watchdog see it.
    const auto after = juce::Time::getMillisecondCounter ();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return (juce::int32) (watchdog.lastHeartbeat () - after) >= 0; }));
    pumpMessages (2 * UiStallWatchdog::checkEveryMs);
}

juce::StringArray linesWith (const LogCapture& log, const char* text)
{
    juce::StringArray found;
    for (const auto& l : log.lines ())
        if (l.contains (text))
            found.add (l);
    return found;
}
} // namespace

TEST (UiStallWatchdog, AThreeSecondBlockIsReportedOnceAndItsEndToo)
{
    LogCapture log;
    UiStallWatchdog watchdog;
    watchdog.startThread ();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return watchdog.lastHeartbeat () != 0; }));

    blockMessageThreadFor (3000, watchdog);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return log.contains ("Message-Thread wieder frei"); }));
    watchdog.stopThread (2000);

    const auto warnings = linesWith (log, "WARNUNG: Message-Thread blockiert seit ");
    ASSERT_EQ (warnings.size (), 1) << log.lines ().joinIntoString ("\n");
    const auto ms = warnings[0].fromFirstOccurrenceOf ("seit ", false, false).upToFirstOccurrenceOf (" ms", false, false);
    EXPECT_TRUE (warnings[0].endsWith (" ms"));
    EXPECT_GT (ms.getIntValue (), 1500);
    EXPECT_LE (ms.getIntValue (), 2100) << "the check runs every 300 ms";
    EXPECT_EQ (linesWith (log, "Message-Thread wieder frei").size (), 1);
    EXPECT_EQ (log.threadOf ("WARNUNG"), "UI Watchdog");
}

TEST (UiStallWatchdog, AOneSecondBlockIsNoStall)
{
    LogCapture log;
    UiStallWatchdog watchdog;
    watchdog.startThread ();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return watchdog.lastHeartbeat () != 0; }));

    blockMessageThreadFor (1000, watchdog);
    watchdog.stopThread (2000);
    EXPECT_TRUE (log.lines ().isEmpty ()) << log.lines ().joinIntoString ("\n");
}

TEST (UiStallWatchdog, NothingIsReportedBeforeTheFirstHeartbeatAndALateOneRunsSafely)
{
    LogCapture log;
    {
        UiStallWatchdog watchdog;
        watchdog.startThread ();
        juce::Thread::sleep (1800); // the message thread is busy from the start
        watchdog.stopThread (2000);
        EXPECT_EQ (watchdog.lastHeartbeat (), 0u);
    }
    runPostedMessages(); // the heartbeat posted before the stop runs on its shared record
    EXPECT_TRUE (log.lines ().isEmpty ());
}

// The measure the window tests hold the program to on a busy machine: the message thread's own
// time, waiting on something or working, counts, whatever the wall clock adds.
TEST (MessageThreadHold, CountsABlockAndWorkOfTheThreadsOwn)
{
    const auto threadCpuMs = [] {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    };
    const std::function<void()> holds[] = {
        [] { juce::Thread::sleep (2000); },
        [&] {
            for (const double end = threadCpuMs() + 2000.0; threadCpuMs() < end;)
            {
            }
        },
    };
    MessageThreadHold hold;
    for (const auto& holdFor : holds)
    {
        bool ran = false;
        juce::MessageManager::callAsync ([&] {
            hold.reset();
            // Held from before a probe comes, which then waits for the whole hold.
            while (! hold.probing())
                juce::Thread::sleep (1);
            holdFor();
            ran = true;
        });
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ran; }, 60000));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return hold.longestMs() > 0.0; }));
        EXPECT_GT (hold.longestMs(), (double) UiStallWatchdog::stallAfterMs);
    }
}
