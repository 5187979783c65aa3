// A second start rings the running program through the socket named after its settings folder.
#include "app/InstanceCall.h"
#include "tests/support/ForeignSender.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StallWatch.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr uid_t otherUser = 65534;

/** Sets XDG_RUNTIME_DIR (unset when empty) and TMPDIR for its lifetime. */
class PlaceScope
{
public:
    PlaceScope (const juce::String& runtime, const juce::String& tmp) : oldRuntime (get ("XDG_RUNTIME_DIR")), oldTmp (get ("TMPDIR"))
    {
        set ("XDG_RUNTIME_DIR", runtime);
        set ("TMPDIR", tmp);
    }
    ~PlaceScope ()
    {
        set ("XDG_RUNTIME_DIR", oldRuntime);
        set ("TMPDIR", oldTmp);
    }

private:
    static juce::String get (const char* name) { return juce::String::fromUTF8 (std::getenv (name) != nullptr ? std::getenv (name) : ""); }
    static void set (const char* name, const juce::String& value)
    {
        if (value.isEmpty ())
            ::unsetenv (name);
        else
            ::setenv (name, value.toRawUTF8 (), 1);
    }
    juce::String oldRuntime, oldTmp;
};

sockaddr_un addressOf (const juce::File& socketFile)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = socketFile.getFullPathName ();
    std::memcpy (address.sun_path, path.toRawUTF8 (), std::min (sizeof (address.sun_path) - 1, path.getNumBytesAsUTF8 ()));
    return address;
}

/** Sends bytes to the socket as a process of another user would; false when it cannot reach
    the socket or no other user can be taken (not root). */
