// The stem cache files of StemEngine: naming, reading and writing.

#include "analysis/StemEngine.h"

#include "core/AudioGate.h"
#include "core/FolderListing.h"
#include "core/GatedPcmFormat.h"

#include <FLAC/stream_decoder.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int stemChannels = 8;
constexpr int cacheBits = 24;
constexpr int formatVersion = 1;
constexpr long long maxSamples = 0x7fffffffLL;

/** Decodes a whole FLAC cache file into the stems buffer (its first 8 channels, 24-bit
    samples scaled to -1..1). True only when every frame decodes, the decoded length equals
    the header's and the buffer's, and the header's MD5 of the audio matches: a file cut short
    or damaged on disk would otherwise read as silence or noise and be played. */
bool decodeIntactFlac (const juce::File& file, juce::AudioBuffer<float>& stems, const StemEngine::Stop& stop)
{
    struct State
    {
        juce::AudioBuffer<float>* stems;
        const StemEngine::Stop* stop;
        FLAC__uint64 declared = 0, decoded = 0;
        bool errors = false;
    } state { &stems, &stop };

    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return false;
    FLAC__stream_decoder_set_md5_checking (decoder, true);

    auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* data) {
        auto& st = *static_cast<State*> (data);
        const auto count = (FLAC__uint64) frame->header.blocksize;
        if (frame->header.channels < (unsigned) stemChannels || frame->header.bits_per_sample != (unsigned) cacheBits
            || st.decoded + count > (FLAC__uint64) st.stems->getNumSamples())
        {
            st.errors = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        if (*st.stop && (*st.stop)())
        {
            st.errors = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        constexpr float scale = 1.0f / (float) (1 << (cacheBits - 1));
        for (int c = 0; c < stemChannels; ++c)
        {
            float* out = st.stems->getWritePointer (c, (int) st.decoded);
            for (FLAC__uint64 i = 0; i < count; ++i)
                out[i] = (float) buffer[c][i] * scale;
        }
        st.decoded += count;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto metadata = [] (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
        if (m->type == FLAC__METADATA_TYPE_STREAMINFO)
            static_cast<State*> (data)->declared = m->data.stream_info.total_samples;
    };
    auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
        static_cast<State*> (data)->errors = true;
    };

    bool ok = FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), write, metadata, error, &state)
              == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    ok = ok && FLAC__stream_decoder_process_until_end_of_stream (decoder);
    ok = ok && FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM;
    const bool md5Matches = FLAC__stream_decoder_finish (decoder); // false on an MD5 mismatch
    FLAC__stream_decoder_delete (decoder);
    return ok && md5Matches && ! state.errors && state.declared == state.decoded
           && state.decoded == (FLAC__uint64) stems.getNumSamples();
}

/** Creates a folder and the folders above it. A level that another thread or process
    creates at the same moment counts as made: the framework's own createDirectory gives up
    when a parent appears between its check and its mkdir, and leaves the deeper levels
    missing, so that writers starting together in a fresh folder failed. */
bool createFolderTree (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    const auto parent = folder.getParentDirectory();
    if (parent != folder && ! createFolderTree (parent))
        return false;
    return ::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0 || folder.isDirectory();
}

/** Lets the writers of one cache folder take turns, across threads (the mutex) and across
    processes (flock on the folder). Readers need no lock: they only ever see whole files. */
class CacheWriteLock
{
public:
    explicit CacheWriteLock (const juce::File& folder)
        : threads (mutex()), fd (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        // Where the folder cannot be locked (a network file system without flock), the
        // writers of this process still take turns.
        int rc = -1;
        if (fd >= 0)
            while ((rc = ::flock (fd, LOCK_EX)) != 0 && errno == EINTR)
            {
            }
        folderLocked = rc == 0;
    }

    /** True when every writer of the folder, in any process, waits for this one. */
    bool holdsFolder() const { return folderLocked; }

    ~CacheWriteLock()
    {
        if (fd >= 0)
            ::close (fd); // releases the flock
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }

    std::lock_guard<std::mutex> threads;
    const int fd;
    bool folderLocked = false;

    JUCE_DECLARE_NON_COPYABLE (CacheWriteLock)
};

