/*
 * Serves reads by position out of one decoded block at a time. A read inside the block is only
 * copied; a read at the block's end decodes the next one, and any other position seeks first.
 * Subclasses supply the seeking and decoding, and size the block through prepareBlock before the
 * first read. The stream callbacks at the end translate the decoders' C-style reads and seeks to
 * the input stream.
 */
#include "core/DecoderReader.h"

#include <cstdio>
#include <limits>

DecoderReader::DecoderReader (juce::InputStream* in, const juce::String& name)
    : juce::AudioFormatReader (in, name)
{
    // The destination's int pointers then really point at floats, which readSamples relies on when
    // it casts them.
    usesFloatingPointData = true;
    bitsPerSample = 32;
}

void DecoderReader::prepareBlock (int maxFramesPerBlock)
{
    block.setSize ((int) numChannels, std::max (1, maxFramesPerBlock));
    blockFrames = 0;
}

std::int64_t DecoderReader::getReservableFrames() const
{
    const auto bytes = input != nullptr ? input->getTotalLength() : -1;
    if (bytes < 0)
        return lengthInSamples;
    // The division tests for overflow before multiplying. A file of 1000 bytes reserves at most
    // 64000 frames, whatever its header claims.
    const auto plausible = bytes > std::numeric_limits<std::int64_t>::max() / plausibleFramesPerByte
                               ? std::numeric_limits<std::int64_t>::max()
                               : bytes * plausibleFramesPerByte;
    return std::min<std::int64_t> (lengthInSamples, plausible);
}

bool DecoderReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    auto* const* dest = reinterpret_cast<float* const*> (destSamples);
    // Clears only what is still to be filled, since offset and count advance with each pass;
    // frames already copied stay.
    const auto silence = [&] {
        for (int c = 0; c < numDestChannels; ++c)
            if (dest[c] != nullptr)
                juce::FloatVectorOperations::clear (dest[c] + startOffsetInDestBuffer, numSamples);
        return false;
    };

    while (numSamples > 0)
    {
        if (startSampleInFile < blockStart || startSampleInFile >= blockStart + blockFrames)
        {
            const auto next = blockStart + blockFrames;
            if (knownEnd >= 0 && startSampleInFile >= knownEnd)
                return silence();
            // After a failure the decoder's position is unknown, so even a read that seems to
            // follow on must seek.
            if (startSampleInFile != next || failed)
            {
                if (! seekDecoderTo (startSampleInFile))
                {
                    failed = true;
                    blockStart = startSampleInFile;
                    blockFrames = 0;
                    return silence();
                }
                failed = false;
                // After a seek, a failed decode no longer proves where the stream ends, so
                // knownEnd is left alone from here on.
                decodedFromStart = false;
            }
            blockStart = startSampleInFile;
            blockFrames = 0;

            const int decoded = decodeNextBlock();
            if (decoded <= 0)
            {
                if (decodedFromStart)
                    knownEnd = blockStart;
                failed = true; // the decoder is at its end: the next read seeks afresh
                return silence();
            }
            // The cap keeps the copies below inside the buffer, whatever count the decoder
            // reports.
            blockFrames = std::min (decoded, block.getNumSamples());
            if (blockFrames <= 0)
                return silence();
        }

        const int offset = (int) (startSampleInFile - blockStart);
        // A read may span blocks: with 4096 frames held from 0, 200 frames from 4000 take 96 here
        // and 104 from the next block.
        const int count = std::min (numSamples, blockFrames - offset);
        for (int c = 0; c < numDestChannels; ++c)
            if (dest[c] != nullptr)
                juce::FloatVectorOperations::copy (dest[c] + startOffsetInDestBuffer, block.getReadPointer (c, offset), count);

        startOffsetInDestBuffer += count;
        startSampleInFile += count;
        numSamples -= count;
    }
    return true;
}

long long DecoderReader::streamRead (juce::InputStream& in, void* buffer, std::size_t bytes)
{
    const int wanted = (int) std::min<std::size_t> (bytes, (std::size_t) std::numeric_limits<int>::max());
    return in.read (buffer, wanted);
}

bool DecoderReader::streamSeek (juce::InputStream& in, long long offset, int whence)
{
    long long target = offset;
    if (whence == SEEK_CUR)
        target += in.getPosition();
    else if (whence == SEEK_END)
    {
        // A seek from the end needs the total length, so it fails on a stream that cannot tell it.
        const auto total = in.getTotalLength();
        if (total < 0)
            return false;
        target += total;
    }
    else if (whence != SEEK_SET)
        return false;
    if (target < 0)
        return false;
    return in.setPosition (target);
}
