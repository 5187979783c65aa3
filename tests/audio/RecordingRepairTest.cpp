#include "audio/Recorder.h"
#include "audio/RecordingRecovery.h"
#include "audio/RecordingRepair.h"
#include "tests/support/LoopDrive.h"
#include "tests/support/RecordingFixtures.h"
#include "tests/support/RunTool.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <FLAC/stream_decoder.h>

#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int recorded = 96000; // 2 s
using recordingrepair::Outcome;
using recordingfixtures::digestOf;
using recordingfixtures::journalFor;
using recordingfixtures::unfinishFlac;

float tone (int i) { return 0.5f * std::sin (0.01f * (float) i); }

// A finished recording of the recorder itself, as the disk holds it.
juce::MemoryBlock record (const juce::File& folder, const char* name, const std::function<float (int)>& signal = tone, int frames = recorded)
{
    Recorder recorder;
    const auto file = folder.getChildFile (name);
    EXPECT_EQ (recorder.startRecording (file, rate), "");
    std::vector<float> left (480), right (480);
    for (int done = 0; done < frames;)
    {
        for (int i = 0; i < 480; ++i)
            left[(size_t) i] = right[(size_t) i] = signal (done + i);
        // A block the writer has no room for yet is handed over again.
        const auto before = recorder.getSamplesWritten();
        recorder.write (left.data(), right.data(), 480);
        if (recorder.getSamplesWritten() > before)
            done += 480;
        else
            juce::Thread::sleep (2);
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

juce::MemoryBlock slice (const juce::MemoryBlock& bytes, std::size_t from, std::size_t to)
{
    return juce::MemoryBlock (static_cast<const char*> (bytes.getData()) + from, to - from);
}

// Where each frame of a FLAC stream ends, as libFLAC decodes it: the measure the repair's own
// reading of frame lengths is held to.
std::vector<std::size_t> flacFrameEnds (const juce::MemoryBlock& bytes)
{
    struct Source
    {
        const juce::MemoryBlock& bytes;
        std::size_t at = 0;
        std::vector<std::size_t> ends;
    } source { bytes, 0, {} };
    auto* decoder = FLAC__stream_decoder_new();
    FLAC__stream_decoder_init_stream (
        decoder,
        [] (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* size, void* data) {
            auto& s = *static_cast<Source*> (data);
            *size = std::min (*size, s.bytes.getSize() - s.at);
            std::memcpy (buffer, static_cast<const char*> (s.bytes.getData()) + s.at, *size);
            s.at += *size;
            return *size > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        },
        nullptr,
        [] (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data) {
            *offset = static_cast<Source*> (data)->at;
            return FLAC__STREAM_DECODER_TELL_STATUS_OK;
        },
        nullptr, nullptr,
        [] (const FLAC__StreamDecoder* d, const FLAC__Frame*, const FLAC__int32* const[], void* data) {
            FLAC__uint64 end = 0;
            FLAC__stream_decoder_get_decode_position (d, &end);
            static_cast<Source*> (data)->ends.push_back ((std::size_t) end);
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        },
        nullptr, [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}, &source);
    FLAC__stream_decoder_process_until_end_of_stream (decoder);
    FLAC__stream_decoder_delete (decoder);
    return source.ends;
}

bool endsInTag (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.getSize() >= 128 && std::memcmp (static_cast<const char*> (bytes.getData()) + bytes.getSize() - 128, "TAG", 3) == 0;
}

void expectReadable (const juce::File& file, std::int64_t frames, const std::function<float (int)>& signal = tone)
{
    auto reader = signals::openWavOrFlac (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, frames);
    juce::AudioBuffer<float> read (2, (int) frames);
    reader->read (&read, 0, (int) frames, 0, true, true);
    for (int i = 0; i < frames; i += 4999)
        EXPECT_NEAR (read.getSample (1, i), signal (i), 1e-6f) << i;
    if (frames > 0)
    {
        EXPECT_NEAR (read.getSample (1, (int) frames - 1), signal ((int) frames - 1), 1e-6f) << "the last frame is whole";
    }
    // The flac tool takes no tag after the last frame, the program's readers do.
    if (file.hasFileExtension ("flac") && signals::haveProgram ("flac") && ! endsInTag (file))
    {
        EXPECT_EQ (signals::run ("flac -t -s \"" + file.getFullPathName() + "\""), 0);
    }
}
} // namespace

TEST (RecordingRepair, HeadersShortOfTheirAudioAreSetFromWhatTheFileHolds)
{
    TempFolder folder;
    const auto wav = record (folder.get(), "take.wav");
    auto flac = record (folder.get(), "take.flac");
    const auto wavData = find (wav, "data");
    ASSERT_EQ (wavData, 96u);
    const auto wavFrameBytes = 6u;
    auto unfinished = flac;
    unfinishFlac (unfinished);
    const auto frameEnds = flacFrameEnds (flac);
    ASSERT_GT (frameEnds.size(), 20u);

    struct Case
    {
        const char* what;
        const juce::MemoryBlock& original;
        const char* name;
        std::function<void (juce::MemoryBlock&)> damage;
        Outcome outcome;
        std::int64_t frames; // what a reader finds afterwards
    };
    const Case cases[] = {
        { "a finished WAV", wav, "a.wav", [] (juce::MemoryBlock&) {}, Outcome::intact, recorded },
        { "WAV killed before its first header update", wav, "b.wav",
          [&] (juce::MemoryBlock& b) { put32 (b, 4, 96), put32 (b, wavData + 4, 0); }, Outcome::repaired, recorded },
        { "WAV killed a second after an update", wav, "c.wav",
          [&] (juce::MemoryBlock& b) { put32 (b, 4, 96 + 48000 * wavFrameBytes), put32 (b, wavData + 4, 48000 * wavFrameBytes); },
          Outcome::repaired, recorded },
        { "WAV ending inside a frame", wav, "d.wav",
          [&] (juce::MemoryBlock& b) { b.append ("\1\2\3\4", 4), put32 (b, wavData + 4, 0); }, Outcome::repaired, recorded },
        { "WAV header claiming more than the file holds", wav, "e.wav",
          [&] (juce::MemoryBlock& b) { b.setSize (wavData + 8 + 72000 * wavFrameBytes); }, Outcome::repaired, 72000 },
        { "a finished FLAC", flac, "f.flac", [] (juce::MemoryBlock&) {}, Outcome::intact, recorded },
        { "FLAC killed with its stream header as the encoder began it", unfinished, "g.flac", [] (juce::MemoryBlock&) {},
          Outcome::repaired, recorded },
        { "FLAC ending inside a frame", unfinished, "h.flac", [&] (juce::MemoryBlock& b) { b.setSize (frameEnds[20] + 700); },
          Outcome::repaired, 21 * 4096 },
        { "FLAC with part of a frame after its last", unfinished, "i.flac", [] (juce::MemoryBlock& b) { b.append ("\xff\xf8 partial frame", 16); },
          Outcome::repaired, recorded },
        { "FLAC followed by 3 MB of zeros (the file was made longer, never written)", unfinished, "j.flac",
          [&] (juce::MemoryBlock& b) { b.setSize (frameEnds[20]), b.setSize (b.getSize() + (3 << 20), true); }, Outcome::repaired, 21 * 4096 },
        { "an unfinished FLAC with an ID3v1 tag after its last frame (the tag stays)", unfinished, "k.flac",
          [] (juce::MemoryBlock& b) {
              juce::MemoryBlock tag (128, true);
              std::memcpy (tag.getData(), "TAGLast set", 11);
              b.append (tag.getData(), tag.getSize());
          },
          Outcome::repaired, recorded },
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
        EXPECT_DOUBLE_EQ (result.seconds, (double) c.frames / rate);
        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        if (c.outcome != Outcome::repaired)
        {
            EXPECT_TRUE (after == bytes) << "left as it was";
        }
        if (juce::String (c.name) == "k.flac")
        {
            EXPECT_EQ (juce::String (static_cast<const char*> (after.getData()) + after.getSize() - 128, 3), "TAG");
        }
        expectReadable (file, c.frames);
        const auto again = digestOf (file);
        EXPECT_EQ (recordingrepair::repair (file).outcome, Outcome::intact) << "a mended file needs no second repair";
        EXPECT_EQ (digestOf (file), again);
    }
}

// Files the recorder did not make, or that are no longer as it left them: never written to.
TEST (RecordingRepair, WhatIsNotAnUnfinishedRecordingOfTheRecorderStaysAsItIs)
{
    TempFolder folder;
    const auto wav = record (folder.get(), "take.wav");
    const auto flac = record (folder.get(), "take.flac");
    auto unfinished = flac;
    unfinishFlac (unfinished);
    const auto frameEnds = flacFrameEnds (flac);

    const auto other = [&] (int channels, int bits, int frames) {
        juce::MemoryBlock made;
        {
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (new juce::MemoryOutputStream (made, false), rate, (unsigned) channels, bits, {}, 0));
            writer->writeFromAudioSampleBuffer (signals::sine (440.0, rate, frames, 0.5f, channels), 0, frames);
        }
        return made;
    };
    juce::MemoryBlock id3 (128, true);
    std::memcpy (id3.getData(), "TAGUser tagged", 14);

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        Outcome outcome;
        std::int64_t frames; // what a reader finds, -1 for none
    };
    std::vector<Case> cases;
    {
        // The user's editor finished the file: a LIST chunk after the audio, the RIFF size
        // counting it, the data size not.
        auto b = wav;
        b.append ("LIST\x0e\0\0\0INFOINAM\x02\0\0\0ab", 22);
        put32 (b, 4, (std::uint32_t) b.getSize() - 8);
        cases.push_back ({ "a finished WAV with a LIST chunk after its audio", b, Outcome::intact, recorded });
    }
    {
        auto b = wav;
        b.append (id3.getData(), id3.getSize());
        cases.push_back ({ "a WAV with an ID3v1 tag stuck on, its sizes not counting it", b, Outcome::unreadable, recorded });
    }
    {
        auto b = flac;
        b.append (id3.getData(), id3.getSize());
        cases.push_back ({ "a finished FLAC with an ID3v1 tag", b, Outcome::intact, recorded });
    }
    {
        auto b = unfinished;
        b[7] = 20; // the stream info says it is 20 bytes long
        cases.push_back ({ "a FLAC whose stream info is shorter than 34 bytes", b, Outcome::unreadable, -1 });
    }
    {
        // Frames whose headers check out but none of which is whole: nothing to measure by.
        auto b = slice (unfinished, 0, 86);
        const auto header = slice (flac, 86, 92);
        while (b.getSize() < (1u << 20))
            b.append (header.getData(), header.getSize());
        cases.push_back ({ "a FLAC of 1 MB of frame headers and nothing else", b, Outcome::unreadable, -1 });
    }
    {
        // Every frame's checksum broken: no frame is whole, and none is cut.
        auto b = unfinished;
        for (auto end : frameEnds)
            b[end - 1] = (char) (b[end - 1] ^ 0x5a);
        cases.push_back ({ "a FLAC none of whose frames checks out", b, Outcome::unreadable, -1 });
    }
    {
        auto b = other (1, 8, 48001);
        b.setSize (b.getSize() - 1); // and without its pad byte, as if cut
        cases.push_back ({ "an 8-bit mono WAV", b, Outcome::unreadable, -1 });
        cases.push_back ({ "an 8-bit mono WAV with its pad byte", other (1, 8, 48001), Outcome::unreadable, -1 });
    }
    {
        auto b = other (2, 16, 48000);
        put32 (b, find (b, "data") + 4, 0);
        cases.push_back ({ "a 16-bit WAV of another program with a header short of its audio", b, Outcome::unreadable, -1 });
    }
    cases.push_back ({ "a text file", juce::MemoryBlock ("RIFF but not really a recording", 31), Outcome::unreadable, -1 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = folder.file ("case");
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        EXPECT_EQ (recordingrepair::repair (file).outcome, c.outcome);
        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        EXPECT_TRUE (after == c.bytes) << "left as it was";
        if (c.frames >= 0)
        {
            const auto named = file.withFileExtension (std::memcmp (c.bytes.getData(), "fLaC", 4) == 0 ? "flac" : "wav");
            file.moveFileTo (named);
            expectReadable (named, c.frames);
        }
    }
}