/** Creates a new, empty file beside `target` that belongs to this writer alone: the name is
    taken with O_EXCL, so two writers never share a temporary file. Returns a null File when
    none could be made. */
juce::File createTemporarySibling (const juce::File& target)
{
    juce::Random random;
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const auto candidate = target.getSiblingFile (target.getFileName() + ".tmp-" + juce::String::toHexString (random.nextInt64()));
        const int fd = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            ::close (fd);
            return candidate;
        }
        if (errno != EEXIST)
            break;
    }
    return {};
}

/** Removes the temporary files of writers that died while writing (a crash, a kill). Only
    while holding the folder, when no writer anywhere is at work. */
void removeAbandonedTemporaries (const juce::File& folder)
{
    for (const auto& file : folderlisting::list (folder, folderlisting::Options { folderlisting::files, false, "*.stems.*.tmp-*" }))
        file.deleteFile();
}

/** Gives the audio writer a stream it may own and delete while the file stream stays here:
    the framework's file stream drops a failed last flush silently when it is destroyed, and
    a file cut short by a full disk must not count as written. */
class BorrowedStream final : public juce::OutputStream
{
public:
    explicit BorrowedStream (juce::OutputStream& s) : target (s) {}
    void flush() override { target.flush(); }
    bool setPosition (juce::int64 position) override { return target.setPosition (position); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t bytes) override { return target.write (data, bytes); }

private:
    juce::OutputStream& target;
};

/** Writes the stems with one format into a temporary file of its own and renames it onto
    `target`. rename() swaps the directory entry atomically: a reader sees the old file or the
    new one, never a half-written file and never none. False leaves no file of this attempt
    behind and `target` as it was. */
bool writeCacheFile (juce::AudioFormat& format, const juce::File& target, const juce::AudioBuffer<float>& stems, double sampleRate,
                     const StemEngine::Stop& stop)
{
    const auto temporary = createTemporarySibling (target);
    if (temporary == juce::File())
        return false;

    bool ok = false;
    {
        juce::FileOutputStream file (temporary, 32768);
        if (file.openedOk())
        {
            auto stream = std::make_unique<BorrowedStream> (file);
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (stream.get(), sampleRate, (unsigned int) stems.getNumChannels(), cacheBits, {}, 0));
            if (writer != nullptr)
            {
                stream.release(); // the writer owns it now
                // A block at a time, so that a quit does not wait for a whole track's stems
                // to be encoded: a file given up is only a cache entry made again later.
                constexpr int block = 65536;
                ok = true;
                for (int start = 0; ok && start < stems.getNumSamples(); start += block)
                {
                    ok = ! (stop && stop())
                         && writer->writeFromAudioSampleBuffer (stems, start, std::min (block, stems.getNumSamples() - start));
                }
                writer.reset(); // finishes the file
                file.flush();
                ok = ok && file.getStatus().wasOk();
            }
        }
    }
    ok = ok && std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    if (! ok)
        temporary.deleteFile();
    return ok;
}
} // namespace

juce::File StemEngine::cacheDir()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("KavroPro")
        .getChildFile ("StemCache");
}

juce::File StemEngine::cacheFileForSource (const juce::File& source, double sampleRate, long long numSamples)
{
    const auto key = source.getFullPathName() + "|" + juce::String (source.getSize()) + "|"
                     + juce::String (source.getLastModificationTime().toMilliseconds()) + "|sr"
                     + juce::String (sampleRate, 1) + "|len" + juce::String (numSamples) + "|v"
                     + juce::String (formatVersion);
    return cacheDir().getChildFile (juce::String::toHexString (key.hashCode64()) + ".stems.flac");
}

juce::File StemEngine::cacheFileFor (const LoadedTrack& track) const
{
    return cacheFileForSource (track.file, track.sampleRate, track.lengthSamples);
}

juce::File StemEngine::resolveExistingCache (const juce::File& flacFile)
{
    if (flacFile.existsAsFile())
        return flacFile;
    const auto wav = flacFile.withFileExtension ("wav");
    return wav.existsAsFile() ? wav : flacFile;
}

