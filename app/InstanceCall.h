#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <string>

/** How a second start reaches the running program: the program that holds the instance lock
    listens on a datagram socket, watched by the message loop (nothing polls), and a second
    start rings it once before it ends, so the running window comes to the front.

    The socket is a file in a folder that only the user can enter: $XDG_RUNTIME_DIR when it is
    the user's own and closed to others, else "kavro-pro-<uid>" in the temporary folder, made
    with no rights for others. A name in the kernel's abstract namespace or a folder open to
    all could be taken by another user first, and their process would answer the second
    start. An existing folder is used only once it is proved the user's own real folder (not
    a link); one that is open to others is closed, and a file in the socket's place that is not
    the user's own socket is removed. Where the place is taken anyway (another user's folder,
    a link, a file), the listener says what is wrong (placeTaken) for the user to be told. Each
    settings folder has a socket of its own, named after it. A ring is taken only from a
    process of the same user, as the kernel vouches for it.

    A flood of datagrams costs the message thread a bounded amount of work per wake-up; rings
    closer together than raiseIntervalMs call once, and what other users send is counted and
    logged at most once a minute.
*/
class InstanceCall : private juce::MultiTimer
{
public:
    /** Listens for the program of this settings folder and calls onCall on the message thread
        for a ring: at once for the first, then at most once per raiseIntervalMs however many
        come. Not listening when the socket cannot be made: another program of the same folder
        listens, or the place is taken (logged). Message thread. */
    InstanceCall (const juce::File& settingsFolder, std::function<void ()> onCall);
    ~InstanceCall () override;

    bool isListening () const noexcept { return fd >= 0; }

    /** What is wrong with the socket's folder (placeFolder ()) when a second start cannot
        reach this program. */
    enum class PlaceProblem
    {
        none,
        otherUser,  ///< it belongs to another user
        link,       ///< it is a link, not a folder
        notAFolder, ///< a file or another thing lies in its place
        staysOpen   ///< it is open to others and cannot be closed
    };

    /** True when a second start cannot reach this program for what placeProblem () says. */
    bool isPlaceTaken () const noexcept { return placeProblem != PlaceProblem::none; }

    /** What the user is told when the place is taken, translated, naming the folder and what
        is wrong with it; empty when it is not taken. Message thread. */
    juce::String placeTakenNotice () const;

    /** Rings the program listening for this settings folder; false when none is there. Any
        thread. */
    static bool ring (const juce::File& settingsFolder);

    /** The folder the socket lies in: $XDG_RUNTIME_DIR when it is a folder of this user closed
        to others, else "kavro-pro-<uid>" in $TMPDIR (when absolute) or /tmp. */
    static juce::File placeFolder ();

    /** The socket's file for a settings folder; its path always fits a socket address. */
    static juce::File socketFileFor (const juce::File& settingsFolder);

    /** What a ring carries; anything else arriving at the socket is ignored. */
    static constexpr const char* message = "raise";

    /** How many datagrams one wake-up of the message thread reads at most; the rest wake it
        again after the other events waiting. */
    static constexpr int datagramsPerWakeUp = 64;

    /** How often rejected datagrams of other users are logged at most. */
    static constexpr int rejectedLogIntervalMs = 60 * 1000;

    /** Rings closer together than this call onCall once: a flood of them from the user's own
        processes would otherwise bring the window to the front, and log it, at every wake-up. */
    static constexpr int raiseIntervalMs = 1000;

private:
    enum TimerId
    {
        rejectedLog,
        raiseWindow
    };

    void readSome ();
    void raise ();
    /** Calls onCall for the rings pending once the interval since the last call is over, and
        keeps the timer running until one passes without a ring. */
    void raiseWhenDue ();
    void noteRejected ();
    void timerCallback (int timerId) override;

    int fd = -1;
    PlaceProblem placeProblem = PlaceProblem::none;
    juce::File folder, socketFile;
    std::function<void ()> onCall;
    int rejectedSinceLogged = 0;
    bool raisePending = false;
    double lastRaisedMs = -1.0e12; ///< when onCall was last called; long ago at first

    JUCE_DECLARE_NON_COPYABLE (InstanceCall)
};
