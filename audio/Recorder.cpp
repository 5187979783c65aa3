#include "audio/Recorder.h"

#include "audio/RecordingRepair.h"
#include "core/FdIo.h"
#include "core/FileReach.h"
#include "look/Localization.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// The recording's file, written through a buffer of its own. After the first write the disk
// refuses (a full disk) it takes nothing more and says so through `error`: the framework's
// file stream drops the refused bytes and lets later ones through, which leaves holes, or a
// header written over with what should have come after it.
class RecordingStream final : public juce::OutputStream
{
public:
    RecordingStream (int fdIn, std::atomic<int>& errorOut) : fd (fdIn), error (errorOut) {}

    ~RecordingStream() override
    {
        flushBuffer();
        ::close (fd);
    }

    bool write (const void* data, size_t size) override
    {
        if (error.load() != 0)
            return false;
        if (used + size > buffer.size())
        {
            if (! flushBuffer())
                return false;
            if (size >= buffer.size())
            {
                if (! writeAt (data, size, start))
                    return false;
                start += (juce::int64) size;
                return true;
            }
        }
        std::memcpy (buffer.data() + used, data, size);
        used += size;
        return true;
    }

    void flush() override { flushBuffer(); }

    /** Passes what the buffer holds to the file; false once the disk refused a write. */
    bool flushAll() { return flushBuffer(); }
    juce::int64 getPosition() override { return start + (juce::int64) used; }

    bool setPosition (juce::int64 position) override
    {
        const bool ok = flushBuffer();
        start = position;
        return ok;
    }

private:
    bool flushBuffer()
    {
        if (used == 0)
            return error.load() == 0;
        const bool ok = writeAt (buffer.data(), used, start);
        if (ok)
            start += (juce::int64) used;
        used = 0;
        return ok;
    }

    bool writeAt (const void* data, size_t size, juce::int64 offset)
    {
        if (error.load() != 0)
            return false;
        if (fdio::writeAt (fd, data, size, offset))
            return true;
        error.store (errno != 0 ? errno : EIO);
        return false;
    }

    int fd;
    std::atomic<int>& error;
    std::array<char, 32768> buffer {};
    size_t used = 0;
    juce::int64 start = 0;
};

// Hands the format's writer what the threaded writer drains, and about once a second has
// the format bring its header up to date (WAV sizes) and the stream pass what it holds to
// the file, so that a recording the program never closes is still readable. The length at
// each flush goes into the journal: up to there the file is whole (whole FLAC frames, a WAV
// header that counts them).
class FlushingWriter final : public juce::AudioFormatWriter
{
public:
    FlushingWriter (std::unique_ptr<juce::AudioFormatWriter> innerIn, RecordingStream& streamIn, RecordingJournal& journalIn,
                    std::atomic<std::int64_t>& flushedOut)
        : juce::AudioFormatWriter (nullptr, innerIn->getFormatName(), innerIn->getSampleRate(), (unsigned int) innerIn->getNumChannels(),
                                   (unsigned int) innerIn->getBitsPerSample()),
          inner (std::move (innerIn)), stream (streamIn), journal (journalIn), flushed (flushedOut),
          framesPerFlush (juce::jmax (1, (int) sampleRate))
    {
    }

    bool write (const int** data, int numSamples) override
    {
        const bool ok = inner->write (data, numSamples);
        if ((sinceFlush += numSamples) >= framesPerFlush)
        {
            sinceFlush = 0;
            flush();
        }
        return ok;
    }

    bool flush() override
    {
        inner->flush();
        if (! stream.flushAll())
            return false;
        flushed.store (stream.getPosition());
        journal.noteFlushed (stream.getPosition());
        return true;
    }

private:
    std::unique_ptr<juce::AudioFormatWriter> inner; // owns the stream
    RecordingStream& stream;
    RecordingJournal& journal;
    std::atomic<std::int64_t>& flushed;
    const int framesPerFlush;
    int sinceFlush = 0;
};
// A folder where the desktop mounts drives: /mnt, /media, and /media or /run/media of a user.
bool isDrivePlace (const juce::File& folder)
{
    const auto path = folder.getFullPathName(), above = folder.getParentDirectory().getFullPathName();
    return path == "/mnt" || path == "/media" || above == "/media" || above == "/run/media";
}

// Whether a folder lies on a drive that is not mounted: the nearest mount point above it (or
// the folder itself) has nothing mounted on it now. A mount point is known as one that was
// seen mounted while the program ran, one the system's table of file systems names, or an
// empty folder where the desktop mounts drives. What is written there would go onto the disk
// below, hidden once the drive is back.
bool onDriveAway (const juce::File& folder, const std::set<juce::String>& seenMounted)
{
    const auto mountedNow = filereach::mountPoints();
    const auto configured = filereach::mountPoints (true);
    const auto isIn = [] (const std::vector<juce::File>& points, const juce::File& f) {
        return std::find (points.begin(), points.end(), f) != points.end();
    };
    for (auto f = folder; f.getFullPathName() != "/" && f != f.getParentDirectory(); f = f.getParentDirectory())
    {
        if (isIn (mountedNow, f))
            return false;
        if (seenMounted.count (f.getFullPathName()) > 0 || isIn (configured, f)
            || (isDrivePlace (f.getParentDirectory()) && f.isDirectory() && f.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0))
            return true;
    }
    return false;
}
} // namespace

