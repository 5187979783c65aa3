/*
 * Takes the current logger's place and stores each message with the name of the thread that wrote
 * it. One lock guards both lists, so queries may run while other threads log.
 */
#include "tests/support/LogCapture.h"

LogCapture::LogCapture()
{
    previous = juce::Logger::getCurrentLogger();
    juce::Logger::setCurrentLogger (this);
}

// Nested captures must end in reverse order, as each puts back the logger it found.
LogCapture::~LogCapture() { juce::Logger::setCurrentLogger (previous); }

juce::StringArray LogCapture::lines() const
{
    const juce::ScopedLock sl (lock);
    return logged;
}

bool LogCapture::contains (const juce::String& text) const
{
    return count (text) > 0;
}

int LogCapture::count (const juce::String& text) const
{
    const juce::ScopedLock sl (lock);
    int n = 0;
    for (auto& line : logged)
        n += line.contains (text) ? 1 : 0;
    return n;
}

juce::String LogCapture::threadOf (const juce::String& text) const
{
    const juce::ScopedLock sl (lock);
    // logMessage adds to both lists under one lock, so an index fits both.
    for (int i = 0; i < logged.size(); ++i)
        if (logged[i].contains (text))
            return threads[i];
    return {};
}

void LogCapture::logMessage (const juce::String& message)
{
    auto* thread = juce::Thread::getCurrentThread();
    const juce::ScopedLock sl (lock);
    logged.add (message);
    threads.add (thread != nullptr ? thread->getThreadName() : juce::String());
}
