/*
 * Finds the cover picture embedded in an audio file and decodes it, and packs pictures into JPEG
 * thumbnails. readEmbeddedCover() picks the way by the first eight bytes: ID3v2 tag, FLAC blocks
 * or MP4 boxes. The first two collect candidates in a HeldPicture, which prefers a front cover;
 * the MP4 walk takes the first picture it reaches. The ways meet in decodeImageBytes(), which
 * checks the pixel count in the picture's header before decoding. The FLAC and MP4 walks compare
 * sizes claimed by the file with the bytes left before they take memory for them.
 */
#include "library/CoverArtReader.h"

#include "core/AudioTags.h"
#include "core/SafeImage.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t maxTagSize = 67108864; // 64 MiB
constexpr int frontCover = 3;

/** The picture held while a tag is walked: the first one found, replaced by a front cover. */
struct HeldPicture
{
    Bytes data;
    int type = -1;

    bool isFrontCover() const noexcept { return type == frontCover; }

    /** Offers a candidate; returns true when the walk can end (a front cover is held). */
    bool offer (int pictureType, const std::uint8_t* begin, const std::uint8_t* end)
    {
        // Types 0, 4, 3 in this order: 0 is held, 4 is passed over, 3 replaces 0 and ends the
        // walk. A second front cover does not replace the first.
        if (type < 0 || (pictureType == frontCover && type != frontCover))
        {
            data.assign (begin, end);
            type = pictureType;
        }
        return isFrontCover();
    }
};

std::uint32_t bigEndian32 (const std::uint8_t* p) noexcept
{
    return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | p[3];
}

std::uint32_t bigEndian24 (const std::uint8_t* p) noexcept
{
    return ((std::uint32_t) p[0] << 16) | ((std::uint32_t) p[1] << 8) | p[2];
}

std::uint32_t bigEndian16 (const std::uint8_t* p) noexcept { return ((std::uint32_t) p[0] << 8) | p[1]; }

bool readExactly (juce::InputStream& in, void* dest, size_t n)
{
    return n == 0 || in.read (dest, (int) n) == (int) n;
}

/** Probes a picture's pixel size from its header; false when the format gives no answer. */
bool probeImageSize (const Bytes& b, juce::int64& width, juce::int64& height)
{
    const size_t n = b.size();
    static const std::uint8_t pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    // A PNG starts with its signature, then a length, "IHDR", and at 16 and 20 the width and
    // height: 24 bytes in all.
    if (n >= 24 && std::memcmp (b.data(), pngSignature, 8) == 0 && std::memcmp (b.data() + 12, "IHDR", 4) == 0)
    {
        width = bigEndian32 (b.data() + 16);
        height = bigEndian32 (b.data() + 20);
        return true;
    }
    // After the six bytes of signature and version come width and height, low byte first: 0x40
    // 0x01 gives 320.
    if (n >= 10 && std::memcmp (b.data(), "GIF", 3) == 0)
    {
        width = b[6] | (b[7] << 8);
        height = b[8] | (b[9] << 8);
        return true;
    }
    if (n >= 2 && b[0] == 0xff && b[1] == 0xd8)
    {
        size_t pos = 2;
        while (pos + 4 <= n)
        {
            if (b[pos] != 0xff)
            {
                ++pos;
                continue;
            }
            const int marker = b[pos + 1];
            if (marker == 0xff)
            {
                ++pos;
                continue;
            }
            // Restart markers, start and end of image stand alone, without a length to read.
            if (marker >= 0xd0 && marker <= 0xd9)
            {
                pos += 2;
                continue;
            }
            const size_t length = bigEndian16 (b.data() + pos + 2);
            if (length < 2)
                return false;
            // 0xc4, 0xc8 and 0xcc lie in the range but are no frame headers: Huffman tables, a
            // reserved code and arithmetic coding tables.
            const bool startOfFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (startOfFrame)
            {
                if (pos + 9 > n)
                    return false;
                // The marker, the length and the byte for the sample precision take five bytes;
                // height comes before width.
                height = bigEndian16 (b.data() + pos + 5);
                width = bigEndian16 (b.data() + pos + 7);
                return true;
            }
            // The marker is not part of the length: a length of 16 moves on by 18.
            pos += 2 + length;
        }
    }
    return false;
}

