#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

/** The common part of the program's own readers of compressed audio (FLAC, MP3, Ogg Vorbis):
    float samples decoded block by block from a library decoder, handed out by position.

    A compressed file's header only claims a length. `lengthInSamples` holds that claim, but
    the reader learns where the stream really ends while it decodes: reading on from the
    start, the first block the decoder cannot give marks the real end (`getKnownEnd`), and a
    read that reaches past it is filled with silence and reports false. A stream longer than
    its claim is read on to its real end as well. Seeking is left to the decoder; a seek it
    cannot do fails the read, it never hangs.

    Not thread-safe, like every framework reader: one thread at a time.
*/
class DecoderReader : public juce::AudioFormatReader
{
public:
    DecoderReader (juce::InputStream* input, const juce::String& formatName);

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** The stream's real length in frames once decoding from the start has reached its end;
        -1 before that. */
    std::int64_t getKnownEnd() const noexcept { return knownEnd; }

    /** Frames a caller may set aside before decoding: the claimed length, or less when the
        file is too small to plausibly hold that much audio. */
    std::int64_t getReservableFrames() const;

    /** No compressed format here holds more audio per byte in real music than this (a
        64 kbit/s MP3 at 48 kHz holds 6 frames a byte; near-silent FLAC can hold more, and
        then simply grows past the reserve as it decodes). */
    static constexpr std::int64_t plausibleFramesPerByte = 64;

    //==============================================================================
    // Callbacks of the decoder libraries onto the framework's InputStream.
    static long long streamRead (juce::InputStream& in, void* buffer, std::size_t bytes);
    static bool streamSeek (juce::InputStream& in, long long offset, int whence);

protected:
    /** Decodes the next block into `block` (numChannels channels from sample 0); returns the
        number of frames, 0 at the end of the stream or when it is broken. */
    virtual int decodeNextBlock() = 0;

    /** Positions the decoder so that the next block starts exactly at `frame`. */
    virtual bool seekDecoderTo (std::int64_t frame) = 0;

    /** Sizes `block` once the channel count and the largest block are known. */
    void prepareBlock (int maxFramesPerBlock);

    juce::AudioBuffer<float> block;

private:
    std::int64_t blockStart = 0; // frame of block sample 0
    int blockFrames = 0;
    std::int64_t knownEnd = -1;
    bool decodedFromStart = true; // no seek yet: an end met now is the stream's real end
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE (DecoderReader)
};