// The repair measures the last frame by its contents: a frame that ends in zero bytes, or
// that zeros follow, ends where libFLAC says it does, whatever the encoder made of the audio.
TEST (RecordingRepair, TheLastWholeFrameEndsWhereTheDecoderSays)
{
    TempFolder folder;
    std::minstd_rand noise (78);
    struct Signal
    {
        const char* what;
        std::function<float (int)> f;
    };
    const Signal signalsToRecord[] = {
        { "silence", [] (int) { return 0.0f; } },
        { "a tone", tone },
        { "noise", [&] (int) { return (float) noise() / (float) noise.max() - 0.5f; } },
        { "16-bit audio in 24 bits", [] (int i) { return (float) std::round (tone (i) * 32767.0f) / 32768.0f; } },
        { "a square wave at full scale", [] (int i) { return (i / 50) % 2 == 0 ? 0.99f : -0.99f; } },
    };
    int endingInZero = 0;
    for (const auto& signal : signalsToRecord)
    {
        SCOPED_TRACE (signal.what);
        const auto flac = record (folder.get(), "take.flac", signal.f, 48000 * 20);
        const auto ends = flacFrameEnds (flac);
        ASSERT_GT (ends.size(), 200u);
        // Frames to end the damaged file after: early, late, and every one whose last byte is
        // zero, where zeros after it leave its end to its contents alone.
        std::vector<std::size_t> picks { 0, 7, ends.size() - 3 };
        for (std::size_t k = 1; k + 2 < ends.size(); ++k)
            if (flac[ends[k] - 1] == 0)
                picks.push_back (k), ++endingInZero;
        for (const auto k : picks)
        {
            for (const auto tail : { 0, 1, 600, -4096 })
            {
                SCOPED_TRACE (juce::String ("frame ") + juce::String ((int) k) + ", tail " + juce::String (tail));
                auto bytes = slice (flac, 0, ends[k]);
                unfinishFlac (bytes);
                if (tail > 0) // part of the next frame
                    bytes.append (static_cast<const char*> (flac.getData()) + ends[k], std::min ((size_t) tail, ends[k + 1] - ends[k] - 1));
                else if (tail < 0) // zeros
                    bytes.setSize (bytes.getSize() + (size_t) -tail, true);
                const auto file = folder.file ("cut.flac");
                ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
                const auto result = recordingrepair::repair (file);
                ASSERT_EQ (result.outcome, Outcome::repaired);
                ASSERT_EQ (file.getSize(), (std::int64_t) ends[k]);
                EXPECT_DOUBLE_EQ (result.seconds, (double) ((k + 1) * 4096) / rate);
                juce::MemoryBlock after;
                file.loadFileAsData (after);
                EXPECT_EQ (std::memcmp (static_cast<const char*> (after.getData()) + 42, static_cast<const char*> (flac.getData()) + 42,
                                        ends[k] - 42),
                           0);
            }
        }
    }
    EXPECT_GT (endingInZero, 0) << "frames whose last byte is zero were among them";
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
    ASSERT_EQ (result.outcome, Outcome::repaired);
    const auto dataStart = (std::int64_t) find (bytes, "data") + 8;
    EXPECT_DOUBLE_EQ (result.seconds, (double) ((length - dataStart) / 6) / rate);

    juce::FileInputStream in (file);
    juce::MemoryBlock head;
    in.readIntoMemoryBlock (head, 104);
    EXPECT_EQ (juce::String (static_cast<const char*> (head.getData()), 4), "RF64");
    EXPECT_EQ (juce::String (static_cast<const char*> (head.getData()) + 12, 4), "ds64");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (head.getData()) + 28), (juce::uint64) ((length - dataStart) / 6 * 6));
    EXPECT_EQ (recordingrepair::repair (file).outcome, Outcome::intact);
    auto reader = signals::openWavOrFlac (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, (length - dataStart) / 6);
}

