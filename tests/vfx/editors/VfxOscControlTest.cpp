/*
 * Checks how OSC input turns into control actions by comparing, for each test, one ordered list
 * that holds both the actions that ran and the lines that were logged. Input comes in by two
 * routes: real datagrams from oscsend or liblo through a bound loopback port, and packets built in
 * memory and handed to the control directly. Either way the actions run on the message thread, so
 * a test has to pump messages before it looks at the list. Tests with a real port must first
 * assert that the control is running, since the rig can fail to find a free one.
 */
#include "tests/support/RunTool.h"
#include "tests/support/TempFolder.h"
#include "tests/vfx/editors/ControlRig.h"
#include "vfx/editors/VfxOscControl.h"

#include <gtest/gtest.h>

#include <thread>

using vfx::OscMessage;
using vfx::VfxOscControl;

namespace
{
// Debian's python3-liblo lives with the system interpreter, not with one on the PATH.
const juce::String python ("/usr/bin/python3");

/** A control started on a free loopback port, its log and actions in one list. */
struct OscRig : ControlRig
{
    // Leaves the control stopped if all 20 attempts fail. gtest's ASSERT macros cannot be used in
    // a constructor, so each test checks isRunning() itself.
    OscRig()
    {
        control.onLog = logger();
        // The free port is found by binding port 0; another program may take it before the
        // control binds, so a few are tried.
        for (int attempt = 0; attempt < 20 && ! control.isRunning(); ++attempt)
        {
            juce::DatagramSocket probe;
            probe.bindToPort (0, "127.0.0.1");
            const auto free = probe.getBoundPort();
            // The probe has to let go of the port first, or it would itself be the program that
            // keeps the control from binding.
            probe.shutdown();
            control.start (free);
        }
        // Kept apart from the control because getPort() gives 0 once it is stopped, and a test may
        // want to start it on the same port again.
        port = control.getPort();
        // Log lines from starting, failed attempts included, must not show up in a test's expected
        // list.
        events.clear();
    }

    /** Sends one message with oscsend, then "/vfx/playlist/stop" as a marker, and returns
        what happened before the marker ran. */
    juce::StringArray sendAndCollect (const juce::StringArray& oscsendArguments)
    {
        // Makes each call independent, so one rig can serve a whole table of cases.
        events.clear();
        juce::StringArray command { "oscsend", "127.0.0.1", juce::String (port) };
        command.addArray (oscsendArguments);
        EXPECT_EQ (runTool (command).exitCode, 0) << command.joinIntoString (" ");
        EXPECT_EQ (runTool ({ "oscsend", "127.0.0.1", juce::String (port), "/vfx/playlist/stop" }).exitCode, 0);
        // A message that should do nothing gives no event to wait for. The marker is sent after
        // it, so once the marker has run, the message before it has had its turn and an empty
        // result means it was ignored.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return events.contains ("vfx.playlist.stop"); }));
        auto before = events;
        // Removes every stop action, not just the marker's, so this method cannot be used to test
        // "/vfx/playlist/stop" itself.
        before.removeString ("vfx.playlist.stop");
        return before;
    }

    // Declared in the derived rig, so it is destroyed before the base's registry and event list,
    // which it uses.
    VfxOscControl control { registry };
    int port = 0;
};

OscMessage message (const juce::String& address, std::vector<juce::OSCArgument> arguments = {})
{
    return { address, std::move (arguments) };
}

// Goes round the socket: the message is written to OSC bytes and parsed again on the calling
// thread, so a test chooses the thread and needs no port.
void receive (VfxOscControl& control, const OscMessage& m)
{
    const auto bytes = vfx::oscpacket::write (m);
    control.receivePacket (bytes.getData(), bytes.getSize());
}
} // namespace

