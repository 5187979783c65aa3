#include "library/LikePattern.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr std::uint32_t replacementCharacter = 0xfffd;

constexpr unsigned char asciiLower (unsigned char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? (unsigned char) (c + ('a' - 'A')) : c;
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

    if (tokens.size() >= 2 && tokens.front() == anyRun && tokens.back() == anyRun)
    {
        plainContains = true;
        for (size_t i = 1; i + 1 < tokens.size() && plainContains; ++i)
        {
            // An ASCII byte always starts a character of its own, so for ASCII words a byte
            // search finds exactly the positions that SQLite's character walk finds.
            if (tokens[i] >= 0x80)
                plainContains = false;
            else
                literal.push_back ((char) asciiLower ((unsigned char) tokens[i]));
        }
        if (! plainContains)
            literal.clear();
    }
}

bool LikePattern::matches (const char* text, size_t length) const
{
    return plainContains ? containsLiteral (reinterpret_cast<const unsigned char*> (text), length) : matchesTokens (text);
}

bool LikePattern::containsLiteral (const unsigned char* text, size_t length) const
{
    const size_t n = literal.size();
    auto foundAt = [&] (size_t start)
    {
        size_t i = 0;
        // A NUL in the text never equals a pattern byte, so a match never runs past the end.
        while (i < n && asciiLower (text[start + i]) == (unsigned char) literal[i])
            ++i;
        return i == n;
    };

    size_t start = 0;
#if defined(__SSE2__)
    // Sixteen start positions at a time: the first two pattern bytes in either case (OR 0x20
    // folds exactly the two cases of a letter), then the whole word at each candidate. Every
    // load stays within the text and its NUL.
    if (n > 0)
    {
        auto foldMask = [] (unsigned char c) { return _mm_set1_epi8 ((char) (c >= 'a' && c <= 'z' ? 0x20 : 0)); };
        const auto first = _mm_set1_epi8 (literal[0]), firstFold = foldMask ((unsigned char) literal[0]);
        const auto second = _mm_set1_epi8 (n > 1 ? literal[1] : 0),
                   secondFold = foldMask (n > 1 ? (unsigned char) literal[1] : 0);
        const auto zero = _mm_setzero_si128();
        for (; start + 16 <= length; start += 16)
        {
            const auto block = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (text + start));
            if (const int ends = _mm_movemask_epi8 (_mm_cmpeq_epi8 (block, zero)); ends != 0)
            {
                length = start + (size_t) __builtin_ctz ((unsigned) ends);
                break;
            }
            auto hits = _mm_cmpeq_epi8 (_mm_or_si128 (block, firstFold), first);
            if (n > 1)
            {
                const auto next = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (text + start + 1));
                hits = _mm_and_si128 (hits, _mm_cmpeq_epi8 (_mm_or_si128 (next, secondFold), second));
            }
            for (auto mask = (unsigned) _mm_movemask_epi8 (hits); mask != 0; mask &= mask - 1)
            {
                const size_t candidate = start + (size_t) __builtin_ctz (mask);
                if (candidate + n <= length && foundAt (candidate))
                    return true;
            }
        }
    }
#endif
    for (; start + n <= length; ++start)
    {
        if (foundAt (start))
            return true;
        if (text[start] == 0)
            return false;
    }
    return false;
}

bool LikePattern::matchesTokens (const char* text) const
{
    textScratch.clear();
    for (auto p = reinterpret_cast<const unsigned char*> (text); *p != 0;)
        textScratch.push_back (readCharacter (p));

    // Wildcard matching with one back-tracking point: on a mismatch the last % takes one
    // more character. Enough for % and _, whose pieces between two %s have a fixed length.
    const auto patternLength = tokens.size(), textLength = textScratch.size();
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
