#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** How a second start reaches the running program: the program that holds the instance lock
    listens on a datagram socket beside it, watched by the message loop (nothing polls), and a
    second start rings it once before it ends, so the running window comes to the front.
*/
class InstanceCall
{
public:
    /** Listens at the socket file, replacing a stale one (only the lock holder listens), and
        calls onCall on the message thread for every ring. Not listening when the socket
        cannot be made (a path too long for a socket, a read-only folder). Message thread. */
    InstanceCall (const juce::File& socketFile, std::function<void ()> onCall);
    ~InstanceCall ();

    bool isListening () const noexcept { return fd >= 0; }

    /** Rings the program listening at the socket file; false when none is there. Any thread. */
    static bool ring (const juce::File& socketFile);

    /** What a ring carries; anything else arriving at the socket is ignored. */
    static constexpr const char* message = "raise";

private:
    void readAll ();

    int fd = -1;
    juce::File file;
    std::function<void ()> onCall;

    JUCE_DECLARE_NON_COPYABLE (InstanceCall)
};
