/*
 * Decodes Ogg Vorbis through libvorbisfile, which pulls its bytes from the reader's input stream
 * by way of static callbacks. The constructor opens the stream, checks its layout and reads the
 * tags; the channel count leaves 0 only when the checks pass. After that decodeNextBlock fills the
 * block from the decoder's current position, and seekDecoderTo moves that position.
 */
#include "core/OggVorbisFormat.h"

#include "core/AudioGate.h"
#include "core/DecoderReader.h"
#include "core/SafeText.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdio>

namespace
{
class OggVorbisReader final : public DecoderReader
{
public:
    explicit OggVorbisReader (juce::InputStream* in) : DecoderReader (in, "Ogg-Vorbis file")
    {
        numChannels = 0; // refused by the gate until opening has succeeded
        const ov_callbacks callbacks { readCallback, seekCallback, nullptr, tellCallback };
        // The reader itself is the data source, and the library already calls back into it while
        // opening. No close callback is given, so the library never closes the stream.
        if (ov_open_callbacks (this, &file, nullptr, 0, callbacks) != 0)
            return;
        // Set before the checks below, so that a stream which opens but is then refused is still
        // cleared by the destructor. After a failed open the library has already released its own
        // state.
        opened = true;

        const auto* info = ov_info (&file, -1);
        const auto total = ov_pcm_total (&file, -1);
        // For a stream that cannot seek the library gives a negative code instead of a total, so
        // such a stream is refused here.
        if (info == nullptr || info->channels < 1 || info->channels > (int) audiogate::maxChannels || total < 0
            || info->rate < (long) audiogate::minSampleRate || info->rate > (long) audiogate::maxSampleRate)
            return;

        openChannels = info->channels;
        openRate = info->rate;
        numChannels = (unsigned int) info->channels;
        sampleRate = (double) info->rate;
        lengthInSamples = (juce::int64) total;
        prepareBlock (blockFrames);

        if (auto* comment = ov_comment (&file, -1))
        {
            addText (comment, "ENCODER", juce::OggVorbisAudioFormat::encoderName);
            addText (comment, "TITLE", juce::OggVorbisAudioFormat::id3title);
            addText (comment, "ARTIST", juce::OggVorbisAudioFormat::id3artist);
            addText (comment, "ALBUM", juce::OggVorbisAudioFormat::id3album);
            addText (comment, "COMMENT", juce::OggVorbisAudioFormat::id3comment);
            addText (comment, "DATE", juce::OggVorbisAudioFormat::id3date);
            addText (comment, "GENRE", juce::OggVorbisAudioFormat::id3genre);
            addText (comment, "TRACKNUMBER", juce::OggVorbisAudioFormat::id3trackNumber);
        }
    }

    ~OggVorbisReader() override
    {
        if (opened)
            ov_clear (&file);
    }

private:
    static constexpr int blockFrames = 4096;
    // A tag longer than this is not a title a list could show; it is cut.
    static constexpr int maxTextBytes = 4096;

    OggVorbis_File file {};
    bool opened = false;
    int openChannels = 0;
    long openRate = 0;

    void addText (vorbis_comment* comment, const char* tag, const char* key)
    {
        // Index 0 takes the first value when a tag is repeated; the library compares tag names
        // without regard to case.
        const char* value = vorbis_comment_query (comment, tag, 0);
        if (value == nullptr)
            return;
        const auto length = (int) std::min<std::size_t> (std::strlen (value), maxTextBytes);
        const auto text = safetext::fromUtf8 (value, (std::size_t) length);
        if (text.isNotEmpty())
            metadataValues.set (key, text);
    }

    int decodeNextBlock() override
    {
        if (! opened)
            return 0;
        // A hole (a lost page) is stepped over; each call consumes input, so this ends.
        for (int holes = 0; holes < 4096; ++holes)
        {
            float** pcm = nullptr;
            int link = 0;
            const long frames = ov_read_float (&file, &pcm, blockFrames, &link);
            if (frames == OV_HOLE)
                continue;
            // 0 is the end of the stream and the remaining negative codes are errors; both end the
            // decoding.
            if (frames <= 0 || pcm == nullptr)
                return 0;
            // The layout of the chained part these samples come from is checked before copying:
            // with fewer channels than at opening, pcm would hold too few pointers for the loop
            // below.
            const auto* info = ov_info (&file, link);
            if (info == nullptr || info->channels != openChannels || info->rate != openRate)
                return 0;
            const int count = (int) std::min<long> (frames, block.getNumSamples());
            for (int c = 0; c < openChannels; ++c)
                juce::FloatVectorOperations::copy (block.getWritePointer (c), pcm[c], count);
            return count;
        }
        return 0;
    }

    bool seekDecoderTo (std::int64_t frame) override
    {
        return opened && frame >= 0 && ov_pcm_seek (&file, (ogg_int64_t) frame) == 0;
    }

    static juce::InputStream& stream (void* self) { return *static_cast<OggVorbisReader*> (self)->input; }

    static size_t readCallback (void* buffer, size_t size, size_t count, void* self)
    {
        if (size == 0)
            return 0;
        // The library expects a count of whole items, not bytes: 10 bytes at size 4 count as 2. A
        // failed read counts as 0.
        const auto got = streamRead (stream (self), buffer, size * count);
        return got > 0 ? (size_t) got / size : 0;
    }

    static int seekCallback (void* self, ogg_int64_t offset, int whence)
    {
        // Follows fseek, with 0 for success. A -1 while the library is opening the stream makes it
        // treat the stream as one that cannot seek.
        return streamSeek (stream (self), (long long) offset, whence) ? 0 : -1;
    }

    static long tellCallback (void* self) { return (long) stream (self).getPosition(); }
};
} // namespace

OggVorbisFormat::OggVorbisFormat() : GateFormat (std::make_unique<juce::OggVorbisAudioFormat>()) {}

juce::AudioFormatReader* OggVorbisFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    if (source == nullptr)
        return nullptr;
    return admit (std::make_unique<OggVorbisReader> (source), deleteStreamIfOpeningFails);
}
