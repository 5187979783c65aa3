#include "audio/Recorder.h"
#include "audio/RecordingRepair.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int recorded = 96000; // 2 s

// A finished recording of the recorder itself, as the disk holds it.
juce::MemoryBlock record (const juce::File& folder, const char* name)
{
    Recorder recorder;
    const auto file = folder.getChildFile (name);
    EXPECT_EQ (recorder.startRecording (file, rate), "");
    std::vector<float> left (480), right (480);
    for (int done = 0; done < recorded; done += 480)
    {
        for (int i = 0; i < 480; ++i)
            left[(size_t) i] = right[(size_t) i] = 0.5f * std::sin (0.01f * (float) (done + i));
        recorder.write (left.data(), right.data(), 480);
    }
    recorder.stopRecording();
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));
    file.deleteFile();
    return bytes;
}

std::size_t find (const juce::MemoryBlock& bytes, const char* id)
{
    for (std::size_t i = 0; i + 4 <= bytes.getSize(); ++i)
        if (std::memcmp (static_cast<const char*> (bytes.getData()) + i, id, 4) == 0)
            return i;
    return 0;
}

void put32 (juce::MemoryBlock& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + (size_t) i] = (char) (value >> (8 * i));
}

} // namespace

TEST (RecordingRepair, HeadersShortOfTheirAudioAreSetFromWhatTheFileHolds)
{
    TempFolder folder;
    const auto wav = record (folder.get(), "take.wav");
    const auto flac = record (folder.get(), "take.flac");
    const auto wavData = find (wav, "data");
    ASSERT_GT (wavData, 0u);
    const auto wavFrameBytes = 6u;

    using recordingrepair::Outcome;
    struct Case
    {
        const char* what;
        const juce::MemoryBlock& original;
        const char* name;
        std::function<void (juce::MemoryBlock&)> damage;
        Outcome outcome;
        std::int64_t frames; // what a reader finds afterwards; -1: as many as the flac decoder finds
    };
    const Case cases[] = {
        { "a finished WAV", wav, "a.wav", [] (juce::MemoryBlock&) {}, Outcome::intact, recorded },
        { "WAV killed before its first header update", wav, "b.wav",
          [&] (juce::MemoryBlock& b) { put32 (b, 4, 0), put32 (b, wavData + 4, 0); }, Outcome::repaired, recorded },
        { "WAV killed a second after an update", wav, "c.wav",
          [&] (juce::MemoryBlock& b) { put32 (b, 4, 1000), put32 (b, wavData + 4, 48000 * wavFrameBytes); }, Outcome::repaired, recorded },
        { "WAV ending inside a frame", wav, "d.wav",
          [&] (juce::MemoryBlock& b) { b.append ("\1\2\3\4", 4), put32 (b, wavData + 4, 0); }, Outcome::repaired, recorded },
        { "WAV header claiming more than the file holds", wav, "e.wav",
          [&] (juce::MemoryBlock& b) { b.setSize (wavData + 8 + 72000 * wavFrameBytes); }, Outcome::repaired, 72000 },
        { "a finished FLAC", flac, "f.flac", [] (juce::MemoryBlock&) {}, Outcome::intact, recorded },
        { "FLAC killed with its count still unknown", flac, "g.flac",
          [] (juce::MemoryBlock& b) { b[21] = (char) (b[21] & 0xf0), b[22] = b[23] = b[24] = b[25] = 0; }, Outcome::repaired, recorded },
        { "FLAC ending inside a frame", flac, "h.flac",
          [] (juce::MemoryBlock& b) { b.setSize (b.getSize() - 700), b[22] = b[23] = b[24] = b[25] = 0; }, Outcome::repaired, -1 },
        { "FLAC with bytes after its last frame", flac, "i.flac",
          [] (juce::MemoryBlock& b) { b.append ("\xff\xf8 partial frame", 16); }, Outcome::repaired, recorded },
        { "text posing as a WAV", wav, "j.wav",
          [] (juce::MemoryBlock& b) { b.replaceAll ("RIFF but not really", 19), b.setSize (19); }, Outcome::unreadable, -2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto bytes = c.original;
        c.damage (bytes);
        const auto file = folder.file (c.name);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto result = recordingrepair::repair (file);
        EXPECT_EQ (result.outcome, c.outcome);
        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        if (c.outcome != Outcome::repaired)
        {
            EXPECT_TRUE (after == bytes) << "left as it was";
            if (c.frames < -1)
                continue;
        }

        auto frames = c.frames;
        if (frames == -1)
        {
            // Every frame but the cut one: a whole number of the encoder's blocks, near the end.
            frames = (std::int64_t) std::llround (result.seconds * rate);
            EXPECT_LT (frames, recorded);
            EXPECT_GT (frames, recorded - 10000);
        }
        EXPECT_DOUBLE_EQ (result.seconds, (double) frames / rate);
        auto reader = signals::openWavOrFlac (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, frames);
        juce::AudioBuffer<float> read (2, (int) frames);
        reader->read (&read, 0, (int) frames, 0, true, true);
        for (int i = 0; i < frames; i += 4999)
            EXPECT_NEAR (read.getSample (1, i), 0.5f * std::sin (0.01f * (float) i), 1e-6f) << i;
        if (juce::String (c.name).endsWith (".flac") && signals::haveProgram ("flac"))
        {
            EXPECT_EQ (signals::run ("flac -t -s \"" + file.getFullPathName() + "\""), 0);
        }
        EXPECT_EQ (recordingrepair::repair (file).outcome, Outcome::intact) << "a mended file needs no second repair";
    }
}

TEST (RecordingRepair, AWavPastFourGigabytesBecomesRf64)
{
    TempFolder folder;
    auto bytes = record (folder.get(), "long.wav");
    const auto file = folder.file ("long.wav");
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    // A sparse file: the length of a 7-hour recording without its bytes.
    const std::int64_t length = 0x100000000LL + 6 * 1000;
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) length), 0);

    const auto result = recordingrepair::repair (file);
    ASSERT_EQ (result.outcome, recordingrepair::Outcome::repaired);
    const auto dataStart = (std::int64_t) find (bytes, "data") + 8;
    EXPECT_DOUBLE_EQ (result.seconds, (double) ((length - dataStart) / 6) / rate);

    juce::FileInputStream in (file);
    juce::MemoryBlock head;
    in.readIntoMemoryBlock (head, 64);
    EXPECT_EQ (juce::String (static_cast<const char*> (head.getData()), 4), "RF64");
    EXPECT_EQ (juce::String (static_cast<const char*> (head.getData()) + 12, 4), "ds64");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (head.getData()) + 28), (juce::uint64) ((length - dataStart) / 6 * 6));
    EXPECT_EQ (recordingrepair::repair (file).outcome, recordingrepair::Outcome::intact);
}

TEST (RecordingRepair, TheJournalNamesTheRecordingToMendAndIsGoneAfterwards)
{
    TempFolder folder;
    const auto journal = folder.file ("data/recording.journal");
    EXPECT_FALSE (recordingrepair::recoverUnfinished (journal).has_value());

    auto bytes = record (folder.get(), "set.wav");
    put32 (bytes, find (bytes, "data") + 4, 0);
    const auto file = folder.file ("Kavro Recordings/set.wav");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    ASSERT_TRUE (recordingrepair::writeJournal (journal, file));
    const auto recovery = recordingrepair::recoverUnfinished (journal);
    ASSERT_TRUE (recovery.has_value());
    EXPECT_EQ (recovery->file, file);
    EXPECT_EQ (recovery->result.outcome, recordingrepair::Outcome::repaired);
    EXPECT_DOUBLE_EQ (recovery->result.seconds, 2.0);
    EXPECT_FALSE (journal.exists());

    // A journal naming a file that is gone is dropped without a word.
    ASSERT_TRUE (recordingrepair::writeJournal (journal, folder.file ("gone.wav")));
    EXPECT_FALSE (recordingrepair::recoverUnfinished (journal).has_value());
    EXPECT_FALSE (journal.exists());
}
