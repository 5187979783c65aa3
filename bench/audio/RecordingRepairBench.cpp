// The start-up repair of a recording the last run did not finish: its time ("s" per repair)
// and the process's peak resident memory above its start ("peak_over_start_MB"), for a one-hour
// WAV and FLAC recording cut at a random point as a kill leaves them, and for a FLAC recording
// followed by 600 MB of zeros (a file the system lengthened but never wrote); and the time to
// refuse an unfinished FLAC of 1 and 4 MB of frame headers alone.
//
// The recordings are written once per machine into the temp folder with the framework's
// writers in the recorder's settings (stereo, 24 bit, 48 kHz); each iteration restores the cut
// tail and the header the repair rewrote, outside the timed part.

#include "audio/RecordingJournal.h"
#include "audio/RecordingRepair.h"
#include "bench/support/PeakMemory.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace
{
constexpr double rate = 48000.0;
constexpr std::int64_t zeroTail = std::int64_t (600) << 20;

juce::File folder()
{
    static const juce::File f = [] {
        auto made = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-repair-bench");
        made.createDirectory();
        return made;
    }();
    return f;
}

// Passes everything to a file and notes where each write began: the FLAC writer hands over
// one whole frame per write, so these are the places a flush of the recorder can end at.
class NotingStream final : public juce::OutputStream
{
public:
    explicit NotingStream (std::unique_ptr<juce::FileOutputStream> fileIn) : file (std::move (fileIn)) {}
    bool write (const void* data, size_t size) override
    {
        starts.push_back (file->getPosition());
        return file->write (data, size);
    }
    void flush() override { file->flush(); }
    juce::int64 getPosition() override { return file->getPosition(); }
    bool setPosition (juce::int64 position) override { return file->setPosition (position); }

    std::unique_ptr<juce::FileOutputStream> file;
    std::vector<std::int64_t> starts;
};

// A recording of `minutes` of a DJ set's stand-in: two tones over quiet noise, so that FLAC
// frames have a realistic size. Made once; the write offsets of its frames come with it.
struct Recording
{
    juce::File file;
    std::vector<std::int64_t> frameStarts;
};

Recording makeRecording (const juce::String& name, int minutes)
{
    Recording made { folder().getChildFile (name), {} };
    const auto starts = made.file.withFileExtension (made.file.getFileExtension() + ".starts");
    if (made.file.existsAsFile() && starts.existsAsFile())
    {
        juce::MemoryBlock bytes;
        starts.loadFileAsData (bytes);
        made.frameStarts.resize (bytes.getSize() / sizeof (std::int64_t));
        std::memcpy (made.frameStarts.data(), bytes.getData(), made.frameStarts.size() * sizeof (std::int64_t));
        return made;
    }
    made.file.deleteFile();
    std::unique_ptr<juce::AudioFormat> format;
    if (made.file.hasFileExtension ("flac"))
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();
    auto* stream = new NotingStream (made.file.createOutputStream());
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream, rate, 2, 24, {}, 0));
        juce::AudioBuffer<float> block (2, 48000);
        std::minstd_rand noise (78);
        std::int64_t done = 0;
        for (int second = 0; second < minutes * 60; ++second)
        {
            for (int i = 0; i < 48000; ++i, ++done)
            {
                const double t = (double) done / rate;
                const float hum = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                                  + 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 331.0 * t);
                const float hiss = 0.01f * ((float) noise() / (float) noise.max() - 0.5f);
                block.setSample (0, i, hum + hiss);
                block.setSample (1, i, 0.9f * hum - hiss);
            }
            writer->writeFromAudioSampleBuffer (block, 0, 48000);
        }
        made.frameStarts = stream->starts;
    }
    starts.replaceWithData (made.frameStarts.data(), made.frameStarts.size() * sizeof (std::int64_t));
    return made;
}

struct Damage
{
    std::int64_t cut = 0;         // the length the kill left
    std::int64_t flushed = 0;     // the length at the last flush before it
    std::int64_t extraZeros = 0;  // zeros the system added after the cut
};

