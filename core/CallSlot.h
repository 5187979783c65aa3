#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** A pointer that one thread calls through (the audio thread) and another replaces. Replacing
    waits until no call can still be inside the object it took out, so its owner may delete it
    as soon as exchange() returns; the calling side never waits for anything.

    A call counts itself in before it loads the pointer: once the count has been seen at 0
    after the exchange, every later call sees the new object and none is inside the old one.
    The wait is as long as one call, which must therefore never block.
*/
template <typename Target>
class CallSlot
{
public:
    /** Installs an object (or null) and returns the previous one, once no call can be inside
        it any more. Never from inside a call. */
    Target* exchange (Target* next) noexcept
    {
        auto* old = target.exchange (next);
        while (callsInFlight.load() != 0)
            juce::Thread::yield();
        return old;
    }

    /** The installed object. Any thread. */
    Target* load() const noexcept { return target.load(); }

    /** Calls `call (object)` when an object is installed; false when none was. Real-time safe:
        it takes no lock and allocates nothing. */
    template <typename Call>
    bool call (Call&& callee) noexcept
    {
        callsInFlight.fetch_add (1);
        auto* t = target.load();
        if (t != nullptr)
            callee (*t);
        callsInFlight.fetch_sub (1);
        return t != nullptr;
    }

private:
    std::atomic<Target*> target { nullptr };
    std::atomic<int> callsInFlight { 0 };
};
