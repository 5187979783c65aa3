/*
 * Finds the numbers in shader source with one pass over its UTF-8 bytes, and writes changed values
 * back at the byte offsets found. The scan is a small lexer: it steps over comments, preprocessor
 * lines and identifiers, so that only free-standing literals remain. The constants are tied to the
 * text they were scanned from; after any edit or patch the source has to be scanned again before
 * the next patch. Neither direction keeps state between calls.
 */
#include "vfx/engine/ConstScan.h"

#include "core/SafeNumber.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vfx::constscan
{
namespace
{
inline bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
inline bool isHexDigit (char c) noexcept { return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool isLetter (char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

inline bool isHexLiteral (const char* text, size_t length) noexcept
{
    return length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

juce::String lineTextAt (const char* bytes, size_t size, size_t lineStart)
{
    size_t end = lineStart;
    while (end < size && bytes[end] != '\n')
        ++end;
    // Trimming comes before the length test, so indentation does not use up the 60 characters.
    auto text = juce::String::fromUTF8 (bytes + lineStart, (int) (end - lineStart)).trim();
    if (text.length() > 60)
        text = text.substring (0, 60) + juce::String::fromUTF8 ("\xe2\x80\xa6");
    return text;
}

/** The literal's suffix letter, or an empty view (hexadecimal literals take none). */
std::string_view suffixOf (const std::string_view literal) noexcept
{
    // The final F of 0xFF is a digit, not a suffix, so hexadecimal literals leave before the
    // letter test.
    if (literal.empty() || isHexLiteral (literal.data(), literal.size()))
        return {};
    const char last = literal.back();
    return std::strchr ("fFuUlL", last) != nullptr ? literal.substr (literal.size() - 1) : std::string_view {};
}

// Six significant digits are written with a point whatever the locale. 2.0 comes out as "2" and
// gets ".0", since a bare 2 would be an integer in GLSL; 1e10 comes out as "1e+10" and needs
// nothing added.
std::string formatValue (double v, bool isInt)
{
    if (isInt)
        return std::to_string ((long long) std::llround (v));
    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), v, std::chars_format::general, 6);
    std::string text (buffer, result.ptr);
    if (text.find_first_of (".eE") == std::string::npos)
        text += ".0";
    return text;
}
} // namespace

std::vector<CodeConstant> scan (const juce::String& source, bool* truncated)
{
    if (truncated != nullptr)
        *truncated = false;

    std::vector<CodeConstant> found;
    const char* bytes = source.toRawUTF8();
    const size_t size = std::strlen (bytes);
    size_t pos = 0, lineStart = 0;
    int line = 1;
    bool inLineComment = false, inBlockComment = false;

    while (pos < size)
    {
        const char c = bytes[pos];
        // Line ends are handled before the comment states, so lines inside block comments are
        // counted too, and a line comment ends here.
        if (c == '\n')
        {
            ++pos;
            ++line;
            lineStart = pos;
            inLineComment = false;
            continue;
        }
        if (inLineComment)
        {
            ++pos;
            continue;
        }
        if (inBlockComment)
        {
            if (c == '*')
            {
                if (pos + 1 >= size)
                    break;
                if (bytes[pos + 1] == '/')
                {
                    inBlockComment = false;
                    pos += 2;
                    continue;
                }
            }
            ++pos;
            continue;
        }
        if (c == '/')
        {
            if (pos + 1 >= size)
                break;
            if (bytes[pos + 1] == '/' || bytes[pos + 1] == '*')
            {
                (bytes[pos + 1] == '/' ? inLineComment : inBlockComment) = true;
                pos += 2;
            }
            else
            {
                // A single slash is a division; only this byte is skipped, so a number right after
                // it is still found.
                ++pos;
            }
            continue;
        }
        if (c == '#')
        {
            // Preprocessor lines are never offered: a #define's number is not a parameter.
            const char* lineFeed = static_cast<const char*> (std::memchr (bytes + pos, '\n', size - pos));
            if (lineFeed == nullptr)
                break;
            // Stops on the line feed rather than behind it, so that the branch at the top of the
            // loop counts the line.
            pos = (size_t) (lineFeed - bytes);
            continue;
        }
        if (isLetter (c))
        {
            // Consuming the whole word, digits included, keeps the 3 of vec3 from being taken for
            // a literal.
            while (pos < size && (isLetter (bytes[pos]) || isDigit (bytes[pos])))
                ++pos;
            continue;
        }
        // A point as the last byte starts no number, and leaving here keeps the next test from
        // looking beyond the text.
        if (c == '.' && pos + 1 >= size)
            break;
        if (! isDigit (c) && ! (c == '.' && isDigit (bytes[pos + 1])))
        {
            ++pos;
            continue;
        }

        // A number starts here.
        const size_t start = pos;
        size_t numberEnd; // end of the number without its suffix
        bool isFloat = false, hex = false;
        if (c == '0' && pos + 1 < size && (bytes[pos + 1] == 'x' || bytes[pos + 1] == 'X'))
        {
            // Only hexadecimal digits are consumed, so in 0x10u the literal is 0x10 and the u
            // stays in the text behind it.
            hex = true;
            pos += 2;
            while (pos < size && isHexDigit (bytes[pos]))
                ++pos;
            numberEnd = pos;
        }
        else
        {
            const bool startsWithPoint = c == '.';
            if (startsWithPoint)
            {
                isFloat = true;
                ++pos;
            }
            while (pos < size && isDigit (bytes[pos]))
                ++pos;
            if (! startsWithPoint && pos < size && bytes[pos] == '.')
            {
                isFloat = true;
                ++pos;
                while (pos < size && isDigit (bytes[pos]))
                    ++pos;
            }
            if (pos < size && (bytes[pos] == 'e' || bytes[pos] == 'E'))
            {
                // The exponent is tried with a separate index and accepted only when a digit
                // follows: 1e-3 is taken whole, while in 2.0e the number ends before the e.
                size_t e = pos + 1;
                if (e < size && (bytes[e] == '+' || bytes[e] == '-'))
                    ++e;
                if (e < size && isDigit (bytes[e]))
                {
                    while (e < size && isDigit (bytes[e]))
                        ++e;
                    isFloat = true;
                    pos = e;
                }
            }
            numberEnd = pos;
            // An f makes a float even of digits without a point. The suffix lies outside
            // numberEnd, so it counts towards the length but is not parsed as part of the value.
            if (pos < size && (bytes[pos] == 'f' || bytes[pos] == 'F'))
            {
                isFloat = true;
                ++pos;
            }
            else if (pos < size && std::strchr ("uUlL", bytes[pos]) != nullptr)
            {
                ++pos;
            }
        }

        // The limit is tested after the literal has been consumed, so the loop still moves on. The
        // flag is set only when a further literal turns up, so exactly 256 literals do not count
        // as truncated.
        if ((int) found.size() >= maxConstants)
        {
            if (truncated != nullptr)
                *truncated = true;
            continue;
        }

        const std::string number (bytes + start, numberEnd - start);
        CodeConstant k;
        k.offset = (int) start;
        k.length = (int) (pos - start);
        k.text = juce::String::fromUTF8 (bytes + start, k.length);
        // The two prefix characters are skipped, so 0x1F gives 31.
        if (hex)
            k.value = (double) std::strtoull (number.c_str() + 2, nullptr, 16);
        else if (const auto value = safenumber::parseDouble (number))
            k.value = *value;
        else
            continue; // beyond double's range: nothing a slider could hold
        k.isInt = ! isFloat;
        k.line = line;
        // A literal that starts at the first byte of its line gets column 1.
        k.column = (int) (start - lineStart) + 1;
        k.lineText = lineTextAt (bytes, size, lineStart);
        k.audioCapable = ! k.isInt && ! k.lineText.startsWith ("const ");
        found.push_back (std::move (k));
    }
    return found;
}

juce::String patch (const juce::String& source, const std::vector<CodeConstant>& constants, const std::vector<double>& values)
{
    return patch (source, constants, values, {});
}

juce::String patch (const juce::String& source, const std::vector<CodeConstant>& constants, const std::vector<double>& values,
                    const std::vector<juce::String>& names)
{
    // The offsets count UTF-8 bytes, so the work is done on a byte string and not on juce::String,
    // which indexes characters.
    std::string text (source.toRawUTF8());

    // Back to front: a replacement of another length never moves the literals still to do.
    for (size_t i = constants.size(); i-- > 0;)
    {
        const auto& k = constants[i];
        if (k.offset < 0 || k.length < 0 || (size_t) k.offset + (size_t) k.length > text.size())
            continue;
        // A name takes precedence over the value, and it is inserted even when the value is
        // unchanged.
        if (i < names.size() && names[i].isNotEmpty())
        {
            text.replace ((size_t) k.offset, (size_t) k.length, names[i].toStdString());
            continue;
        }
        const double v = i < values.size() ? values[i] : k.value;

        // An unchanged literal keeps its text: reformatting would cut digits that hash
        // functions depend on (43758.5453123) and drop suffixes that make it a uint.
        const double written = k.isInt ? (double) std::llround (v) : v;
        // For integers the rounded value is compared: moving a 4 to 4.3 still gives 4 and leaves
        // the text alone.
        if (written == k.value)
            continue;

        const std::string_view old (text.data() + k.offset, (size_t) k.length);
        // The view points into text, so its suffix is copied into the replacement before text is
        // modified. Setting 0.5f to 0.25 gives "0.25" plus "f"; setting 0x10 to 20 gives decimal
        // "20".
        const auto replacement = formatValue (v, k.isInt) + std::string (suffixOf (old));
        text.replace ((size_t) k.offset, (size_t) k.length, replacement);
    }
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
} // namespace vfx::constscan