bool sendAsAnotherUser (const juce::File& socketFile, const char* bytes)
{
    if (::getuid () != 0)
        return false;
    const auto address = addressOf (socketFile);
    const pid_t child = ::fork ();
    if (child == 0)
    {
        // Only calls that are safe after fork in a threaded process.
        if (::setgid (otherUser) != 0 || ::setuid (otherUser) != 0)
            ::_exit (2);
        const int out = ::socket (AF_UNIX, SOCK_DGRAM, 0);
        ::_exit (::sendto (out, bytes, std::strlen (bytes), 0, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) > 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid (child, &status, 0) == child && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

int mode (const juce::File& folder)
{
    struct stat info;
    return ::lstat (folder.getFullPathName ().toRawUTF8 (), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

/** Eight threads that send to the socket as fast as they can until stopped, each through
    `send` on a socket of its own; delivered counts the datagrams that reached its queue. They
    run at the lowest priority: spinning on a full queue, eight of them at the message thread's
    own would take the cores from the thread whose work is measured, on a busy machine for most
    of a second. */
class Flood
{
public:
    explicit Flood (std::function<bool (int out)> send)
    {
        for (int i = 0; i < 8; ++i)
            threads.emplace_back (
                [this, send]
                {
                    ::setpriority (PRIO_PROCESS, (id_t) ::gettid (), 19);
                    const int out = ::socket (AF_UNIX, SOCK_DGRAM, 0);
                    while (! stopped.load ())
                    {
                        if (send (out))
                            ++delivered;
                        else
                            std::this_thread::yield ();
                    }
                    ::close (out);
                });
    }
    ~Flood () { stop (); }

    void stop ()
    {
        stopped = true;
        for (auto& t : threads)
            if (t.joinable ())
                t.join ();
    }

    std::atomic<int> delivered { 0 };

private:
    std::atomic<bool> stopped { false };
    std::vector<std::thread> threads;
};
} // namespace

TEST (InstanceCall, ARingReachesTheListenerOnTheMessageThreadAndOthersAreIgnored)
{
    TempFolder folder;
    const PlaceScope place ({}, folder.file ("tmp").getFullPathName ());
    ASSERT_TRUE (folder.file ("tmp").createDirectory ());
    // A settings folder far longer than a socket address holds: the socket's path still fits.
    const auto settings = folder.file (juce::String::repeatedString ("lang/", 40) + "KavroPro");
    ASSERT_GT (settings.getFullPathName ().length (), 150);
    EXPECT_FALSE (InstanceCall::ring (settings)) << "nobody listens yet";

    // A socket file left by a program that ended without removing it does not keep the place.
    const auto socketFile = InstanceCall::socketFileFor (settings);
    ASSERT_TRUE (socketFile.getParentDirectory ().createDirectory ());
    ASSERT_EQ (::chmod (socketFile.getParentDirectory ().getFullPathName ().toRawUTF8 (), 0700), 0);
    {
        const int left = ::socket (AF_UNIX, SOCK_DGRAM, 0);
        const auto address = addressOf (socketFile);
        ASSERT_EQ (::bind (left, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
        ::close (left);
        ASSERT_TRUE (socketFile.exists ());
    }

    int calls = 0;
    bool onMessageThread = true;
    {
        InstanceCall listener (settings,
                               [&]
                               {
                                   ++calls;
                                   onMessageThread &= juce::MessageManager::getInstance ()->isThisTheMessageThread ();
                               });
        ASSERT_TRUE (listener.isListening ());
        EXPECT_FALSE (listener.isPlaceTaken ());
        EXPECT_FALSE (InstanceCall (settings, [] {}).isListening ()) << "one listener for a folder";
        EXPECT_TRUE (socketFile.exists ()) << "the second listener leaves the first one's socket alone";
        EXPECT_FALSE (InstanceCall::ring (folder.get ())) << "another folder has its own";

        // Bytes that are not a ring wake the loop but call nobody; a process of another user
        // cannot even reach the socket.
        LogCapture log;
        const int out = ::socket (AF_UNIX, SOCK_DGRAM, 0);
        const auto address = addressOf (socketFile);
        ASSERT_GT (::sendto (out, "noise", 5, 0, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
        ::close (out);
        EXPECT_FALSE (sendAsAnotherUser (socketFile, InstanceCall::message));

        std::thread second ([&] { EXPECT_TRUE (InstanceCall::ring (settings)); });
        second.join ();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return calls > 0; }, 20000));
        EXPECT_EQ (calls, 1);
        EXPECT_TRUE (onMessageThread);
        EXPECT_EQ (log.count ("InstanceCall"), 0) << log.lines ().joinIntoString ("\n");
    }
    EXPECT_FALSE (socketFile.exists ()) << "the socket goes with the listener";
    EXPECT_FALSE (InstanceCall::ring (settings));
}

TEST (InstanceCall, TheSocketLiesOnlyInAFolderOfTheUsersOwnThatIsClosedToOthers)
{
    enum class Runtime
    {
        unset,
        closed,
        open
    };
    enum class Fallback
    {
        absent,
        closed,
        groupReadable,
        open,
        openWithAStrangersSocket,
        otherUsers,
        link,
        file
    };
    struct Case
    {
        const char* what;
        Runtime runtime;
        Fallback fallback;
        bool inRuntime;
        const char* taken; // what the log and the notice say is wrong; nullptr: not taken
    };
    const Case cases[] = {
        { "the user's runtime folder", Runtime::closed, Fallback::absent, true, nullptr },
        { "a runtime folder open to others is passed over", Runtime::open, Fallback::absent, false, nullptr },
        { "no runtime folder: a closed folder is made", Runtime::unset, Fallback::absent, false, nullptr },
        { "the user's closed folder is used again", Runtime::unset, Fallback::closed, false, nullptr },
        { "the user's folder at 0750 is closed", Runtime::unset, Fallback::groupReadable, false, nullptr },
        { "the user's folder at 0777 is closed", Runtime::unset, Fallback::open, false, nullptr },
        { "another user's socket in the user's open folder goes", Runtime::unset, Fallback::openWithAStrangersSocket, false, nullptr },
        { "a folder of another user is taken", Runtime::unset, Fallback::otherUsers, false, "gehört einem anderen Benutzer" },
        { "a link to a folder of the user's own is taken", Runtime::unset, Fallback::link, false, "ist eine Verknüpfung, kein Ordner" },
        { "a file in the folder's place", Runtime::unset, Fallback::file, false, "ist kein Ordner" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if ((c.fallback == Fallback::otherUsers || c.fallback == Fallback::openWithAStrangersSocket) && ::getuid () != 0)
            continue; // only root can give a folder or a socket to another user
        TempFolder folder;
        const auto runtime = folder.file ("runtime"), tmp = folder.file ("tmp");
        ASSERT_TRUE (runtime.createDirectory () && tmp.createDirectory ());
        ASSERT_EQ (::chmod (runtime.getFullPathName ().toRawUTF8 (), c.runtime == Runtime::open ? 0755 : 0700), 0);
        const PlaceScope place (c.runtime == Runtime::unset ? juce::String () : runtime.getFullPathName (), tmp.getFullPathName ());
        const auto fallback = tmp.getChildFile ("kavro-pro-" + juce::String (::getuid ()));
        const auto fallbackPath = fallback.getFullPathName ();
        const char* path = fallbackPath.toRawUTF8 ();
        const auto settings = folder.file ("KavroPro");
        const auto socketFile = fallback.getChildFile (InstanceCall::socketFileFor (settings).getFileName ());
        switch (c.fallback)
        {
            case Fallback::absent: break;
            case Fallback::closed: ASSERT_EQ (::mkdir (path, 0700), 0); break;
            case Fallback::groupReadable: ASSERT_TRUE (::mkdir (path, 0700) == 0 && ::chmod (path, 0750) == 0); break;
            case Fallback::open: ASSERT_TRUE (::mkdir (path, 0700) == 0 && ::chmod (path, 0777) == 0); break;
            case Fallback::openWithAStrangersSocket:
            {
                ASSERT_TRUE (::mkdir (path, 0700) == 0 && ::chmod (path, 0777) == 0);
                // Another user's socket where the program's own goes: it would take the rings.
                const int stranger = ::socket (AF_UNIX, SOCK_DGRAM, 0);
                const auto address = addressOf (socketFile);
                ASSERT_EQ (::bind (stranger, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
                ASSERT_EQ (::lchown (socketFile.getFullPathName ().toRawUTF8 (), otherUser, otherUser), 0);
                ::close (stranger);
                break;
            }
            case Fallback::otherUsers: ASSERT_TRUE (::mkdir (path, 0700) == 0 && ::chown (path, otherUser, otherUser) == 0); break;
            case Fallback::link:
                ASSERT_TRUE (folder.file ("mine").createDirectory ());
                ASSERT_EQ (::chmod (folder.file ("mine").getFullPathName ().toRawUTF8 (), 0700), 0);
                ASSERT_EQ (::symlink (folder.file ("mine").getFullPathName ().toRawUTF8 (), path), 0);
                break;
            case Fallback::file: ASSERT_TRUE (fallback.replaceWithText ("x")); break;
        }

        int calls = 0;
        LogCapture log;
        {
            InstanceCall listener (settings, [&] { ++calls; });
            const bool taken = c.taken != nullptr;
            EXPECT_EQ (listener.isListening (), ! taken);
            EXPECT_EQ (listener.isPlaceTaken (), taken);
            const auto used = InstanceCall::socketFileFor (settings);
            EXPECT_EQ (used.getParentDirectory (), c.inRuntime ? runtime : fallback);
            EXPECT_EQ (used.exists (), ! taken);
            EXPECT_EQ (InstanceCall::ring (settings), ! taken) << "a second start rings only into a closed folder";
            if (! taken)
            {
                EXPECT_EQ (mode (used.getParentDirectory ()), 0700);
                EXPECT_TRUE (pumpMessagesUntil ([&] { return calls == 1; }, 20000));
                EXPECT_TRUE (listener.placeTakenNotice ().isEmpty ());
            }
            else
            {
                // Said with the folder and what is wrong with it, in the log and to the user.
                EXPECT_TRUE (log.contains ("InstanceCall: Ordner " + fallbackPath + " " + juce::String::fromUTF8 (c.taken))) << log.lines ().joinIntoString ("\n");
                EXPECT_TRUE (listener.placeTakenNotice ().contains (fallbackPath + " ")) << listener.placeTakenNotice ();
                EXPECT_TRUE (listener.placeTakenNotice ().contains (juce::String::fromUTF8 (c.taken))) << listener.placeTakenNotice ();
            }
            const bool wasOpen = c.fallback == Fallback::groupReadable || c.fallback == Fallback::open || c.fallback == Fallback::openWithAStrangersSocket;
            EXPECT_EQ (log.contains (juce::String::fromUTF8 ("war für andere offen, nur noch für den Benutzer")), wasOpen);
        }
        if (c.fallback == Fallback::otherUsers)
        {
            EXPECT_EQ (fallback.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "nothing put into another user's folder";
        }
        EXPECT_TRUE (folder.file ("mine").getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0);
    }
}

// The user's own processes flood the socket with rings: the window is brought to the front (and
// that logged) at once and then at most once an interval, never once a wake-up, and a ring
// after the flood is answered.
TEST (InstanceCall, AFloodOfOwnRingsRaisesTheWindowOnceAnInterval)
{
    TempFolder folder;
    ASSERT_TRUE (folder.file ("tmp").createDirectory ());
    const PlaceScope place ({}, folder.file ("tmp").getFullPathName ());
    const auto settings = folder.file ("KavroPro");
    std::vector<double> callTimes;
    InstanceCall listener (settings, [&] { callTimes.push_back (juce::Time::getMillisecondCounterHiRes ()); });
    ASSERT_TRUE (listener.isListening ());
    const auto address = addressOf (InstanceCall::socketFileFor (settings));

    Flood flood ([&] (int out)
                 { return ::sendto (out, InstanceCall::message, 5, MSG_DONTWAIT, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) > 0; });
    const auto start = juce::Time::getMillisecondCounterHiRes ();
    double longestMs = 0;
    {
        const StallWatch watch;
        pumpMessagesUntil ([&] { return flood.delivered.load () > 20000 && juce::Time::getMillisecondCounterHiRes () - start > 2500; }, 30000);
        longestMs = watch.longestMs ();
    }
    flood.stop ();
    const auto floodMs = juce::Time::getMillisecondCounterHiRes () - start;
    // The rings still queued are read, and the last interval ends.
    pumpMessages (InstanceCall::raiseIntervalMs * 3);

    EXPECT_GT (flood.delivered.load (), 20000) << "the flood reached the socket";
    ASSERT_GE (callTimes.size (), 2u);
    // Slack for a busy machine: the first ring is answered in the wake-up that reads it, not an
    // interval later.
    EXPECT_LT (callTimes.front () - start, 2000.0) << "the first ring is answered at once";
    // One at the start, one an interval while rings come, one for the last; a raise at every
    // wake-up made thousands.
    EXPECT_LE ((double) callTimes.size (), 3.0 + (floodMs + 3 * InstanceCall::raiseIntervalMs) / InstanceCall::raiseIntervalMs);
    // Never two within an interval, though the message thread is late to the timer's ticks on a
    // busy machine and the timer comes early to the next one to make up.
    for (size_t i = 1; i < callTimes.size (); ++i)
        EXPECT_GE (callTimes[i] - callTimes[i - 1], InstanceCall::raiseIntervalMs - 50.0) << "call " << i;
    // A read that drained the queue at every wake-up held the thread for the whole flood, 2.5 s
    // and more. The slack is for a machine whose cores are all taken, where the thread waits up
    // to a second for one.
    EXPECT_LT (longestMs, 1500.0);

    const auto before = callTimes.size ();
    std::thread second ([&] { EXPECT_TRUE (InstanceCall::ring (settings)); });
    second.join ();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return callTimes.size () == before + 1; }, 20000)) << "a ring after the flood is answered";
    pumpMessages (InstanceCall::raiseIntervalMs + 300);
    EXPECT_EQ (callTimes.size (), before + 1);
}

// Eight senders flood the socket; the message thread stays free, the log gets one line, and
// the owner's ring is still answered.
TEST (InstanceCall, AFloodFromAnotherUserNeitherStallsTheWindowNorFillsTheLog)
{
    if (::getuid () != 0)
        GTEST_SKIP () << "another user's credentials need root";
    TempFolder folder;
    ASSERT_TRUE (folder.file ("tmp").createDirectory ());
    const PlaceScope place ({}, folder.file ("tmp").getFullPathName ());
    const auto settings = folder.file ("KavroPro");
    LogCapture log;
    std::atomic<int> calls { 0 };
    InstanceCall listener (settings, [&] { ++calls; });
    ASSERT_TRUE (listener.isListening ());
    const auto address = addressOf (InstanceCall::socketFileFor (settings));

    // Processes of another user cannot reach the socket at all: the owner's ring is answered
    // at once while they try.
    std::vector<pid_t> senders;
    for (int i = 0; i < 8; ++i)
        if (const pid_t child = ::fork (); child == 0)
        {
            if (::setgid (otherUser) != 0 || ::setuid (otherUser) != 0)
                ::_exit (2);
            const int out = ::socket (AF_UNIX, SOCK_DGRAM, 0);
            int delivered = 0;
            for (int n = 0; n < 200000; ++n)
                delivered += ::sendto (out, InstanceCall::message, 5, MSG_DONTWAIT, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) > 0;
            ::_exit (delivered == 0 ? 0 : 1);
        }
        else
            senders.push_back (child);
    pumpMessages (100);
    const auto rang = std::chrono::steady_clock::now ();
    std::thread second ([&] { InstanceCall::ring (settings); });
    EXPECT_TRUE (pumpMessagesUntil ([&] { return calls.load () == 1; }, 20000));
    const auto answerMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now () - rang).count ();
    second.join ();
    // Slack for a busy machine; a flood that reached the socket delayed the answer by seconds.
    EXPECT_LT (answerMs, 2000.0);
    for (const auto child : senders)
    {
        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "a datagram of another user's process arrived";
    }

    // Datagrams that carry another user's credentials all the same: read a bounded number at a
    // time, counted, logged once.
    Flood flood ([&] (int out) { return sendWithCredentialsOf (out, address, otherUser, InstanceCall::message); });
    double longestMs = 0;
    {
        const StallWatch watch;
        pumpMessagesUntil ([&] { return flood.delivered.load () > 20000; }, 20000);
        pumpMessages (300);
        longestMs = watch.longestMs ();
    }
    flood.stop ();
    pumpMessages (200);

    EXPECT_GT (flood.delivered.load (), 20000) << "the flood reached the socket";
    EXPECT_EQ (calls.load (), 1) << "no ring of another user counts";
    // A read loop that drained the queue at every wake-up with a line per datagram held the
    // thread for as long as the flood lasted. The slack is for a machine whose cores are all
    // taken, where the thread waits up to a second for one.
    EXPECT_LT (longestMs, 1500.0);
    EXPECT_EQ (log.count ("InstanceCall"), 1) << log.lines ().joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("InstanceCall: Ruf eines anderen Benutzers ignoriert"));
}
