#include "app/InstanceCall.h"

#include <juce_events/juce_events.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
bool addressOf (const juce::File& file, sockaddr_un& address)
{
    const auto path = file.getFullPathName ().toStdString ();
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    if (path.empty () || path.size () >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, path.data (), path.size ());
    return true;
}
} // namespace

InstanceCall::InstanceCall (const juce::File& socketFile, std::function<void ()> callback)
    : file (socketFile), onCall (std::move (callback))
{
    sockaddr_un address;
    if (!addressOf (file, address))
        return;
    fd = ::socket (AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    ::unlink (address.sun_path); // a socket left by a program that ended without removing it
    if (::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (fd);
        fd = -1;
        return;
    }
    ::chmod (address.sun_path, 0600);
    // The message loop polls its descriptors anyway; a ring wakes it like any event.
    juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { readAll (); });
}

InstanceCall::~InstanceCall ()
{
    if (fd < 0)
        return;
    juce::LinuxEventLoop::unregisterFdCallback (fd);
    ::close (fd);
    ::unlink (file.getFullPathName ().toRawUTF8 ());
}

void InstanceCall::readAll ()
{
    bool rung = false;
    char buffer[64];
    for (;;)
    {
        const auto n = ::recv (fd, buffer, sizeof (buffer), MSG_DONTWAIT);
        if (n < 0)
            break;
        rung |= (size_t) n == std::strlen (message) && std::memcmp (buffer, message, (size_t) n) == 0;
    }
    if (rung && onCall)
        onCall ();
}

bool InstanceCall::ring (const juce::File& socketFile)
{
    sockaddr_un address;
    if (!addressOf (socketFile, address))
        return false;
    const int out = ::socket (AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (out < 0)
        return false;
    const auto sent = ::sendto (out, message, std::strlen (message), MSG_DONTWAIT, reinterpret_cast<const sockaddr*> (&address),
                                sizeof (address));
    ::close (out);
    return sent == (ssize_t) std::strlen (message);
}