namespace
{
// A recording killed a second after its last flush: what the journal then names.
struct Killed
{
    juce::File file;
    RecordingJournal::Entry journal;
    juce::MemoryBlock bytes;    // as the kill left them
    juce::MemoryBlock finished; // as they would have been, had the recording ended
};

Killed killedRecording (const juce::File& folder, const char* name)
{
    const auto wav = juce::String (name).endsWith (".wav");
    auto bytes = record (folder, name);
    const auto finished = bytes;
    const auto file = folder.getChildFile ("Kavro Recordings").getChildFile (name);
    file.getParentDirectory().createDirectory();
    std::int64_t flushed = 0;
    if (wav)
    {
        flushed = 104 + 48000 * 6;
        put32 (bytes, 4, (std::uint32_t) flushed - 8), put32 (bytes, 100, (std::uint32_t) flushed - 104);
        bytes.setSize (bytes.getSize() - 1000);
    }
    else
    {
        const auto ends = flacFrameEnds (bytes);
        flushed = (std::int64_t) ends[10];
        unfinishFlac (bytes);
        bytes.setSize (ends[20] + 300);
    }
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return { file, journalFor (file, flushed), bytes, finished };
}
} // namespace

TEST (RecordingRepair, TheJournalNamesTheRecordingToMendAndIsGoneAfterwards)
{
    TempFolder folder;
    const auto journal = folder.file ("data/recording.journal");
    EXPECT_FALSE (recordingrepair::recoverUnfinished (journal).has_value());

    for (const auto* name : { "set.wav", "set.flac" })
    {
        SCOPED_TRACE (name);
        const auto killed = killedRecording (folder.get(), name);
        ASSERT_TRUE (RecordingJournal::write (journal, killed.journal));
        const auto recovery = recordingrepair::recoverUnfinished (journal);
        ASSERT_TRUE (recovery.has_value());
        EXPECT_EQ (recovery->file, killed.file);
        EXPECT_EQ (recovery->result.outcome, Outcome::repaired);
        EXPECT_FALSE (journal.exists());
        expectReadable (killed.file, (std::int64_t) std::llround (recovery->result.seconds * rate));
        EXPECT_GT (recovery->result.seconds, 1.5);
    }

    // A journal naming a file that is gone is dropped without a word.
    auto gone = journalFor (folder.file ("Kavro Recordings/set.wav"));
    gone.file = folder.file ("gone.wav");
    ASSERT_TRUE (RecordingJournal::write (journal, gone));
    EXPECT_FALSE (recordingrepair::recoverUnfinished (journal).has_value());
    EXPECT_FALSE (journal.exists());

    // The journal of the older form names the file alone: a recording of the recorder's in its
    // folder is still mended.
    const auto killed = killedRecording (folder.get(), "Kavro 2026-12-17 21.30.00.flac");
    ASSERT_TRUE (journal.replaceWithText (killed.file.getFullPathName()));
    const auto recovery = recordingrepair::recoverUnfinished (journal, {}, { killed.file.getParentDirectory() });
    ASSERT_TRUE (recovery.has_value());
    EXPECT_EQ (recovery->result.outcome, Outcome::repaired);
    EXPECT_FALSE (journal.exists());
}

