#include "core/Mp3Format.h"

#include "core/AudioGate.h"
#include "core/AudioTags.h"
#include "core/DecoderReader.h"

#include <mpg123.h>

#include <cstdio>

namespace
{
class Mp3Reader final : public DecoderReader
{
public:
    explicit Mp3Reader (juce::InputStream* in) : DecoderReader (in, "MP3 file")
    {
        numChannels = 0; // refused by the gate until opening has succeeded
        readTags();
        int error = MPG123_OK;
        handle = mpg123_new (nullptr, &error);
        if (handle == nullptr)
            return;

        mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0.0);
        mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_GAPLESS, 0.0);
        mpg123_format_none (handle);
        const long* rates = nullptr;
        std::size_t numRates = 0;
        mpg123_rates (&rates, &numRates);
        for (std::size_t i = 0; i < numRates; ++i)
            mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

        if (mpg123_replace_reader_handle (handle, readCallback, seekCallback, nullptr) != MPG123_OK
            || mpg123_open_handle (handle, this) != MPG123_OK)
            return;

        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32
            || (channels != 1 && channels != 2) || rate < (long) audiogate::minSampleRate || rate > (long) audiogate::maxSampleRate)
            return;

        // With an encoder's Info frame the library cuts its delay and padding (and its own
        // decoder delay) itself, and knows the length. Without one the frame headers are
        // counted, and the usual lead is skipped here by starting every read past it.
        long encoderDelay = -1;
        double unused = 0.0;
        const bool hasInfoFrame = mpg123_getstate (handle, MPG123_ENC_DELAY, &encoderDelay, &unused) == MPG123_OK && encoderDelay >= 0;
        if (! hasInfoFrame)
            mpg123_scan (handle);
        const auto length = mpg123_length (handle);
        if (length < 0)
            return;

        // Layers I and II have no such lead, and the library cuts nothing of theirs either.
        mpg123_frameinfo2 frame {};
        const bool layer3 = mpg123_info2 (handle, &frame) == MPG123_OK && frame.layer == 3;
        skippedLead = hasInfoFrame || ! layer3 ? 0 : Mp3Format::leadWithoutInfoFrame;
        removedLead = ! layer3 ? 0 : hasInfoFrame ? (int) encoderDelay + decoderDelay : Mp3Format::leadWithoutInfoFrame;
        openRate = rate;
        openChannels = channels;
        numChannels = (unsigned int) channels;
        sampleRate = (double) rate;
        lengthInSamples = std::max<juce::int64> (0, (juce::int64) length - skippedLead);
        prepareBlock (maxFrameSamples);
        seekDecoderTo (0);
    }

    ~Mp3Reader() override
    {
        if (handle != nullptr)
            mpg123_delete (handle);
    }

private:
    // The most samples one MPEG audio frame decodes to, per channel.
    static constexpr int maxFrameSamples = 1152;

    // The samples every MPEG audio layer III decoder gives before the encoder's first one.
    static constexpr int decoderDelay = 529;

public:
    int removedLead = 0; // what a decoder that cuts nothing gives before our sample 0

private:
    mpg123_handle* handle = nullptr;
    int skippedLead = 0; // the part of removedLead cut here rather than by the library
    long openRate = 0;
    int openChannels = 0;

    /** Title and artist from the ID3v2 tag in front and the ID3v1 tag at the end; the
        library leaves both alone (MPG123_SKIP_ID3V2) and starts where the stream did. */
    void readTags()
    {
        const auto start = input->getPosition();
        audiotags::TitleArtist tags;
        audiotags::readId3v2 (*input, tags);
        if (! tags.complete())
            audiotags::readId3v1 (*input, tags);
        tags.addTo (metadataValues);
        input->setPosition (start);
    }

    int decodeNextBlock() override
    {
        if (handle == nullptr)
            return 0;
        // Frames that decode to nothing (skipped or damaged) are stepped over; each call
        // consumes input, so this ends with the stream, and a long run of them ends it too.
        for (int empty = 0; empty < 4096; ++empty)
        {
            off_t frameNumber = 0;
            unsigned char* audio = nullptr;
            std::size_t bytes = 0;
            const int result = mpg123_decode_frame (handle, &frameNumber, &audio, &bytes);
            if (result == MPG123_NEW_FORMAT)
            {
                long rate = 0;
                int channels = 0, encoding = 0;
                if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK || rate != openRate
                    || channels != openChannels || encoding != MPG123_ENC_FLOAT_32)
                    return 0;
                continue;
            }
            if (result != MPG123_OK)
                return 0;
            if (audio == nullptr || bytes == 0)
                continue;

            const auto frameBytes = (std::size_t) openChannels * sizeof (float);
            const auto frames = (int) std::min<std::size_t> (bytes / frameBytes, (std::size_t) block.getNumSamples());
            const auto* samples = reinterpret_cast<const float*> (audio);
            for (int c = 0; c < openChannels; ++c)
            {
                auto* out = block.getWritePointer (c);
                for (int i = 0; i < frames; ++i)
                    out[i] = samples[i * openChannels + c];
            }
            return frames;
        }
        return 0;
    }

    bool seekDecoderTo (std::int64_t frame) override
    {
        const auto target = (off_t) (frame + skippedLead);
        return handle != nullptr && frame >= 0 && mpg123_seek (handle, target, SEEK_SET) == target;
    }

    static ssize_t readCallback (void* self, void* buffer, std::size_t bytes)
    {
        return (ssize_t) streamRead (*static_cast<Mp3Reader*> (self)->input, buffer, bytes);
    }

    static off_t seekCallback (void* self, off_t offset, int whence)
    {
        auto& in = *static_cast<Mp3Reader*> (self)->input;
        return streamSeek (in, (long long) offset, whence) ? (off_t) in.getPosition() : (off_t) -1;
    }
};
} // namespace

Mp3Format::Mp3Format() : GateFormat (std::make_unique<juce::MP3AudioFormat>()) {}

juce::AudioFormatReader* Mp3Format::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    if (source == nullptr)
        return nullptr;
    return admit (std::make_unique<Mp3Reader> (source), deleteStreamIfOpeningFails);
}

int Mp3Format::removedLeadOf (const juce::AudioFormatReader& reader)
{
    const auto* mp3 = dynamic_cast<const Mp3Reader*> (&reader);
    return mp3 != nullptr ? mp3->removedLead : 0;
}
