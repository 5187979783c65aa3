/*
 * Decodes FLAC through libFLAC behind the framework's reader interface. Opening a reader runs
 * libFLAC over the metadata blocks first, and the stream header accepted there fixes the format
 * that later frames must keep to. After that, decodeNextBlock and seekDecoderTo drive libFLAC,
 * which calls back into the reader for bytes and delivers its frames to useFrame. The pending
 * count links the two sides: useFrame sets it once a frame lies in the block, and decodeNextBlock
 * hands it on and clears it.
 */
#include "core/FlacFormat.h"

#include "core/AudioGate.h"
#include "core/AudioTags.h"
#include "core/DecoderReader.h"

#include <FLAC/stream_decoder.h>

#include <cstdio>
#include <limits>
#include <utility>

namespace
{
class FlacReader final : public DecoderReader
{
public:
    explicit FlacReader (juce::InputStream* in) : DecoderReader (in, "FLAC file")
    {
        decoder = FLAC__stream_decoder_new();
        if (decoder == nullptr)
            return;
        // libFLAC reports only the stream header unless asked for more; without this line the
        // Vorbis comment would not reach metadataCallback.
        FLAC__stream_decoder_set_metadata_respond (decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
        // libFLAC keeps `this` as the data of its callbacks, so the reader must stay at one
        // address while the decoder lives. Success of the calls is not enough: haveInfo tells
        // whether a header came that passed the checks.
        if (FLAC__stream_decoder_init_stream (decoder, readCallback, seekCallback, tellCallback, lengthCallback, eofCallback,
                                              writeCallback, metadataCallback, errorCallback, this)
                != FLAC__STREAM_DECODER_INIT_STATUS_OK
            || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder) || ! haveInfo)
        {
            numChannels = 0; // refused by the gate
            return;
        }

        // An ID3v2 tag in front of the stream, which libFLAC steps over, fills what the
        // Vorbis comment left open.
        if (! tags.complete())
        {
            // libFLAC has already read ahead from this same input and goes on from here at its
            // next read. If the position were not put back, it would be given bytes from the wrong
            // place.
            const auto position = input->getPosition();
            if (input->setPosition (0))
                audiotags::readId3v2 (*input, tags);
            input->setPosition (position);
        }
        tags.addTo (metadataValues);

        numChannels = info.channels;
        sampleRate = info.sample_rate;
        lengthInSamples = (juce::int64) info.total_samples;
        // Sized for the longest frame the header allows, so this has to come before the first
        // frame that is copied rather than counted.
        prepareBlock ((int) info.max_blocksize);

        if (lengthInSamples == 0)
        {
            // The header does not say how long the stream is: one pass decodes and counts it.
            counting = true;
            // While counting is set, useFrame adds up frame lengths and copies nothing: frames of
            // 4096, 4096 and 1000 samples give 9192. A frame that useFrame refuses ends the count
            // too, as the abort makes finished() true.
            while (FLAC__stream_decoder_process_single (decoder) && ! finished())
            {
            }
            counting = false;
            lengthInSamples = (juce::int64) counted;
            // The count has used up the stream. The reset goes back to its start, and reading the
            // metadata again leaves the decoder in front of the first frame; haveInfo keeps the
            // header from being taken twice.
            FLAC__stream_decoder_reset (decoder);
            FLAC__stream_decoder_process_until_end_of_metadata (decoder);
        }
    }

    ~FlacReader() override
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }

private:
    FLAC__StreamDecoder* decoder = nullptr;
    FLAC__StreamMetadata_StreamInfo info {};
    // Set only when a header has passed the checks in metadataCallback; until then info holds
    // zeros.
    bool haveInfo = false;
    audiotags::TitleArtist tags;
    bool counting = false;
    std::uint64_t counted = 0;
    int pending = 0; // frames a seek has already put into the block

    // The decoding loops need this test beside the result of process_single, which still reports
    // success at the end of the stream and after an abort; on that result alone they would never
    // end.
    bool finished() const
    {
        const auto state = FLAC__stream_decoder_get_state (decoder);
        return state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED
               || state == FLAC__STREAM_DECODER_SEEK_ERROR || state == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
    }

    int decodeNextBlock() override
    {
        if (decoder == nullptr)
            return 0;
        // A seek makes libFLAC deliver the frame it lands in at once, cut to begin at the target:
        // with frames of 4096, a seek to 5000 leaves 3192 samples in the block. They go out first,
        // or the next frame would overwrite them.
        if (pending > 0)
            return std::exchange (pending, 0);
        // Metadata blocks and damaged stretches give no audio: go on until a frame comes or
        // the stream ends. Each step consumes input, so this ends with the file.
        while (! finished())
        {
            if (! FLAC__stream_decoder_process_single (decoder))
                return 0;
            if (pending > 0)
                return std::exchange (pending, 0);
        }
        return 0;
    }

