#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** A fixed-size queue of plain commands from any thread to the audio thread.

    One reader (the audio thread) reads lock-free through a juce::AbstractFifo; writers
    are serialised by a spin lock that the reader never takes. A command that finds the
    queue full is dropped, so a stalled audio thread can never block the message thread.
*/
template <typename Command, int capacity>
class CommandQueue
{
public:
    CommandQueue() = default;

    /** Queues one command; returns false when the queue was full and the command dropped.
        Any thread but the audio thread. */
    bool push (const Command& command) noexcept
    {
        const juce::SpinLock::ScopedLockType lock (writeLock);
        int start1, size1, start2, size2;
        fifo.prepareToWrite (1, start1, size1, start2, size2);
        const bool granted = size1 > 0;
        if (granted)
            buffer[(size_t) start1] = command;
        fifo.finishedWrite (granted ? 1 : 0);
        return granted;
    }

    /** Calls handler(command) for every queued command in queue order.
        This is called on the audio thread. */
    template <typename Handler>
    void drain (Handler&& handler) noexcept
    {
        const int ready = fifo.getNumReady();
        if (ready <= 0)
            return;
        int start1, size1, start2, size2;
        fifo.prepareToRead (ready, start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
            handler (buffer[(size_t) (start1 + i)]);
        for (int i = 0; i < size2; ++i)
            handler (buffer[(size_t) (start2 + i)]);
        fifo.finishedRead (size1 + size2);
    }

    /** Commands waiting to be read. */
    int getNumReady() const noexcept { return fifo.getNumReady(); }

    /** Drops every queued command. Only while the reader is not running. */
    void clear() noexcept { fifo.reset(); }

private:
    // AbstractFifo keeps one slot free, so it is sized one larger than the usable capacity.
    juce::AbstractFifo fifo { capacity + 1 };
    std::array<Command, (size_t) capacity + 1> buffer {};
    juce::SpinLock writeLock;

    JUCE_DECLARE_NON_COPYABLE (CommandQueue)
};
