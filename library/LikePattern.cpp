#include "library/LikePattern.h"

#include "library/UnicodeCase.h"

#include <algorithm>
#include <cstring>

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

bool isContinuation (unsigned char b) noexcept { return (b & 0xc0) == 0x80; }

/** The bits a lead byte (0xc0 and above) gives the character it starts, as SQLite's reader
    takes them: those after its first 0 bit (none for 0xfe and 0xff), whatever number of
    continuation bytes follows. */
constexpr std::uint32_t leadBits (unsigned char b) noexcept
{
    std::uint32_t mask = 0x3f;
    while (mask != 0 && (b & (mask + 1)) != 0)
        mask >>= 1;
    return b & mask;
}

/** Reads one character the way SQLite's LIKE does: a byte below 0xc0 stands alone (also a
    stray continuation byte); a lead byte takes every continuation byte that follows it, each
    shifting in six bits (and the highest out of 32), and what decodes to an overlong form, a
    surrogate or a non-character becomes U+FFFD. */
std::uint32_t readCharacter (const unsigned char*& p) noexcept
{
    std::uint32_t c = *p++;
    if (c < 0xc0)
        return c;

    c = leadBits ((unsigned char) c);
    while (isContinuation (*p))
        c = (c << 6) + (0x3fu & *p++);

    if (c < 0x80 || (c & 0xfffff800u) == 0xd800 || (c & 0xfffffffeu) == 0xfffe)
        return replacementCharacter;
    return c;
}

std::uint32_t folded (std::uint32_t c)
{
    return c < 0x80 ? asciiLower ((unsigned char) c) : (std::uint32_t) unicodecase::fold ((juce::juce_wchar) c);
}

/** Whether bytes [from, to) of a text hold one outside ASCII. */
bool holdsByteOutsideAscii (const unsigned char* text, size_t from, size_t to) noexcept
{
    size_t i = from;
#if defined(__SSE2__)
    for (; i + 16 <= to; i += 16)
        if (_mm_movemask_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (text + i))) != 0)
            return true;
#endif
    for (; i < to; ++i)
        if (text[i] >= 0x80)
            return true;
    return false;
}

// The long s (U+017F) and the Kelvin sign (U+212A) fold into ASCII (to s and k). SQLite reads
// them from many byte forms besides the shortest (C5 BF, E2 84 AA): any lead byte whose bits
// and those of the continuation bytes after it come to the character (the high ones may be
// shifted out), such as E5 BF or F0 82 84 AA. Every form is at least two bytes; its last one
// carries the character's low six bits.
constexpr std::uint32_t longS = 0x17f, kelvin = 0x212a;
constexpr unsigned char lastByteOf (std::uint32_t c) noexcept { return (unsigned char) (0x80 | (c & 0x3f)); }
constexpr unsigned char longSLast = lastByteOf (longS), kelvinLast = lastByteOf (kelvin);

/** Whether two bytes can end a form of c: the last carries its low six bits, the one before
    the next six as a continuation byte, or all the rest as the lead byte of a two-byte form. */
bool mayEnd (unsigned char before, unsigned char last, std::uint32_t c) noexcept
{
    if (last != lastByteOf (c))
        return false;
    return isContinuation (before) ? (before & 0x3fu) == ((c >> 6) & 0x3f) : before >= 0xc0 && leadBits (before) == c >> 6;
}

/** Whether the byte at `i` of a text (not its NUL) ends a long s or a Kelvin sign as SQLite
    reads it. Only the last byte of a character gets past the first tests, so the walk back to
    its lead byte covers each character once. */
bool endsAsciiFolding (const unsigned char* bytes, size_t i) noexcept
{
    if (i == 0 || isContinuation (bytes[i + 1]))
        return false;
    if (! mayEnd (bytes[i - 1], bytes[i], longS) && ! mayEnd (bytes[i - 1], bytes[i], kelvin))
        return false;
    size_t lead = i - 1;
    while (lead > 0 && isContinuation (bytes[lead]))
        --lead;
    if (bytes[lead] < 0xc0)
        return false; // stray continuation bytes, each a character of its own
    const auto* p = bytes + lead;
    const auto c = readCharacter (p);
    return c == longS || c == kelvin;
}
} // namespace

LikePattern::LikePattern (const char* pattern)
{
    for (auto p = reinterpret_cast<const unsigned char*> (pattern); *p != 0;)
    {
        const auto c = readCharacter (p);
        tokens.push_back (c == '%' ? anyRun : c == '_' ? anyOne : folded (c));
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
        literalFoldsFromOutsideAscii = literal.find_first_of ("ks") != std::string::npos;
        const auto foldOf = [] (char c) { return (std::uint8_t) (c >= 'a' && c <= 'z' ? 0x20 : 0); };
        const char first = literal.empty() ? 0 : literal[0], second = literal.size() > 1 ? literal[1] : 0;
        std::fill (std::begin (firstBytes), std::end (firstBytes), (std::uint8_t) first);
        std::fill (std::begin (firstFolds), std::end (firstFolds), foldOf (first));
        std::fill (std::begin (secondBytes), std::end (secondBytes), (std::uint8_t) second);
        std::fill (std::begin (secondFolds), std::end (secondFolds), foldOf (second));
    }
    needsOutsideAscii = std::any_of (tokens.begin(), tokens.end(), [] (std::uint32_t t) { return t >= 0x80 && t != anyRun && t != anyOne; });
}

