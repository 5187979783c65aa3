#pragma once

#include "audio/RecordingRepair.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

/** Mends the recordings that runs which did not end left behind, on a thread of its own,
    "Recording Repair", so that the window shows and plays meanwhile, and says on the message
    thread how it went.

    The journal of the last run comes first, then those kept from earlier starts: a journal
    whose recording's folder was out of reach (a drive not mounted) or whose repair failed
    stays for a later start, moved aside ("recording.journal.1", ...) so that the journal of
    the next recording does not take its place.

    Stopping it (the program is asked to end) stops the repair before it writes: the file
    stays as it was and the journal stays for the next start.
*/
class RecordingRecovery final : private juce::Thread
{
public:
    /** The recoveries in the order they ran, and whether a stop cut them short. */
    using Done = std::function<void (const std::vector<recordingrepair::Recovery>&, bool stopped)>;

    /** Starts the repairs. `recorderFolders`: where the recorder puts its recordings (see
        recordingrepair::recoverUnfinished). `onDone` runs on the message thread once they
        have ended, unless this object is gone by then. Message thread. */
    RecordingRecovery (const juce::File& journal, const juce::Array<juce::File>& recorderFolders, Done onDone);

    /** Stops the repair and waits for its thread. Message thread. */
    ~RecordingRecovery() override;

    /** Whether there is a journal to act on: the last run's or one kept from before. Any thread. */
    static bool hasJournals (const juce::File& journal);

    /** Asks the repair to stop before it writes; returns at once. Any thread. */
    void stop() { signalThreadShouldExit(); }

    /** Waits until the repair's thread has ended. Any thread but this one. */
    void waitUntilDone() { waitForThreadToExit (-1); }

private:
    void run() override;

    const juce::File journal;
    const juce::Array<juce::File> recorderFolders;
    Done onDone;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RecordingRecovery)
    JUCE_DECLARE_NON_COPYABLE (RecordingRecovery)
};
