/*
 * Turns raw bytes into printable text by copying valid characters whole and writing other bytes as
 * hex, and checks framework strings with the same UTF-8 test.
 */
#include "core/EscapedText.h"

#include "core/SafeText.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace safetext
{
juce::String escaped (const void* data, std::size_t numBytes)
{
    const auto* s = static_cast<const std::uint8_t*> (data);
    std::string out;
    out.reserve (numBytes + 8);
    std::size_t i = 0;
    while (i < numBytes)
    {
        const auto c = s[i];
        // The length a character starting with this byte has; an invalid one is escaped byte by byte.
        const std::size_t length = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
        // The length is tested before the validity check, so a character cut off at the end is
        // never read past the data.
        if (c >= 0x20 && c != 0x7f && c != '\\' && i + length <= numBytes && isValidUtf8 (s + i, length))
        {
            out.append (reinterpret_cast<const char*> (s + i), length);
            i += length;
            continue;
        }
        static constexpr char digits[] = "0123456789abcdef";
        // A newline becomes \x0a and a backslash \x5c, so an escape cannot be confused with the
        // same characters in the input.
        out += "\\x";
        out += digits[c >> 4];
        out += digits[c & 0xf];
        ++i;
    }
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

bool isWellFormed (const juce::String& text) noexcept
{
    const auto* raw = text.toRawUTF8();
    return isValidUtf8 (raw, std::strlen (raw));
}
} // namespace safetext
