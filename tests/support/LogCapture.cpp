#include "tests/support/LogCapture.h"

LogCapture::LogCapture()
{
    previous = juce::Logger::getCurrentLogger();
    juce::Logger::setCurrentLogger (this);
}

LogCapture::~LogCapture() { juce::Logger::setCurrentLogger (previous); }

juce::StringArray LogCapture::lines() const
{
    const juce::ScopedLock sl (lock);
    return logged;
}

bool LogCapture::contains (const juce::String& text) const
{
    const juce::ScopedLock sl (lock);
    for (auto& line : logged)
        if (line.contains (text))
            return true;
    return false;
}

void LogCapture::logMessage (const juce::String& message)
{
    const juce::ScopedLock sl (lock);
    logged.add (message);
}