// Leaves the file as a kill at `cut` leaves it: a WAV header from the last flush, a FLAC
// stream header without its count, frame sizes and checksum.
Damage killAt (const Recording& recording, std::int64_t cut, std::int64_t extraZeros)
{
    Damage d { cut, 0, extraZeros };
    const bool flac = recording.file.hasFileExtension ("flac");
    const auto path = recording.file.getFullPathName().toRawUTF8();
    const int fd = ::open (path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::uint8_t header[104] = {};
    ::pread (fd, header, sizeof (header), 0);
    if (flac)
    {
        // The last frame that began at least a second's worth of bytes before the cut.
        for (auto start : recording.frameStarts)
            if (start <= cut - 300000)
                d.flushed = start;
        std::memset (header + 12, 0, 6);  // min and max frame size
        header[21] &= 0xf0;               // the count's top bits
        std::memset (header + 22, 0, 20); // the rest of the count, the MD5
        ::pwrite (fd, header, 42, 0);
    }
    else
    {
        const std::int64_t data = (cut - 104 - 288000) / 6 * 6;
        d.flushed = 104 + data;
        const auto riff = (std::uint32_t) (96 + data);
        const auto dataSize = (std::uint32_t) data;
        std::memcpy (header + 4, &riff, 4);
        std::memcpy (header + 100, &dataSize, 4);
        ::pwrite (fd, header, 104, 0);
    }
    ::close (fd);
    return d;
}

// What a damaged recording looks like before its repair: kept once, written back each time.
struct Snapshot
{
    Snapshot (const juce::File& fileIn, const Damage& damageIn) : file (fileIn), damage (damageIn)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        head.resize (4096);
        ::pread (fd, head.data(), head.size(), 0);
        tailFrom = std::max<std::int64_t> (0, damage.cut - (std::int64_t (4) << 20));
        tail.resize ((std::size_t) (damage.cut - tailFrom));
        ::pread (fd, tail.data(), tail.size(), tailFrom);
        ::close (fd);
    }

    void restore() const
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
        ::ftruncate (fd, damage.cut);
        ::pwrite (fd, tail.data(), tail.size(), tailFrom);
        ::pwrite (fd, head.data(), head.size(), 0);
        if (damage.extraZeros > 0)
            ::ftruncate (fd, damage.cut + damage.extraZeros);
        ::close (fd);
    }

    juce::File file;
    Damage damage;
    std::vector<std::uint8_t> head, tail;
    std::int64_t tailFrom = 0;
};

// The journal as the recorder keeps it: the file's identity, the bytes before its audio and
// its length at the last flush; or, as the previous version wrote it, the path alone.
void writeJournal (const juce::File& journal, const Snapshot& snapshot, bool olderForm)
{
    if (olderForm)
    {
        journal.replaceWithText (snapshot.file.getFullPathName());
        return;
    }
    std::int64_t headerBytes = 104;
    if (std::memcmp (snapshot.head.data(), "fLaC", 4) == 0)
        for (headerBytes = 4; headerBytes + 4 <= (std::int64_t) snapshot.head.size();)
        {
            const auto* block = snapshot.head.data() + headerBytes;
            headerBytes += 4 + ((block[1] << 16) | (block[2] << 8) | block[3]);
            if ((block[0] & 0x80) != 0)
                break;
        }
    const int fd = ::open (snapshot.file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    auto entry = RecordingJournal::describe (snapshot.file, fd, headerBytes);
    ::close (fd);
    if (entry.has_value())
    {
        entry->flushedBytes = snapshot.damage.flushed;
        RecordingJournal::write (journal, *entry);
    }
}

void repairAtStart (benchmark::State& state, const Recording& recording, int minutes, std::int64_t extraZeros, bool olderJournal = false)
{
    if (! recording.file.existsAsFile())
    {
        state.SkipWithError ("the recording could not be made");
        return;
    }
    // A copy to damage, so the recording itself stays whole for the next run.
    const auto damaged = recording.file.getSiblingFile ("damaged-" + recording.file.getFileName());
    if (! recording.file.copyFileTo (damaged))
    {
        state.SkipWithError ("no room for the copy");
        return;
    }
    Recording copy { damaged, recording.frameStarts };
    std::mt19937_64 random (78);
    const auto length = damaged.getSize();
    const auto cut = length / 4 + (std::int64_t) (random() % (std::uint64_t) (length / 2));
    const Snapshot snapshot (damaged, killAt (copy, cut, extraZeros));
    snapshot.restore();
    const auto journal = folder().getChildFile ("recording.journal");

    peakmemory::resetPeak();
    const auto before = peakmemory::currentResidentBytes();
    double seconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        snapshot.restore();
        writeJournal (journal, snapshot, olderJournal);
        state.ResumeTiming();
        const auto recovery = recordingrepair::recoverUnfinished (journal);
        if (! recovery.has_value() || recovery->result.outcome != recordingrepair::Outcome::repaired)
        {
            state.SkipWithError ("not repaired");
            break;
        }
        seconds = recovery->result.seconds;
    }
    state.counters["kept_s"] = seconds;
    state.counters["cut_at_s"] = (double) cut / (double) length * minutes * 60.0;
    state.counters["peak_over_start_MB"] = (double) (peakmemory::peakResidentBytes() - before) / (1024.0 * 1024.0);
    damaged.deleteFile();
    journal.deleteFile();
}

