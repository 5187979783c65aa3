// A second start rings the running program through the socket named after its settings folder.
#include "app/InstanceCall.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** Sends bytes to the listener of the folder as a process of another user would; false
    when no other user can be taken (not root). */
bool sendAsAnotherUser (const juce::File& folder, const char* bytes)
{
    if (::getuid () != 0)
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto name = InstanceCall::nameFor (folder);
    std::memcpy (address.sun_path + 1, name.data (), name.size ());
    const auto length = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + name.size ());
    const pid_t child = ::fork ();
    if (child == 0)
    {
        // Only calls that are safe after fork in a threaded process.
        if (::setgid (65534) != 0 || ::setuid (65534) != 0)
            ::_exit (2);
        const int out = ::socket (AF_UNIX, SOCK_DGRAM, 0);
        ::_exit (::sendto (out, bytes, std::strlen (bytes), 0, reinterpret_cast<const sockaddr*> (&address), length) > 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid (child, &status, 0) == child && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
} // namespace

TEST (InstanceCall, ARingReachesTheListenerOnTheMessageThreadAndOthersAreIgnored)
{
    TempFolder folder;
    // A settings folder far longer than a socket address holds: the name still fits.
    const auto settings = folder.file (juce::String::repeatedString ("lang/", 40) + "KavroPro");
    ASSERT_GT (settings.getFullPathName ().length (), 150);
    EXPECT_FALSE (InstanceCall::ring (settings)) << "nobody listens yet";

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
        EXPECT_FALSE (InstanceCall (settings, [] {}).isListening ()) << "one listener for a folder";
        EXPECT_FALSE (InstanceCall::ring (folder.get ())) << "another folder has its own";

        // Bytes that are not a ring wake the loop but call nobody; nor does a ring from
        // another user's process.
        const int out = ::socket (AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto name = InstanceCall::nameFor (settings);
        std::memcpy (address.sun_path + 1, name.data (), name.size ());
        ASSERT_GT (::sendto (out, "noise", 5, 0, reinterpret_cast<const sockaddr*> (&address),
                             (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + name.size ())),
                   0);
        ::close (out);
        if (LogCapture log; sendAsAnotherUser (settings, InstanceCall::message))
        {
            ASSERT_TRUE (pumpMessagesUntil ([&] { return log.contains ("InstanceCall: Ruf eines anderen Benutzers ignoriert"); }, 20000));
            EXPECT_EQ (calls, 0);
        }

        std::thread second ([&] { EXPECT_TRUE (InstanceCall::ring (settings)); });
        second.join ();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return calls > 0; }, 20000));
        EXPECT_EQ (calls, 1);
        EXPECT_TRUE (onMessageThread);
    }
    EXPECT_FALSE (InstanceCall::ring (settings)) << "the name goes with the listener";
}