namespace
{
// The time of a file's last change, which no write leaves as it was.
std::pair<long, long> changedAt (const juce::File& file)
{
    struct stat st {};
    ::stat (file.getFullPathName().toRawUTF8(), &st);
    return { (long) st.st_ctim.tv_sec, st.st_ctim.tv_nsec };
}

void writeInPlace (const juce::File& file, const juce::MemoryBlock& bytes)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC);
    [[maybe_unused]] const auto written = ::write (fd, bytes.getData(), bytes.getSize());
    ::close (fd);
}
} // namespace

// A stale journal: the program was killed while recording, and the file was edited, replaced
// or linked elsewhere before the next start. None of these is written to; a journal of the
// older form, which names the file alone, tells less, and mends what is still an unfinished
// recording of the recorder's.
TEST (RecordingRepair, AJournalMendsOnlyTheFileTheRecorderLeft)
{
    TempFolder folder;
    const auto journal = folder.file ("recording.journal");
    const auto userFile = folder.file ("Music/mine");
    userFile.getParentDirectory().createDirectory();
    struct Case
    {
        const char* what;
        std::function<RecordingJournal::Entry (Killed&)> change; // what is done to the file; the journal then
        Outcome outcome, olderFormOutcome; // `cancelled` for a case the older form cannot have
    };
    const Case cases[] = {
        { "finished in place by the user's editor: a LIST chunk after the WAV's audio, an ID3v1 tag after the FLAC's",
          [] (Killed& k) {
              auto bytes = k.finished;
              if (k.file.hasFileExtension ("wav"))
              {
                  bytes.append ("LIST\x0e\0\0\0INFOINAM\x02\0\0\0ab", 22);
                  put32 (bytes, 4, (std::uint32_t) bytes.getSize() - 8);
              }
              else
              {
                  juce::MemoryBlock tag (128, true);
                  std::memcpy (tag.getData(), "TAGUser tagged", 14);
                  bytes.append (tag.getData(), tag.getSize());
              }
              writeInPlace (k.file, bytes);
              return k.journal;
          },
          Outcome::intact, Outcome::intact },
        { "replaced by another file under its name",
          [] (Killed& k) {
              const auto other = k.file.getSiblingFile ("other");
              other.replaceWithData (k.bytes.getData(), k.bytes.getSize());
              other.moveFileTo (k.file);
              return k.journal;
          },
          Outcome::mismatch, Outcome::repaired },
        { "cut shorter than the recorder had written at its last flush",
          [] (Killed& k) {
              [[maybe_unused]] const auto cut = ::truncate (k.file.getFullPathName().toRawUTF8(), (off_t) k.journal.flushedBytes - 1);
              return k.journal;
          },
          Outcome::mismatch, Outcome::repaired },
        { "written over in place by another recording at 44.1 kHz",
          [] (Killed& k) {
              auto bytes = k.bytes;
              if (k.file.hasFileExtension ("wav"))
                  put32 (bytes, 84, 44100), put32 (bytes, 88, 44100 * 6);
              else
                  bytes[18] = 0x0a, bytes[19] = (char) 0xc4, bytes[20] = (char) ((bytes[20] & 0x0f) | 0x40);
              writeInPlace (k.file, bytes);
              return k.journal;
          },
          Outcome::mismatch, Outcome::cancelled },
        { "a link in its place to the user's own file",
          [&] (Killed& k) {
              userFile.replaceWithData (k.bytes.getData(), k.bytes.getSize());
              k.file.deleteFile();
              userFile.createSymbolicLink (k.file, true);
              return k.journal;
          },
          Outcome::mismatch, Outcome::mismatch },
        { "a text file in its place",
          [] (Killed& k) {
              writeInPlace (k.file, juce::MemoryBlock ("My notes", 8));
              return k.journal;
          },
          Outcome::mismatch, Outcome::unreadable },
    };
    for (const auto& c : cases)
    {
        for (const auto* name : { "Kavro 2026-12-17 21.30.00.wav", "Kavro 2026-12-17 21.30.00.flac" })
        {
            for (const bool older : { false, true })
            {
                const auto expected = older ? c.olderFormOutcome : c.outcome;
                if (expected == Outcome::cancelled)
                    continue;
                SCOPED_TRACE (juce::String (c.what) + ", " + name + (older ? ", journal of the older form" : ""));
                auto killed = killedRecording (folder.get(), name);
                const auto entry = c.change (killed);
                if (older)
                    ASSERT_TRUE (journal.replaceWithText (entry.file.getFullPathName()));
                else
                    ASSERT_TRUE (RecordingJournal::write (journal, entry));
                const auto target = killed.file.isSymbolicLink() ? userFile : killed.file;
                const auto before = digestOf (target);
                const auto changed = changedAt (target);

                const auto recovery = recordingrepair::recoverUnfinished (journal, {}, { killed.file.getParentDirectory() });
                ASSERT_TRUE (recovery.has_value());
                EXPECT_EQ (recovery->result.outcome, expected);
                if (expected != Outcome::repaired)
                {
                    EXPECT_EQ (digestOf (target), before) << "unchanged";
                    EXPECT_EQ (changedAt (target), changed) << "not written at all";
                }
                EXPECT_FALSE (journal.exists()) << "a journal whose repair cannot come off is dropped";
                killed.file.deleteFile();
            }
        }
    }

    // A journal that cannot be read identifies nothing: nothing is touched, and it goes.
    const auto killed = killedRecording (folder.get(), "set.wav");
    const auto before = digestOf (killed.file);
    for (const char* text : { "Kavro Pro recording journal 2\nflushed 12\n", "Kavro Pro recording journal 2\nfile zz\n", "relative/path.wav" })
    {
        SCOPED_TRACE (text);
        ASSERT_TRUE (journal.replaceWithText (text));
        const auto recovery = recordingrepair::recoverUnfinished (journal);
        ASSERT_TRUE (recovery.has_value());
        EXPECT_EQ (recovery->result.outcome, Outcome::mismatch);
        EXPECT_FALSE (journal.exists());
    }
    EXPECT_EQ (digestOf (killed.file), before);
}

