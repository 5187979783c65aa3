// A second start rings the running program through the socket beside its lock.
#include "app/InstanceCall.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

TEST (InstanceCall, ARingReachesTheListenerOnTheMessageThreadAndOthersAreIgnored)
{
    TempFolder folder;
    const auto socket = folder.file (".instance.sock");
    EXPECT_FALSE (InstanceCall::ring (socket)) << "nobody listens yet";

    socket.replaceWithText ("left by a program that crashed");
    int calls = 0;
    bool onMessageThread = true;
    {
        InstanceCall listener (socket,
                               [&]
                               {
                                   ++calls;
                                   onMessageThread &= juce::MessageManager::getInstance ()->isThisTheMessageThread ();
                               });
        ASSERT_TRUE (listener.isListening ()) << "a stale file is replaced";

        // Bytes that are not a ring wake the loop but call nobody.
        const int out = ::socket (AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, socket.getFullPathName ().toRawUTF8 (), sizeof (address.sun_path) - 1);
        ASSERT_GT (::sendto (out, "noise", 5, 0, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
        ::close (out);

        std::thread second ([&] { EXPECT_TRUE (InstanceCall::ring (socket)); });
        second.join ();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return calls > 0; }, 20000));
        EXPECT_EQ (calls, 1);
        EXPECT_TRUE (onMessageThread);
    }
    EXPECT_FALSE (socket.exists ()) << "the listener removes its socket";
    EXPECT_FALSE (InstanceCall::ring (socket));

    const auto tooLong = folder.file (juce::String::repeatedString ("x", 120));
    EXPECT_FALSE (InstanceCall (tooLong, [] {}).isListening ());
}
