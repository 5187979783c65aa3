#include "app/InstanceCall.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
/** The address of the abstract name and its length. */
socklen_t addressOf (const juce::File& folder, sockaddr_un& address)
{
    const auto name = InstanceCall::nameFor (folder);
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    // sun_path[0] stays 0: the name lies in the abstract namespace.
    std::memcpy (address.sun_path + 1, name.data (), name.size ());
    return (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + name.size ());
}
} // namespace

std::string InstanceCall::nameFor (const juce::File& settingsFolder)
{
    const auto path = settingsFolder.getFullPathName ();
    const auto digest = juce::SHA256 (path.toRawUTF8 (), path.getNumBytesAsUTF8 ()).toHexString ();
    // 11 + up to 10 + 1 + 64 characters: far below the 107 a socket address holds.
    return "kavro-pro-" + std::to_string (::getuid ()) + "-" + digest.toStdString ();
}

InstanceCall::InstanceCall (const juce::File& settingsFolder, std::function<void ()> callback) : onCall (std::move (callback))
{
    sockaddr_un address;
    const auto length = addressOf (settingsFolder, address);
    fd = ::socket (AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    // The kernel then hands over the sender's user with every datagram.
    const int on = 1;
    if (::setsockopt (fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof (on)) != 0
        || ::bind (fd, reinterpret_cast<const sockaddr*> (&address), length) != 0)
    {
        juce::Logger::writeToLog ("InstanceCall: kein Empfang für einen zweiten Start (" + juce::String (std::strerror (errno)) + ")");
        ::close (fd);
        fd = -1;
        return;
    }
    // The message loop polls its descriptors anyway; a ring wakes it like any event.
    juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { readAll (); });
}

InstanceCall::~InstanceCall ()
{
    if (fd < 0)
        return;
    juce::LinuxEventLoop::unregisterFdCallback (fd);
    ::close (fd); // the abstract name goes with the socket
}

void InstanceCall::readAll ()
{
    bool rung = false;
    for (;;)
    {
        char buffer[64];
        iovec part { buffer, sizeof (buffer) };
        alignas (cmsghdr) char control[CMSG_SPACE (sizeof (ucred))];
        msghdr header {};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof (control);
        const auto n = ::recvmsg (fd, &header, MSG_DONTWAIT);
        if (n < 0)
            break;

        bool sameUser = false;
        for (auto* c = CMSG_FIRSTHDR (&header); c != nullptr; c = CMSG_NXTHDR (&header, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN (sizeof (ucred)))
            {
                ucred sender;
                std::memcpy (&sender, CMSG_DATA (c), sizeof (sender));
                sameUser = sender.uid == ::getuid ();
            }
        const bool isRing = (size_t) n == std::strlen (message) && std::memcmp (buffer, message, (size_t) n) == 0;
        if (isRing && ! sameUser)
            juce::Logger::writeToLog ("InstanceCall: Ruf eines anderen Benutzers ignoriert");
        rung |= isRing && sameUser;
    }
    if (rung && onCall)
        onCall ();
}

bool InstanceCall::ring (const juce::File& settingsFolder)
{
    sockaddr_un address;
    const auto length = addressOf (settingsFolder, address);
    const int out = ::socket (AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (out < 0)
        return false;
    const auto sent = ::sendto (out, message, std::strlen (message), MSG_DONTWAIT, reinterpret_cast<const sockaddr*> (&address), length);
    ::close (out);
    return sent == (ssize_t) std::strlen (message);
}