namespace
{
std::optional<recordingrepair::Recovery> first (const std::vector<recordingrepair::Recovery>& recoveries)
{
    return recoveries.empty() ? std::nullopt : std::optional<recordingrepair::Recovery> (recoveries.front());
}
} // namespace

// The start-up repair runs on a thread of its own and can be stopped; stopped, it writes
// nothing and keeps the journal. A read lease (another program holding the file) holds the
// repair at its open for writing, the last step before it writes.
TEST (RecordingRepair, AStoppedRepairWritesNothingAndKeepsTheJournal)
{
    TempFolder folder;
    const auto journal = folder.file ("recording.journal");
    const auto killed = killedRecording (folder.get(), "set.flac");
    ASSERT_TRUE (RecordingJournal::write (journal, killed.journal));
    const auto before = digestOf (killed.file);

    std::optional<std::optional<recordingrepair::Recovery>> done;
    {
        FileLease lease (killed.file);
        ASSERT_TRUE (lease.isHeld());
        RecordingRecovery recovery (journal, {}, [&] (const auto& results, bool) { done = first (results); });
        ASSERT_TRUE (pumpMessagesUntil ([&] { return lease.isWanted(); }, 60000)) << "the repair reached its open for writing";
        EXPECT_FALSE (done.has_value());
        recovery.stop();
        lease.release();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return done.has_value(); }, 60000));
    }
    ASSERT_TRUE (done->has_value());
    EXPECT_EQ ((*done)->result.outcome, Outcome::cancelled);
    EXPECT_EQ (digestOf (killed.file), before);
    EXPECT_TRUE (journal.existsAsFile());

    // Undisturbed, the next one mends the file and the journal goes.
    done.reset();
    RecordingRecovery recovery (journal, {}, [&] (const auto& results, bool) { done = first (results); });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return done.has_value(); }, 60000));
    ASSERT_TRUE (done->has_value());
    EXPECT_EQ ((*done)->result.outcome, Outcome::repaired);
    EXPECT_FALSE (journal.exists());

    // A repair stopped while it reads stops there too.
    const auto again = killedRecording (folder.get(), "again.wav");
    ASSERT_TRUE (RecordingJournal::write (journal, again.journal));
    int reads = 0;
    const auto stopped = recordingrepair::recoverUnfinished (journal, [&] { return ++reads > 0; });
    ASSERT_TRUE (stopped.has_value());
    EXPECT_EQ (stopped->result.outcome, Outcome::cancelled);
    EXPECT_TRUE (journal.existsAsFile());
}

