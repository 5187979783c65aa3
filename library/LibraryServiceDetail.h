#pragma once

#include <juce_events/juce_events.h>

/** What the library service's files share: its log line and its answer to a caller. */
namespace libraryservice
{
inline void logLine (const juce::String& line) { juce::Logger::writeToLog (line); }

/** Hands the value to the callback on the message thread; nothing without a callback. The
    value is moved into the callback, so a large answer (100 000 rows) is not copied there. */
template <typename Value, typename Callback>
void post (const Callback& callback, Value value)
{
    if (callback)
        juce::MessageManager::callAsync ([callback, value = std::move (value)]() mutable { callback (std::move (value)); });
}
} // namespace libraryservice