Recorder::Recorder() { noteMountPoints(); }

void Recorder::noteMountPoints()
{
    for (const auto& point : filereach::mountPoints())
        mountPointsSeen.insert (point.getFullPathName());
}

Recorder::~Recorder()
{
    stopRecording();
    diskThread.stopThread (3000);
    writer.reset();
}

juce::String Recorder::startRecording (const juce::File& requestedFile, double rate)
{
    stopRecording();

    if (! (rate > 0.0))
        return juce::String::fromUTF8 ("Kein aktives Audiogerät");

    const auto folder = requestedFile.getParentDirectory();
    noteMountPoints();
    if (onDriveAway (folder, mountPointsSeen))
        return juce::String (juce::CharPointer_UTF8 (i18n::mark ("Der Aufnahmeordner liegt auf einem Laufwerk, das nicht eingehängt ist.")));
    if (! folder.createDirectory())
        return "Aufnahmeordner konnte nicht angelegt werden";

    // An existing recording is never deleted or overwritten: the new one goes next to it.
    auto file = requestedFile;
    for (int number = 2; file.exists(); ++number)
        file = folder.getChildFile (requestedFile.getFileNameWithoutExtension() + " (" + juce::String (number) + ")"
                                    + requestedFile.getFileExtension());

    // Read and written: the journal takes the header back from the file.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return "Aufnahmedatei konnte nicht angelegt werden";
    writeError = 0;
    auto stream = std::make_unique<RecordingStream> (fd, writeError);
    auto* streamRef = stream.get();

    std::unique_ptr<juce::AudioFormat> format;
    if (file.hasFileExtension (".flac"))
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    std::unique_ptr<juce::AudioFormatWriter> fileWriter (format->createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    if (fileWriter == nullptr)
    {
        stream.reset();
        file.deleteFile(); // only the empty file this call made
        return "Audio-Writer konnte nicht erstellt werden";
    }
    stream.release(); // the writer owns it now

    // The header on disk now, so that the journal can name it.
    streamRef->flushAll();
    flushedBytes = streamRef->getPosition();
    auto described = RecordingJournal::describe (file, fd, flushedBytes.load());
    recordingEntry = described.value_or (RecordingJournal::Entry {});
    if (journalFile != juce::File() && described.has_value())
        journal.begin (journalFile, recordingEntry);

    if (! diskThread.isThreadRunning())
        diskThread.startThread();

    writer = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (
        new FlushingWriter (std::move (fileWriter), *streamRef, journal, flushedBytes), diskThread, 262144);

    lastFailure.reset();
    currentFile = file;
    samplesWritten = 0;
    sampleRate = rate;
    activeWriter.store (writer.get()); // last: the audio thread only ever sees a complete recording

    juce::Logger::writeToLog ("Recorder: Aufnahme gestartet -> " + file.getFullPathName());
    return {};
}

void Recorder::stopRecording()
{
    if (activeWriter.exchange (nullptr) == nullptr)
        return;

    // Every write counts itself in before it loads the pointer, so once the count reads 0
    // no write can still hold the old writer.
    while (writesInFlight.load() != 0)
        juce::Thread::sleep (1);

    writer.reset();

    const double rate = sampleRate.load();
    double seconds = rate > 0.0 ? (double) samplesWritten.load() / rate : 0.0;
    if (const int error = writeError.load(); error != 0)
    {
        // The file ends where the disk stopped taking it: its header is set from what it holds.
        recordingrepair::Options options;
        options.flushedBytes = flushedBytes.load();
        seconds = recordingrepair::repair (currentFile, options).seconds;
        lastFailure = Failure { currentFile, seconds, juce::String (std::strerror (error)) };
        juce::Logger::writeToLog ("Recorder: Schreibfehler (" + lastFailure->reason + "), Aufnahme angehalten");
    }
    journal.remove();
    juce::Logger::writeToLog ("Recorder: Aufnahme beendet (" + juce::String (seconds, 1) + " s) -> "
                              + currentFile.getFullPathName());
}

void Recorder::write (const float* left, const float* right, int numFrames) noexcept
{
    writesInFlight.fetch_add (1);
    if (auto* w = activeWriter.load(); w != nullptr && writeError.load (std::memory_order_relaxed) == 0)
    {
        const float* channels[2] = { left, right };
        if (w->write (channels, numFrames))
            samplesWritten.fetch_add (numFrames);
    }
    writesInFlight.fetch_sub (1);
}

void Recorder::setJournalFile (const juce::File& journalIn)
{
    journalFile = journalIn;
    // A recording that began before the journal had its place gets its journal now.
    if (isRecording() && journalFile != juce::File() && recordingEntry.identified)
    {
        auto entry = recordingEntry;
        entry.flushedBytes = flushedBytes.load();
        journal.begin (journalFile, entry);
    }
}
