/*
 * Works through the journals that earlier runs left behind, one after another on a background
 * thread, and reports the results together on the message thread. The constructor starts the
 * thread at once; `run` lists the journals, hands them to `recoverUnfinished`, logs the outcomes
 * and moves the main journal aside if it has to wait. The destructor requests a stop and waits, so
 * the members `run` uses outlive it.
 */
#include "audio/RecordingRecovery.h"

namespace
{
// Kept journals beyond these are left where they are: no set leaves that many drives away.
constexpr int maxKeptJournals = 32;

juce::File keptJournal (const juce::File& journal, int number) { return journal.getSiblingFile (journal.getFileName() + "." + juce::String (number)); }

// A link whose target is missing fails `exists` but still occupies the name, so it counts as
// there.
bool isThere (const juce::File& file) { return file.exists() || file.isSymbolicLink(); }

// The last run's journal, then the kept ones, as far as they are there.
juce::Array<juce::File> journalsThere (const juce::File& journal)
{
    // Goes through all the numbers without stopping at a gap: journal 1 may be finished and
    // deleted while journal 2 still waits.
    juce::Array<juce::File> journals;
    for (int number = 0; number <= maxKeptJournals; ++number)
        if (const auto file = number == 0 ? journal : keptJournal (journal, number); isThere (file))
            journals.add (file);
    return journals;
}

void logRecovery (const recordingrepair::Recovery& recovery)
{
    using recordingrepair::Outcome;
    const auto path = recovery.file.getFullPathName();
    const auto seconds = juce::String (recovery.result.seconds, 1);
    switch (recovery.result.outcome)
    {
        case Outcome::repaired:
            juce::Logger::writeToLog ("Recorder: Aufnahme wiederhergestellt (" + seconds + " s) -> " + path);
            break;
        case Outcome::intact:
            juce::Logger::writeToLog (juce::String::fromUTF8 ("Recorder: Aufnahme war vollst\xc3\xa4ndig (") + seconds
                                      + juce::String::fromUTF8 (" s), nichts ge\xc3\xa4ndert -> ") + path);
            break;
        case Outcome::unreadable:
            juce::Logger::writeToLog (juce::String::fromUTF8 ("Recorder: Aufnahme nicht wiederherstellbar, unver\xc3\xa4ndert gelassen -> ") + path);
            break;
        case Outcome::mismatch:
            juce::Logger::writeToLog (path.isEmpty() ? juce::String ("Recorder: Journal unlesbar, entfernt")
                                                     : juce::String::fromUTF8 ("Recorder: Datei ist nicht die Aufnahme des Journals, unver\xc3\xa4ndert gelassen -> ") + path);
            break;
        case Outcome::failed:
            // The literal is split after the second escape because a hexadecimal escape takes
            // every hex digit that follows, and the c after it is one.
            juce::Logger::writeToLog (juce::String::fromUTF8 ("Recorder: Wiederherstellung fehlgeschlagen, das Journal bleibt f\xc3\xbcr den n\xc3\xa4" "chsten Start -> ") + path);
            break;
        case Outcome::cancelled:
            juce::Logger::writeToLog (juce::String::fromUTF8 ("Recorder: Wiederherstellung abgebrochen, das Journal bleibt f\xc3\xbcr den n\xc3\xa4" "chsten Start -> ") + path);
            break;
        case Outcome::unreachable:
            juce::Logger::writeToLog (juce::String::fromUTF8 ("Recorder: Ordner der Aufnahme nicht erreichbar, das Journal bleibt f\xc3\xbcr einen sp\xc3\xa4teren Start -> ") + path);
            break;
    }
}
} // namespace

RecordingRecovery::RecordingRecovery (const juce::File& journalIn, const juce::Array<juce::File>& recorderFoldersIn, Done onDoneIn)
    : juce::Thread ("Recording Repair"), journal (journalIn), recorderFolders (recorderFoldersIn), onDone (std::move (onDoneIn))
{
    startThread (juce::Thread::Priority::background);
}

RecordingRecovery::~RecordingRecovery()
{
    // Waits as long as the repair takes to notice: the framework would kill a thread that
    // outlasts a time-out, halfway through its writes.
    stop();
    waitUntilDone();
}

bool RecordingRecovery::hasJournals (const juce::File& journal) { return ! journalsThere (journal).isEmpty(); }

void RecordingRecovery::run()
{
    using recordingrepair::Outcome;
    // Listed first: the last run's journal may move among the kept ones.
    const auto journals = journalsThere (journal);

    std::vector<recordingrepair::Recovery> recoveries;
    bool stopped = false;
    for (int i = 0; i < journals.size() && ! stopped; ++i)
    {
        const auto& file = journals.getReference (i);
        const auto recovery = recordingrepair::recoverUnfinished (file, [this] { return threadShouldExit(); }, recorderFolders);
        // The journal has vanished, or its recording is gone from a folder that can be reached:
        // nothing to log or report.
        if (! recovery.has_value())
            continue;
        logRecovery (*recovery);
        const auto outcome = recovery->result.outcome;
        // Set by the outcome, not by the stop request: a request that comes too late to cut a
        // repair short is not reported as a stop.
        stopped = outcome == Outcome::cancelled;
        if (file == journal && (outcome == Outcome::unreachable || outcome == Outcome::failed))
        {
            for (int number = 1; number <= maxKeptJournals; ++number)
            {
                // The first free number is taken, as the move would replace a file already there:
                // with 1 and 3 in use the journal becomes 2. With all 32 in use it stays where it
                // is.
                if (! isThere (keptJournal (journal, number)))
                {
                    file.moveFileTo (keptJournal (journal, number));
                    break;
                }
            }
        }
        recoveries.push_back (*recovery);
    }
    // The results are copied into the message. The destructor and this call both run on the
    // message thread, so the object cannot go away between the test and the callback.
    juce::MessageManager::callAsync ([self = juce::WeakReference<RecordingRecovery> (this), recoveries, stopped] {
        if (self != nullptr && self->onDone)
            self->onDone (recoveries, stopped);
    });
}
