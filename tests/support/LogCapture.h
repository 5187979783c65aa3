#pragma once

#include <juce_core/juce_core.h>

/** Installs itself as the current logger for its lifetime and keeps every line written,
    from any thread, so tests can check what the program logged. */
class LogCapture : public juce::Logger
{
public:
    LogCapture();
    ~LogCapture() override;

    /** Every line so far. */
    juce::StringArray lines() const;

    /** True when some line contains the text. */
    bool contains (const juce::String& text) const;

    /** How many lines contain the text. */
    int count (const juce::String& text) const;

    /** The name of the thread that wrote the first line containing the text ("" for the
        message thread or a thread the framework did not start, or no such line). */
    juce::String threadOf (const juce::String& text) const;

private:
    void logMessage (const juce::String& message) override;

    juce::Logger* previous = nullptr;
    mutable juce::CriticalSection lock;
    juce::StringArray logged, threads;
};
