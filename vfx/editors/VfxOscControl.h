#pragma once

#include "vfx/editors/OscPacketReader.h"
#include "vfx/editors/VfxControlRegistry.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <memory>

namespace vfx
{
/** Lets an OSC sender (a tablet controller, a lighting desk, a script) drive the actions of a
    control registry over UDP. It never answers the sender.

    A thread of its own receives the datagrams and only queues their messages; one pending
    call at a time drains the queue on the message thread, where the address table runs the
    actions. The queue is bounded: a message to a continuous address replaces a queued one
    to the same address, and past kMaxQueued further messages are dropped until the next
    drain, so a flooding sender cannot swamp the message thread.

    The socket binds 127.0.0.1 unless the owner passes another address: anyone on the
    network could otherwise take, cut or black out the projection.

    Every member is called on the message thread.
*/
class VfxOscControl
{
public:
    /** Messages that may wait for the message thread at once. */
    static constexpr size_t kMaxQueued = 1024;

    /** Unbound; the registry must outlive the control. */
    explicit VfxOscControl (VfxControlRegistry& registry);

    /** Stops receiving; calls still queued for this control then do nothing. */
    ~VfxOscControl();

    /** Binds the UDP port on the address and listens; a running control is stopped first.
        False (with a log line) for a port outside 1..65535 or one that cannot be bound. */
    bool start (int port, const juce::String& bindAddress = "127.0.0.1");

    /** Stops listening and unbinds the port. */
    void stop();

    bool isRunning() const noexcept { return running; }

    /** The bound port, 0 when stopped. */
    int getPort() const noexcept { return port; }

    /** Runs one message through the address table. */
    void handleMessage (const OscMessage& message);

    /** Reads the first argument as a float (float32, int32 or a number written as text). */
    static bool firstArgAsFloat (const OscMessage& message, float& out);

    /** Reads the first argument as an index (int32, float32 rounded half to even, or an
        integer written as text). */
    static bool firstArgAsIndex (const OscMessage& message, int& out);

    /** The supported addresses, one per line, for the user. */
    static juce::String defaultAddressHelp();

    /** Queues the messages of one datagram for the message thread. Called on the receiving
        thread; tests may call it from any thread to stand in for a sender. */
    void receivePacket (const void* data, size_t size);

    /** Sink for the control's log lines; may be empty. */
    std::function<void (const juce::String&)> onLog;

private:
    class ReceiverThread;

    void log (const juce::String& line);
    void drainQueue();
    void fireTrigger (const OscMessage& message, const juce::String& actionId);

    VfxControlRegistry& registry;
    std::unique_ptr<ReceiverThread> receiver;
    std::atomic<bool> running { false };
    std::atomic<int> port { 0 };

    juce::CriticalSection queueLock;
    std::deque<OscMessage> queue; ///< guarded by queueLock
    size_t dropped = 0;           ///< guarded by queueLock
    bool drainPosted = false;     ///< guarded by queueLock

    juce::WeakReference<VfxOscControl>::Master masterReference;
    friend class juce::WeakReference<VfxOscControl>;
    // Made on the message thread, copied by the receiving thread: the weak reference's
    // shared pointer must not be created lazily on two threads at once.
    juce::WeakReference<VfxOscControl> selfReference;

    JUCE_DECLARE_NON_COPYABLE (VfxOscControl)
};
} // namespace vfx
