#pragma once

#include <juce_events/juce_events.h>

#include <memory>

/** One T for the whole benchmark run, built on first use and torn down with the framework's
    own objects at shutdown. Registered after the timers and threads T starts, it goes before
    them; a plain static would outlive them and crash at exit. Message thread. */
template <typename T>
T& shutdownOwned()
{
    struct Owner : juce::DeletedAtShutdown
    {
        std::unique_ptr<T> object = std::make_unique<T>();
    };
    static auto* owner = new Owner();
    return *owner->object;
}
