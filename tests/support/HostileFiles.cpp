/*
 * Builds WAV and AIFF files byte by byte and alters existing WAV, FLAC, MP3 and Ogg data so that
 * headers can disagree with the content. Apart from load and save, the work is done on byte
 * vectors in memory. The altering functions take their input by value and return the changed copy,
 * so calls can be chained and the caller's original stays as it was.
 */
#include "tests/support/HostileFiles.h"

#include <cstring>

namespace hostilefiles
{
namespace
{
void putLE (Bytes& b, std::uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back ((std::uint8_t) (v >> (8 * i)));
}

void putBE (Bytes& b, std::uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        b.push_back ((std::uint8_t) (v >> (8 * i)));
}

void putText (Bytes& b, const char* t) { b.insert (b.end(), t, t + std::strlen (t)); }

// Ogg's page checksum runs from the top bit down, starts at 0 and has no final inversion, so the
// common reflected CRC-32 gives other values.
std::uint32_t oggCrc (const std::uint8_t* p, std::size_t n)
{
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        crc ^= (std::uint32_t) p[i] << 24;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}
} // namespace

Bytes load (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* p = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (p, p + block.getSize());
}

bool save (const juce::File& file, const Bytes& bytes) { return file.replaceWithData (bytes.data(), bytes.size()); }

Bytes wav (unsigned channels, unsigned bits, std::uint32_t rate, std::uint32_t declaredDataBytes, std::size_t dataBytes)
{
    Bytes b;
    putText (b, "RIFF");
    // The RIFF size counts the bytes really written; only the data chunk's own size field follows
    // declaredDataBytes.
    putLE (b, 36 + dataBytes, 4);
    putText (b, "WAVEfmt ");
    putLE (b, 16, 4);
    putLE (b, 1, 2);
    putLE (b, channels, 2);
    putLE (b, rate, 4);
    putLE (b, (std::uint64_t) rate * channels * bits / 8, 4);
    putLE (b, channels * bits / 8, 2);
    putLE (b, bits, 2);
    putText (b, "data");
    putLE (b, declaredDataBytes, 4);
    for (std::size_t i = 0; i < dataBytes; ++i)
        b.push_back ((std::uint8_t) (i * 7));
    return b;
}

Bytes aiff (unsigned channels, unsigned bits, std::uint32_t frames, std::size_t dataBytes)
{
    Bytes b;
    putText (b, "FORM");
    // The form holds its 4-byte type, a COMM chunk of 8 + 18 bytes and 8 + 8 bytes of SSND header
    // before the samples.
    putBE (b, 4 + 26 + 16 + dataBytes, 4);
    putText (b, "AIFFCOMM");
    putBE (b, 18, 4);
    putBE (b, channels, 2);
    putBE (b, frames, 4);
    putBE (b, bits, 2);
    const Bytes rate44100 { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    b.insert (b.end(), rate44100.begin(), rate44100.end());
    putText (b, "SSND");
    putBE (b, 8 + dataBytes, 4);
    putBE (b, 0, 8);
    b.resize (b.size() + dataBytes, 0x11);
    return b;
}

std::size_t wavDataStart (const Bytes& b)
{
    // Tries each offset from 12, just past the RIFF header. A file from wav() has the tag at 36,
    // which gives 44; with no tag the result is the file's size.
    for (std::size_t i = 12; i + 8 <= b.size(); ++i)
        if (std::memcmp (b.data() + i, "data", 4) == 0)
            return i + 8;
    return b.size();
}

Bytes withWavDataSize (Bytes b, std::uint32_t declaredBytes)
{
    const auto start = wavDataStart (b);
    if (start <= b.size() && start >= 8)
        for (int i = 0; i < 4; ++i)
            b[start - 4 + (std::size_t) i] = (std::uint8_t) (declaredBytes >> (8 * i));
    return b;
}

Bytes patchFlacHeader (Bytes b, std::int64_t rate, int channels, std::int64_t totalFrames)
{
    // Stream info starts at byte 8: block and frame sizes, then 64 bits of rate (20),
    // channels - 1 (3), bits - 1 (5) and total frames (36).
    std::uint64_t v = 0;
    // Bytes 18 to 25 are read as one big-endian number, so b needs at least 26 bytes. Channels are
    // stored less one: 2 puts a 1 at bit 41. A total must fit in 36 bits, or it would reach into
    // the bits field.
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | b[(std::size_t) (18 + i)];
    if (rate >= 0)
        v = (v & ~(0xfffffull << 44)) | ((std::uint64_t) rate << 44);
    if (channels > 0)
        v = (v & ~(0x7ull << 41)) | ((std::uint64_t) (channels - 1) << 41);
    if (totalFrames >= 0)
        v = (v & ~0xfffffffffull) | (std::uint64_t) totalFrames;
    for (int i = 7; i >= 0; --i, v >>= 8)
        b[(std::size_t) (18 + i)] = (std::uint8_t) v;
    return b;
}

Bytes withIntensityStereo (Bytes b)
{
    static const int kbps[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 };
    static const int rates[] = { 44100, 48000, 32000, 0 };
    std::size_t pos = 0;
    while (pos + 4 <= b.size())
    {
        if (b[pos] != 0xff || (b[pos + 1] & 0xfe) != 0xfa)
        {
            ++pos;
            continue;
        }
        const int bitrate = kbps[b[pos + 2] >> 4], rate = rates[(b[pos + 2] >> 2) & 3];
        if (bitrate == 0 || rate == 0)
        {
            ++pos;
            continue;
        }
        b[pos + 3] = (std::uint8_t) ((b[pos + 3] & 0x0f) | 0x40 | 0x30); // joint stereo, intensity and mid/side
        // Steps over the whole frame, so sync patterns inside its audio data are not patched. At
        // 128 kbps and 44100 Hz a frame is 417 bytes, or 418 with the padding bit.
        pos += (std::size_t) (144000 * bitrate / rate + ((b[pos + 2] >> 1) & 1));
    }
    return b;
}

Bytes withLastGranule (Bytes b, std::uint64_t granule)
{
    std::size_t last = 0;
    for (std::size_t pos = 0; pos + 27 <= b.size(); ++pos)
        if (std::memcmp (b.data() + pos, "OggS", 4) == 0)
            last = pos;
    const std::size_t segments = b[last + 26];
    std::size_t length = 27 + segments;
    // Each table entry is a segment's length: two segments of 255 and 10 bytes make a page of 27 +
    // 2 + 265 = 294 bytes.
    for (std::size_t s = 0; s < segments; ++s)
        length += b[last + 27 + s];
    for (int i = 0; i < 8; ++i)
        b[last + 6 + (std::size_t) i] = (std::uint8_t) (granule >> (8 * i));
    // The checksum covers the whole page with its own four bytes zero, so it comes after the
    // granule is in place.
    std::memset (b.data() + last + 22, 0, 4);
    const auto crc = oggCrc (b.data() + last, length);
    for (int i = 0; i < 4; ++i)
        b[last + 22 + (std::size_t) i] = (std::uint8_t) (crc >> (8 * i));
    return b;
}

Bytes cut (Bytes b, double fraction)
{
    // Rounds down: half of 1001 bytes is 500.
    b.resize ((std::size_t) ((double) b.size() * fraction));
    return b;
}

Bytes join (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
} // namespace hostilefiles
