#pragma once

#include "audio/RecordingRepair.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <optional>

/** Mends the recording a journal names (one a run that did not end left behind) on a thread
    of its own, "Recording Repair", so that the window shows and plays meanwhile, and says on
    the message thread how it went.

    Stopping it (the program is asked to end) stops the repair before it writes: the file
    stays as it was and the journal stays for the next start.
*/
class RecordingRecovery final : private juce::Thread
{
public:
    using Done = std::function<void (const std::optional<recordingrepair::Recovery>&)>;

    /** Starts the repair. `onDone` runs on the message thread once it has ended, unless this
        object is gone by then. Message thread. */
    RecordingRecovery (const juce::File& journal, Done onDone);

    /** Stops the repair and waits for its thread. Message thread. */
    ~RecordingRecovery() override;

    /** Asks the repair to stop before it writes; returns at once. Any thread. */
    void stop() { signalThreadShouldExit(); }

    /** Waits until the repair's thread has ended. Any thread but this one. */
    void waitUntilDone() { waitForThreadToExit (-1); }

private:
    void run() override;

    const juce::File journal;
    Done onDone;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RecordingRecovery)
    JUCE_DECLARE_NON_COPYABLE (RecordingRecovery)
};