TEST (VfxOscControl, AddressTableFromOscsend)
{
    const auto unknown = juce::String ("log: OSC: unbekannte Adresse ignoriert: ");
    const auto noFloat = utf8 ("log: OSC: /vfx/program/crossfader ohne gültiges float-Argument ignoriert");
    const auto noIndex = utf8 ("log: OSC: /vfx/scene/activate ohne gültigen 1-basierten Index ignoriert");
    const auto longName = juce::String::repeatedString ("a", 300);

    struct Case
    {
        juce::StringArray sent; // oscsend's address, types and values
        // An empty list means the message was dropped without a word; a refused one leaves a log
        // line instead.
        juce::StringArray expected;
    };
    // Numbers outside the range are limited (crossfader 3 runs as 1), and text is read as a number
    // once its spaces are trimmed. Index 2.5 picks scene 2, 0 is refused with a log line, and 4 is
    // a valid index that finds no action. In the log cases the escape byte goes but the printable
    // "[2J" after it stays, and the cut at 200 counts the slash, leaving 199 letters.
    const Case cases[] = {
        { { "/vfx/program/crossfader", "i", "3" }, { "vfx.crossfader=1" } },
        { { "/vfx/program/crossfader", "s", " 0.25 " }, { "vfx.crossfader=0.25" } },
        { { "/vfx/program/crossfader", "s", "abc" }, { noFloat } },
        { { "/vfx/program/crossfader" }, { noFloat } },
        { { "/vfx/scene/activate", "f", "2.5" }, { "vfx.scene.2" } },
        { { "/vfx/scene/activate", "i", "0" }, { noIndex } },
        { { "/vfx/scene/activate", "i", "4" }, {} }, // past the scenes
        { { "/vfx/cue/activate", "s", " 3 " }, { "vfx.cue.3" } },
        // A trigger fires with no argument or a press (>= 0.5), never on a release.
        { { "/vfx/program/take" }, { "vfx.take" } },
        { { "/vfx/program/blackout", "i", "1" }, { "vfx.blackout" } },
        { { "/vfx/program/blackout", "i", "0" }, {} },
        { { "/vfx/program/freeze", "f", "0.49" }, {} },
        { { "/vfx/playlist/next", "f", "0.5" }, { "vfx.playlist.next" } },
        { { "/VFX/program/take" }, { unknown + "/VFX/program/take" } },
        { { "/vfx/program/take/" }, { unknown + "/vfx/program/take/" } },
        { { "/vfx/parameter/  ", "f", "0.5" }, { "log: OSC: /vfx/parameter/ ohne Namen ignoriert" } },
        { { "/vfx/parameter/glow", "f", "0.5" }, {} }, // nothing registers parameters
        { { "/vfx/parameter/glow", "s", "hell" },
          { utf8 ("log: OSC: /vfx/parameter/glow ohne gültiges float-Argument ignoriert") } },
        // Sender text in a log line: control characters dropped, cut at 200 characters.
        { { "/x\x01y\x1b[2J" }, { unknown + "/xy[2J" } },
        { { "/" + longName }, { unknown + ("/" + longName).substring (0, 200) } },
    };

    OscRig rig;
    ASSERT_TRUE (rig.control.isRunning());
    for (const auto& c : cases)
        EXPECT_EQ (rig.sendAndCollect (c.sent), c.expected) << c.sent.joinIntoString (" | ");
}

// The datagram holds bundles three deep: outer, nested, and liblo's inner one. The stop message
// follows the nested bundle inside the outer one, so it must run after everything within it. Its
// length of 20 is 18 characters of address plus two zero bytes, since OSC strings are ended by a
// zero and padded to a multiple of four.
TEST (VfxOscControl, BundlesAndNestedBundlesRunTheirMessagesInOrder)
{
    OscRig rig;
    ASSERT_TRUE (rig.control.isRunning());

    // liblo writes the bundles; python-liblo cannot nest them, so the outer bundle is wrapped
    // around liblo's own bytes of the inner one.
    const auto script = juce::String (R"(
import liblo, socket, struct, sys
port = int(sys.argv[1])
target = liblo.Address("127.0.0.1", port)
liblo.send(target, liblo.Bundle(liblo.Message("/vfx/program/take"), liblo.Message("/vfx/program/cut")))

catcher = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
catcher.bind(("127.0.0.1", 0))
liblo.send(liblo.Address("127.0.0.1", catcher.getsockname()[1]),
           liblo.Bundle(liblo.Message("/vfx/program/freeze", 1), liblo.Message("/vfx/cue/activate", 2)))
inner = catcher.recv(65536)
nested = b"#bundle\0" + struct.pack(">Q", 1) + struct.pack(">i", len(inner)) + inner
outer = b"#bundle\0" + struct.pack(">Q", 1) + struct.pack(">i", len(nested)) + nested
outer += struct.pack(">i", 20) + b"/vfx/playlist/stop\0\0"
socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(outer, ("127.0.0.1", port))
)");
    const auto run = runTool ({ python, "-c", script, juce::String (rig.port) });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // Stop is the last message sent, so by then the list is complete and its order can be compared
    // as a whole.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.events.contains ("vfx.playlist.stop"); }));
    EXPECT_EQ (rig.events,
               juce::StringArray ({ "vfx.take", "vfx.cut", "vfx.freeze", "vfx.cue.2", "vfx.playlist.stop" }));
}

