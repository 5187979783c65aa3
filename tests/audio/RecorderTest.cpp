#include "audio/Recorder.h"
#include "audio/RecordingJournal.h"
#include "audio/RecordingRepair.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LoopDrive.h"
#include "tests/support/Signals.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** Feeds `frames` frames of a known stereo signal to the recorder in chunks, as the
    audio thread does. */
void feed (Recorder& recorder, int frames, int chunk = 256)
{
    std::vector<float> left ((size_t) chunk), right ((size_t) chunk);
    for (int done = 0; done < frames; done += chunk)
    {
        const int n = std::min (chunk, frames - done);
        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = 0.5f * std::sin (0.01f * (float) (done + i));
            right[(size_t) i] = -0.25f;
        }
        recorder.write (left.data(), right.data(), n);
    }
}

} // namespace

TEST (Recorder, WritesTheMasterAsTwentyFourBitWavOrFlac)
{
    TempFolder folder;
    struct Case { const char* name; const char* format; };
    for (const auto& c : { Case { "set.wav", "WAV file" }, Case { "set.FLAC", "FLAC file" }, Case { "set.aiff", "WAV file" },
                           Case { "set", "WAV file" } })
    {
        Recorder recorder;
        const auto file = folder.file ("sub/dir").getChildFile (c.name);
        ASSERT_EQ (recorder.startRecording (file, 44100.0), "");
        EXPECT_TRUE (recorder.isRecording());
        feed (recorder, 44100);
        recorder.stopRecording();
        EXPECT_FALSE (recorder.isRecording());
        EXPECT_EQ (recorder.getCurrentFile(), file);

        auto reader = signals::openWavOrFlac (file);
        ASSERT_NE (reader, nullptr) << c.name;
        EXPECT_EQ (reader->getFormatName(), c.format);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        ASSERT_EQ (reader->lengthInSamples, 44100);

        juce::AudioBuffer<float> read (2, 44100);
        reader->read (&read, 0, 44100, 0, true, true);
        for (int i = 0; i < 44100; i += 997)
        {
            EXPECT_NEAR (read.getSample (0, i), 0.5f * std::sin (0.01f * (float) i), 1e-6f);
            EXPECT_NEAR (read.getSample (1, i), -0.25f, 1e-6f);
        }
        reader.reset();

        if (juce::String (c.format) == "FLAC file" && signals::haveProgram ("flac"))
        {
            EXPECT_EQ (signals::run ("flac -t -s \"" + file.getFullPathName() + "\""), 0);
        }
    }
}

TEST (Recorder, NeverOverwritesAnExistingRecording)
{
    TempFolder folder;
    const auto file = folder.file ("mix.wav");
    ASSERT_TRUE (file.replaceWithText ("an earlier set"));

    Recorder recorder;
    ASSERT_EQ (recorder.startRecording (file, 48000.0), "");
    feed (recorder, 4800);
    recorder.stopRecording();

    EXPECT_EQ (file.loadFileAsString(), "an earlier set");
    EXPECT_EQ (recorder.getCurrentFile(), folder.file ("mix (2).wav"));
    auto reader = signals::openWavOrFlac (recorder.getCurrentFile());
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 4800);
}

TEST (Recorder, FailedStartsReportWhyAndKeepExistingFiles)
{
    TempFolder folder;
    const auto existing = folder.file ("take.flac");
    ASSERT_TRUE (existing.replaceWithText ("keep me"));
    const auto notAFolder = folder.file ("plain");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));

    Recorder recorder;
    ASSERT_EQ (recorder.startRecording (folder.file ("running.wav"), 48000.0), "");

    // A rate the format cannot encode: no writer, the file of that name stays as it was
    // and no stray empty file is left behind.
    EXPECT_EQ (recorder.startRecording (existing, 2000000.0), "Audio-Writer konnte nicht erstellt werden");
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    EXPECT_FALSE (folder.file ("take (2).flac").exists());

    EXPECT_EQ (recorder.startRecording (notAFolder.getChildFile ("x.wav"), 48000.0), "Aufnahmeordner konnte nicht angelegt werden");
    EXPECT_EQ (recorder.startRecording (folder.file ("a.wav"), 0.0), juce::String::fromUTF8 ("Kein aktives Audiogerät"));
    EXPECT_FALSE (recorder.isRecording());
    feed (recorder, 1000); // writes while idle go nowhere
    EXPECT_FALSE (folder.file ("a.wav").exists());

    // The first recording was ended properly by the first failed start.
    auto reader = signals::openWavOrFlac (folder.file ("running.wav"));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 0);
}

