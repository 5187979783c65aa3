/*
 * Bytes are checked by one strict UTF-8 scanner, sequenceAt, before they are made into a
 * juce::String. validPrefix runs it over a buffer to find the first fault; isValidUtf8 asks
 * whether that lies at the end, and sanitised alternates between copying good stretches and
 * replacing bad ones. fromUtf8 converts well-formed input directly and repairs the rest first. The
 * file readers check the length before reading, and readFile passes its bytes through fromUtf8. No
 * state is kept between calls.
 */
#include "core/SafeText.h"

#include <cstdint>
#include <cstring>

namespace safetext
{
namespace
{
    // Length of the well-formed sequence at s (1..4), or 0 with `bad` set to how many bytes
    // form the invalid sequence that is replaced by one U+FFFD: the lead byte and the
    // continuation bytes that still fitted it.
    std::size_t sequenceAt (const std::uint8_t* s, std::size_t left, std::size_t& bad) noexcept
    {
        // Reads the first byte unconditionally, so left must be at least 1.
        const std::uint8_t c = s[0];
        if (c < 0x80)
            return 1;
        std::size_t extra;
        // Narrowing just the second byte is enough to exclude overlong forms, surrogates and
        // values past the last code point; later bytes need only be continuation bytes.
        std::uint8_t low = 0x80, high = 0xbf; // allowed range of the second byte
        if (c >= 0xc2 && c <= 0xdf)
            extra = 1;
        else if (c >= 0xe0 && c <= 0xef)
        {
            extra = 2;
            if (c == 0xe0)
                low = 0xa0; // overlong below U+0800
            else if (c == 0xed)
                high = 0x9f; // surrogates
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            extra = 3;
            if (c == 0xf0)
                low = 0x90; // overlong below U+10000
            else if (c == 0xf4)
                high = 0x8f; // above U+10FFFF
        }
        else
        {
            // These bytes cannot start a sequence: stray continuation bytes, 0xc0 and 0xc1 (always
            // overlong), and 0xf5 upwards.
            bad = 1;
            return 0;
        }
        for (std::size_t k = 1; k <= extra; ++k)
        {
            // The test against left comes first so that a cut-off sequence is not read past its
            // end. For f0 9f 98 41 the check fails at k = 3, so three bytes become one U+FFFD and
            // the 41 is kept as "A". For e0 80 80 it fails at k = 1, and each byte is replaced
            // separately.
            const bool fits = k < left && (k == 1 ? (s[k] >= low && s[k] <= high) : (s[k] & 0xc0) == 0x80);
            if (! fits)
            {
                bad = k;
                return 0;
            }
        }
        return extra + 1;
    }

    // Returns how many bytes precede the first invalid sequence, or n when there is none. ASCII is
    // stepped over without the call to sequenceAt.
    std::size_t validPrefix (const std::uint8_t* s, std::size_t n) noexcept
    {
        std::size_t i = 0, bad = 0;
        while (i < n)
        {
            if (s[i] < 0x80)
            {
                ++i;
                continue;
            }
            const auto length = sequenceAt (s + i, n - i, bad);
            if (length == 0)
                return i;
            i += length;
        }
        return n;
    }
} // namespace

bool isValidUtf8 (const void* data, std::size_t numBytes) noexcept
{
    // An empty range counts as valid without its pointer being looked at.
    return numBytes == 0 || validPrefix (static_cast<const std::uint8_t*> (data), numBytes) == numBytes;
}

juce::String fromUtf8OrLatin1 (const void* data, std::size_t numBytes)
{
    if (isValidUtf8 (data, numBytes))
        return fromUtf8 (data, numBytes);
    // Every byte is a Latin-1 character, U+0000 to U+00FF, two bytes of UTF-8 at most.
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    std::string utf8;
    utf8.reserve (numBytes * 2);
    for (std::size_t i = 0; i < numBytes; ++i)
    {
        if (bytes[i] < 0x80)
        {
            utf8 += (char) bytes[i];
        }
        else
        {
            // Splits the byte into its top two and low six bits: 0xe9 becomes 0xc3 0xa9.
            utf8 += (char) (0xc0 | (bytes[i] >> 6));
            utf8 += (char) (0x80 | (bytes[i] & 0x3f));
        }
    }
    return fromUtf8 (utf8.data(), utf8.size());
}

juce::String asOneLine (const juce::String& text)
{
    juce::String line;
    line.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Replaced one for one, so CR LF inside the text leaves two spaces.
        line += (c < 0x20 || (c >= 0x7f && c < 0xa0)) ? (juce::juce_wchar) ' ' : c;
    }
    return line.trim();
}

std::string sanitised (const void* data, std::size_t numBytes)
{
    const auto* s = static_cast<const std::uint8_t*> (data);
    std::string out;
    out.reserve (numBytes);
    std::size_t i = 0, bad = 0;
    // Each round moves forward: where validPrefix stops short, sequenceAt sets bad to at least 1.
    // One bad byte can grow to three, so the reserved size is only a starting point.
    while (i < numBytes)
    {
        const auto good = validPrefix (s + i, numBytes - i);
        out.append (reinterpret_cast<const char*> (s + i), good);
        i += good;
        if (i < numBytes)
        {
            sequenceAt (s + i, numBytes - i, bad);
            out += "\xef\xbf\xbd";
            i += bad;
        }
    }
    return out;
}

juce::String fromUtf8 (const void* data, std::size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};
    // The framework's length argument is an int.
    numBytes = std::min (numBytes, (std::size_t) std::numeric_limits<int>::max() / 2);
    if (isValidUtf8 (data, numBytes))
        return juce::String::fromUTF8 (static_cast<const char*> (data), (int) numBytes);
    const auto clean = sanitised (data, numBytes);
    return juce::String::fromUTF8 (clean.data(), (int) clean.size());
}

juce::String fromUtf8 (const char* nulTerminated)
{
    return nulTerminated == nullptr ? juce::String() : fromUtf8 (nulTerminated, std::strlen (nulTerminated));
}

std::optional<juce::MemoryBlock> readBytes (const juce::File& file, std::size_t maxBytes)
{
    if (! file.existsAsFile())
        return std::nullopt;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return std::nullopt;
    // The stream's length is that of the opened file, so a file grown since is cut, not read whole.
    const auto length = in.getTotalLength();
    // The sign is tested first, because a negative length would turn into a huge unsigned value.
    if (length < 0 || (std::uint64_t) length > maxBytes)
        return std::nullopt;
    juce::MemoryBlock bytes;
    // A short read counts as failure, so callers do not get part of a file. An empty file skips
    // the read and gives an empty block, which differs from nothing.
    if (length > 0 && (std::int64_t) in.readIntoMemoryBlock (bytes, length) != length)
        return std::nullopt;
    return bytes;
}

std::optional<juce::String> readFile (const juce::File& file, std::size_t maxBytes)
{
    auto bytes = readBytes (file, maxBytes);
    if (! bytes)
        return std::nullopt;
    const auto* data = static_cast<const char*> (bytes->getData());
    auto size = bytes->getSize();
    // The size test guards the comparison for files shorter than the mark; a file holding just the
    // mark gives empty text.
    if (size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0)
    {
        data += 3;
        size -= 3;
    }
    return fromUtf8 (data, size);
}
} // namespace safetext
