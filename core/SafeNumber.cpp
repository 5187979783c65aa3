/*
 * Every text takes one path here: scan checks it against the grammar and cuts it down to a Token,
 * and only then does a converter see it. Tokens of plain digits go through std::from_chars and
 * keep all 64 bits, while fractions and exponents go through strtod_l and are truncated. The
 * juce::String overloads add a range check on top, and the settings and attribute readers turn any
 * refusal into the caller's fallback. Nothing is shared between calls except one C locale, created
 * on first use.
 */
#include "core/SafeNumber.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace safenumber
{
namespace
{
    // Longer texts are refused: no real value needs them, and they are the digit runs
    // that overflow naive readers.
    constexpr std::size_t maxChars = 512;

    // Points into the caller's text and owns nothing, so it must not outlive that text. integral
    // means neither dot nor exponent was seen, which sends parseInt64 down its exact path.
    struct Token
    {
        std::string_view text; // the number without blanks or a leading '+'
        bool integral;
    };

    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
    bool isBlank (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    /** The number a whole text holds, checked against the grammar before anything converts it. */
    std::optional<Token> scan (std::string_view text) noexcept
    {
        if (text.size() > maxChars)
            return std::nullopt;
        std::size_t begin = 0, end = text.size();
        while (begin < end && isBlank (text[begin]))
            ++begin;
        while (end > begin && isBlank (text[end - 1]))
            --end;
        // The plus is cut off because std::from_chars does not accept one. After it a minus is not
        // taken as a sign, so "+-5" fails.
        const bool plus = begin < end && text[begin] == '+';
        if (plus)
            ++begin;
        auto i = begin;
        if (! plus && i < end && text[i] == '-')
            ++i;
        // Counts digits on both sides of the dot together: ".5" and "5." pass, "." does not.
        std::size_t digits = 0;
        while (i < end && isDigit (text[i]))
            ++i, ++digits;
        bool integral = true;
        if (i < end && text[i] == '.')
        {
            integral = false;
            ++i;
            while (i < end && isDigit (text[i]))
                ++i, ++digits;
        }
        if (digits == 0)
            return std::nullopt;
        if (i < end && (text[i] == 'e' || text[i] == 'E'))
        {
            integral = false;
            ++i;
            if (i < end && (text[i] == '+' || text[i] == '-'))
                ++i;
            if (i == end || ! isDigit (text[i]))
                return std::nullopt;
            while (i < end && isDigit (text[i]))
                ++i;
        }
        if (i != end)
            return std::nullopt;
        return Token { text.substr (begin, end - begin), integral };
    }

    // strtod in the C locale: the program's locale may use a decimal comma.
    locale_t cLocale() noexcept
    {
        static const locale_t c = newlocale (LC_ALL_MASK, "C", (locale_t) 0);
        return c;
    }

    std::optional<double> toDouble (const Token& token) noexcept
    {
        // A string_view has no terminator and strtod_l needs one, hence the copy.
        char buffer[maxChars + 1];
        std::memcpy (buffer, token.text.data(), token.text.size());
        buffer[token.text.size()] = 0;
        const double d = strtod_l (buffer, nullptr, cLocale());
        // Overflow such as "1e999" arrives as infinity and is refused.
        if (! std::isfinite (d))
            return std::nullopt;
        return d;
    }

    std::string_view view (const juce::String& text) noexcept { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }
} // namespace

std::optional<double> parseDouble (std::string_view text) noexcept
{
    const auto token = scan (text);
    return token ? toDouble (*token) : std::nullopt;
}

std::optional<std::int64_t> parseInt64 (std::string_view text) noexcept
{
    const auto token = scan (text);
    if (! token)
        return std::nullopt;
    if (token->integral)
    {
        // An integer too large for 64 bits is refused here and does not fall through to the
        // rounding double path.
        std::int64_t value = 0;
        const auto* first = token->text.data();
        const auto* last = first + token->text.size();
        const auto [stop, error] = std::from_chars (first, last, value);
        if (error != std::errc() || stop != last)
            return std::nullopt;
        return value;
    }
    const auto d = toDouble (*token);
    if (! d)
        return std::nullopt;
    const double t = std::trunc (*d);
    // -2^63 and 2^63 are exact as doubles; max() itself is not.
    constexpr double limit = 9223372036854775808.0;
    // Without this check the cast would be undefined. "9223372036854775807.0" rounds up to 2^63 as
    // a double and so is refused, though the same digits without ".0" are accepted.
    if (t < -limit || t >= limit)
        return std::nullopt;
    return (std::int64_t) t;
}

std::optional<double> parseDouble (const juce::String& text, double minValue, double maxValue)
{
    const auto d = parseDouble (view (text));
    if (! d || *d < minValue || *d > maxValue)
        return std::nullopt;
    return d;
}

std::optional<std::int64_t> parseInt64 (const juce::String& text, std::int64_t minValue, std::int64_t maxValue)
{
    const auto v = parseInt64 (view (text));
    if (! v || *v < minValue || *v > maxValue)
        return std::nullopt;
    return v;
}

std::optional<int> parseInt (const juce::String& text, int minValue, int maxValue)
{
    // The bounds are int values, so whatever passes fits the narrowing cast.
    const auto v = parseInt64 (text, minValue, maxValue);
    return v ? std::optional<int> ((int) *v) : std::nullopt;
}

int intValue (const juce::PropertySet& values, juce::StringRef key, int fallback)
{
    // A missing key reads as empty text, which has no digits and so gives the fallback.
    return parseInt (values.getValue (key)).value_or (fallback);
}

double doubleValue (const juce::PropertySet& values, juce::StringRef key, double fallback)
{
    return parseDouble (values.getValue (key)).value_or (fallback);
}

int intAttribute (const juce::XmlElement& element, juce::StringRef name, int fallback)
{
    return parseInt (element.getStringAttribute (name)).value_or (fallback);
}
} // namespace safenumber
