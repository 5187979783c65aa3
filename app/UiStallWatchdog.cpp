#include "app/UiStallWatchdog.h"

UiStallWatchdog::UiStallWatchdog () : juce::Thread ("UI Watchdog") {}

UiStallWatchdog::~UiStallWatchdog () { stopThread (2000); }

UiStallWatchdog::Verdict UiStallWatchdog::check (juce::uint32 now, juce::uint32 lastHeartbeat, bool warned)
{
    if (lastHeartbeat == 0)
        return Verdict::none;

    // A heartbeat newer than `now` (it ran between the two reads) is as fresh as can be; in
    // unsigned arithmetic it would look like a stall of 49 days.
    auto age = now - lastHeartbeat;
    if (age >= 0x80000000u)
        age = 0;

    if (! warned && age > stallAfterMs)
        return Verdict::stalled;
    if (warned && age <= freshWithinMs)
        return Verdict::recovered;
    return Verdict::none;
}

void UiStallWatchdog::run ()
{
    while (! threadShouldExit ())
    {
        if (state->pending.exchange (1) == 0)
        {
            juce::MessageManager::callAsync ([s = state] {
                // 0 means "no heartbeat yet", so a counter that reads 0 is stored as 1.
                s->lastHeartbeat.store (juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter ()));
                s->pending.store (0);
            });
        }

        const auto last = state->lastHeartbeat.load ();
        const auto now = juce::Time::getMillisecondCounter ();
        switch (check (now, last, warned))
        {
            case Verdict::stalled:
                warned = true;
                juce::Logger::writeToLog ("WARNUNG: Message-Thread blockiert seit " + juce::String (now - last) + " ms");
                break;
            case Verdict::recovered:
                warned = false;
                juce::Logger::writeToLog ("Message-Thread wieder frei");
                break;
            case Verdict::none: break;
        }

        wait (checkEveryMs);
    }
}
