#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Takes threads that were told to stop but may still be busy (a web request being
    cancelled, a decode finishing), so that their owner never waits for them and never has
    to kill them.

    One thread of its own deletes each adopted thread once it has ended; it is joined when
    the program ends. An adopted thread must touch only what it owns or shares (copies,
    shared state, weak references), never its former owner.
*/
namespace threadreaper
{
    /** Hands over a thread that was asked to stop; returns at once. Any thread. */
    void adopt (std::unique_ptr<juce::Thread> thread);

    /** Waits until every adopted thread has ended and been deleted (for tests and
        benchmarks); false after the timeout. */
    bool waitUntilEmpty (int timeoutMs);
}
