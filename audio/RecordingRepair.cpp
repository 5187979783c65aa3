#include "audio/RecordingRepair.h"

#include "core/FdIo.h"
#include "core/SafeText.h"

#include <array>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace recordingrepair
{
namespace
{
// An open file: its descriptor, closed at the end of the scope.
struct OpenFile
{
    explicit OpenFile (const juce::File& file) : fd (::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC)) {}
    ~OpenFile()
    {
        if (fd >= 0)
            ::close (fd);
    }

    std::int64_t length() const
    {
        struct stat st {};
        return fd >= 0 && ::fstat (fd, &st) == 0 && S_ISREG (st.st_mode) ? (std::int64_t) st.st_size : -1;
    }

    bool read (void* dest, std::size_t size, std::int64_t offset) const { return fdio::readAt (fd, dest, size, offset); }

    bool writeAt (const void* data, std::size_t size, std::int64_t offset) const { return fdio::writeAt (fd, data, size, offset); }

    bool truncate (std::int64_t length) const { return ::ftruncate (fd, (off_t) length) == 0; }

    int fd;
};

std::uint32_t le32 (const std::uint8_t* p) { return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24); }
std::uint16_t le16 (const std::uint8_t* p) { return (std::uint16_t) (p[0] | (p[1] << 8)); }
std::uint64_t le64 (const std::uint8_t* p) { return (std::uint64_t) le32 (p) | ((std::uint64_t) le32 (p + 4) << 32); }

void putLE (std::uint8_t* p, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = (std::uint8_t) (value >> (8 * i));
}

bool is (const std::uint8_t* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

//==============================================================================
Result repairWav (const OpenFile& f, std::int64_t length)
{
    std::uint8_t riff[12];
    if (length < 12 || ! f.read (riff, 12, 0) || ! is (riff + 8, "WAVE") || ! (is (riff, "RIFF") || is (riff, "RF64")))
        return {};
    const bool rf64 = is (riff, "RF64");

    // The chunks before the sample data: a recording has a handful (JUNK or ds64, fmt, data).
    std::int64_t position = 12, ds64At = -1, junkAt = -1, dataAt = -1;
    std::uint32_t junkSize = 0, declaredData = 0;
    std::uint64_t declaredData64 = 0, declaredRiff64 = 0;
    int blockAlign = 0;
    double sampleRate = 0.0;
    for (int chunks = 0; chunks < 64 && position + 8 <= length && dataAt < 0; ++chunks)
    {
        std::uint8_t header[8];
        if (! f.read (header, 8, position))
            return {};
        const auto size = le32 (header + 4);
        if (is (header, "fmt ") && size >= 16)
        {
            std::uint8_t fmt[16];
            if (! f.read (fmt, 16, position + 8))
                return {};
            sampleRate = (double) le32 (fmt + 4);
            blockAlign = le16 (fmt + 12);
        }
        else if (is (header, "ds64") && size >= 28)
        {
            std::uint8_t ds64[16];
            if (! f.read (ds64, 16, position + 8))
                return {};
            ds64At = position;
            declaredRiff64 = le64 (ds64);
            declaredData64 = le64 (ds64 + 8);
        }
        else if (is (header, "JUNK") && junkAt < 0)
        {
            junkAt = position;
            junkSize = size;
        }
        else if (is (header, "data"))
        {
            dataAt = position;
            declaredData = size;
            break;
        }
        position += 8 + (std::int64_t) size + (size & 1);
    }
    if (dataAt < 0 || blockAlign <= 0 || ! (sampleRate > 0.0) || (rf64 && ds64At < 0))
        return {};

    const auto dataStart = dataAt + 8;
    const auto frames = std::max<std::int64_t> (0, length - dataStart) / blockAlign;
    const auto dataBytes = (std::uint64_t) (frames * blockAlign);
    const auto newLength = dataStart + (std::int64_t) dataBytes + (std::int64_t) (dataBytes & 1);
    const auto riffSize = (std::uint64_t) newLength - 8;
    Result result { Outcome::repaired, (double) frames / sampleRate };

    const bool needsWide = riffSize > 0xffffffffu;
    const bool intact = newLength == length
                        && (rf64 ? declaredRiff64 == riffSize && declaredData64 == dataBytes && declaredData == 0xffffffffu
                                 : ! needsWide && le32 (riff + 4) == riffSize && declaredData == dataBytes);
    if (intact)
        return { Outcome::intact, result.seconds };

    if (newLength != length && ! f.truncate (newLength))
        return {};
    if ((dataBytes & 1) != 0)
    {
        const std::uint8_t pad = 0;
        if (! f.writeAt (&pad, 1, newLength - 1))
            return {};
    }

    std::uint8_t size32[4];
    if (rf64 || needsWide)
    {
        // The writer keeps a JUNK chunk right after "WAVE" as room for the ds64 sizes; what
        // the 28 bytes of those leave over stays a smaller JUNK chunk.
        auto at = ds64At;
        if (at < 0)
        {
            if (junkAt != 12 || (junkSize != 28 && junkSize < 36))
                return {};
            at = junkAt;
            if (junkSize > 28)
            {
                std::uint8_t rest[8];
                std::memcpy (rest, "JUNK", 4);
                putLE (rest + 4, junkSize - 36, 4);
                if (! f.writeAt (rest, 8, at + 36))
                    return {};
            }
            std::uint8_t head[12];
            std::memcpy (head, "RF64", 4);
            putLE (head + 4, 0xffffffffu, 4);
            std::memcpy (head + 8, "WAVE", 4);
            std::uint8_t chunk[8];
            std::memcpy (chunk, "ds64", 4);
            putLE (chunk + 4, 28, 4);
            std::uint8_t zeros[28] = {};
            if (! f.writeAt (zeros, 28, at + 8) || ! f.writeAt (chunk, 8, at) || ! f.writeAt (head, 12, 0))
                return {};
        }
        std::uint8_t sizes[16];
        putLE (sizes, riffSize, 8);
        putLE (sizes + 8, dataBytes, 8);
        putLE (size32, 0xffffffffu, 4);
        if (! f.writeAt (sizes, 16, at + 8) || ! f.writeAt (size32, 4, dataAt + 4))
            return {};
        return result;
    }

    putLE (size32, riffSize, 4);
    if (! f.writeAt (size32, 4, 4))
        return {};
    putLE (size32, dataBytes, 4);
    if (! f.writeAt (size32, 4, dataAt + 4))
        return {};
    return result;
}

//==============================================================================
// FLAC frames: a header guarded by a CRC-8, a footer that is the CRC-16 of the whole frame.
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
    }
    std::array<std::uint8_t, 256> crc8 {};
    std::array<std::uint16_t, 256> crc16 {};
};

