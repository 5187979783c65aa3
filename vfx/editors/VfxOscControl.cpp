/*
 * Turns UDP datagrams carrying OSC messages into calls on the control registry. The receiving
 * thread waits on the socket and passes datagrams to receivePacket(), which parses them into a
 * shared queue under queueLock and posts drainQueue() to the message thread. There the batch is
 * swapped out and handleMessage() compares addresses, reads the first argument and calls
 * registry.fire() or registry.setValue(). Queue, drop counter and posted flag change together
 * under the lock, while the registry is called without it. The receiver holds a plain reference to
 * the control, so stop() joins it before the control goes away.
 */
#include "vfx/editors/VfxOscControl.h"

#include "core/SafeNumber.h"

#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sys/socket.h>

namespace vfx
{
namespace
{
const juce::String parameterPrefix ("/vfx/parameter/");
const juce::String crossfaderAddress ("/vfx/program/crossfader");

// For these addresses only the newest value matters, so receivePacket() may overwrite a waiting
// message. Triggers are kept apart, because two presses of "next" must advance twice.
bool isContinuousAddress (const juce::String& address)
{
    return address == crossfaderAddress || address.startsWith (parameterPrefix);
}

/** Sender text as it may stand in a log line: no control characters, at most 200 characters. */
juce::String printable (const juce::String& text)
{
    juce::String out;
    // Counts the characters kept, not those read, so skipped control characters do not use up the
    // limit of 200.
    int n = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty() && n < 200;)
    {
        const auto c = p.getAndAdvance();
        // Drops the ASCII controls, DEL and the range 0x80 to 0x9f. A line break inside an address
        // therefore cannot split the log entry in two.
        if (c < 0x20 || (c >= 0x7f && c < 0xa0))
            continue;
        out << juce::String::charToString (c);
        ++n;
    }
    return out;
}
} // namespace

/** Waits for datagrams on the bound socket and hands each to the control. */
class VfxOscControl::ReceiverThread : public juce::Thread
{
public:
    ReceiverThread (VfxOscControl& c, std::unique_ptr<juce::DatagramSocket> s)
        : juce::Thread ("VfxOscReceiver"), control (c), socket (std::move (s))
    {
    }

    ~ReceiverThread() override
    {
        // The flag is set before the socket is shut down, so that run() already sees the exit
        // request when its wait returns. The thread has to end here, before the socket member it
        // reads from is destroyed.
        signalThreadShouldExit();
        socket->shutdown(); // wakes a waiting read
        stopThread (4000);
    }

    void run() override
    {
        juce::HeapBlock<char> buffer (bufferSize);
        while (! threadShouldExit())
        {
            // Returns after 200 ms at the latest, so the exit flag is looked at regularly even
            // without traffic. Zero means a timeout and waits again, a negative result ends the
            // thread.
            const auto ready = socket->waitUntilReady (true, 200);
            if (threadShouldExit() || ready < 0)
                break;
            if (ready == 0)
                continue;
            // The false asks for whatever one read delivers instead of blocking until the whole
            // buffer is full.
            const auto n = socket->read (buffer.get(), bufferSize, false);
            if (n > 0)
                control.receivePacket (buffer.get(), (size_t) n);
        }
    }

private:
    static constexpr int bufferSize = 65536; // the largest UDP datagram
    VfxOscControl& control;
    std::unique_ptr<juce::DatagramSocket> socket;
};

VfxOscControl::VfxOscControl (VfxControlRegistry& r)
    : registry (r), selfReference (this)
{
}

VfxOscControl::~VfxOscControl()
{
    // Joining the receiver first means that it can no longer copy selfReference when the weak
    // references are cleared. A drain still waiting in the message loop then finds a null pointer
    // and returns.
    stop();
    masterReference.clear();
}

bool VfxOscControl::start (int newPort, const juce::String& bindAddress)
{
    // Runs before the port check, so a refused port or a failed bind leaves the control stopped,
    // not listening on its former port.
    stop();

    if (newPort < 1 || newPort > 65535)
    {
        log (juce::String::fromUTF8 ("OSC: ungültiger Port ") + juce::String (newPort));
        return false;
    }

    auto socket = std::make_unique<juce::DatagramSocket> (false);
    // Programs started from here (the framework runs helpers such as gsettings) must not
    // inherit the socket: a child still running would keep the port after stop().
    ::fcntl (socket->getRawSocketHandle(), F_SETFD, FD_CLOEXEC);
    // The framework makes its sockets reusable; a port another program holds must stay its own.
    int off = 0;
    ::setsockopt (socket->getRawSocketHandle(), SOL_SOCKET, SO_REUSEADDR, &off, sizeof (off));
    // The framework's 64 KB receive buffer holds a few milliseconds of a busy sender; a
    // larger one (as far as the system allows) rides out a stalled receiving thread.
    int bufferBytes = 1 << 20;
    ::setsockopt (socket->getRawSocketHandle(), SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof (bufferBytes));
    // The options above have to be set before this call, since SO_REUSEADDR is looked at when the
    // port is bound. On failure the local pointer closes the socket, and running and port keep the
    // values stop() gave them.
    if (! socket->bindToPort (newPort, bindAddress))
    {
        log ("OSC: Port " + juce::String (newPort) + " konnte nicht gebunden werden (belegt?)");
        return false;
    }

    receiver = std::make_unique<ReceiverThread> (*this, std::move (socket));
    receiver->startThread();
    running = true;
    port = newPort;
    log ("OSC: empfangsbereit auf UDP-Port " + juce::String (newPort));
    return true;
}

