#pragma once

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

/** Sends bytes carrying another user's credentials, as only root can: what a process of
    another user would send, had it reached the socket. */
inline bool sendWithCredentialsOf (int out, const sockaddr_un& address, uid_t uid, const char* bytes)
{
    iovec part { const_cast<char*> (bytes), std::strlen (bytes) };
    alignas (cmsghdr) char control[CMSG_SPACE (sizeof (ucred))] {};
    msghdr header {};
    header.msg_name = const_cast<sockaddr_un*> (&address);
    header.msg_namelen = sizeof (address);
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof (control);
    auto* c = CMSG_FIRSTHDR (&header);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_CREDENTIALS;
    c->cmsg_len = CMSG_LEN (sizeof (ucred));
    const ucred sender { ::getpid (), uid, (gid_t) uid };
    std::memcpy (CMSG_DATA (c), &sender, sizeof (sender));
    return ::sendmsg (out, &header, MSG_DONTWAIT) > 0;
}