const CrcTables& crcTables()
{
    static const CrcTables tables;
    return tables;
}

std::uint8_t crc8 (const std::uint8_t* p, std::size_t n)
{
    std::uint8_t c = 0;
    for (std::size_t i = 0; i < n; ++i)
        c = crcTables().crc8[c ^ p[i]];
    return c;
}

struct FrameHeader
{
    std::uint64_t number = 0; // the frame's number, or its first sample for variable block sizes
    int blockSize = 0;
    int length = 0;           // bytes of the header with its CRC-8
};

// A frame header at p (n bytes available), or nothing when these bytes are none.
std::optional<FrameHeader> frameHeaderAt (const std::uint8_t* p, std::size_t n, bool variable)
{
    if (n < 6 || p[0] != 0xff || (p[1] & 0xfe) != 0xf8 || ((p[1] & 1) != 0) != variable)
        return {};
    const int sizeCode = p[2] >> 4, rateCode = p[2] & 15, channels = p[3] >> 4, bitsCode = (p[3] >> 1) & 7;
    if (sizeCode == 0 || rateCode == 15 || channels > 10 || bitsCode == 3 || (p[3] & 1) != 0)
        return {};
    FrameHeader h;
    std::size_t at = 4;
    // The number in the extended UTF-8 form: up to 6 bytes for frames, 7 for samples.
    int extra = 0;
    std::uint64_t value = p[at];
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
    else if (value == 0xfe && variable)
        extra = 6, value = 0;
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
    else if (sizeCode == 6)
    {
        if (at + 1 > n)
            return {};
        h.blockSize = p[at++] + 1;
    }
    else if (sizeCode == 7)
    {
        if (at + 2 > n)
            return {};
        h.blockSize = ((p[at] << 8) | p[at + 1]) + 1;
        at += 2;
    }
    else
        h.blockSize = 256 << (sizeCode - 8);

    at += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14 ? 2 : 0);
    if (at + 1 > n || crc8 (p, at) != p[at])
        return {};
    h.length = (int) at + 1;
    return h;
}

