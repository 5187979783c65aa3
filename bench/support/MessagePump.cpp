/*
 * Alternates between testing a condition and dispatching messages for about 1 ms, so callbacks can
 * make the condition true.
 */
#include "bench/support/MessagePump.h"

#include <juce_events/juce_events.h>

bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return true;
}
