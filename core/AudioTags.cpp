/*
 * Pulls title and artist out of ID3v2, ID3v1 and Vorbis comment data with reads that fail as a
 * whole when bytes are missing. walkId3v2 parses the tag structure and passes frames to two
 * callbacks; readId3v2 is built on it and turns frame bodies into text with id3Text. Text ends up
 * in safetext::fromUtf8, either directly or after conversion from Windows-1252 or UTF-16. Results
 * gather in a TitleArtist that keeps the first non-blank value for each field, so the order in
 * which a caller reads its tag sources decides which one wins.
 */
#include "core/AudioTags.h"

#include "core/SafeText.h"
#include "core/Utf8.h"

#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace audiotags
{
namespace
{
using Bytes = std::vector<std::uint8_t>;

// A real tag has a few dozen frames; a tag of millions of tiny ones is not worth walking.
constexpr int maxFrames = 4096;

std::uint32_t bigEndian32 (const std::uint8_t* p) noexcept
{
    // The casts come before the shifts because a byte promotes to int, and 0x80 << 24 does not fit
    // a signed int.
    return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | p[3];
}

std::uint32_t bigEndian24 (const std::uint8_t* p) noexcept { return ((std::uint32_t) p[0] << 16) | ((std::uint32_t) p[1] << 8) | p[2]; }

// Takes seven bits from each byte and ignores the top one, so the result stays below 2^28. The
// bytes 00 00 02 01 give 2 * 128 + 1 = 257.
std::uint32_t synchsafe32 (const std::uint8_t* p) noexcept
{
    return ((std::uint32_t) (p[0] & 0x7f) << 21) | ((std::uint32_t) (p[1] & 0x7f) << 14) | ((std::uint32_t) (p[2] & 0x7f) << 7)
           | (std::uint32_t) (p[3] & 0x7f);
}

// All or nothing: a short read counts as failure. Zero bytes succeed without touching dest, which
// may then be null, as an empty vector's data can be. The count must fit an int.
bool readAt (juce::InputStream& in, std::int64_t position, void* dest, std::size_t bytes)
{
    return in.setPosition (position) && (bytes == 0 || in.read (dest, (int) bytes) == (int) bytes);
}

/** What the stream still holds after `position`: a size claimed by a file is never
    allocated for bytes that are not there. */
std::int64_t bytesAfter (juce::InputStream& in, std::int64_t position)
{
    const auto total = in.getTotalLength();
    return total < 0 ? std::numeric_limits<std::int64_t>::max() : std::max<std::int64_t> (0, total - position);
}

/** Drops every zero byte that directly follows a 255, in place. */
void removeUnsynchronisation (Bytes& b)
{
    // Compacting in place works because out never passes i: b[i - 1] still holds its original
    // value when it is tested. FF 00 00 therefore becomes FF 00, since the second zero follows a
    // zero and not a 255.
    std::size_t out = 0;
    for (std::size_t i = 0; i < b.size(); ++i)
    {
        if (i > 0 && b[i] == 0 && b[i - 1] == 0xff)
            continue;
        b[out++] = b[i];
    }
    b.resize (out);
}

/** A length cut to maxTextBytes, moved back to the start of a UTF-8 sequence when the cut
    falls inside one, so that well-formed text stays well-formed. */
std::size_t cutLength (const std::uint8_t* s, std::size_t n) noexcept
{
    if (n <= maxTextBytes)
        return n;
    n = maxTextBytes;
    // s[n] is the first byte left out, and it exists because the text was longer than the limit.
    // With a three-byte character starting at 4094, bytes 4096 and 4095 are continuation bytes, so
    // n falls back to 4094 and the whole character goes.
    while (n > 0 && (s[n] & 0xc0) == 0x80)
        --n;
    return n;
}

// Windows-1252 in 0x80..0x9f, where Latin-1 has control characters no tag means.
constexpr std::uint16_t windowsLetters[32] = { 0x20ac, 0xfffd, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
                                               0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0xfffd, 0x017d, 0xfffd,
                                               0xfffd, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
                                               0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0xfffd, 0x017e, 0x0178 };

// Outside 0x80..0x9f a Latin-1 byte is its own code point, so only that range needs the table:
// 0x80 gives U+20AC. The UTF-8 result can be longer than the input.
juce::String latin1 (const std::uint8_t* s, std::size_t n)
{
    std::string out;
    out.reserve (n * 2);
    for (std::size_t i = 0; i < n; ++i)
        utf8::append (out, s[i] >= 0x80 && s[i] < 0xa0 ? windowsLetters[s[i] - 0x80] : s[i]);
    return safetext::fromUtf8 (out);
}

juce::String utf16 (const std::uint8_t* s, std::size_t n, bool bigEndian)
{
    std::string out;
    out.reserve (n * 2);
    const auto unitAt = [&] (std::size_t i) -> std::uint32_t {
        return bigEndian ? ((std::uint32_t) s[i] << 8) | s[i + 1] : ((std::uint32_t) s[i + 1] << 8) | s[i];
    };
    // A last odd byte is ignored, as no full unit is left for it.
    for (std::size_t i = 0; i + 1 < n; i += 2)
    {
        const auto unit = unitAt (i);
        if (unit >= 0xd800 && unit < 0xdc00 && i + 3 < n)
        {
            const auto low = unitAt (i + 2);
            if (low >= 0xdc00 && low < 0xe000)
            {
                // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. The extra step of two skips the low half; a surrogate without its
                // partner becomes U+FFFD below.
                utf8::append (out, 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
                i += 2;
                continue;
            }
        }
        utf8::append (out, unit >= 0xd800 && unit < 0xe000 ? 0xfffd : unit);
    }
    return safetext::fromUtf8 (out);
}

juce::String utf8Text (const std::uint8_t* s, std::size_t n)
{
    // A byte-order mark is dropped before the cut, so it neither shows up in the text nor counts
    // towards the limit.
    if (n >= 3 && std::memcmp (s, "\xef\xbb\xbf", 3) == 0)
    {
        s += 3;
        n -= 3;
    }
    return safetext::fromUtf8 (s, cutLength (s, n));
}

void join (juce::String& text, const juce::String& value)
{
    // Blank values are left out before a separator is added: "A", "" and "B" give "A, B".
    const auto trimmed = value.trim();
    if (trimmed.isEmpty())
        return;
    text += (text.isEmpty() ? "" : ", ") + trimmed;
}

bool isTextFrame (const char* id, const char* v3, const char* v2) { return std::strcmp (id, v3) == 0 || std::strcmp (id, v2) == 0; }
} // namespace

//==============================================================================
void TitleArtist::addTo (juce::StringPairArray& values) const
{
    // An empty field is not written, so a value already stored under that key survives.
    if (title.isNotEmpty())
        values.set (juce::OggVorbisAudioFormat::id3title, title);
    if (artist.isNotEmpty())
        values.set (juce::OggVorbisAudioFormat::id3artist, artist);
}

void TitleArtist::offerTitle (const juce::String& text)
{
    // Blank text trims to nothing and leaves the field open for a later source.
    if (title.isEmpty())
        title = text.trim();
}

void TitleArtist::offerArtist (const juce::String& text)
{
    if (artist.isEmpty())
        artist = text.trim();
}

//==============================================================================
std::int64_t walkId3v2 (juce::InputStream& in, const Id3FrameFilter& wanted, const Id3FrameVisitor& visit)
{
    // Once the ten header bytes are accepted, every exit returns tagEnd, even for a tag that is
    // damaged or unsupported, so the caller can still skip it.
    const auto start = in.getPosition();
    std::uint8_t header[10];
    if (! readAt (in, start, header, 10) || std::memcmp (header, "ID3", 3) != 0)
        return -1;

    const int version = header[3];
    const int flags = header[5];
    const std::int64_t size = synchsafe32 (header + 6);
    // The size in the header leaves out the ten header bytes and version 2.4's optional ten-byte
    // footer. A size of 257 at position 0 ends the tag at 267, or at 277 with a footer. This is
    // the claimed end and may lie beyond the stream's.
    const auto tagEnd = start + 10 + size + (version == 4 && (flags & 0x10) != 0 ? 10 : 0);
    // Version 2.2's compression flag has no defined scheme: such a tag cannot be read.
    if (version < 2 || version > 4 || (version == 2 && (flags & 0x40) != 0))
        return tagEnd;

    // Versions 2.2 and 2.3 unsynchronise the tag as a whole: frame sizes count the bytes
    // after resynchronisation, so the tag is read whole and walked in memory.
    const bool unsynchronised = (flags & 0x80) != 0;
    // Both are declared out here because body may point at the memory stream, which reads straight
    // from whole without a copy. They must outlive the frame loop, and whole must not change size
    // once the stream exists.
    Bytes whole;
    std::unique_ptr<juce::MemoryInputStream> resynchronised;
    juce::InputStream* body = &in;
    std::int64_t position = start + 10, end = start + 10 + size;
    if (unsynchronised && version < 4)
    {
        // A tag above the cap is read only up to it; a frame reaching past the cut then fails the
        // size check in the loop.
        whole.resize ((std::size_t) std::min ({ size, maxWholeTagBytes, bytesAfter (in, position) }));
        if (! readAt (in, position, whole.data(), whole.size()))
            return tagEnd;
        removeUnsynchronisation (whole);
        resynchronised = std::make_unique<juce::MemoryInputStream> (whole.data(), whole.size(), false);
        body = resynchronised.get();
        position = 0;
        end = (std::int64_t) whole.size();
    }
    else
    {
        end = std::min (end, position + bytesAfter (in, position));
    }

    if ((flags & 0x40) != 0 && version >= 3)
    {
        std::uint8_t extended[4];
        if (end - position < 4 || ! readAt (*body, position, extended, 4))
            return tagEnd;
        // Version 2.3 does not count the size field's own four bytes, version 2.4 does: a stored 6
        // skips 10 bytes in the first and 6 in the second. The minimum of 4 keeps a smaller claim
        // from landing inside the field.
        const std::int64_t skip = version == 3 ? 4 + (std::int64_t) bigEndian32 (extended) : std::max<std::int64_t> (4, synchsafe32 (extended));
        if (skip > end - position)
            return tagEnd;
        position += skip;
    }

    const std::int64_t headerSize = version == 2 ? 6 : 10;
    const std::size_t idLength = version == 2 ? 3 : 4;
    for (int frames = 0; frames < maxFrames && end - position >= headerSize; ++frames)
    {
        std::uint8_t h[10];
        if (! readAt (*body, position, h, (std::size_t) headerSize) || h[0] == 0) // padding
            break;
        Id3Frame frame;
        frame.version = version;
        bool idValid = true;
        for (std::size_t i = 0; i < idLength; ++i)
        {
            // An id with other characters means the walk has lost the frame boundaries, so it ends
            // instead of trusting the size that follows. The id array's last element stays zero,
            // which keeps the id a C string.
            idValid = idValid && ((h[i] >= 'A' && h[i] <= 'Z') || (h[i] >= '0' && h[i] <= '9'));
            frame.id[i] = (char) h[i];
        }
        if (! idValid)
            break;

        // The same bytes mean different sizes by version: 00 00 01 00 is 256 in version 2.3 but
        // 128 in 2.4. The size is checked against the space left before anything is allocated or
        // skipped.
        const std::int64_t frameSize = version == 2 ? bigEndian24 (h + 3) : version == 3 ? bigEndian32 (h + 4) : synchsafe32 (h + 4);
        if (frameSize == 0 || frameSize > end - position - headerSize)
            break;
        const auto dataPosition = position + headerSize;
        // Moved on before the frame is judged, so each continue below lands on the next frame
        // header.
        position = dataPosition + frameSize;

        const auto limit = wanted (frame.id);
        if (limit == 0 || (std::uint64_t) frameSize > limit)
            continue;
        const int formatFlags = version == 2 ? 0 : h[9];
        // The flag bits sit in different places: 0x80 and 0x40 in version 2.3, 0x08 and 0x04 in
        // 2.4. Version 2.2 has no frame flags and always passes.
        const bool compressedOrEncrypted = version == 3 ? (formatFlags & 0xc0) != 0 : (formatFlags & 0x0c) != 0;
        if (compressedOrEncrypted)
            continue;

        frame.body.resize ((std::size_t) frameSize);
        if (! readAt (*body, dataPosition, frame.body.data(), frame.body.size()))
            break;
        std::size_t prefix = 0;
        if (version == 3 && (formatFlags & 0x20) != 0)
            prefix = 1; // group id
        // With both flags set, five bytes precede the text; left in place, the first of them would
        // be taken for the encoding byte.
        if (version == 4)
            prefix = ((formatFlags & 0x40) != 0 ? 1 : 0) + ((formatFlags & 0x01) != 0 ? 4 : 0); // group id, data length
        if (prefix > frame.body.size())
            continue;
        frame.body.erase (frame.body.begin(), frame.body.begin() + (std::ptrdiff_t) prefix);
        // Only version 2.4 is undone frame by frame. Earlier versions were resynchronised as a
        // whole above, and a second pass would eat real data: FF 00 00 becomes FF 00 and then FF.
        if (version == 4 && ((formatFlags & 0x02) != 0 || unsynchronised))
            removeUnsynchronisation (frame.body);
        if (! visit (frame))
            break;
    }
    return tagEnd;
}

std::int64_t readId3v2 (juce::InputStream& in, TitleArtist& tags)
{
    return walkId3v2 (
        in,
        [] (const char* id) {
            return isTextFrame (id, "TIT2", "TT2") || isTextFrame (id, "TPE1", "TP1") ? maxTextFrameBytes : (std::size_t) 0;
        },
        [&tags] (const Id3Frame& frame) {
            const auto text = id3Text (frame.body.data(), frame.body.size());
            // The filter lets only title and artist frames through, so whatever is not a title is
            // an artist.
            if (isTextFrame (frame.id, "TIT2", "TT2"))
                tags.offerTitle (text);
            else
                tags.offerArtist (text);
            return ! tags.complete();
        });
}

void readId3v1 (juce::InputStream& in, TitleArtist& tags)
{
    const auto total = in.getTotalLength();
    std::uint8_t tag[128];
    // The length test also turns away a stream of unknown length, which reports a negative total.
    if (total < 128 || ! readAt (in, total - 128, tag, sizeof (tag)) || std::memcmp (tag, "TAG", 3) != 0)
        return;
    // The fields have fixed places: title in bytes 3 to 32, artist in 33 to 62. A full field has
    // no closing zero, so the 30 is what stops the read.
    tags.offerTitle (legacyText (tag + 3, 30));
    tags.offerArtist (legacyText (tag + 33, 30));
}

juce::String id3Text (const std::uint8_t* body, std::size_t size)
{
    if (body == nullptr || size < 2)
        return {};
    const int encoding = body[0];
    const auto* s = body + 1;
    const auto n = size - 1;
    juce::String text;

    if (encoding == 0 || encoding == 3)
    {
        for (std::size_t begin = 0; begin < n;)
        {
            auto stop = begin;
            while (stop < n && s[stop] != 0)
                ++stop;
            join (text, encoding == 0 ? legacyText (s + begin, stop - begin) : utf8Text (s + begin, stop - begin));
            begin = stop + 1;
            // Each value is cut on its own, so this bounds the joined text: no further value is
            // added once the limit is reached.
            if (text.getNumBytesAsUTF8() >= maxTextBytes)
                break;
        }
        return text;
    }
    if (encoding != 1 && encoding != 2)
        return {};

    // UTF-16: each value may start with its own byte-order mark; one without follows the
    // order of the value before it (little-endian when none said, as Windows taggers write).
    bool bigEndian = encoding == 2;
    // Allows 4096 two-byte units and rounds down to an even count, so the unit reads below stay
    // inside the body.
    const auto units = std::min (n, 2 * maxTextBytes) & ~(std::size_t) 1;
    for (std::size_t begin = 0; begin < units;)
    {
        if (encoding == 1 && begin + 1 < units)
        {
            if (s[begin] == 0xff && s[begin + 1] == 0xfe)
            {
                bigEndian = false;
                begin += 2;
            }
            else if (s[begin] == 0xfe && s[begin + 1] == 0xff)
            {
                bigEndian = true;
                begin += 2;
            }
        }
        auto stop = begin;
        // Steps by whole units, so only an aligned pair of zeros separates values. In big-endian
        // 41 00 00 41 the two zeros belong to different characters and do not end the text.
        while (stop + 1 < units && ! (s[stop] == 0 && s[stop + 1] == 0))
            stop += 2;
        join (text, utf16 (s + begin, std::min (stop, units) - begin, bigEndian));
        begin = stop + 2;
    }
    return text;
}

juce::String legacyText (const void* data, std::size_t size)
{
    const auto* s = static_cast<const std::uint8_t*> (data);
    if (s == nullptr)
        return {};
    std::size_t n = 0;
    while (n < size && s[n] != 0)
        ++n;
    // Cut before the UTF-8 test, and on a character boundary, so that long valid UTF-8 is not
    // mistaken for Latin-1 because of a split last character. The bytes 43 61 66 E9 fail the test
    // and become "Café" through latin1.
    n = cutLength (s, n);
    return (safetext::isValidUtf8 (s, n) ? safetext::fromUtf8 (s, n) : latin1 (s, n)).trim();
}

void takeVorbisComment (const void* entry, std::size_t size, TitleArtist& tags)
{
    const auto* s = static_cast<const std::uint8_t*> (entry);
    if (s == nullptr)
        return;
    // The first equals sign splits the entry, so "title=A=B" has the value "A=B". It must lie
    // within the first 64 bytes, and within size, which keeps valueLength below from wrapping.
    const auto* equals = static_cast<const std::uint8_t*> (std::memchr (s, '=', std::min<std::size_t> (size, 64)));
    if (equals == nullptr)
        return;
    const auto nameLength = (std::size_t) (equals - s);
    const auto named = [s, nameLength] (const char* field) {
        if (std::strlen (field) != nameLength)
            return false;
        // Only the entry's letters are raised, by hand and free of the locale, so field must be
        // given in capitals.
        for (std::size_t i = 0; i < nameLength; ++i)
            if ((s[i] >= 'a' && s[i] <= 'z' ? s[i] - 'a' + 'A' : s[i]) != (std::uint8_t) field[i])
                return false;
        return true;
    };
    const auto* value = equals + 1;
    const auto valueLength = size - (nameLength + 1);
    if (named ("TITLE"))
        tags.offerTitle (utf8Text (value, valueLength));
    else if (named ("ARTIST"))
        tags.offerArtist (utf8Text (value, valueLength));
}
} // namespace audiotags