Result repairFlac (const OpenFile& f, std::int64_t length)
{
    // "fLaC", then metadata blocks; the first is the 34-byte stream info.
    std::uint8_t head[42];
    if (length < 42 || ! f.read (head, 42, 0) || ! is (head, "fLaC") || (head[4] & 0x7f) != 0)
        return {};
    const std::uint8_t* info = head + 8;
    const int minBlock = (info[0] << 8) | info[1], maxBlock = (info[2] << 8) | info[3];
    const auto rate = (double) (((std::uint32_t) info[10] << 12) | ((std::uint32_t) info[11] << 4) | (info[12] >> 4));
    const auto storedTotal = ((std::uint64_t) (info[13] & 15) << 32) | ((std::uint64_t) info[14] << 24) | ((std::uint64_t) info[15] << 16)
                             | ((std::uint64_t) info[16] << 8) | info[17];
    if (maxBlock < 16 || ! (rate > 0.0))
        return {};
    const bool variable = minBlock != maxBlock;

    std::int64_t audioStart = 4;
    for (int blocks = 0; blocks < 1024; ++blocks)
    {
        std::uint8_t block[4];
        if (! f.read (block, 4, audioStart))
            return {};
        audioStart += 4 + (((std::int64_t) block[1] << 16) | (block[2] << 8) | block[3]);
        if ((block[0] & 0x80) != 0)
            break;
    }
    if (audioStart > length)
        return {};

    // Only the end of a recording can be damaged: look for its last whole frame in a window
    // at the end, widened until one is found or the window holds all the audio.
    std::int64_t goodEnd = audioStart;
    std::uint64_t total = 0;
    for (std::int64_t window = 1 << 20;; window *= 4)
    {
        const auto from = std::max (audioStart, length - window);
        std::vector<std::uint8_t> bytes ((std::size_t) (length - from));
        if (! bytes.empty() && ! f.read (bytes.data(), bytes.size(), from))
            return {};
        std::vector<std::pair<std::size_t, FrameHeader>> headers;
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
            if (bytes[i] == 0xff)
                if (auto h = frameHeaderAt (bytes.data() + i, bytes.size() - i, variable))
                    headers.emplace_back (i, *h);

        // A frame ends where its CRC-16 comes out right and the next frame, or the end of the
        // file, begins: a cut-off frame may be too short to show a header of its own.
        bool found = false;
        for (auto c = headers.size(); c-- > 0 && ! found;)
        {
            const auto start = headers[c].first;
            const auto& h = headers[c].second;
            std::uint16_t crc = 0;
            const auto& table = crcTables().crc16;
            for (auto q = start; q < bytes.size() && ! found;)
            {
                crc = (std::uint16_t) ((crc << 8) ^ table[(crc >> 8) ^ bytes[q]]);
                ++q;
                const bool nextBegins = q == bytes.size() || (bytes[q] == 0xff && (q + 1 == bytes.size() || (bytes[q + 1] & 0xfe) == 0xf8));
                if (crc == 0 && nextBegins && q >= start + (std::size_t) h.length + 2)
                {
                    total = variable ? h.number + (std::uint64_t) h.blockSize : h.number * (std::uint64_t) maxBlock + (std::uint64_t) h.blockSize;
                    goodEnd = from + (std::int64_t) q;
                    found = true;
                }
            }
        }
        if (found || from == audioStart)
            break;
    }

    Result result { Outcome::repaired, (double) total / rate };
    if (goodEnd == length && storedTotal == total)
        return { Outcome::intact, result.seconds };
    if (goodEnd != length && ! f.truncate (goodEnd))
        return {};
    // The count and, as it no longer belongs to these samples, no checksum (zero: unknown).
    std::uint8_t fields[21];
    fields[0] = (std::uint8_t) ((info[13] & 0xf0) | ((total >> 32) & 15));
    for (int i = 0; i < 4; ++i)
        fields[1 + i] = (std::uint8_t) (total >> (24 - 8 * i));
    std::memset (fields + 5, 0, 16);
    if (! f.writeAt (fields, sizeof (fields), 8 + 13))
        return {};
    return result;
}
} // namespace

Result repair (const juce::File& file)
{
    const OpenFile f (file);
    const auto length = f.length();
    if (length < 0)
        return {};
    std::uint8_t magic[4] = {};
    if (length < 4 || ! f.read (magic, 4, 0))
        return {};
    if (is (magic, "fLaC"))
        return repairFlac (f, length);
    return repairWav (f, length);
}

std::optional<Recovery> recoverUnfinished (const juce::File& journal)
{
    if (! journal.existsAsFile())
        return {};
    const auto text = safetext::readFile (journal, 64 * 1024);
    journal.deleteFile();
    const auto path = text.has_value() ? text->trim() : juce::String();
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};
    const juce::File file (path);
    if (! file.existsAsFile())
        return {};
    return Recovery { file, repair (file) };
}

bool writeJournal (const juce::File& journal, const juce::File& recording)
{
    return journal.getParentDirectory().createDirectory() && journal.replaceWithText (recording.getFullPathName());
}
} // namespace recordingrepair
