#include "app/InstanceCall.h"

#include "look/Localization.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
/** True when the path is a folder (not a link to one) of this user that no one else may
    enter or change. */
bool isOwnClosedFolder (const juce::File& folder)
{
    struct stat info;
    return ::lstat (folder.getFullPathName ().toRawUTF8 (), &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::getuid ()
           && (info.st_mode & 077) == 0;
}

/** Proves the path a real folder of this user's own, not a link, and closes it to others
    where it is open; what is wrong with it otherwise. Its rights are changed through the
    folder opened, never through the path, which could be turned into a link in between. */
InstanceCall::PlaceProblem closeOwnFolder (const juce::File& folder)
{
    using Problem = InstanceCall::PlaceProblem;
    const auto path = folder.getFullPathName ();
    const int opened = ::open (path.toRawUTF8 (), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0)
    {
        struct stat entry;
        if (::lstat (path.toRawUTF8 (), &entry) != 0)
            return Problem::notAFolder;
        if (S_ISLNK (entry.st_mode))
            return Problem::link;
        if (! S_ISDIR (entry.st_mode))
            return Problem::notAFolder;
        return entry.st_uid != ::getuid () ? Problem::otherUser : Problem::staysOpen;
    }
    struct stat info;
    auto problem = Problem::none;
    if (::fstat (opened, &info) != 0)
        problem = Problem::notAFolder;
    else if (info.st_uid != ::getuid ())
        problem = Problem::otherUser;
    else if ((info.st_mode & 077) != 0)
    {
        if (::fchmod (opened, 0700) != 0 || ::fstat (opened, &info) != 0 || (info.st_mode & 077) != 0)
            problem = Problem::staysOpen;
        else
            juce::Logger::writeToLog ("InstanceCall: Ordner " + path
                                      + juce::String::fromUTF8 (" war für andere offen, nur noch für den Benutzer"));
    }
    ::close (opened);
    return problem;
}

juce::String problemText (InstanceCall::PlaceProblem problem)
{
    switch (problem)
    {
        case InstanceCall::PlaceProblem::otherUser: return juce::String::fromUTF8 ("gehört einem anderen Benutzer");
        case InstanceCall::PlaceProblem::link: return juce::String::fromUTF8 ("ist eine Verknüpfung, kein Ordner");
        case InstanceCall::PlaceProblem::notAFolder: return "ist kein Ordner";
        case InstanceCall::PlaceProblem::staysOpen: return juce::String::fromUTF8 ("ist für andere offen und lässt sich nicht schließen");
        case InstanceCall::PlaceProblem::none: break;
    }
    return {};
}

/** True when the path is a socket of this user's own (not a link to one). */
bool isOwnSocket (const char* path)
{
    struct stat entry;
    return ::lstat (path, &entry) == 0 && S_ISSOCK (entry.st_mode) && entry.st_uid == ::getuid ();
}

/** The folder in the temporary folder, made when it is not there yet. */
juce::File fallbackFolder ()
{
    const auto* tmp = std::getenv ("TMPDIR");
    const auto base = tmp != nullptr && tmp[0] == '/' ? juce::String::fromUTF8 (tmp) : juce::String ("/tmp");
    return juce::File (base).getChildFile ("kavro-pro-" + juce::String (::getuid ()));
}

/** The file's address; false when its path does not fit one. */
bool addressOf (const juce::File& file, sockaddr_un& address)
{
    const auto path = file.getFullPathName ();
    const auto length = path.getNumBytesAsUTF8 ();
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    if (length >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, path.toRawUTF8 (), length);
    return true;
}

/** The file name of the socket of a settings folder: 42 bytes, so that any folder the socket
    lies in that is not absurdly deep still leaves room in a socket address. */
juce::String socketName (const juce::File& settingsFolder)
{
    const auto path = settingsFolder.getFullPathName ();
    return "kavro-" + juce::SHA256 (path.toRawUTF8 (), path.getNumBytesAsUTF8 ()).toHexString ().substring (0, 32) + ".sock";
}
} // namespace