void VfxOscControl::stop()
{
    // Destroys the thread object, which joins the thread and closes its socket. The queue is left
    // alone: messages received before the stop are still run by the drain already posted.
    receiver.reset();
    running = false;
    port = 0;
}

void VfxOscControl::receivePacket (const void* data, size_t size)
{
    bool post = false;
    {
        const juce::ScopedLock sl (queueLock);
        // The callback runs for each message of the datagram while the lock is held. A return
        // inside it ends only that one message, and the reader carries on with the next.
        oscpacket::read (data, size, [this] (OscMessage&& message) {
            if (isContinuousAddress (message.address))
            {
                for (auto& queued : queue)
                {
                    // The newer value takes the older one's place in the queue. With crossfader
                    // 0.2 and take waiting, a crossfader 0.9 gives crossfader 0.9, then take; it
                    // does not move behind the take.
                    if (queued.address == message.address)
                    {
                        queued.arguments = std::move (message.arguments);
                        return;
                    }
                }
            }
            // Checked after the replacement above, so a full queue still accepts fresh values for
            // continuous addresses that are already waiting in it.
            if (queue.size() >= kMaxQueued)
            {
                ++dropped;
                return;
            }
            queue.push_back (std::move (message));
        });
        // Posts only when no drain is pending and there is something to run or report. A hundred
        // datagrams arriving before the next drain thus cause one call, and an unreadable one that
        // yields no message causes none.
        post = ! drainPosted && (! queue.empty() || dropped > 0);
        drainPosted = drainPosted || post;
    }

    if (post)
        juce::MessageManager::callAsync ([weak = selfReference] {
            if (auto* self = weak.get())
                self->drainQueue();
        });
}

void VfxOscControl::drainQueue()
{
    std::deque<OscMessage> batch;
    size_t lost = 0;
    {
        const juce::ScopedLock sl (queueLock);
        // Swapping empties the shared queue in one short step, so the actions below run without
        // the lock and the receiver is not held up by them. Clearing drainPosted in the same step
        // lets a message that arrives during the batch post a new drain.
        batch.swap (queue);
        std::swap (lost, dropped);
        drainPosted = false;
    }

    if (lost > 0)
        log ("OSC: " + juce::String ((juce::int64) lost) + " Nachrichten verworfen (zu viele auf einmal)");

    // Kept on the stack, like the batch, because no member may be touched once an action has
    // deleted this control.
    juce::WeakReference<VfxOscControl> weak (this);
    for (const auto& message : batch)
    {
        handleMessage (message);
        if (weak.get() == nullptr) // an action closed whatever owned this control
            return;
    }
}

void VfxOscControl::fireTrigger (const OscMessage& message, const juce::String& actionId)
{
    // A controller sends 1 on press and 0 on release; only the press fires.
    float value = 0.0f;
    // A message without arguments counts as a press. With arguments, the first must read as a
    // number of at least 0.5: 1 fires, while 0 or a word such as "on" does nothing.
    if (message.arguments.empty() || (firstArgAsFloat (message, value) && value >= 0.5f))
        registry.fire (actionId);
}

void VfxOscControl::handleMessage (const OscMessage& message)
{
    static const std::pair<const char*, const char*> triggers[] = {
        { "/vfx/program/take", "vfx.take" },
        { "/vfx/program/cut", "vfx.cut" },
        { "/vfx/program/blackout", "vfx.blackout" },
        { "/vfx/program/freeze", "vfx.freeze" },
    };
    static const std::pair<const char*, const char*> playlistTriggers[] = {
        { "/vfx/playlist/start", "vfx.playlist.start" },
        { "/vfx/playlist/stop", "vfx.playlist.stop" },
        { "/vfx/playlist/next", "vfx.playlist.next" },
    };

    const auto& address = message.address;
    for (const auto& [from, to] : triggers)
        if (address == from)
            return fireTrigger (message, to);

    if (address == crossfaderAddress)
    {
        float value = 0.0f;
        if (firstArgAsFloat (message, value))
            registry.setValue ("vfx.crossfader", value);
        else
            log (juce::String::fromUTF8 ("OSC: /vfx/program/crossfader ohne gültiges float-Argument ignoriert"));
        return;
    }

    for (const auto* kind : { "scene", "cue" })
    {
        // The index becomes part of the action id: "/vfx/scene/activate" with 3 fires
        // "vfx.scene.3". Indices start at 1, so 0 and negative numbers are logged and ignored.
        if (address == "/vfx/" + juce::String (kind) + "/activate")
        {
            int index = 0;
            if (firstArgAsIndex (message, index) && index >= 1)
                registry.fire ("vfx." + juce::String (kind) + "." + juce::String (index));
            else
                log ("OSC: " + address + juce::String::fromUTF8 (" ohne gültigen 1-basierten Index ignoriert"));
            return;
        }
    }

    for (const auto& [from, to] : playlistTriggers)
        if (address == from)
            return fireTrigger (message, to);

    if (address.startsWith (parameterPrefix))
    {
        // The rest of the address is the parameter name, without outer spaces:
        // "/vfx/parameter/glow" sets "vfx.param.glow". The value is handed on as read, without
        // clamping it to 0..1 here.
        const auto name = address.substring (parameterPrefix.length()).trim();
        float value = 0.0f;
        if (name.isEmpty())
            log ("OSC: /vfx/parameter/ ohne Namen ignoriert");
        else if (firstArgAsFloat (message, value))
            registry.setValue ("vfx.param." + name, value);
        else
            log ("OSC: " + printable (address) + juce::String::fromUTF8 (" ohne gültiges float-Argument ignoriert"));
        return;
    }

    log ("OSC: unbekannte Adresse ignoriert: " + printable (address));
}

