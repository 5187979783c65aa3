// The stem cache files of StemEngine: naming, reading and writing.

#include "analysis/StemEngine.h"

#include "core/AudioGate.h"
#include "core/GatedPcmFormat.h"

#include <FLAC/stream_decoder.h>

#include <cmath>
#include <cstdio>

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
bool decodeIntactFlac (const juce::File& file, juce::AudioBuffer<float>& stems)
{
    struct State
    {
        juce::AudioBuffer<float>* stems;
        FLAC__uint64 declared = 0, decoded = 0;
        bool errors = false;
    } state { &stems };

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

/** Writes the stems with one format into `target`; false leaves no file behind. */
bool writeStems (juce::AudioFormat& format, const juce::File& target, const juce::AudioBuffer<float>& stems,
                 double sampleRate)
{
    target.deleteFile();
    auto stream = target.createOutputStream (32768);
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) stems.getNumChannels(), cacheBits, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        target.deleteFile();
        return false;
    }
    stream.release(); // the writer owns it now
    const bool ok = writer->writeFromAudioSampleBuffer (stems, 0, stems.getNumSamples());
    writer.reset(); // finishes and closes the file
    if (! ok)
        target.deleteFile();
    return ok;
}

/** A fresh sibling of the target to write into: jobs writing the same cache file at the same
    time each get their own, and the finished file replaces the target in one rename. */
juce::File temporarySibling (const juce::File& target)
{
    return target.getSiblingFile (target.getFileName() + ".tmp-" + juce::String::toHexString (juce::Random().nextInt64()));
}

bool replaceWith (const juce::File& written, const juce::File& target)
{
    // rename() swaps the directory entry atomically: a reader sees the old file or the new
    // one, never a half-written file and never none.
    if (std::rename (written.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return true;
    written.deleteFile();
    return false;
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

std::shared_ptr<juce::AudioBuffer<float>> StemEngine::loadCache (const juce::File& file, long long expectedSamples)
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
        return decodeIntactFlac (file, *stems) ? stems : nullptr;
    }
    if (! reader->read (stems.get(), 0, (int) n, 0, true, true))
        return {};
    return stems;
}

bool StemEngine::saveCache (const juce::File& file, const juce::AudioBuffer<float>& stems, double sampleRate)
{
    file.getParentDirectory().createDirectory();

    juce::FlacAudioFormat flac;
    const auto flacTemp = temporarySibling (file);
    if (writeStems (flac, flacTemp, stems, sampleRate) && replaceWith (flacTemp, file))
        return true;

    // No FLAC file may stay behind to hide the WAV file.
    file.deleteFile();
    juce::WavAudioFormat wav;
    const auto wavFile = file.withFileExtension ("wav");
    const auto wavTemp = temporarySibling (wavFile);
    return writeStems (wav, wavTemp, stems, sampleRate) && replaceWith (wavTemp, wavFile);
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
