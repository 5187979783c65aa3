#include "library/LikePattern.h"

#include <cstring>

namespace
{
constexpr std::uint32_t replacementCharacter = 0xfffd;

constexpr unsigned char asciiLower (unsigned char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? (unsigned char) (c + ('a' - 'A')) : c;
}

constexpr unsigned char asciiUpper (unsigned char c) noexcept
{
    return c >= 'a' && c <= 'z' ? (unsigned char) (c - ('a' - 'A')) : c;
}

/** Reads one character the way SQLite's LIKE does: a byte below 0xc0 stands alone (also a
    stray continuation byte); a lead byte takes every continuation byte that follows it, and
    what decodes to an overlong form, a surrogate or a non-character becomes U+FFFD. */
std::uint32_t readCharacter (const unsigned char*& p) noexcept
{
    std::uint32_t c = *p++;
    if (c < 0xc0)
        return c;

    if (c < 0xe0)
        c &= 0x1f;
    else if (c < 0xf0)
        c &= 0x0f;
    else if (c < 0xf8)
        c &= 0x07;
    else if (c < 0xfc)
        c &= 0x03;
    else if (c < 0xfe)
        c &= 0x01;
    else
        c = 0;

    while ((*p & 0xc0) == 0x80)
        c = (c << 6) + (0x3fu & *p++);

    if (c < 0x80 || (c & 0xfffff800u) == 0xd800 || (c & 0xfffffffeu) == 0xfffe)
        return replacementCharacter;
    return c;
}

bool sameCharacter (std::uint32_t patternChar, std::uint32_t textChar) noexcept
{
    if (patternChar == textChar)
        return true;
    return patternChar < 0x80 && textChar < 0x80 &&
           asciiLower ((unsigned char) patternChar) == asciiLower ((unsigned char) textChar);
}
} // namespace

LikePattern::LikePattern (const char* pattern)
{
    for (auto p = reinterpret_cast<const unsigned char*> (pattern); *p != 0;)
    {
        const auto c = readCharacter (p);
        tokens.push_back (c == '%' ? anyRun : c == '_' ? anyOne : c);
    }

    if (tokens.size () >= 2 && tokens.front () == anyRun && tokens.back () == anyRun)
    {
        plainContains = true;
        for (size_t i = 1; i + 1 < tokens.size () && plainContains; ++i)
        {
            // An ASCII byte always starts a character of its own, so for ASCII words a byte
            // search finds exactly the positions that SQLite's character walk finds.
            if (tokens[i] >= 0x80)
                plainContains = false;
            else
                literal.push_back ((char) asciiLower ((unsigned char) tokens[i]));
        }
        if (!plainContains)
            literal.clear ();
    }
}

bool LikePattern::matches (const char* text) const
{
    if (!plainContains)
        return matchesTokens (text);

    if (literal.empty ())
        return true;

    const auto first = (unsigned char) literal[0];
    const char stops[3] = {(char) first, (char) asciiUpper (first), 0};
    const auto length = literal.size ();
    for (auto s = text;; ++s)
    {
        s += std::strcspn (s, stops);
        if (*s == 0)
            return false;
        size_t i = 1;
        // The text's NUL never equals a pattern byte, so this stops at the end of the text.
        while (i < length && asciiLower ((unsigned char) s[i]) == (unsigned char) literal[i])
            ++i;
        if (i == length)
            return true;
    }
}

bool LikePattern::matchesTokens (const char* text) const
{
    textScratch.clear ();
    for (auto p = reinterpret_cast<const unsigned char*> (text); *p != 0;)
        textScratch.push_back (readCharacter (p));

    // Wildcard matching with one back-tracking point: on a mismatch the last % takes one
    // more character. Enough for % and _, whose pieces between two %s have a fixed length.
    const auto patternLength = tokens.size (), textLength = textScratch.size ();
    constexpr size_t none = (size_t) -1;
    size_t p = 0, t = 0, runPattern = none, runText = 0;
    while (t < textLength)
    {
        if (p < patternLength && tokens[p] == anyRun)
        {
            runPattern = ++p;
            runText = t;
        }
        else if (p < patternLength && (tokens[p] == anyOne || sameCharacter (tokens[p], textScratch[t])))
        {
            ++p;
            ++t;
        }
        else if (runPattern != none)
        {
            p = runPattern;
            t = ++runText;
        }
        else
        {
            return false;
        }
    }
    while (p < patternLength && tokens[p] == anyRun)
        ++p;
    return p == patternLength;
}