juce::File InstanceCall::placeFolder ()
{
    if (const auto* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
    {
        const juce::File folder (juce::String::fromUTF8 (runtime));
        sockaddr_un address;
        // A runtime folder that is not the user's own and closed is not used; nor one too deep
        // for a socket address.
        if (isOwnClosedFolder (folder) && addressOf (folder.getChildFile (socketName (folder)), address))
            return folder;
    }
    return fallbackFolder ();
}

juce::File InstanceCall::socketFileFor (const juce::File& settingsFolder)
{
    auto file = placeFolder ().getChildFile (socketName (settingsFolder));
    sockaddr_un address;
    if (! addressOf (file, address)) // a $TMPDIR too deep for a socket address
        file = juce::File ("/tmp/kavro-pro-" + juce::String (::getuid ())).getChildFile (socketName (settingsFolder));
    return file;
}

InstanceCall::InstanceCall (const juce::File& settingsFolder, std::function<void ()> callback) : onCall (std::move (callback))
{
    const auto file = socketFileFor (settingsFolder);
    folder = file.getParentDirectory ();
    // Made closed to others from the start: a folder made open and closed afterwards could be
    // entered in between.
    if (::mkdir (folder.getFullPathName ().toRawUTF8 (), 0700) != 0 && errno != EEXIST)
    {
        juce::Logger::writeToLog ("InstanceCall: Ordner " + folder.getFullPathName () + " nicht anlegbar (" + juce::String (std::strerror (errno)) + ")");
        return;
    }
    if (placeProblem = closeOwnFolder (folder); placeProblem != PlaceProblem::none)
    {
        juce::Logger::writeToLog ("InstanceCall: Ordner " + folder.getFullPathName () + " "
                                  + problemText (placeProblem)
                                  + juce::String::fromUTF8 (", kein Empfang für einen zweiten Start"));
        return;
    }

    sockaddr_un address;
    if (! addressOf (file, address))
        return;
    // A folder that was open may hold a file of someone else's in the socket's place, a socket
    // another user listens on: nobody else can put one there any more, and it goes.
    if (struct stat entry; ::lstat (address.sun_path, &entry) == 0 && ! isOwnSocket (address.sun_path))
        ::unlink (address.sun_path);
    fd = ::socket (AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    const auto bindHere = [&] { return ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0; };
    bool bound = bindHere ();
    if (! bound && errno == EADDRINUSE)
    {
        // A file left by a program that ended without removing it answers nobody; one that a
        // running program of the same folder listens on is kept.
        const int probe = ::socket (AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const bool stale = probe >= 0 && ::connect (probe, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0 && errno == ECONNREFUSED;
        if (probe >= 0)
            ::close (probe);
        if (stale && ::unlink (address.sun_path) == 0)
            bound = bindHere ();
        else
            errno = EADDRINUSE;
    }
    // The kernel then hands over the sender's user with every datagram.
    const int on = 1;
    if (! bound || ::setsockopt (fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof (on)) != 0)
    {
        juce::Logger::writeToLog (juce::String::fromUTF8 ("InstanceCall: kein Empfang für einen zweiten Start (") + juce::String (std::strerror (errno)) + ")");
        if (bound)
            ::unlink (address.sun_path);
        ::close (fd);
        fd = -1;
        return;
    }
    socketFile = file;
    // The message loop polls its descriptors anyway; a ring wakes it like any event.
    juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { readSome (); });
}

InstanceCall::~InstanceCall ()
{
    stopTimer (rejectedLog);
    stopTimer (raiseWindow);
    if (fd < 0)
        return;
    juce::LinuxEventLoop::unregisterFdCallback (fd);
    ::close (fd);
    ::unlink (socketFile.getFullPathName ().toRawUTF8 ());
}

void InstanceCall::readSome ()
{
    bool rung = false;
    // What is left stays queued and wakes the loop again once the events waiting beside it
    // (painting, input, timers) have run: a flood slows the answer to a ring, never the window.
    for (int i = 0; i < datagramsPerWakeUp; ++i)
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
        if (! sameUser)
        {
            noteRejected ();
            continue;
        }
        rung |= (size_t) n == std::strlen (message) && std::memcmp (buffer, message, (size_t) n) == 0;
    }
    if (rung)
        raise ();
}

void InstanceCall::raise ()
{
    raisePending = true;
    if (! isTimerRunning (raiseWindow))
        raiseWhenDue ();
}

void InstanceCall::raiseWhenDue ()
{
    if (! raisePending)
    {
        stopTimer (raiseWindow);
        return;
    }
    // Measured, not left to the timer: the framework's timer makes up for a message thread
    // that was late to one tick by coming early to the next, and a busy machine would bring
    // the window to the front twice within the interval.
    const auto now = juce::Time::getMillisecondCounterHiRes ();
    if (const auto since = now - lastRaisedMs; since < raiseIntervalMs)
    {
        startTimer (raiseWindow, juce::jmax (1, (int) std::ceil (raiseIntervalMs - since)));
        return;
    }
    raisePending = false;
    lastRaisedMs = now;
    startTimer (raiseWindow, raiseIntervalMs);
    if (onCall)
        onCall ();
}

void InstanceCall::noteRejected ()
{
    ++rejectedSinceLogged;
    // The first is told at once, the rest once a minute: a line per datagram would fill the
    // disk, and the file logger opens the file for each line.
    if (! isTimerRunning (rejectedLog))
    {
        timerCallback (rejectedLog);
        startTimer (rejectedLog, rejectedLogIntervalMs);
    }
}

void InstanceCall::timerCallback (int timerId)
{
    if (timerId == raiseWindow)
    {
        raiseWhenDue ();
        return;
    }
    if (rejectedSinceLogged == 0)
    {
        stopTimer (rejectedLog);
        return;
    }
    juce::Logger::writeToLog (rejectedSinceLogged == 1 ? juce::String ("InstanceCall: Ruf eines anderen Benutzers ignoriert")
                                                       : "InstanceCall: " + juce::String (rejectedSinceLogged) + " Rufe anderer Benutzer ignoriert");
    rejectedSinceLogged = 0;
}

bool InstanceCall::ring (const juce::File& settingsFolder)
{
    const auto file = socketFileFor (settingsFolder);
    sockaddr_un address;
    if (! isOwnClosedFolder (file.getParentDirectory ()) || ! addressOf (file, address) || ! isOwnSocket (address.sun_path))
        return false;
    const int out = ::socket (AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (out < 0)
        return false;
    // A full queue is waited for a moment, not given up at once.
    const timeval patience { 1, 0 };
    ::setsockopt (out, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof (patience));
    const auto sent = ::sendto (out, message, std::strlen (message), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*> (&address), sizeof (address));
    ::close (out);
    return sent == (ssize_t) std::strlen (message);
}

juce::String InstanceCall::placeTakenNotice () const
{
    if (placeProblem == PlaceProblem::none)
        return {};
    const char* text = "";
    switch (placeProblem)
    {
        case PlaceProblem::otherUser:
            text = i18n::mark ("Ein zweiter Start von Kavro Pro kann dieses Fenster nicht nach vorn holen: Der Ordner %1 gehört "
                               "einem anderen Benutzer.");
            break;
        case PlaceProblem::link:
            text = i18n::mark ("Ein zweiter Start von Kavro Pro kann dieses Fenster nicht nach vorn holen: %1 ist eine "
                               "Verknüpfung, kein Ordner.");
            break;
        case PlaceProblem::notAFolder:
            text = i18n::mark ("Ein zweiter Start von Kavro Pro kann dieses Fenster nicht nach vorn holen: %1 ist kein Ordner.");
            break;
        case PlaceProblem::staysOpen:
            text = i18n::mark ("Ein zweiter Start von Kavro Pro kann dieses Fenster nicht nach vorn holen: Der Ordner %1 ist für "
                               "andere offen und lässt sich nicht schließen.");
            break;
        case PlaceProblem::none: break;
    }
    return i18n::Localization::get ().translate (juce::String::fromUTF8 (text)).replace ("%1", folder.getFullPathName ());
}