std::shared_ptr<juce::AudioBuffer<float>> StemEngine::loadCache (const juce::File& file, long long expectedSamples, const Stop& stop)
{
    juce::AudioFormatManager formats;
    audiogate::registerFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->numChannels < (unsigned int) stemChannels || reader->lengthInSamples <= 0
        || ! (reader->sampleRate > 0.0))
        return {};

    const long long n = std::min (reader->lengthInSamples, maxSamples);
    if (expectedSamples >= 1 && std::llabs (n - expectedSamples) > 4)
        return {};

    // The header's length is checked against what the file can hold before anything of
    // that size is allocated: a damaged header must not ask for gigabytes.
    if (file.hasFileExtension ("wav"))
    {
        // The gate reads the frames a WAV file holds; a cache file holding fewer than its
        // header says was cut short and is not used.
        GatedPcmFormat::Layout layout;
        auto in = file.createInputStream();
        if (in == nullptr || ! GatedPcmFormat::readLayout (*in, GatedPcmFormat::Container::wav, layout) || layout.frames < layout.declaredFrames)
            return {};
    }
    else if (n > audiogate::reservableFrames (*reader))
    {
        // More than a compressed file this small can plausibly hold: damaged, or so nearly
        // silent that separating again costs less than trusting its header.
        return {};
    }

    auto stems = std::make_shared<juce::AudioBuffer<float>> (stemChannels, (int) n);
    stems->clear();
    if (reader->getFormatName() == juce::FlacAudioFormat().getFormatName())
    {
        // Decoded once, checking the file's own checksum on the way.
        reader.reset();
        return decodeIntactFlac (file, *stems, stop) ? stems : nullptr;
    }
    if (! reader->read (stems.get(), 0, (int) n, 0, true, true))
        return {};
    return stems;
}

bool StemEngine::saveCache (const juce::File& file, const juce::AudioBuffer<float>& stems, double sampleRate, const Stop& stop)
{
    const auto folder = file.getParentDirectory();
    createFolderTree (folder);

    // Jobs that save the same track at once take turns, so that whatever a writer finds at
    // the target is the file its save replaces, never the fresh file of another writer.
    const CacheWriteLock lock (folder);
    if (lock.holdsFolder())
        removeAbandonedTemporaries (folder);

    juce::FlacAudioFormat flac;
    if (writeCacheFile (flac, file, stems, sampleRate, stop))
        return true;
    if (stop && stop())
        return false; // given up, not failed: no fallback either

    juce::WavAudioFormat wav;
    if (! writeCacheFile (wav, file.withFileExtension ("wav"), stems, sampleRate, stop))
        return false; // whatever cache file there was stays untouched

    // The FLAC file this save could not replace would hide the new WAV file. It goes only
    // now that the WAV file is in place, so a reader never finds neither.
    file.deleteFile();
    return true;
}

bool StemEngine::selfTestCacheRoundTrip (juce::String& message)
{
    constexpr int length = 8000;
    juce::AudioBuffer<float> written (stemChannels, length);
    for (int c = 0; c < stemChannels; ++c)
        for (int k = 0; k < length; ++k)
            written.setSample (c, k, (float) (0.2 * std::sin (juce::MathConstants<double>::twoPi * (60 + 40 * c) * k / 44100.0)));

    const auto temp = juce::File::createTempFile (".stems.flac");
    if (! saveCache (temp, written, 44100.0))
    {
        message = "saveCache fehlgeschlagen";
        temp.deleteFile();
        return false;
    }
    const auto resolved = resolveExistingCache (temp);
    const auto loaded = loadCache (resolved, length);
    temp.deleteFile();
    resolved.deleteFile();

    if (loaded == nullptr)
    {
        message = "loadCache lieferte nullptr";
        return false;
    }
    if (loaded->getNumChannels() < stemChannels || loaded->getNumSamples() != length)
    {
        message = "falsche Dimensionen: " + juce::String (loaded->getNumChannels()) + "x" + juce::String (loaded->getNumSamples());
        return false;
    }

    double error = 0.0, energy = 0.0;
    for (int c = 0; c < stemChannels; ++c)
        for (int k = 0; k < length; ++k)
        {
            const double w = written.getSample (c, k), d = loaded->getSample (c, k) - w;
            error += d * d;
            energy += w * w;
        }
    const double rel = std::sqrt (error / (energy + 1e-12));
    message = "rel=" + juce::String (rel);
    return rel < 0.01;
}
