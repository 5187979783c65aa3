#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

/** How a second start reaches the running program: the program that holds the instance lock
    listens on a datagram socket, watched by the message loop (nothing polls), and a second
    start rings it once before it ends, so the running window comes to the front.

    The socket has a name in the kernel's abstract namespace, not a path: a path in the
    settings folder can be longer than a socket address holds (a long home folder), and then
    no second start could reach the first. The name is made from the user and the settings
    folder, so that each settings folder has its own; as such a name has no file permissions,
    a ring is taken only from a process of the same user, as the kernel vouches for it.
*/
class InstanceCall
{
public:
    /** Listens for the program of this settings folder and calls onCall on the message thread
        for every ring. Not listening when the socket cannot be made (the name taken by
        another process, which is logged). Message thread. */
    InstanceCall (const juce::File& settingsFolder, std::function<void ()> onCall);
    ~InstanceCall ();

    bool isListening () const noexcept { return fd >= 0; }

    /** Rings the program listening for this settings folder; false when none is there. Any
        thread. */
    static bool ring (const juce::File& settingsFolder);

    /** The socket's abstract name for a settings folder (without the leading zero byte that
        puts it in the abstract namespace): always short enough for a socket address. */
    static std::string nameFor (const juce::File& settingsFolder);

    /** What a ring carries; anything else arriving at the socket is ignored. */
    static constexpr const char* message = "raise";

private:
    void readAll ();

    int fd = -1;
    std::function<void ()> onCall;

    JUCE_DECLARE_NON_COPYABLE (InstanceCall)
};