/** Decodes picture bytes through the one safe picture decoder, after reading the picture's
    size from its header: a picture above the pixel limit is never decoded. */
juce::Image decodeImageBytes (const Bytes& b, int minLongerSide)
{
    if (b.size() < 8)
        return {};

    juce::int64 width = 0, height = 0;
    // Formats without a probe end here undecoded, since their size cannot be checked first. A
    // height of 0 must not reach the division below.
    if (! probeImageSize (b, width, height) || width <= 0 || height <= 0)
        return {};
    if (width > CoverArtReader::maxPixels / height) // sides of up to 32 bits each: their product could overflow
    {
        juce::Logger::writeToLog (juce::String::fromUTF8 ("CoverArtReader: Cover übersprungen (zu gross: ") + juce::String (width) + "x"
                                  + juce::String (height) + " px)");
        return {};
    }
    return safeimage::decodeForSize (b.data(), b.size(), minLongerSide, CoverArtReader::maxPixels);
}

//==============================================================================
/** Splits one APIC or PIC frame into its picture type and data; false to skip the frame. */
bool parsePictureFrame (const Bytes& frame, bool version2, int& pictureType, size_t& dataStart)
{
    const size_t n = frame.size();
    if (n < (version2 ? 6u : 4u))
        return false;
    const int encoding = frame[0];
    size_t pos = 1;
    if (version2)
    {
        // The format "-->" marks a link in place of picture data.
        if (std::memcmp (frame.data() + 1, "-->", 3) == 0)
            return false;
        pos = 4;
    }
    else
    {
        const size_t mimeStart = pos;
        while (pos < n && frame[pos] != 0)
            ++pos;
        if (pos >= n)
            return false;
        if (pos - mimeStart == 3 && std::memcmp (frame.data() + mimeStart, "-->", 3) == 0)
            return false;
        ++pos; // the MIME type's terminator
    }
    if (pos >= n)
        return false;
    pictureType = frame[pos++];

    // Encodings 1 and 2 are UTF-16; the others close the description with a single zero byte.
    if (encoding == 1 || encoding == 2)
    {
        // UTF-16: the description ends at an aligned two-byte zero unit, or runs to the end.
        size_t p = pos;
        // Steps by whole units: in 41 00 00 01, two little-endian characters, the zero pair at
        // offset 1 ends nothing.
        while (p + 1 < n && ! (frame[p] == 0 && frame[p + 1] == 0))
            p += 2;
        pos = p + 1 < n ? p + 2 : n;
    }
    else
    {
        while (pos < n && frame[pos] != 0)
            ++pos;
        if (pos >= n)
            return false;
        ++pos;
    }
    if (n - pos < 8)
        return false;
    dataStart = pos;
    return true;
}

enum class Id3Outcome { noPicture, headerBroken, picture };

/** What the stream still holds, so that a size claimed by the file is never allocated
    for bytes that are not there. */
juce::int64 bytesLeft (juce::InputStream& in)
{
    const auto total = in.getTotalLength();
    return total < 0 ? std::numeric_limits<juce::int64>::max() : juce::jmax ((juce::int64) 0, total - in.getPosition());
}

Id3Outcome readId3Picture (juce::InputStream& in, HeldPicture& held, juce::int64& tagEnd)
{
    in.setPosition (0);
    // The first function gives the largest body wanted for a frame id, 0 for those of no interest;
    // the second returns true to go on. Version 2 tags use PIC, later ones APIC.
    tagEnd = audiotags::walkId3v2 (
        in,
        [] (const char* id) {
            return std::strcmp (id, "APIC") == 0 || std::strcmp (id, "PIC") == 0 ? (std::size_t) maxTagSize : (std::size_t) 0;
        },
        [&held] (const audiotags::Id3Frame& frame) {
            int pictureType = 0;
            size_t dataStart = 0;
            if (! parsePictureFrame (frame.body, frame.version == 2, pictureType, dataStart))
                return true;
            // offer() says that the walk can end, the walk asks whether to go on: hence the
            // negation.
            return ! held.offer (pictureType, frame.body.data() + dataStart, frame.body.data() + frame.body.size());
        });
    if (tagEnd < 0)
        return Id3Outcome::headerBroken;
    return held.data.empty() ? Id3Outcome::noPicture : Id3Outcome::picture;
}

