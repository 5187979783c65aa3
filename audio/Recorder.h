#pragma once

#include "audio/RecordingJournal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>

/** Records the limited stereo master to a 24-bit WAV or FLAC file.

    The audio thread hands over every chunk with `write`; the "Recorder Disk" thread
    encodes and writes, so the audio thread never touches the file system. A recording
    never replaces an existing file: when the chosen name is taken, the next free sibling
    name ("Set (2).wav") is used, and `getCurrentFile` tells which one.
*/
class Recorder
{
public:
    Recorder();
    ~Recorder();

    /** Starts a new recording (ending a running one first). Returns an empty text on
        success, otherwise the reason. A folder on a drive that is not mounted (its mount
        point empty) is not recorded into: the reason says so. Message thread. */
    juce::String startRecording (const juce::File& file, double sampleRate);

    /** Ends a running recording and completes its file; nothing when none runs.
        Message thread. */
    void stopRecording();

    /** Hands one chunk of the master to the running recording, if any. Never blocks: a
        chunk that does not fit into the writer's buffer is dropped.
        This is called on the audio thread. */
    void write (const float* left, const float* right, int numFrames) noexcept;

    /** True while a recording runs. Any thread. */
    bool isRecording() const noexcept { return activeWriter.load() != nullptr; }

    /** The sample rate of the running recording, 0 when idle. Any thread. */
    double getRecordingSampleRate() const noexcept { return isRecording() ? sampleRate.load() : 0.0; }

    /** The file of the running or last recording. Message thread. */
    juce::File getCurrentFile() const { return currentFile; }

    /** Frames accepted since the start of the running or last recording. Any thread. */
    std::int64_t getSamplesWritten() const noexcept { return samplesWritten.load(); }

    /** Where the journal of a recording goes; none when empty. A recording that runs gets
        its journal at once. Message thread. */
    void setJournalFile (const juce::File& journal);

    /** True once the disk refused a write of the running recording: nothing more is written
        or counted. Any thread. */
    bool hasWriteFailed() const noexcept { return isRecording() && writeError.load() != 0; }

    /** How the last recording ended after a refused write: its file and the audio it kept
        (seconds). Nothing after a recording that ended normally. Message thread. */
    struct Failure
    {
        juce::File file;
        double seconds = 0.0;
        juce::String reason; // the system's text for the refused write
    };
    const std::optional<Failure>& getLastFailure() const noexcept { return lastFailure; }

    /** What the audio thread writes to; null when not recording. */
    std::atomic<juce::AudioFormatWriter::ThreadedWriter*> activeWriter { nullptr };

private:
    juce::TimeSliceThread diskThread { "Recorder Disk" };
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer;
    std::atomic<int> writesInFlight { 0 };
    juce::File currentFile;
    std::atomic<std::int64_t> samplesWritten { 0 };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> writeError { 0 }; // errno of the first refused write of the running recording
    juce::File journalFile;
    RecordingJournal journal;
    RecordingJournal::Entry recordingEntry;         // what identifies the running recording
    std::atomic<std::int64_t> flushedBytes { 0 };   // its length at the last flush
    std::optional<Failure> lastFailure;
    std::set<juce::String> mountPointsSeen; // every folder a drive was mounted on while the program ran

    void noteMountPoints();

    JUCE_DECLARE_NON_COPYABLE (Recorder)
};