// A recording on a drive that is not mounted at a start: its journal stays, for as many
// starts as the drive is away, and the start that finds the drive mends the recording. A
// recording deleted from a folder that is there drops its journal; an empty mount point in the
// drive's place (the folder there, on another device than the recording's) does not.
TEST (RecordingRepair, AJournalWaitsWhileItsFolderIsOutOfReach)
{
    TempFolder folder;
    const auto journal = folder.file ("data/recording.journal");
    const auto drive = folder.file ("drive"), away = folder.file ("drive away");
    for (const auto* name : { "Kavro 2026-12-17 21.30.00.wav", "Kavro 2026-12-17 21.30.00.flac" })
    {
        for (const bool older : { false, true })
        {
            SCOPED_TRACE (juce::String (name) + (older ? ", journal of the older form" : ""));
            const auto killed = killedRecording (drive, name);
            const auto before = digestOf (killed.file);
            const juce::Array<juce::File> recorderFolders { killed.file.getParentDirectory() };
            if (older)
                ASSERT_TRUE (journal.replaceWithText (killed.file.getFullPathName()));
            else
                ASSERT_TRUE (RecordingJournal::write (journal, killed.journal));
            ASSERT_TRUE (drive.moveFileTo (away));
            for (int start = 0; start < 2; ++start)
            {
                const auto recovery = recordingrepair::recoverUnfinished (journal, {}, recorderFolders);
                ASSERT_TRUE (recovery.has_value());
                EXPECT_EQ (recovery->result.outcome, Outcome::unreachable);
                EXPECT_TRUE (journal.existsAsFile());
            }
            EXPECT_EQ (digestOf (away.getChildFile ("Kavro Recordings").getChildFile (name)), before);

            ASSERT_TRUE (away.moveFileTo (drive));
            const auto recovery = recordingrepair::recoverUnfinished (journal, {}, recorderFolders);
            ASSERT_TRUE (recovery.has_value());
            EXPECT_EQ (recovery->result.outcome, Outcome::repaired);
            EXPECT_FALSE (journal.exists());
            expectReadable (killed.file, (std::int64_t) std::llround (recovery->result.seconds * rate));
            drive.deleteRecursively();
        }
    }

    const auto killed = killedRecording (drive, "Kavro 2026-12-17 21.30.00.wav");
    ASSERT_TRUE (killed.file.deleteFile());
    const struct
    {
        const char* what;
        std::uint64_t otherDevice; // added to the recording's device in the journal
        bool kept;
    } cases[] = {
        { "deleted from its folder, which is there", 0, false },
        { "an empty mount point in the drive's place", 1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto entry = killed.journal;
        entry.device += c.otherDevice;
        ASSERT_TRUE (RecordingJournal::write (journal, entry));
        const auto recovery = recordingrepair::recoverUnfinished (journal);
        EXPECT_EQ (recovery.has_value(), c.kept);
        if (recovery.has_value())
        {
            EXPECT_EQ (recovery->result.outcome, Outcome::unreachable);
        }
        EXPECT_EQ (journal.existsAsFile(), c.kept);
        journal.deleteFile();
    }
}

// A drive that comes back under another device number (a stick in another port, another loop
// device) may number its files anew: the recording is known there by its place, the
// recorder's header as the journal holds it and its length at the last flush. It is mended,
// in a folder of the drive or at its root (where the drive away left an empty mount point
// that is there), and the journal goes; a file in its place that another recording wrote
// over is no longer it, and is left as it is.
TEST (RecordingRepair, ARecordingIsMendedWhenItsDriveComesBackUnderAnotherDevice)
{
    TempFolder folder;
    const auto journal = folder.file ("data/recording.journal");
    struct Case
    {
        const char* name;
        bool atTheRoot, writtenOver;
        Outcome outcome;
    };
    const Case cases[] = {
        { "Kavro 2026-12-17 21.30.00.wav", false, false, Outcome::repaired },
        { "Kavro 2026-12-17 21.30.00.flac", false, false, Outcome::repaired },
        { "Kavro 2026-12-17 21.30.00.wav", true, false, Outcome::repaired },
        { "Kavro 2026-12-17 21.30.00.flac", true, false, Outcome::repaired },
        { "Kavro 2026-12-17 21.30.00.flac", false, true, Outcome::mismatch },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + (c.atTheRoot ? " at the drive's root" : "") + (c.writtenOver ? ", written over" : ""));
        LoopDrive drive;
        if (! drive.available())
            GTEST_SKIP() << "needs root, loop devices and mkfs.ext4";
        auto killed = killedRecording (drive.get(), c.name);
        if (c.atTheRoot)
        {
            const auto root = drive.file (c.name);
            ASSERT_TRUE (root.replaceWithData (killed.bytes.getData(), killed.bytes.getSize()));
            killed.file.getParentDirectory().deleteRecursively();
            killed.journal = journalFor (root, killed.journal.flushedBytes);
            killed.file = root;
        }
        ASSERT_TRUE (RecordingJournal::write (journal, killed.journal));
        const auto device = drive.device();

        ASSERT_TRUE (drive.unmount());
        for (int start = 0; start < 2; ++start)
        {
            const auto recovery = recordingrepair::recoverUnfinished (journal);
            ASSERT_TRUE (recovery.has_value());
            EXPECT_EQ (recovery->result.outcome, Outcome::unreachable);
            EXPECT_TRUE (journal.existsAsFile());
        }

        ASSERT_TRUE (drive.mount (true));
        ASSERT_NE (drive.device(), device);
        if (c.writtenOver)
        {
            auto bytes = killed.bytes;
            bytes[18] = 0x0a, bytes[19] = (char) 0xc4, bytes[20] = (char) ((bytes[20] & 0x0f) | 0x40); // 44.1 kHz
            writeInPlace (killed.file, bytes);
        }
        const auto before = digestOf (killed.file);
        const auto recovery = recordingrepair::recoverUnfinished (journal);
        ASSERT_TRUE (recovery.has_value());
        EXPECT_EQ (recovery->result.outcome, c.outcome);
        EXPECT_FALSE (journal.exists());
        if (c.outcome == Outcome::repaired)
        {
            const auto frames = (std::int64_t) std::llround (recovery->result.seconds * rate);
            EXPECT_GT (recovery->result.seconds, 1.5);
            if (killed.file.hasFileExtension ("wav"))
            {
                EXPECT_EQ (frames, ((std::int64_t) killed.bytes.getSize() - 104) / 6) << "every whole frame the file holds";
            }
            expectReadable (killed.file, frames);
        }
        else
        {
            EXPECT_EQ (digestOf (killed.file), before);
        }
    }
}