bool LikePattern::holdsAsciiFolding (const char* text, size_t length) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
#if defined(__SSE2__)
    if (length >= 16)
    {
        // Both last bytes are rare outside Cyrillic and typographic punctuation: sixteen bytes
        // are looked for them at a time, the last sixteen of the text last (which may look at
        // some bytes twice).
        const auto longS = _mm_set1_epi8 ((char) longSLast), kelvin = _mm_set1_epi8 ((char) kelvinLast);
        for (size_t i = 0;; i += 16)
        {
            const size_t at = std::min (i, length - 16);
            const auto block = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (bytes + at));
            const auto lasts = _mm_or_si128 (_mm_cmpeq_epi8 (block, longS), _mm_cmpeq_epi8 (block, kelvin));
            for (auto mask = (unsigned) _mm_movemask_epi8 (lasts); mask != 0; mask &= mask - 1)
                if (endsAsciiFolding (bytes, at + (size_t) __builtin_ctz (mask)))
                    return true;
            if (at == length - 16)
                return false;
        }
    }
#endif
    if (length >= 8 && length <= 16)
    {
        // A short text of ASCII, told by the high bits of two words that cover it.
        std::uint64_t first = 0, last = 0;
        std::memcpy (&first, bytes, 8);
        std::memcpy (&last, bytes + length - 8, 8);
        if (((first | last) & 0x8080808080808080ull) == 0)
            return false;
    }
    for (size_t i = 0; i < length; ++i)
        if ((bytes[i] == longSLast || bytes[i] == kelvinLast) && endsAsciiFolding (bytes, i))
            return true;
    return false;
}

bool LikePattern::containsAsciiWords (const char* text, size_t length) const
{
    return containsLiteral<false> (reinterpret_cast<const unsigned char*> (text), length).found;
}

bool LikePattern::matchesOtherwise (const char* text, size_t length) const
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    if (! plainContains)
        // Every character outside ASCII is read from bytes outside it, and none in ASCII folds
        // out of it: a text of ASCII bytes cannot match such a pattern.
        return (! needsOutsideAscii || holdsByteOutsideAscii (bytes, 0, length)) && matchesTokens (text);

    // The byte search knows ASCII only; a text with one of the two characters from outside it
    // that fold into it takes the character walk.
    const auto search = containsLiteral<true> (bytes, length);
    return search.found
           || (search.sawByteOutsideAscii && holdsAsciiFolding (text, length)
               && matchesTokens (text));
}

template <bool watchOutsideAscii>
LikePattern::LiteralSearch LikePattern::containsLiteral (const unsigned char* text, size_t length) const
{
    LiteralSearch result;
    const size_t n = literal.size();
    if (n == 0)
    {
        result.found = true;
        return result;
    }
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
    {
        const auto load = [] (const std::uint8_t* bytes) { return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (bytes)); };
        const auto first = load (firstBytes), firstFold = load (firstFolds);
        const auto second = load (secondBytes), secondFold = load (secondFolds);
        const auto zero = _mm_setzero_si128();
        auto highBits = zero; // a byte outside ASCII sets its block's high bit here
        auto candidatesIn = [&] (size_t at, __m128i block)
        {
            if constexpr (watchOutsideAscii)
                highBits = _mm_or_si128 (highBits, block);
            auto hits = _mm_cmpeq_epi8 (_mm_or_si128 (block, firstFold), first);
            if (n > 1)
            {
                const auto next = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (text + at + 1));
                hits = _mm_and_si128 (hits, _mm_cmpeq_epi8 (_mm_or_si128 (next, secondFold), second));
            }
            return (unsigned) _mm_movemask_epi8 (hits);
        };
        bool cut = false;
        for (; start + 16 <= length; start += 16)
        {
            const auto block = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (text + start));
            if (const int ends = _mm_movemask_epi8 (_mm_cmpeq_epi8 (block, zero)); ends != 0)
            {
                length = start + (size_t) __builtin_ctz ((unsigned) ends);
                cut = true;
                break;
            }
            for (auto mask = candidatesIn (start, block); mask != 0; mask &= mask - 1)
            {
                const size_t candidate = start + (size_t) __builtin_ctz (mask);
                if (candidate + n <= length && foundAt (candidate))
                {
                    result.found = true;
                    return result;
                }
            }
        }
        if (! cut && start < length && length >= 16)
        {
            // The rest in one block that ends with the text; its first positions were searched.
            const size_t last = length - 16;
            const auto block = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (text + last));
            if (_mm_movemask_epi8 (_mm_cmpeq_epi8 (block, zero)) == 0)
            {
                for (auto mask = candidatesIn (last, block) & ~((1u << (start - last)) - 1u); mask != 0; mask &= mask - 1)
                {
                    const size_t candidate = last + (size_t) __builtin_ctz (mask);
                    if (candidate + n <= length && foundAt (candidate))
                    {
                        result.found = true;
                        return result;
                    }
                }
                start = length;
            }
        }
        result.sawByteOutsideAscii = _mm_movemask_epi8 (highBits) != 0;
    }
#endif
    unsigned char seen = 0; // the bytes looked at below, OR-ed
    for (; start + n <= length; ++start)
    {
        if (foundAt (start))
        {
            result.found = true;
            return result;
        }
        if constexpr (watchOutsideAscii)
            seen |= text[start];
        if (text[start] == 0)
            length = start; // the text ends here
    }
    if constexpr (watchOutsideAscii)
    {
        for (; start < length; ++start)
            seen |= text[start];
        result.sawByteOutsideAscii = result.sawByteOutsideAscii || seen >= 0x80;
    }
    return result;
}

bool LikePattern::matchesTokens (const char* text) const
{
    textScratch.clear();
    for (auto p = reinterpret_cast<const unsigned char*> (text); *p != 0;)
        textScratch.push_back (folded (readCharacter (p)));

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
        else if (p < patternLength && (tokens[p] == anyOne || tokens[p] == textScratch[t]))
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
