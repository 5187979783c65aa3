#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** Builders of damaged and lying audio files for the tests of the readers of outside files:
    headers that claim what the bytes do not hold, in the shapes fuzzing found. */
namespace hostilefiles
{
using Bytes = std::vector<std::uint8_t>;

Bytes load (const juce::File& file);
bool save (const juce::File& file, const Bytes& bytes);

/** A PCM WAV whose header says what it is told; `dataBytes` of a quiet ramp follow. */
Bytes wav (unsigned channels, unsigned bits, std::uint32_t rate, std::uint32_t declaredDataBytes, std::size_t dataBytes);

/** An AIFF at 44.1 kHz whose COMM chunk says what it is told; `dataBytes` follow. */
Bytes aiff (unsigned channels, unsigned bits, std::uint32_t frames, std::size_t dataBytes);

/** The offset of the sample data of a RIFF file (just after its "data" chunk header). */
std::size_t wavDataStart (const Bytes& wav);

/** Sets the size field of a WAV's data chunk. */
Bytes withWavDataSize (Bytes wav, std::uint32_t declaredBytes);

/** Rewrites fields of a FLAC stream header (rate, channels, total frames; -1 keeps one). */
Bytes patchFlacHeader (Bytes flac, std::int64_t rate, int channels, std::int64_t totalFrames);

/** Marks every MPEG-1 layer III frame as joint stereo with intensity stereo on. */
Bytes withIntensityStereo (Bytes mp3);

/** Sets the granule position (frames so far) of an Ogg stream's last page, checksum fixed. */
Bytes withLastGranule (Bytes ogg, std::uint64_t granule);

/** The first `fraction` of the bytes. */
Bytes cut (Bytes bytes, double fraction);

/** One after the other. */
Bytes join (Bytes a, const Bytes& b);
} // namespace hostilefiles
