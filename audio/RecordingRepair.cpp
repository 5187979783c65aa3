#include "audio/RecordingRepair.h"

#include "audio/RecordingJournal.h"
#include "core/FdIo.h"
#include "core/FileReach.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace recordingrepair
{
namespace
{
constexpr std::size_t blockBytes = std::size_t (1) << 20;

// The file under repair, read through a descriptor opened without following a link.
struct Source
{
    int fd = -1;
    std::int64_t length = 0;
    const std::function<bool()>* shouldStop = nullptr;

    bool read (void* dest, std::size_t size, std::int64_t offset) const { return fdio::readAt (fd, dest, size, offset); }
    bool stopped() const { return shouldStop != nullptr && *shouldStop && (*shouldStop)(); }
};

// What a repair writes: the new length, then bytes at offsets. Nothing is written unless the
// outcome is `repaired`.
struct Plan
{
    Outcome outcome = Outcome::unreadable;
    double seconds = 0.0;
    std::int64_t newLength = -1; // -1: the length stays
    std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> writes;

    void put (std::int64_t offset, const std::uint8_t* bytes, std::size_t size) { writes.emplace_back (offset, std::vector<std::uint8_t> (bytes, bytes + size)); }
};

Plan outcome (Outcome o, double seconds = 0.0) { return { o, seconds, -1, {} }; }

std::uint32_t le32 (const std::uint8_t* p) { return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24); }
std::uint16_t le16 (const std::uint8_t* p) { return (std::uint16_t) (p[0] | (p[1] << 8)); }
std::uint64_t le64 (const std::uint8_t* p) { return (std::uint64_t) le32 (p) | ((std::uint64_t) le32 (p + 4) << 32); }

void putLE (std::uint8_t* p, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = (std::uint8_t) (value >> (8 * i));
}

bool is (const std::uint8_t* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

bool allZero (const std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

// An ID3v1 tag: 128 bytes that begin with "TAG", the last thing in a file.
bool isId3v1At (const Source& f, std::int64_t at)
{
    std::uint8_t tag[3];
    return f.length - at == 128 && f.read (tag, 3, at) && std::memcmp (tag, "TAG", 3) == 0;
}

//==============================================================================
// WAV. The recorder's header is 104 bytes: RIFF, a JUNK chunk of 52 bytes that keeps room
// for the RF64 sizes, a PCM "fmt " chunk and "data" at 96. Past 4 GiB the writer, and this
// repair, turn the first bytes into RF64 with a ds64 chunk; the writer then writes an
// extensible "fmt " chunk of 40 bytes at 48, this repair keeps the PCM one at 72 after a
// JUNK chunk of the room left over.
constexpr std::int64_t wavHeaderBytes = 104;
constexpr int wavFrameBytes = 6;
constexpr std::uint8_t pcmGuid[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };

// The sample rate of a header of the recorder's, 0 for any other.
std::uint32_t recorderWavRate (const std::uint8_t* h)
{
    if (! is (h + 8, "WAVE") || ! is (h + 96, "data"))
        return 0;
    const std::uint8_t* fmt = nullptr;
    if (is (h, "RIFF"))
    {
        if (! is (h + 12, "JUNK") || le32 (h + 16) != 52 || ! allZero (h + 20, 52) || ! is (h + 72, "fmt ") || le32 (h + 76) != 16
            || le16 (h + 80) != 1)
            return 0;
        fmt = h + 80;
    }
    else if (is (h, "RF64") && le32 (h + 4) == 0xffffffffu && is (h + 12, "ds64") && le32 (h + 16) == 28 && allZero (h + 36, 12)
             && le32 (h + 100) == 0xffffffffu)
    {
        if (is (h + 48, "JUNK") && le32 (h + 52) == 16 && allZero (h + 56, 16) && is (h + 72, "fmt ") && le32 (h + 76) == 16
            && le16 (h + 80) == 1)
            fmt = h + 80;
        else if (is (h + 48, "fmt ") && le32 (h + 52) == 40 && le16 (h + 56) == 0xfffe && le16 (h + 72) == 22 && le16 (h + 74) == 24
                 && std::memcmp (h + 80, pcmGuid, 16) == 0)
            fmt = h + 56;
        else
            return 0;
    }
    else
        return 0;
    // Two channels of 24 bits at the rate the header names.
    const auto rate = le32 (fmt + 4);
    if (le16 (fmt + 2) != 2 || rate == 0 || le32 (fmt + 8) != rate * (std::uint32_t) wavFrameBytes || le16 (fmt + 12) != wavFrameBytes
        || le16 (fmt + 14) != 24)
        return 0;
    return rate;
}

enum class Trailer
{
    none,    // what follows is not a chain of chunks
    chunks,  // chunks (and perhaps an ID3v1 tag) to the end of the file
    tooMany  // more chunks than a file carries: not looked at further
};

// Whether the bytes from `at` to the end are chunks (a four-letter name, a size, the bytes
// and a pad byte for an odd size), perhaps followed by an ID3v1 tag: what a program that
// finished the file put after its audio. The recorder itself never writes any.
Trailer trailerAt (const Source& f, std::int64_t at)
{
    for (int chunks = 0; chunks < 4096; ++chunks)
    {
        if (at == f.length || isId3v1At (f, at))
            return Trailer::chunks;
        std::uint8_t header[8];
        if (f.length - at < 8 || ! f.read (header, 8, at))
            return Trailer::none;
        for (int i = 0; i < 4; ++i)
            if (header[i] < 0x20 || header[i] > 0x7e)
                return Trailer::none;
        const auto size = le32 (header + 4);
        const auto end = at + 8 + (std::int64_t) size;
        if (end > f.length)
            return Trailer::none;
        // The last chunk's pad byte is often left out.
        at = (size & 1) != 0 && end < f.length ? end + 1 : end;
    }
    return Trailer::tooMany;
}

Plan planWav (const Source& f, const juce::MemoryBlock* journalHeader)
{
    std::uint8_t h[wavHeaderBytes];
    if (f.length < wavHeaderBytes || ! f.read (h, sizeof (h), 0))
        return outcome (Outcome::unreadable);
    const auto rate = recorderWavRate (h);
    if (rate == 0)
        return outcome (Outcome::unreadable);
    if (journalHeader != nullptr
        && (journalHeader->getSize() != (std::size_t) wavHeaderBytes
            || recorderWavRate (static_cast<const std::uint8_t*> (journalHeader->getData())) != rate))
        return outcome (Outcome::mismatch);

    const bool rf64 = is (h, "RF64");
    const std::uint64_t declaredRiff = rf64 ? le64 (h + 20) : le32 (h + 4);
    const std::uint64_t declaredData = rf64 ? le64 (h + 28) : le32 (h + 100);
    // The recorder's header always counts whole frames.
    if (declaredData % wavFrameBytes != 0)
        return outcome (Outcome::unreadable);
    const auto riffOfLength = (std::uint64_t) f.length - 8;
    if (declaredData < (std::uint64_t) (f.length - wavHeaderBytes))
    {
        const auto audioEnd = wavHeaderBytes + (std::int64_t) declaredData;
        // A finished file with chunks or a tag after its audio is not the recorder's half
        // written one: its audio is what its header says.
        switch (trailerAt (f, audioEnd))
        {
            case Trailer::chunks:
                return outcome (declaredRiff == riffOfLength ? Outcome::intact : Outcome::unreadable, (double) (declaredData / wavFrameBytes) / rate);
            case Trailer::tooMany:
                return outcome (Outcome::unreadable);
            case Trailer::none:
                break;
        }
    }

    // The audio the recorder wrote runs to the end of the file: whole frames of it count.
    const auto frames = (f.length - wavHeaderBytes) / wavFrameBytes;
    const auto dataBytes = (std::uint64_t) (frames * wavFrameBytes);
    const auto newLength = wavHeaderBytes + (std::int64_t) dataBytes;
    const auto riffSize = (std::uint64_t) newLength - 8;
    const double seconds = (double) frames / rate;
    if (newLength == f.length && declaredRiff == riffSize && declaredData == dataBytes)
        return outcome (Outcome::intact, seconds);

    Plan plan { Outcome::repaired, seconds, newLength == f.length ? -1 : newLength, {} };
    if (! rf64 && riffSize <= 0xffffffffu)
    {
        std::uint8_t size[4];
        putLE (size, riffSize, 4);
        plan.put (4, size, 4);
        putLE (size, dataBytes, 4);
        plan.put (100, size, 4);
        return plan;
    }
    if (! rf64)
    {
        // The JUNK chunk's room becomes the ds64 chunk and a smaller JUNK chunk.
        std::uint8_t head[48 + 8] = {};
        std::memcpy (head, "RF64", 4);
        putLE (head + 4, 0xffffffffu, 4);
        std::memcpy (head + 8, "WAVE", 4);
        std::memcpy (head + 12, "ds64", 4);
        putLE (head + 16, 28, 4);
        std::memcpy (head + 48, "JUNK", 4);
        putLE (head + 52, 16, 4);
        plan.put (0, head, sizeof (head));
        std::uint8_t marker[4];
        putLE (marker, 0xffffffffu, 4);
        plan.put (100, marker, 4);
    }
    std::uint8_t sizes[16];
    putLE (sizes, riffSize, 8);
    putLE (sizes + 8, dataBytes, 8);
    plan.put (20, sizes, 16);
    return plan;
}

//==============================================================================
// FLAC. The recorder's stream: "fLaC", a stream info block of 34 bytes, the encoder's Vorbis
// comment, then frames of one block size (the last perhaps shorter), two channels, 24 bits.
// Until the encoder finishes, the stream info holds neither the count, nor frame sizes, nor
// the checksum; a count there means the file was finished.
struct StreamInfo
{
    int blockSize = 0;
    std::uint32_t rate = 0;
    std::int64_t audioStart = 0;
    std::int64_t maxFrameBytes = 0; // no frame of this stream is longer
};

// Frames: a header guarded by a CRC-8, a footer that is the CRC-16 of the whole frame.
// Both CRCs start from zero and are never inverted, so they are linear: the CRC-16 of a run
// of bytes follows from the running CRC at its two ends (see `FrameSearch`).
constexpr std::uint32_t crc16Poly = 0x18005; // x^16 + x^15 + x^2 + 1

struct CrcTables
{
    CrcTables()
    {
        for (unsigned i = 0; i < 256; ++i)
        {
            unsigned c8 = i;
            for (int b = 0; b < 8; ++b)
                c8 = (c8 & 0x80) ? ((c8 << 1) ^ 0x07) : (c8 << 1);
            crc8[i] = (std::uint8_t) c8;
            unsigned c16 = i << 8;
            for (int b = 0; b < 8; ++b)
                c16 = (c16 & 0x8000) ? ((c16 << 1) ^ 0x8005) : (c16 << 1);
            crc16[i] = (std::uint16_t) c16;
        }
        // x^i modulo the CRC-16 polynomial, for i up to the order of x (where it comes back to 1).
        std::uint32_t p = 1;
        do
        {
            powers.push_back ((std::uint16_t) p);
            p <<= 1;
            if ((p & 0x10000) != 0)
                p ^= crc16Poly;
        } while (p != 1 && powers.size() < 65536);
    }
    std::array<std::uint8_t, 256> crc8 {};
    std::array<std::uint16_t, 256> crc16 {};
    std::vector<std::uint16_t> powers;
};

const CrcTables& tables()
{
    static const CrcTables t;
    return t;
}

std::uint8_t crc8 (const std::uint8_t* p, std::size_t n)
{
    std::uint8_t c = 0;
    for (std::size_t i = 0; i < n; ++i)
        c = tables().crc8[c ^ p[i]];
    return c;
}

std::uint16_t crc16Step (std::uint16_t crc, std::uint8_t byte) { return (std::uint16_t) ((crc << 8) ^ tables().crc16[(crc >> 8) ^ byte]); }

std::uint16_t crc16 (const std::uint8_t* p, std::size_t n)
{
    std::uint16_t c = 0;
    for (std::size_t i = 0; i < n; ++i)
        c = crc16Step (c, p[i]);
    return c;
}

// a * b modulo the CRC-16 polynomial.
std::uint16_t mulMod (std::uint16_t a, std::uint16_t b)
{
    std::uint32_t r = 0;
    for (int i = 0; i < 16; ++i)
        if ((b >> i) & 1)
            r ^= (std::uint32_t) a << i;
    for (int bit = 30; bit >= 16; --bit)
        if ((r >> bit) & 1)
            r ^= crc16Poly << (bit - 16);
    return (std::uint16_t) r;
}

// x^(8 n) and x^(-8 n) modulo the polynomial: n zero bytes appended to, or taken from, a CRC.
std::uint16_t shiftBytes (std::uint64_t n)
{
    const auto& p = tables().powers;
    return p[(std::size_t) ((n % p.size()) * 8 % p.size())];
}
std::uint16_t unshiftBytes (std::uint64_t n)
{
    const auto& p = tables().powers;
    return p[(p.size() - (std::size_t) ((n % p.size()) * 8 % p.size())) % p.size()];
}

struct FrameHeader
{
    std::uint32_t number = 0; // frames of one block size carry their number
    int blockSize = 0;
    int length = 0;     // bytes of the header with its CRC-8
    int channelCode = 0;
};

// A frame header of the recorder's stream at p (n bytes there), or nothing.
std::optional<FrameHeader> frameHeaderAt (const std::uint8_t* p, std::size_t n, const StreamInfo& info)
{
    // Fixed block sizes; 2 channels, independent or one of the three side forms; 24 bits.
    if (n < 6 || p[0] != 0xff || p[1] != 0xf8)
        return {};
    const int sizeCode = p[2] >> 4, rateCode = p[2] & 15, channelCode = p[3] >> 4, bitsCode = (p[3] >> 1) & 7;
    if (sizeCode == 0 || rateCode == 15 || ! (channelCode == 1 || (channelCode >= 8 && channelCode <= 10)) || ! (bitsCode == 0 || bitsCode == 6)
        || (p[3] & 1) != 0)
        return {};
    FrameHeader h;
    h.channelCode = channelCode;
    std::size_t at = 4;
    // The frame number in the extended UTF-8 form, up to 31 bits in 6 bytes.
    int extra = 0;
    std::uint32_t value = p[at];
    if (value < 0x80)
        extra = 0;
    else if ((value & 0xe0) == 0xc0)
        extra = 1, value &= 0x1f;
    else if ((value & 0xf0) == 0xe0)
        extra = 2, value &= 0x0f;
    else if ((value & 0xf8) == 0xf0)
        extra = 3, value &= 0x07;
    else if ((value & 0xfc) == 0xf8)
        extra = 4, value &= 0x03;
    else if ((value & 0xfe) == 0xfc)
        extra = 5, value &= 0x01;
    else
        return {};
    ++at;
    for (int i = 0; i < extra; ++i, ++at)
    {
        if (at >= n || (p[at] & 0xc0) != 0x80)
            return {};
        value = (value << 6) | (p[at] & 0x3f);
    }
    h.number = value;

    if (sizeCode == 1)
        h.blockSize = 192;
    else if (sizeCode <= 5)
        h.blockSize = 576 << (sizeCode - 2);
    else if (sizeCode == 6 || sizeCode == 7)
    {
        const std::size_t bytes = sizeCode == 6 ? 1 : 2;
        if (at + bytes > n)
            return {};
        h.blockSize = (sizeCode == 6 ? p[at] : ((p[at] << 8) | p[at + 1])) + 1;
        at += bytes;
    }
    else
        h.blockSize = 256 << (sizeCode - 8);
    if (h.blockSize > info.blockSize)
        return {};

    static constexpr std::uint32_t rates[12] = { 0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000 };
    std::uint32_t rate = 0;
    if (rateCode >= 1 && rateCode <= 11)
        rate = rates[rateCode];
    else if (rateCode >= 12)
    {
        const std::size_t bytes = rateCode == 12 ? 1 : 2;
        if (at + bytes > n)
            return {};
        const std::uint32_t field = rateCode == 12 ? p[at] : (std::uint32_t) ((p[at] << 8) | p[at + 1]);
        rate = rateCode == 12 ? field * 1000 : (rateCode == 13 ? field : field * 10);
        at += bytes;
    }
    if (rateCode != 0 && rate != info.rate)
        return {};
    if (at + 1 > n || crc8 (p, at) != p[at])
        return {};
    h.length = (int) at + 1;
    return h;
}

// Reads bits from the most significant one down, never past the end.
class BitReader
{
public:
    BitReader (const std::uint8_t* dataIn, std::size_t bytes, std::size_t startByte)
        : data (dataIn), totalBits ((std::uint64_t) bytes * 8), position ((std::uint64_t) startByte * 8)
    {
    }

    bool read (int count, std::uint32_t& value)
    {
        if (count < 0 || count > 32 || position + (std::uint64_t) count > totalBits)
            return false;
        value = 0;
        for (int i = 0; i < count; ++i, ++position)
            value = (value << 1) | ((data[position >> 3] >> (7 - (position & 7))) & 1u);
        return true;
    }

    bool skip (std::uint64_t count)
    {
        if (count > totalBits - position)
            return false;
        position += count;
        return true;
    }

    // Zero bits up to the next one bit, which is taken too.
    bool unary()
    {
        while (position < totalBits)
        {
            if ((position & 7) == 0 && position + 8 <= totalBits && data[position >> 3] == 0)
            {
                position += 8;
                continue;
            }
            const bool one = ((data[position >> 3] >> (7 - (position & 7))) & 1u) != 0;
            ++position;
            if (one)
                return true;
        }
        return false;
    }

    std::size_t byteAlignedEnd() const { return (std::size_t) ((position + 7) / 8); }

private:
    const std::uint8_t* data;
    std::uint64_t totalBits, position;
};

// The coded residual of one subframe: how the encoder writes it, read without decoding.
bool skipResidual (BitReader& bits, int blockSize, int order)
{
    std::uint32_t method = 0, partitionOrder = 0;
    if (! bits.read (2, method) || method > 1 || ! bits.read (4, partitionOrder))
        return false;
    const int parameterBits = method == 0 ? 4 : 5;
    const std::uint32_t escape = method == 0 ? 15 : 31;
    const int partitions = 1 << partitionOrder;
    if ((blockSize % partitions) != 0 || (blockSize >> partitionOrder) < order)
        return false;
    for (int p = 0; p < partitions; ++p)
    {
        const int samples = (blockSize >> partitionOrder) - (p == 0 ? order : 0);
        std::uint32_t parameter = 0;
        if (! bits.read (parameterBits, parameter))
            return false;
        if (parameter == escape)
        {
            std::uint32_t raw = 0;
            if (! bits.read (5, raw) || ! bits.skip ((std::uint64_t) samples * raw))
                return false;
            continue;
        }
        for (int s = 0; s < samples; ++s)
            if (! bits.unary() || ! bits.skip (parameter))
                return false;
    }
    return true;
}

// The exact length of the whole frame at p (n bytes there) with the header h, when its
// subframes are complete and its CRC-16 comes out right; 0 otherwise.
std::size_t wholeFrameLength (const std::uint8_t* p, std::size_t n, const FrameHeader& h)
{
    BitReader bits (p, n, (std::size_t) h.length);
    for (int channel = 0; channel < 2; ++channel)
    {
        // The side channel of the three side forms carries one bit more.
        const bool side = (h.channelCode == 8 && channel == 1) || (h.channelCode == 9 && channel == 0) || (h.channelCode == 10 && channel == 1);
        int sampleBits = 24 + (side ? 1 : 0);
        std::uint32_t zero = 0, type = 0, wasted = 0;
        if (! bits.read (1, zero) || zero != 0 || ! bits.read (6, type) || ! bits.read (1, wasted))
            return 0;
        if (wasted != 0)
        {
            int count = 1;
            std::uint32_t bit = 0;
            while (bits.read (1, bit) && bit == 0)
                ++count;
            if (bit != 1 || count >= sampleBits)
                return 0;
            sampleBits -= count;
        }
        if (type == 0)
        {
            if (! bits.skip ((std::uint64_t) sampleBits))
                return 0;
        }
        else if (type == 1)
        {
            if (! bits.skip ((std::uint64_t) sampleBits * (std::uint64_t) h.blockSize))
                return 0;
        }
        else if (type >= 8 && type <= 12)
        {
            const int order = (int) type - 8;
            if (order > h.blockSize || ! bits.skip ((std::uint64_t) order * (std::uint64_t) sampleBits) || ! skipResidual (bits, h.blockSize, order))
                return 0;
        }
        else if (type >= 32)
        {
            const int order = (int) type - 31;
            std::uint32_t precision = 0;
            if (order > h.blockSize || ! bits.skip ((std::uint64_t) order * (std::uint64_t) sampleBits) || ! bits.read (4, precision)
                || precision == 15 || ! bits.skip (5) || ! bits.skip ((std::uint64_t) order * (precision + 1))
                || ! skipResidual (bits, h.blockSize, order))
                return 0;
        }
        else
            return 0;
    }
    const auto length = bits.byteAlignedEnd() + 2;
    return length <= n && crc16 (p, length) == 0 ? length : 0;
}

// The frames of the stream from `from` to the end of the file, in one pass of blocks.
//
// A whole frame is one whose CRC-16 comes out zero from its header to where the next frame
// of the next number begins. With P(k) the running CRC of the bytes from `from` to k, the
// CRC-16 of the bytes from c to e is P(e) + P(c) x^(8 (e - c)); it is zero exactly when
// P(e) x^(-8 e) equals P(c) x^(-8 c). Each frame header's value of that, with its number,
// goes into a table; a later header whose value and number minus one are found there ends a
// whole frame. Each byte is looked at once, whatever the bytes are.
struct FrameSearch
{
    struct Frame
    {
        std::int64_t start = -1, end = -1;
        std::uint32_t number = 0;
        int blockSize = 0;
    };

    // The last whole frame that is followed by the next frame's header; none when there is
    // none, nothing when the search was stopped or a read failed.
    static std::optional<Frame> lastFollowed (const Source& f, const StreamInfo& info, std::int64_t from, bool& stopped)
    {
        struct Seen
        {
            std::int64_t position;
            int blockSize;
        };
        std::unordered_map<std::uint64_t, Seen> seen;
        Frame best;
        const auto window = 2 * info.maxFrameBytes;
        // No larger than the bytes to look through: most files repaired are short of a block.
        const auto bufferBytes = (std::size_t) std::min<std::int64_t> ((std::int64_t) blockBytes, std::max<std::int64_t> (0, f.length - from));
        std::vector<std::uint8_t> buffer (bufferBytes + 32);
        std::uint16_t crc = 0;
        std::int64_t bufferStart = from;
        std::size_t carried = 0;
        constexpr std::size_t lookahead = 16; // the longest frame header

        while (true)
        {
            if (f.stopped())
            {
                stopped = true;
                return {};
            }
            // A hole in the file (a length the system gave it but nothing wrote) reads as
            // zeros and holds no frame: the CRC steps over it without a read.
            if (allZero (buffer.data(), carried))
            {
                crc = mulMod (crc, shiftBytes (carried));
                bufferStart += (std::int64_t) carried;
                carried = 0;
                const auto data = ::lseek (f.fd, (off_t) bufferStart, SEEK_DATA);
                const auto holeEnd = data >= 0 ? std::min<std::int64_t> (data, f.length) : (errno == ENXIO ? f.length : bufferStart);
                if (holeEnd > bufferStart)
                {
                    crc = mulMod (crc, shiftBytes ((std::uint64_t) (holeEnd - bufferStart)));
                    bufferStart = holeEnd;
                }
                if (bufferStart == f.length)
                    break;
            }
            const auto wanted = (std::size_t) std::min<std::int64_t> ((std::int64_t) bufferBytes, f.length - bufferStart - (std::int64_t) carried);
            if (wanted > 0 && ! f.read (buffer.data() + carried, wanted, bufferStart + (std::int64_t) carried))
                return {};
            const auto available = carried + wanted;
            const bool atEnd = bufferStart + (std::int64_t) available == f.length;
            const auto limit = atEnd ? available : (available > lookahead ? available - lookahead : 0);

            for (std::size_t i = 0; i < limit;)
            {
                const auto b = buffer[i];
                if (b == 0)
                {
                    // Zeros hold no frame header: a run of them only moves the CRC on.
                    auto run = i + 1;
                    while (run < limit && buffer[run] == 0)
                        ++run;
                    crc = mulMod (crc, shiftBytes (run - i));
                    i = run;
                    continue;
                }
                if (b == 0xff)
                {
                    const auto position = bufferStart + (std::int64_t) i;
                    if (auto h = frameHeaderAt (buffer.data() + i, available - i, info))
                    {
                        const auto value = mulMod (crc, unshiftBytes ((std::uint64_t) (position - from)));
                        if (h->number > 0)
                        {
                            const auto key = ((std::uint64_t) value << 32) | (h->number - 1);
                            if (auto it = seen.find (key); it != seen.end())
                            {
                                const auto length = position - it->second.position;
                                if (length >= 10 && length <= info.maxFrameBytes)
                                    best = { it->second.position, position, h->number - 1, it->second.blockSize };
                            }
                        }
                        seen[((std::uint64_t) value << 32) | h->number] = { position, h->blockSize };
                    }
                }
                crc = crc16Step (crc, b);
                ++i;
            }
            if (atEnd)
                break;
            std::memmove (buffer.data(), buffer.data() + limit, available - limit);
            bufferStart += (std::int64_t) limit;
            carried = available - limit;

            // Headers further back than the longest frame can begin no frame still to come.
            for (auto it = seen.begin(); it != seen.end();)
                it = it->second.position < bufferStart - window ? seen.erase (it) : std::next (it);
        }
        return best;
    }
};

Plan planFlac (const Source& f, const juce::MemoryBlock* journalHeader, std::int64_t flushedBytes)
{
    std::uint8_t head[42];
    if (f.length < 42 || ! f.read (head, 42, 0) || ! is (head, "fLaC"))
        return outcome (Outcome::unreadable);
    // The stream info comes first and is exactly 34 bytes.
    if ((head[4] & 0x7f) != 0 || ((head[5] << 16) | (head[6] << 8) | head[7]) != 34)
        return outcome (Outcome::unreadable);
    const std::uint8_t* si = head + 8;
    StreamInfo info;
    const int minBlock = (si[0] << 8) | si[1], maxBlock = (si[2] << 8) | si[3];
    info.blockSize = maxBlock;
    info.rate = ((std::uint32_t) si[10] << 12) | ((std::uint32_t) si[11] << 4) | (si[12] >> 4);
    const int channels = ((si[12] >> 1) & 7) + 1, bits = (((si[12] & 1) << 4) | (si[13] >> 4)) + 1;
    const auto total = ((std::uint64_t) (si[13] & 15) << 32) | ((std::uint64_t) si[14] << 24) | ((std::uint64_t) si[15] << 16)
                       | ((std::uint64_t) si[16] << 8) | si[17];
    if (minBlock != maxBlock || maxBlock < 16 || info.rate == 0 || channels != 2 || bits != 24)
        return outcome (Outcome::unreadable);

    // The metadata blocks after it: the recorder's encoder writes one, a few are allowed.
    std::int64_t at = 4 + 4 + 34;
    bool last = (head[4] & 0x80) != 0;
    for (int blocks = 0; ! last; ++blocks)
    {
        std::uint8_t block[4];
        if (blocks >= 16 || ! f.read (block, 4, at))
            return outcome (Outcome::unreadable);
        const int type = block[0] & 0x7f;
        if (type == 0 || type > 6)
            return outcome (Outcome::unreadable);
        last = (block[0] & 0x80) != 0;
        at += 4 + (((std::int64_t) block[1] << 16) | (block[2] << 8) | block[3]);
        if (at > f.length)
            return outcome (Outcome::unreadable);
    }
    info.audioStart = at;
    // The longest frame: every sample stored as it is, the side channel one bit wider.
    info.maxFrameBytes = (std::int64_t) maxBlock * (2 * bits + 1) / 8 + 64;

    if (journalHeader != nullptr)
    {
        // What the encoder wrote before the first frame, but for the fields its finish fills in.
        auto expected = *journalHeader;
        if ((std::int64_t) expected.getSize() != info.audioStart)
            return outcome (Outcome::mismatch);
        std::vector<std::uint8_t> actual ((std::size_t) info.audioStart);
        if (! f.read (actual.data(), actual.size(), 0))
            return outcome (Outcome::failed);
        for (auto* bytes : { static_cast<std::uint8_t*> (expected.getData()), actual.data() })
        {
            std::memset (bytes + 12, 0, 6);
            bytes[21] &= 0xf0;
            std::memset (bytes + 22, 0, 20);
        }
        if (std::memcmp (expected.getData(), actual.data(), actual.size()) != 0)
            return outcome (Outcome::mismatch);
    }

    if (total != 0)
        return outcome (Outcome::intact, (double) total / info.rate); // finished by the encoder (or by a repair)
    // An unfinished stream info has no frame sizes and no checksum either.
    if (! allZero (si + 4, 6) || ! allZero (si + 18, 16))
        return outcome (Outcome::unreadable);
    if (f.length == info.audioStart)
        return outcome (Outcome::intact);

    // What was whole at the recorder's last flush is taken as whole; the search starts a
    // little before it, so that it finds frames whole on both sides.
    auto from = info.audioStart;
    if (flushedBytes > info.audioStart && flushedBytes <= f.length)
        from = std::max (info.audioStart, flushedBytes - 2 * info.maxFrameBytes);
    bool stopped = false;
    const auto followed = FrameSearch::lastFollowed (f, info, from, stopped);
    if (stopped)
        return outcome (Outcome::cancelled);
    if (! followed.has_value())
        return outcome (Outcome::failed);

    // From there, frame by frame with their exact lengths: the last frame is followed by no
    // next header (a cut-off frame, zeros, the end of the file), so only its own length tells
    // where it ends.
    FrameSearch::Frame lastWhole = *followed;
    std::int64_t position = followed->start >= 0 ? followed->end : (from == info.audioStart ? from : -1);
    if (position < 0)
        return outcome (Outcome::unreadable); // not the stream the flush saw
    std::uint32_t expectedNumber = followed->start >= 0 ? followed->number + 1 : 0;
    std::vector<std::uint8_t> frame;
    while (position < f.length)
    {
        if (f.stopped())
            return outcome (Outcome::cancelled);
        frame.resize ((std::size_t) std::min<std::int64_t> (info.maxFrameBytes, f.length - position));
        if (! f.read (frame.data(), frame.size(), position))
            return outcome (Outcome::failed);
        const auto h = frameHeaderAt (frame.data(), frame.size(), info);
        if (! h.has_value() || h->number != expectedNumber)
            break;
        const auto length = wholeFrameLength (frame.data(), frame.size(), *h);
        if (length == 0)
            break;
        lastWhole = { position, position + (std::int64_t) length, h->number, h->blockSize };
        position += (std::int64_t) length;
        ++expectedNumber;
        if (h->blockSize < info.blockSize)
            break; // the encoder's last, shorter block: nothing follows it
    }
    // Without one whole frame there is nothing to measure the recording by: it stays.
    if (lastWhole.start < 0)
        return outcome (Outcome::unreadable);

    const auto samples = (std::uint64_t) lastWhole.number * (std::uint64_t) info.blockSize + (std::uint64_t) lastWhole.blockSize;
    // The stream header counts in 36 bits: frame numbers past that are no recording of ours.
    if (samples >= (std::uint64_t (1) << 36))
        return outcome (Outcome::unreadable);
    Plan plan { Outcome::repaired, (double) samples / info.rate, -1, {} };
    // A tag after the audio stays; anything else after the last whole frame is its damaged tail.
    if (lastWhole.end < f.length && ! isId3v1At (f, lastWhole.end))
        plan.newLength = lastWhole.end;
    // The count; the checksum stays zero (unknown), as it no longer covers these samples.
    std::uint8_t count[5];
    count[0] = (std::uint8_t) ((head[21] & 0xf0) | ((samples >> 32) & 15));
    for (int i = 0; i < 4; ++i)
        count[1 + i] = (std::uint8_t) (samples >> (24 - 8 * i));
    plan.put (21, count, sizeof (count));
    return plan;
}

//==============================================================================
struct Opened
{
    explicit Opened (int fdIn) : fd (fdIn) {}
    ~Opened()
    {
        if (fd >= 0)
            ::close (fd);
    }
    int fd;
    JUCE_DECLARE_NON_COPYABLE (Opened)
};

// Whether the folder a file lies in can be reached: a drive that is not mounted leaves the
// folder absent, or an empty mount point on another device than the one the journal names.
bool folderReachable (const juce::File& file, const RecordingJournal::Entry* journal)
{
    return ! filereach::folderAway (file, journal != nullptr && journal->identified ? std::optional (journal->device) : std::nullopt);
}

// What the recorder's writer puts before the first frame of a FLAC at the rate of the stream
// the file begins with; empty when the file begins with no stream info.
juce::MemoryBlock recorderFlacHeader (const Source& f)
{
    std::uint8_t head[42];
    if (f.length < 42 || ! f.read (head, 42, 0) || ! is (head, "fLaC") || ((head[5] << 16) | (head[6] << 8) | head[7]) != 34)
        return {};
    const auto rate = ((std::uint32_t) head[18] << 12) | ((std::uint32_t) head[19] << 4) | (head[20] >> 4);
    if (rate == 0)
        return {};
    juce::MemoryBlock bytes;
    auto* stream = new juce::MemoryOutputStream (bytes, false);
    juce::FlacAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, (double) rate, 2, 24, {}, 0));
    if (writer == nullptr)
    {
        delete stream;
        return {};
    }
    // Before the writer finishes the stream into the same memory.
    juce::MemoryBlock header (stream->getData(), stream->getDataSize());
    writer.reset();
    return header;
}

// Reads the file named (without following a link there), plans its repair and carries it out.
Result repairAt (const juce::File& file, const RecordingJournal::Entry* journal, const Options& options, bool& gone)
{
    const auto path = file.getFullPathName().toStdString();
    struct stat named {};
    if (::lstat (path.c_str(), &named) != 0)
    {
        if (errno != ENOENT && errno != ENOTDIR)
            return { Outcome::failed, 0.0 };
        if (! folderReachable (file, journal))
            return { Outcome::unreachable, 0.0 };
        gone = true;
        return { Outcome::mismatch, 0.0 };
    }
    if (! S_ISREG (named.st_mode))
        return { Outcome::mismatch, 0.0 };
    // Not blocking: a file that turned into a pipe since the check above would wait forever.
    const Opened reading (::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (reading.fd < 0 || ::fstat (reading.fd, &st) != 0)
        return { Outcome::failed, 0.0 };
    if (! S_ISREG (st.st_mode) || st.st_dev != named.st_dev || st.st_ino != named.st_ino)
        return { Outcome::mismatch, 0.0 };
    // On the drive it was written to, the recording is the file of the journal's inode, while
    // that drive stays mounted and over a remount. A drive that comes back under another device
    // number (another port, another loop device) may number its files anew: there the
    // recording is the file in its place that begins with the recorder's header as the journal
    // holds it (the plan below compares them) and is at least as long as at the last flush.
    if (journal != nullptr && journal->identified
        && (((std::uint64_t) st.st_dev == journal->device && (std::uint64_t) st.st_ino != journal->inode)
            || (std::int64_t) st.st_size < journal->flushedBytes))
        return { Outcome::mismatch, 0.0 };

    const Source source { reading.fd, (std::int64_t) st.st_size, &options.shouldStop };
    const auto* header = journal != nullptr && journal->identified ? &journal->header : nullptr;
    const auto flushed = journal != nullptr && journal->identified ? journal->flushedBytes : options.flushedBytes;
    std::uint8_t magic[4] = {};
    if (source.length < 4 || ! source.read (magic, 4, 0))
        return { Outcome::unreadable, 0.0 };
    juce::MemoryBlock olderFormHeader;
    if (journal != nullptr && ! journal->identified)
    {
        // A journal of the older form holds no header to tell the recorder's file from another
        // program's: the recorder writes FLAC to a ".flac" name only, with its writer's header.
        if (is (magic, "fLaC") != file.hasFileExtension (".flac"))
            return { Outcome::unreadable, 0.0 };
        if (is (magic, "fLaC"))
        {
            olderFormHeader = recorderFlacHeader (source);
            if (olderFormHeader.isEmpty())
                return { Outcome::unreadable, 0.0 };
            header = &olderFormHeader;
        }
    }
    const auto plan = is (magic, "fLaC") ? planFlac (source, header, flushed) : planWav (source, header);
    if (plan.outcome != Outcome::repaired)
        return { plan.outcome, plan.seconds };

    // The same file, still as it was read, opened for writing. The open waits while another
    // program holds a lease on the file, until that program lets go: a request to stop that
    // comes meanwhile still counts.
    if (source.stopped())
        return { Outcome::cancelled, 0.0 };
    const Opened writing (::open (path.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat now {};
    if (writing.fd < 0)
        return { errno == EACCES || errno == EPERM || errno == EROFS ? Outcome::unreadable : Outcome::failed, 0.0 };
    if (::fstat (writing.fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino || now.st_size != st.st_size)
        return { Outcome::mismatch, 0.0 };
    if (source.stopped())
        return { Outcome::cancelled, 0.0 };

    // The cut first: should this stop halfway, the header still says the file needs a repair.
    if (plan.newLength >= 0 && ::ftruncate (writing.fd, (off_t) plan.newLength) != 0)
        return { Outcome::failed, 0.0 };
    for (const auto& [offset, bytes] : plan.writes)
        if (! fdio::writeAt (writing.fd, bytes.data(), bytes.size(), offset))
            return { Outcome::failed, 0.0 };
    if (::fdatasync (writing.fd) != 0)
        return { Outcome::failed, 0.0 };
    return { Outcome::repaired, plan.seconds };
}
} // namespace

Result repair (const juce::File& file, const Options& options)
{
    bool gone = false;
    return repairAt (file, nullptr, options, gone);
}

std::optional<Recovery> recoverUnfinished (const juce::File& journal, const std::function<bool()>& shouldStop,
                                           const juce::Array<juce::File>& recorderFolders)
{
    const auto entry = RecordingJournal::read (journal);
    if (! entry.has_value())
        return {};
    Recovery recovery { entry->file, { Outcome::mismatch, 0.0 } };
    bool gone = false;
    if (entry->file != juce::File())
    {
        if (! entry->identified && ! (recorderFolders.contains (entry->file.getParentDirectory()) && isRecorderName (entry->file.getFileName())))
        {
            recovery.result = { Outcome::unreadable, 0.0 };
        }
        else
        {
            Options options;
            options.shouldStop = shouldStop;
            recovery.result = repairAt (entry->file, &*entry, options, gone);
        }
    }
    // Kept only for a repair that may still come off at a later start.
    const auto outcome = recovery.result.outcome;
    if (outcome != Outcome::failed && outcome != Outcome::cancelled && outcome != Outcome::unreachable)
        journal.deleteFile();
    if (gone)
        return {};
    return recovery;
}

bool isRecorderName (const juce::String& fileName)
{
    // "Kavro " and the start's time, as the status bar names a recording; " (N)" as the
    // recorder names one beside an existing file.
    const auto name = fileName.toStdString();
    constexpr std::string_view stamp = "Kavro 0000-00-00 00.00.00";
    if (name.size() < stamp.size())
        return false;
    for (std::size_t i = 0; i < stamp.size(); ++i)
        if (stamp[i] == '0' ? name[i] < '0' || name[i] > '9' : name[i] != stamp[i])
            return false;
    std::string_view rest (name);
    rest.remove_prefix (stamp.size());
    if (rest.substr (0, 2) == " (")
    {
        std::size_t digits = 2;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
            ++digits;
        if (digits == 2 || digits > 11 || rest.substr (digits, 1) != ")")
            return false;
        rest.remove_prefix (digits + 1);
    }
    return rest == ".wav" || rest == ".flac";
}
} // namespace recordingrepair