// At a start, a journal that waits for its drive moves aside: the journal of the next
// recording takes its usual place, and the start that finds the drive mends both recordings.
TEST (RecordingRepair, AWaitingJournalMovesAsideForTheNextRecording)
{
    TempFolder folder;
    const auto journal = folder.file ("data/recording.journal");
    const auto drive = folder.file ("drive"), away = folder.file ("drive away");
    const auto onDrive = killedRecording (drive, "Kavro 2026-12-17 21.30.00.flac");
    ASSERT_TRUE (RecordingJournal::write (journal, onDrive.journal));
    ASSERT_TRUE (drive.moveFileTo (away));

    auto start = [&] {
        std::optional<std::vector<recordingrepair::Recovery>> done;
        RecordingRecovery recovery (journal, {}, [&] (const auto& results, bool) { done = results; });
        EXPECT_TRUE (pumpMessagesUntil ([&] { return done.has_value(); }, 60000));
        return done.value_or (std::vector<recordingrepair::Recovery> {});
    };
    const auto withoutDrive = start();
    ASSERT_EQ (withoutDrive.size(), 1u);
    EXPECT_EQ (withoutDrive[0].result.outcome, Outcome::unreachable);
    EXPECT_FALSE (journal.exists()) << "the place is free for the journal of the next recording";
    EXPECT_TRUE (RecordingRecovery::hasJournals (journal));

    // The next recording is killed as well, on a disk that is there.
    const auto local = killedRecording (folder.get(), "Kavro 2026-12-17 23.00.00.wav");
    ASSERT_TRUE (RecordingJournal::write (journal, local.journal));
    ASSERT_TRUE (away.moveFileTo (drive));
    const auto withDrive = start();
    ASSERT_EQ (withDrive.size(), 2u);
    juce::Array<juce::File> mended;
    for (const auto& recovery : withDrive)
    {
        EXPECT_EQ (recovery.result.outcome, Outcome::repaired) << recovery.file.getFullPathName();
        mended.add (recovery.file);
    }
    EXPECT_TRUE (mended.contains (local.file) && mended.contains (onDrive.file));
    EXPECT_FALSE (RecordingRecovery::hasJournals (journal));
}

