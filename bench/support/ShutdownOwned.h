#pragma once

#include <juce_events/juce_events.h>

#include <memory>

/** One T for the whole benchmark run, built on first use and torn down with the framework's
    own objects at shutdown, which go in reverse order of registration. The owner registers only
    once T is built, so after the timer thread T may have started, and goes before it; a plain
    static would outlive it and crash at exit. Message thread. */
template <typename T>
T& shutdownOwned()
{
    struct Owner : juce::DeletedAtShutdown
    {
        explicit Owner (std::unique_ptr<T> built) : object (std::move (built)) {}
        std::unique_ptr<T> object;
    };
    static auto* owner = new Owner (std::make_unique<T>());
    return *owner->object;
}
