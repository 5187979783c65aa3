#include "audio/RecordingRecovery.h"

RecordingRecovery::RecordingRecovery (const juce::File& journalIn, Done onDoneIn)
    : juce::Thread ("Recording Repair"), journal (journalIn), onDone (std::move (onDoneIn))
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

void RecordingRecovery::run()
{
    using recordingrepair::Outcome;
    const auto recovery = recordingrepair::recoverUnfinished (journal, [this] { return threadShouldExit(); });
    if (recovery.has_value())
    {
        const auto path = recovery->file.getFullPathName();
        const auto seconds = juce::String (recovery->result.seconds, 1);
        switch (recovery->result.outcome)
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
                juce::Logger::writeToLog (juce::String::fromUTF8 ("Recorder: Wiederherstellung fehlgeschlagen, das Journal bleibt f\xc3\xbcr den n\xc3\xa4" "chsten Start -> ") + path);
                break;
            case Outcome::cancelled:
                juce::Logger::writeToLog (juce::String::fromUTF8 ("Recorder: Wiederherstellung abgebrochen, das Journal bleibt f\xc3\xbcr den n\xc3\xa4" "chsten Start -> ") + path);
                break;
        }
    }
    juce::MessageManager::callAsync ([self = juce::WeakReference<RecordingRecovery> (this), recovery] {
        if (self != nullptr && self->onDone)
            self->onDone (recovery);
    });
}