    bool seekDecoderTo (std::int64_t frame) override
    {
        if (decoder == nullptr || frame < 0 || (lengthInSamples > 0 && frame >= lengthInSamples))
            return false;
        // A decoder that has ended or aborted is first brought back to looking for a frame, so
        // that a seek back from the end works.
        if (finished())
            FLAC__stream_decoder_flush (decoder);
        // Cleared before the seek and not after it, because the seek itself calls useFrame, which
        // sets the count anew.
        pending = 0;
        if (FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) frame))
            return true;
        // A failed seek leaves libFLAC in its seek error state, which finished() takes for the
        // end; the flush lets decoding go on.
        FLAC__stream_decoder_flush (decoder);
        return false;
    }

    /** Copies one decoded frame into the block, exactly as the framework's reader scales it. */
    FLAC__StreamDecoderWriteStatus useFrame (const FLAC__Frame& frame, const FLAC__int32* const buffer[])
    {
        const auto blocksize = frame.header.blocksize;
        if (frame.header.channels != info.channels || frame.header.bits_per_sample != info.bits_per_sample
            || (frame.header.sample_rate != 0 && frame.header.sample_rate != info.sample_rate) || blocksize > info.max_blocksize)
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;

        if (counting)
        {
            counted += blocksize;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
        if ((int) blocksize > block.getNumSamples())
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;

        // Moves each sample to the top of 32 bits, then scales it: at 16 bits, 16384 becomes
        // 1073741824 and comes out as 0.5, and -32768 as -1. The accepted depths of 4 to 32 bits
        // keep the shift between 28 and 0. It is done unsigned, as samples may be negative.
        const unsigned shift = 32 - info.bits_per_sample;
        constexpr float scale = 1.0f / (float) 0x7fffffff;
        for (unsigned c = 0; c < info.channels; ++c)
        {
            const auto* in = buffer[c];
            auto* out = block.getWritePointer ((int) c);
            for (unsigned i = 0; i < blocksize; ++i)
                out[i] = (float) (std::int32_t) ((std::uint32_t) in[i] << shift) * scale;
        }
        pending = (int) blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static FlacReader& self (void* data) { return *static_cast<FlacReader*> (data); }

    // A failed read looks like the end of the input to libFLAC; both end the stream.
    static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        const auto got = streamRead (*self (data).input, buffer, *bytes);
        *bytes = got > 0 ? (size_t) got : 0;
        return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderSeekStatus seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
    {
        // An offset beyond the signed range would turn negative in the cast, so it is refused
        // before that.
        return offset <= (FLAC__uint64) std::numeric_limits<long long>::max() && streamSeek (*self (data).input, (long long) offset, SEEK_SET)
                   ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        *offset = (FLAC__uint64) self (data).input->getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length, void* data)
    {
        // A negative length means unknown; cast to unsigned it would pass for an enormous one.
        const auto total = self (data).input->getTotalLength();
        if (total < 0)
            return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
        *length = (FLAC__uint64) total;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* data) { return self (data).input->isExhausted(); }

    static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                         const FLAC__int32* const buffer[], void* data)
    {
        return self (data).useFrame (*frame, buffer);
    }

    static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
    {
        auto& reader = self (data);
        if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
        {
            const auto& comment = metadata->data.vorbis_comment;
            for (FLAC__uint32 i = 0; i < comment.num_comments && ! reader.tags.complete(); ++i)
                if (comment.comments[i].entry != nullptr)
                    audiotags::takeVorbisComment (comment.comments[i].entry, comment.comments[i].length, reader.tags);
            return;
        }
        // The first header that passes is kept for good. One that fails leaves haveInfo false, and
        // the constructor then gives up.
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || reader.haveInfo)
            return;
        const auto& si = metadata->data.stream_info;
        // The checks every later frame is held to, made before any audio is read.
        if (si.channels < 1 || si.channels > std::min (8u, audiogate::maxChannels) || si.bits_per_sample < 4 || si.bits_per_sample > 32
            || si.max_blocksize < 16 || si.max_blocksize > 65535 || si.sample_rate < audiogate::minSampleRate
            || si.sample_rate > audiogate::maxSampleRate)
            return;
        reader.info = si;
        reader.haveInfo = true;
    }

    // Must exist although it does nothing: libFLAC does not initialise a decoder without an error
    // callback.
    static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*)
    {
        // libFLAC steps over what it cannot decode and carries on with the next frame.
    }
};
} // namespace

FlacFormat::FlacFormat() : GateFormat (std::make_unique<juce::FlacAudioFormat>()) {}

// The reader takes the stream over as its input; admit lets go of it again if the reader is
// refused and the caller wants to keep it.
juce::AudioFormatReader* FlacFormat::createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails)
{
    if (source == nullptr)
        return nullptr;
    return admit (std::make_unique<FlacReader> (source), deleteStreamIfOpeningFails);
}