//==============================================================================
juce::Image parseFlacPictures (juce::InputStream& in, int minLongerSide)
{
    // Expects the stream just behind "fLaC". Leaving the loop early still decodes what is held, so
    // damage further on does not cost a picture already found.
    HeldPicture held;
    while (! in.isExhausted())
    {
        std::uint8_t header[4];
        if (! readExactly (in, header, 4))
            break;
        const bool last = (header[0] & 0x80) != 0;
        const int type = header[0] & 0x7f;
        const std::uint32_t length = bigEndian24 (header + 1);

        // Type 6 is a picture, and its eight fixed fields of four bytes make 32 the least length.
        if (type == 6 && length >= 32)
        {
            if (bytesLeft (in) < (juce::int64) length)
                break;
            Bytes block (length);
            if (! readExactly (in, block.data(), length))
                break;

            size_t pos = 0;
            // pos never passes the end of the block, so the subtraction cannot wrap below zero;
            // the length tests below keep it that way.
            auto take32 = [&] (std::uint32_t& v) {
                if (block.size() - pos < 4)
                    return false;
                v = bigEndian32 (block.data() + pos);
                pos += 4;
                return true;
            };
            std::uint32_t pictureType = 0, mimeLength = 0, descriptionLength = 0, dataLength = 0;
            bool ok = take32 (pictureType) && take32 (mimeLength) && mimeLength <= block.size() - pos;
            if (ok)
                pos += mimeLength;
            ok = ok && take32 (descriptionLength) && descriptionLength <= block.size() - pos;
            if (! ok)
            {
                // The block was read whole, so the stream stands at the next header and the walk
                // can go on.
                if (last)
                    break;
                continue;
            }
            pos += descriptionLength;
            if (block.size() - pos >= 16 + 4)
            {
                // Width, height, colour depth and number of colours are skipped; the size is
                // probed from the picture itself.
                pos += 16;
                take32 (dataLength);
                if (dataLength >= 8 && dataLength <= block.size() - pos
                    && held.offer ((int) pictureType, block.data() + pos, block.data() + pos + dataLength))
                    break;
            }
        }
        else if (! in.setPosition (in.getPosition() + length))
        {
            break;
        }
        if (last)
            break;
    }
    return decodeImageBytes (held.data, minLongerSide);
}