TEST (VfxOscControl, BindsTheLoopbackAddressOnly)
{
    OscRig rig;
    ASSERT_TRUE (rig.control.isRunning());
    // UDP sockets only, listening, with numeric addresses and no header line, so each line of
    // output is one socket.
    const auto ss = runTool ({ "ss", "-ulnH" });
    ASSERT_EQ (ss.exitCode, 0);

    // "UNCONN 0 0 127.0.0.1:45678 0.0.0.0:*": every local address on the port.
    juce::StringArray bound;
    for (const auto& line : juce::StringArray::fromLines (ss.output))
    {
        auto columns = juce::StringArray::fromTokens (line, " \t", "");
        // ss pads its columns with runs of spaces, which split into empty tokens; without this,
        // column 3 would not be the local address.
        columns.removeEmptyStrings();
        if (columns.size() >= 4 && columns[3].endsWith (":" + juce::String (rig.port)))
            bound.add (columns[3]);
    }
    // One exact entry proves two things: the control is bound, and no wildcard or second address
    // has the port.
    EXPECT_EQ (bound, juce::StringArray ("127.0.0.1:" + juce::String (rig.port))) << ss.output;
}

TEST (VfxOscControl, BadOrBusyPortLeavesItStopped)
{
    // Stays bound until the test ends, so the busy case cannot succeed by chance.
    juce::DatagramSocket holder; // another program on a port
    ASSERT_TRUE (holder.bindToPort (0, "127.0.0.1"));
    const auto busy = holder.getBoundPort();

    struct Case
    {
        int port;
        juce::String logged;
    };
    const Case cases[] = {
        { 0, utf8 ("log: OSC: ungültiger Port 0") },
        { 70000, utf8 ("log: OSC: ungültiger Port 70000") },
        { busy, "log: OSC: Port " + juce::String (busy) + " konnte nicht gebunden werden (belegt?)" },
    };
    for (const auto& c : cases)
    {
        OscRig rig;
        ASSERT_TRUE (rig.control.isRunning());
        // Called on a running control: a failed start also ends the listening that was going on
        // before, rather than falling back to the old port.
        EXPECT_FALSE (rig.control.start (c.port));
        EXPECT_FALSE (rig.control.isRunning());
        EXPECT_EQ (rig.control.getPort(), 0);
        EXPECT_EQ (rig.events, juce::StringArray (c.logged));
    }
}

TEST (VfxOscControl, AProgramStartedMeanwhileDoesNotKeepThePort)
{
    OscRig rig;
    ASSERT_TRUE (rig.control.isRunning());
    // Started while listening and still running after the stop; it has said "ready" once it
    // runs its own program (until then it is a copy of this one, sockets and all).
    juce::ChildProcess child;
    // exec puts sleep in the shell's place, so kill() below ends the sleeper itself and not just a
    // shell around it.
    ASSERT_TRUE (child.start (juce::StringArray { "sh", "-c", "echo ready; exec sleep 30" }, juce::ChildProcess::wantStdOut));
    // Five characters are read into six zeroed bytes, so the text is always terminated for the
    // comparison.
    char said[6] {};
    ASSERT_EQ (child.readProcessOutput (said, 5), 5);
    ASSERT_STREQ (said, "ready");
    rig.control.stop();
    // Binding works only if the child holds no copy of the listening socket; an inherited one
    // would keep the port busy for as long as sleep runs.
    EXPECT_TRUE (rig.control.start (rig.port)) << "the port went with the stop";
    child.kill();
}

TEST (VfxOscControl, ArgumentReaders)
{
    struct Case
    {
        // The value and index columns count only where their flag is true; the zeros beside a
        // false are fillers.
        juce::OSCArgument argument;
        bool isFloat;
        float asFloat;
        bool isIndex;
        int asIndex;
    };
    // The two readers differ on purpose here: "1e-1" is a float but no index, and 4294967298 is
    // 2^32 + 2, which must be refused rather than wrap to 2. The index reader accepts -7, so
    // refusing indices below 1 is not its task.
    const Case cases[] = {
        { juce::OSCArgument (2.5f), true, 2.5f, true, 2 }, // halves to the even neighbour
        { juce::OSCArgument (3.5f), true, 3.5f, true, 4 },
        { juce::OSCArgument (-7), true, -7.0f, true, -7 },
        { juce::OSCArgument (" +5 "), true, 5.0f, true, 5 },
        { juce::OSCArgument ("1e-1"), true, 0.1f, false, 0 },
        { juce::OSCArgument ("+-"), false, 0, false, 0 },
        { juce::OSCArgument ("1.5.2"), false, 0, false, 0 },
        { juce::OSCArgument ("1e39"), false, 0, false, 0 }, // beyond float
        { juce::OSCArgument ("-1e400"), false, 0, false, 0 },
        { juce::OSCArgument ("4294967298"), true, 4294967298.0f, false, 0 }, // 2 after wrapping to 32 bits
        { juce::OSCArgument ("00000000000000003"), true, 3.0f, true, 3 },
        { juce::OSCArgument ("   "), false, 0, false, 0 },
        { juce::OSCArgument ("99999999999"), true, 99999999999.0f, false, 0 }, // no int
        { juce::OSCArgument (3.0e10f), true, 3.0e10f, false, 0 },
        { juce::OSCArgument (juce::MemoryBlock (4, true)), false, 0, false, 0 },
    };
    for (const auto& c : cases)
    {
        const auto m = message ("/a", { c.argument });
        float f = -1.0f;
        int i = -1;
        EXPECT_EQ (VfxOscControl::firstArgAsFloat (m, f), c.isFloat);
        EXPECT_EQ (VfxOscControl::firstArgAsIndex (m, i), c.isIndex);
        if (c.isFloat)
        {
            EXPECT_FLOAT_EQ (f, c.asFloat);
        }
        if (c.isIndex)
        {
            EXPECT_EQ (i, c.asIndex);
        }
    }
    float f = 0;
    int i = 0;
    EXPECT_FALSE (VfxOscControl::firstArgAsFloat (message ("/a"), f));
    EXPECT_FALSE (VfxOscControl::firstArgAsIndex (message ("/a"), i));
}