void wavHour (benchmark::State& state) { repairAtStart (state, makeRecording ("hour.wav", 60), 60, 0); }
void flacHour (benchmark::State& state) { repairAtStart (state, makeRecording ("hour.flac", 60), 60, 0); }
void flacZeroTail (benchmark::State& state) { repairAtStart (state, makeRecording ("ten-minutes.flac", 10), 10, zeroTail); }
// A journal of the previous version names the file alone: the whole stream is looked through.
void flacHourOlderJournal (benchmark::State& state) { repairAtStart (state, makeRecording ("hour.flac", 60), 60, 0, true); }
void flacZeroTailOlderJournal (benchmark::State& state) { repairAtStart (state, makeRecording ("ten-minutes.flac", 10), 10, zeroTail, true); }

// An unfinished FLAC whose audio is frame headers and nothing else, `megabytes` of them: no
// frame is whole, so the search for the last whole frame goes through all of it and nothing
// is written. Its time grows with the size, not with its square.
void flacFrameHeadersOnly (benchmark::State& state)
{
    const auto megabytes = (std::size_t) state.range (0);
    const auto file = folder().getChildFile ("headers-" + juce::String ((int) megabytes) + "MB.flac");
    juce::MemoryBlock take;
    {
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (new juce::MemoryOutputStream (take, false), rate, 2, 24, {}, 0));
        juce::AudioBuffer<float> silence (2, 3 * 4096);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }
    auto* bytes = static_cast<std::uint8_t*> (take.getData());
    std::size_t audioStart = 4;
    for (bool last = false; ! last && audioStart + 4 <= take.getSize();)
    {
        last = (bytes[audioStart] & 0x80) != 0;
        audioStart += 4 + (std::size_t) ((bytes[audioStart + 1] << 16) | (bytes[audioStart + 2] << 8) | bytes[audioStart + 3]);
    }
    // The first frame's header: 6 bytes at a block size and rate the header needs no more for.
    if (audioStart + 6 > take.getSize() || bytes[audioStart] != 0xff || bytes[audioStart + 1] != 0xf8)
    {
        state.SkipWithError ("no frame header where expected");
        return;
    }
    std::memset (bytes + 12, 0, 6);
    bytes[21] &= 0xf0;
    std::memset (bytes + 22, 0, 20);
    juce::MemoryBlock made (bytes, audioStart);
    while (made.getSize() < (megabytes << 20))
        made.append (bytes + audioStart, 6);
    file.replaceWithData (made.getData(), made.getSize());

    for (auto _ : state)
        if (recordingrepair::repair (file).outcome != recordingrepair::Outcome::unreadable)
        {
            state.SkipWithError ("headers alone were taken for a recording");
            break;
        }
    file.deleteFile();
}
} // namespace

BENCHMARK (flacFrameHeadersOnly)->Name ("RecordingRepair/flac_frame_headers_only_MB")->Arg (1)->Arg (4)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (wavHour)->Name ("RecordingRepair/wav_1h_cut")->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
BENCHMARK (flacHour)->Name ("RecordingRepair/flac_1h_cut")->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
BENCHMARK (flacZeroTail)->Name ("RecordingRepair/flac_600MB_zero_tail")->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (flacHourOlderJournal)->Name ("RecordingRepair/flac_1h_cut_older_journal")->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (flacZeroTailOlderJournal)->Name ("RecordingRepair/flac_600MB_zero_tail_older_journal")->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

BENCHMARK_MAIN();