bool VfxOscControl::firstArgAsFloat (const OscMessage& message, float& out)
{
    if (message.arguments.empty())
        return false;
    const auto& a = message.arguments.front();
    if (a.isFloat32())
        out = a.getFloat32();
    else if (a.isInt32())
        out = (float) a.getInt32();
    else if (a.isString())
    {
        // The limits are those of float, so the narrowing below stays in range; a text such as
        // "1e300" is refused.
        const auto value = safenumber::parseDouble (a.getString(), -std::numeric_limits<float>::max(),
                                                    std::numeric_limits<float>::max());
        if (! value)
            return false;
        out = (float) *value;
    }
    else
        return false;
    return true;
}

bool VfxOscControl::firstArgAsIndex (const OscMessage& message, int& out)
{
    if (message.arguments.empty())
        return false;
    const auto& a = message.arguments.front();
    if (a.isInt32())
    {
        out = a.getInt32();
        return true;
    }
    if (a.isFloat32())
    {
        // nearbyint rounds halves to the even neighbour in the default rounding mode.
        const auto rounded = std::nearbyint ((double) a.getFloat32());
        // Written as a negated comparison so that NaN, for which every comparison is false, is
        // refused too; casting it or an oversized value to int would be undefined. Of the accepted
        // values, 2.5 becomes 2 and 3.5 becomes 4.
        if (! (std::abs (rounded) <= (double) std::numeric_limits<int>::max()))
            return false;
        out = (int) rounded;
        return true;
    }
    if (a.isString())
    {
        // An index is written as an integer: "1.5" or "1e0" is no index.
        const auto text = a.getString();
        // Only filters the characters. A text such as "+-3" passes here and is left to parseInt()
        // to judge.
        if (! text.containsOnly ("0123456789+- \t\r\n"))
            return false;
        const auto value = safenumber::parseInt (text);
        if (! value)
            return false;
        out = *value;
        return true;
    }
    return false;
}

juce::String VfxOscControl::defaultAddressHelp()
{
    static const std::pair<const char*, const char*> rows[] = {
        { "/vfx/program/take", "Programm übernehmen (Take)" },
        { "/vfx/program/cut", "Harter Schnitt (Cut)" },
        { "/vfx/program/blackout", "Schwarzbild umschalten" },
        { "/vfx/program/freeze", "Bild einfrieren" },
        { "/vfx/program/crossfader f", "Crossfader 0..1 (float)" },
        { "", "" },
        { "/vfx/scene/activate i", "Szene aktivieren (Index ab 1)" },
        { "/vfx/cue/activate i", "Cue aktivieren (Index ab 1)" },
        { "", "" },
        { "/vfx/playlist/start", "Playlist starten" },
        { "/vfx/playlist/stop", "Playlist stoppen" },
        { "/vfx/playlist/next", "Nächster Playlist-Eintrag" },
        { "", "" },
        { "/vfx/parameter/<name> f", "Benannter Parameter 0..1 (float)" },
    };

    juce::StringArray lines { juce::String::fromUTF8 ("Unterstützte OSC-Adressen (Standard-Port 9000):"), "" };
    // An empty address stands for a blank line between groups. The others are padded to 28
    // characters, more than the longest address, so the dashes line up in a fixed-width font.
    for (const auto& [address, text] : rows)
        lines.add (*address == 0 ? juce::String()
                                 : juce::String (address).paddedRight (' ', 28) + juce::String::fromUTF8 ("– ")
                                       + juce::String::fromUTF8 (text));
    return lines.joinIntoString ("\n");
}

void VfxOscControl::log (const juce::String& line)
{
    // Calling an empty std::function would throw, so lines are dropped while no sink is set.
    if (onLog)
        onLog (line);
}
} // namespace vfx