//==============================================================================
juce::Image readMp4Cover (juce::InputStream& in, int minLongerSide)
{
    const juce::int64 fileLength = in.getTotalLength();
    if (fileLength < 17)
        return {};

    static const char* const path[] = { "moov", "udta", "meta", "ilst", "covr", "data" };
    juce::int64 rangeStart = 0, rangeEnd = fileLength;

    // Each round looks for one name inside the box found before and narrows the range to its
    // content.
    for (const char* wanted : path)
    {
        bool found = false;
        juce::int64 pos = rangeStart;
        // Bounds the work on a level filled with tiny boxes.
        for (int scanned = 0; scanned < 4096; ++scanned)
        {
            if (rangeEnd - pos < 8)
                return {};
            std::uint8_t header[16];
            in.setPosition (pos);
            if (! readExactly (in, header, 8))
                return {};
            juce::int64 size = bigEndian32 (header);
            juce::int64 headerSize = 8;
            // Size 1 means that a 64-bit size follows, size 0 that the box runs to the end of the
            // range.
            if (size == 1)
            {
                if (rangeEnd - pos < 16 || ! readExactly (in, header + 8, 8))
                    return {};
                const juce::uint64 big = ((juce::uint64) bigEndian32 (header + 8) << 32) | bigEndian32 (header + 12);
                if (big > (juce::uint64) std::numeric_limits<juce::int64>::max())
                    return {};
                size = (juce::int64) big;
                headerSize = 16;
            }
            else if (size == 0)
            {
                size = rangeEnd - pos;
            }
            // At least the header, so pos moves on; at most the rest, so a box stays inside its
            // parent.
            if (size < headerSize || size > rangeEnd - pos)
                return {};

            if (std::memcmp (header + 4, wanted, 4) == 0)
            {
                // meta has four bytes of version and flags before its first child.
                rangeStart = pos + headerSize + (std::strcmp (wanted, "meta") == 0 ? 4 : 0);
                rangeEnd = pos + size;
                if (rangeStart > rangeEnd)
                    return {};
                found = true;
                break;
            }
            pos += size;
        }
        if (! found)
            return {};
    }

    // Four bytes of type and four of locale precede the picture: a data box at 1000 with size 5016
    // has its content from 1008 and the picture from 1016, 5000 bytes long.
    const juce::int64 imageStart = rangeStart + 8;
    const juce::int64 imageLength = rangeEnd - imageStart;
    if (imageLength < 8 || imageLength > (juce::int64) maxTagSize)
        return {};
    Bytes data ((size_t) imageLength);
    in.setPosition (imageStart);
    if (! readExactly (in, data.data(), data.size()))
        return {};
    return decodeImageBytes (data, minLongerSide);
}
} // namespace

juce::Image CoverArtReader::readEmbeddedCover (const juce::File& file, int minLongerSide)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return {};
    // true hands the file stream over to the buffer, which deletes it.
    juce::BufferedInputStream in (stream.release(), 65536, true);

    std::uint8_t head[8];
    if (! readExactly (in, head, 8))
        return {};

    if (std::memcmp (head, "ID3", 3) == 0)
    {
        HeldPicture held;
        juce::int64 tagEnd = 0;
        const auto outcome = readId3Picture (in, held, tagEnd);
        if (outcome == Id3Outcome::headerBroken)
            return {};
        if (outcome == Id3Outcome::picture)
            if (auto image = decodeImageBytes (held.data, minLongerSide); image.isValid())
                return image;

        // A FLAC file may carry an ID3 tag in front; its own blocks are tried when the tag gave no
        // usable picture. Reading the four bytes leaves the stream where parseFlacPictures()
        // starts.
        std::uint8_t magic[4];
        if (in.setPosition (tagEnd) && readExactly (in, magic, 4) && std::memcmp (magic, "fLaC", 4) == 0)
            return parseFlacPictures (in, minLongerSide);
        return {};
    }
    if (std::memcmp (head, "fLaC", 4) == 0)
    {
        in.setPosition (4);
        return parseFlacPictures (in, minLongerSide);
    }
    if (std::memcmp (head + 4, "ftyp", 4) == 0)
        return readMp4Cover (in, minLongerSide);
    return {};
}

juce::MemoryBlock CoverArtReader::createJpegThumbnail (const juce::Image& image, int maxSize)
{
    if (! image.isValid() || maxSize <= 0)
        return {};

    juce::Image thumb = image;
    const int longer = std::max (image.getWidth(), image.getHeight());
    // Smaller pictures are not enlarged; 1200 x 800 with a maxSize of 300 becomes 300 x 200.
    if (longer > maxSize)
    {
        const double scale = (double) maxSize / longer;
        const int w = std::max (1, juce::roundToInt (image.getWidth() * scale));
        const int h = std::max (1, juce::roundToInt (image.getHeight() * scale));
        thumb = image.rescaled (w, h, juce::Graphics::highResamplingQuality);
    }
    if (thumb.getFormat() != juce::Image::RGB)
        thumb = thumb.convertedToFormat (juce::Image::RGB);

    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.85f);
    if (! jpeg.writeImageToStream (thumb, out))
        return {};
    // The stream may have made the block larger than its content; flush() cuts it to the written
    // length before it is returned.
    out.flush();
    return block;
}