// 2000 takes and 2000 crossfader values arrive before any of them can run. Crossfader values share
// one queue slot, while each take needs its own, so 1023 takes and one crossfader fit and 2000 -
// 1023 = 977 takes are dropped.
TEST (VfxOscControl, AFloodIsBoundedAndKeepsTheLatestValue)
{
    ControlRig rig;
    VfxOscControl control (rig.registry);
    control.onLog = rig.logger();

    // Queued from another thread while the message thread is busy elsewhere.
    std::thread sender ([&] {
        for (int n = 0; n < 2000; ++n)
        {
            receive (control, message ("/vfx/program/take"));
            receive (control, message ("/vfx/program/crossfader", { juce::OSCArgument ((float) (n % 100) / 100.0f) }));
        }
    });
    // Joining blocks the message thread, so nothing is drained until the whole flood has been
    // queued.
    sender.join();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rig.events.size() >= (int) VfxOscControl::kMaxQueued + 1; }));
    // Runs whatever is still waiting, so that a surplus action would show in the exact count
    // below.
    runPostedMessages();

    EXPECT_EQ (rig.events.size(), (int) VfxOscControl::kMaxQueued + 1);
    EXPECT_EQ (rig.events[0], "log: OSC: 977 Nachrichten verworfen (zu viele auf einmal)");
    // The newest value takes the slot of the first one, right behind the first take. The last n is
    // 1999, and 1999 % 100 gives 0.99.
    EXPECT_EQ (rig.events[2], "vfx.crossfader=0.99");
    rig.events.removeString ("vfx.take");
    EXPECT_EQ (rig.events.size(), 2); // the log line and one crossfader value

    // Once drained, it takes messages again.
    rig.events.clear();
    receive (control, message ("/vfx/program/cut"));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return rig.events.contains ("vfx.cut"); }));
}

// The packet is accepted but its action waits for the message thread, and the control is gone
// before that runs. The registry outlives it, so a stray take would still be recorded.
TEST (VfxOscControl, QueuedMessagesForADestroyedControlDoNothing)
{
    ControlRig rig;
    {
        VfxOscControl control (rig.registry);
        receive (control, message ("/vfx/program/take"));
    }
    pumpMessages (50);
    EXPECT_TRUE (rig.events.isEmpty());
}

TEST (VfxOscControl, HelpText)
{
    // Compared whole, blank lines and column spacing included, so a new address or a changed
    // wording has to be entered here as well.
    EXPECT_EQ (VfxOscControl::defaultAddressHelp(), utf8 (
                                                       "Unterstützte OSC-Adressen (Standard-Port 9000):\n"
                                                       "\n"
                                                       "/vfx/program/take           – Programm übernehmen (Take)\n"
                                                       "/vfx/program/cut            – Harter Schnitt (Cut)\n"
                                                       "/vfx/program/blackout       – Schwarzbild umschalten\n"
                                                       "/vfx/program/freeze         – Bild einfrieren\n"
                                                       "/vfx/program/crossfader f   – Crossfader 0..1 (float)\n"
                                                       "\n"
                                                       "/vfx/scene/activate i       – Szene aktivieren (Index ab 1)\n"
                                                       "/vfx/cue/activate i         – Cue aktivieren (Index ab 1)\n"
                                                       "\n"
                                                       "/vfx/playlist/start         – Playlist starten\n"
                                                       "/vfx/playlist/stop          – Playlist stoppen\n"
                                                       "/vfx/playlist/next          – Nächster Playlist-Eintrag\n"
                                                       "\n"
                                                       "/vfx/parameter/<name> f     – Benannter Parameter 0..1 (float)"));
}