namespace
{
// Two seconds of the tone as 24-bit stereo, streamed through `flac -c` as another program
// writes it to a pipe: its stream header then counts no samples and holds no checksum, as an
// unfinished recording's does.
bool streamWithFlac (const juce::File& target)
{
    juce::MemoryOutputStream raw;
    for (int i = 0; i < recorded; ++i)
    {
        const auto sample = (int) std::lround (tone (i) * 8388607.0f);
        for (int channel = 0; channel < 2; ++channel)
            for (int b = 0; b < 3; ++b)
                raw.writeByte ((char) (sample >> (8 * b)));
    }
    const auto rawFile = target.getSiblingFile ("samples.raw");
    if (! rawFile.replaceWithData (raw.getData(), raw.getDataSize()))
        return false;
    const auto run = runTool ({ "sh", "-c",
                                "flac -s -c --force-raw-format --endian=little --sign=signed --channels=2 --bps=24 "
                                "--sample-rate=48000 - < \"$0\" > \"$1\"",
                                rawFile.getFullPathName(), target.getFullPathName() });
    rawFile.deleteFile();
    return run.exitCode == 0;
}
} // namespace

// A journal of the older form names a path alone. It is acted on only for a file the recorder
// could have written, in its folder, under its name and with its writer's header; any other,
// such as a finished FLAC another program streamed, stays as it is, and the journal goes.
TEST (RecordingRepair, AJournalOfTheOlderFormTakesOnlyWhatTheRecorderCouldHaveWritten)
{
    TempFolder folder;
    const auto journal = folder.file ("recording.journal");
    const auto recordings = folder.file ("Kavro Recordings");
    ASSERT_TRUE (recordings.createDirectory());
    const juce::String name = "Kavro 2026-12-17 21.30.00";
    struct Case
    {
        const char* what;
        std::function<juce::File()> make;
        Outcome outcome;
    };
    const Case cases[] = {
        { "a FLAC streamed by flac -c under the recorder's name in its folder",
          [&] {
              const auto file = recordings.getChildFile (name + ".flac");
              EXPECT_TRUE (streamWithFlac (file));
              juce::MemoryBlock bytes;
              file.loadFileAsData (bytes);
              EXPECT_GT (bytes.getSize(), 42u);
              EXPECT_EQ ((bytes[21] & 0x0f) | bytes[22] | bytes[23] | bytes[24] | bytes[25], 0) << "the header counts no samples";
              return file;
          },
          Outcome::mismatch },
        { "the recorder's FLAC under a name of the user's", [&] { return killedRecording (folder.get(), "set.flac").file; }, Outcome::unreadable },
        { "the recorder's WAV in a folder of the user's",
          [&] {
              const auto moved = folder.file ("Music/" + name + ".wav");
              moved.getParentDirectory().createDirectory();
              killedRecording (folder.get(), (name + ".wav").toRawUTF8()).file.moveFileTo (moved);
              return moved;
          },
          Outcome::unreadable },
        { "the recorder's WAV under a FLAC's name",
          [&] {
              const auto renamed = recordings.getChildFile (name + " (2).flac");
              killedRecording (folder.get(), (name + " (2).wav").toRawUTF8()).file.moveFileTo (renamed);
              return renamed;
          },
          Outcome::unreadable },
        { "the recorder's FLAC, the second of its second", [&] { return killedRecording (folder.get(), (name + " (2).flac").toRawUTF8()).file; },
          Outcome::repaired },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = c.make();
        ASSERT_TRUE (file.existsAsFile());
        ASSERT_TRUE (journal.replaceWithText (file.getFullPathName()));
        const auto before = digestOf (file);
        const auto recovery = recordingrepair::recoverUnfinished (journal, {}, { recordings });
        ASSERT_TRUE (recovery.has_value());
        EXPECT_EQ (recovery->result.outcome, c.outcome);
        if (c.outcome != Outcome::repaired)
        {
            EXPECT_EQ (digestOf (file), before) << "unchanged";
        }
        EXPECT_FALSE (journal.exists());
        file.deleteFile();
    }
}