// A record folder on a drive that is not mounted, where the drive's mount point stays as an
// empty folder on the disk below: nothing is recorded there, where the recording would be
// hidden once the drive is back, and the reason says so. An empty folder of the user's own
// takes recordings as ever, and so does the drive once it is mounted again.
TEST (Recorder, RecordsOnlyOntoTheDriveItsFolderNames)
{
    LoopDrive drive;
    if (! drive.available())
        GTEST_SKIP() << "needs root, loop devices and mkfs.ext4";
    Recorder recorder;
    ASSERT_TRUE (drive.unmount());
    const auto reason = juce::String::fromUTF8 ("Der Aufnahmeordner liegt auf einem Laufwerk, das nicht eingehängt ist.");
    for (const auto& folder : { drive.get(), drive.file ("Sets") })
    {
        SCOPED_TRACE (folder.getFullPathName());
        EXPECT_EQ (recorder.startRecording (folder.getChildFile ("take.wav"), 48000.0), reason);
        EXPECT_FALSE (recorder.isRecording());
    }
    EXPECT_EQ (drive.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "nothing under the mount point";

    TempFolder own;
    const auto empty = own.file ("empty");
    ASSERT_TRUE (empty.createDirectory());
    for (const auto& folder : { empty, own.file ("new/Sets") })
    {
        SCOPED_TRACE (folder.getFullPathName());
        EXPECT_EQ (recorder.startRecording (folder.getChildFile ("take.wav"), 48000.0), "");
        EXPECT_TRUE (recorder.isRecording());
    }
    recorder.stopRecording();

    ASSERT_TRUE (drive.mount());
    EXPECT_EQ (recorder.startRecording (drive.file ("Sets/take.wav"), 48000.0), "");
    feed (recorder, 4800);
    recorder.stopRecording();
    EXPECT_TRUE (drive.file ("Sets/take.wav").existsAsFile());
}

TEST (Recorder, StopWaitsForAWriteInProgressAndCompletesTheFile)
{
    TempFolder folder;
    Recorder recorder;
    const auto file = folder.file ("live.wav");
    ASSERT_EQ (recorder.startRecording (file, 48000.0), "");

    std::atomic<bool> stop { false };
    std::atomic<int> chunks { 0 };
    std::thread audio ([&] {
        std::vector<float> left (256, 0.1f), right (256, -0.1f);
        while (! stop.load())
        {
            AllocationCounter counter;
            recorder.write (left.data(), right.data(), 256);
            EXPECT_EQ (counter.allocations() + counter.deallocations(), 0);
            ++chunks;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });
    while (chunks.load() < 50)
        std::this_thread::yield();
    recorder.stopRecording();
    const auto written = recorder.getSamplesWritten();
    stop = true;
    audio.join();

    EXPECT_GE (written, 50 * 256);
    auto reader = signals::openWavOrFlac (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, written);
}

namespace
{
// A copy of the file as it is on disk now: what a killed program leaves. With a length, only
// that much of it.
juce::File leftBehind (const juce::File& file, const juce::File& copy, std::int64_t length = -1)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto size = length < 0 ? bytes.getSize() : std::min (bytes.getSize(), (size_t) length);
    copy.replaceWithData (bytes.getData(), size);
    return copy;
}

} // namespace

TEST (Recorder, WhileRecordingTheFileHoldsAllButTheLastSecond)
{
    TempFolder folder;
    for (const auto* name : { "live.wav", "live.flac" })
    {
        SCOPED_TRACE (name);
        Recorder recorder;
        recorder.setJournalFile (folder.file ("journal"));
        const auto file = folder.file (name);
        ASSERT_EQ (recorder.startRecording (file, 48000.0), "");
        const auto started = RecordingJournal::read (folder.file ("journal"));
        ASSERT_TRUE (started.has_value());
        EXPECT_EQ (started->file, file);
        EXPECT_TRUE (started->identified);

        feed (recorder, 120000); // 2.5 s
        // What a player reads of the file while the program runs, or after it was killed, and
        // what the file holds up to the journal's length at the last flush. The journal is read
        // first: it never names more than the file held before.
        std::int64_t unmended = 0, mended = 0, flushed = 0, held = 0;
        std::optional<RecordingJournal::Entry> journal;
        const auto frames = [] (const juce::File& copy) {
            return (std::int64_t) std::llround (recordingrepair::repair (copy).seconds * 48000.0);
        };
        pumpMessagesUntil ([&] {
            journal = RecordingJournal::read (folder.file ("journal"));
            const auto copy = leftBehind (file, folder.file (juce::String ("copy-") + name));
            held = copy.getSize();
            if (auto reader = signals::openWavOrFlac (copy))
                unmended = reader->lengthInSamples;
            mended = frames (copy);
            if (journal.has_value())
                flushed = frames (leftBehind (file, folder.file (juce::String ("flushed-") + name), journal->flushedBytes));
            return unmended >= 120000 - 48000 && mended >= 120000 - 48000 && flushed >= 120000 - 48000;
        }, 60000);
        EXPECT_GE (mended, 120000 - 48000);
        // A flush about once a second: the journal's length keeps all but the last second.
        ASSERT_TRUE (journal.has_value());
        EXPECT_GE (flushed, 120000 - 48000);
        EXPECT_LE (journal->flushedBytes, held);
        if (juce::String (name).endsWith (".wav"))
        {
            EXPECT_GE (unmended, 120000 - 48000) << "the header's sizes follow the recording";
        }

        recorder.stopRecording();
        EXPECT_FALSE (folder.file ("journal").exists()) << "a recording that ended cleanly leaves no journal";
        EXPECT_FALSE (recorder.getLastFailure().has_value());
    }
}

TEST (Recorder, AFullDiskStopsTheCountAndLeavesAReadableFile)
{
    TempFolder folder;
    SmallDisk disk (std::int64_t (200) << 10);
    if (! disk.available())
        GTEST_SKIP() << "mounting a small tmpfs needs root";

    Recorder recorder;
    recorder.setJournalFile (folder.file ("journal"));
    const auto file = disk.get().getChildFile ("full.wav");
    ASSERT_EQ (recorder.startRecording (file, 48000.0), "");
    // 200 KiB hold 0.71 s of 24-bit stereo at 48 kHz.
    for (int chunk = 0; chunk < 200 && ! recorder.hasWriteFailed(); ++chunk)
    {
        feed (recorder, 4800);
        juce::Thread::sleep (5);
    }
    ASSERT_TRUE (pumpMessagesUntil ([&] { return recorder.hasWriteFailed(); }, 30000));
    const auto counted = recorder.getSamplesWritten();
    feed (recorder, 48000);
    EXPECT_EQ (recorder.getSamplesWritten(), counted) << "nothing written, nothing counted";

    recorder.stopRecording();
    ASSERT_TRUE (recorder.getLastFailure().has_value());
    const auto& failure = *recorder.getLastFailure();
    EXPECT_EQ (failure.file, file);
    EXPECT_GT (failure.seconds, 0.6) << "what the disk took is kept";
    EXPECT_LT (failure.seconds, 0.72);
    EXPECT_FALSE (folder.file ("journal").exists());

    auto reader = signals::openWavOrFlac (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, std::llround (failure.seconds * 48000.0));
    juce::AudioBuffer<float> read (2, (int) reader->lengthInSamples);
    reader->read (&read, 0, (int) reader->lengthInSamples, 0, true, true);
    EXPECT_NEAR (read.getSample (1, (int) reader->lengthInSamples - 1), -0.25f, 1e-6f) << "the last frame is audio, not zeros";
}
