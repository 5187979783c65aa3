#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/** A LIKE pattern compiled once and matched against many texts with the rules of SQLite's
    two-argument LIKE, but blind to case in every script: % matches any run of characters,
    _ matches one character, a character matches every character of the same Unicode simple
    case folding ("ärzte" matches "ÄRZTE", "straße" matches "STRAẞE" but not "STRASSE", "i"
    matches "I" but neither "İ" nor "ı"), and both texts end at their first NUL byte.
    Characters are read the way SQLite reads UTF-8, so texts that are not valid UTF-8 match
    as they would in SQL.

    The track search tests one pattern against five columns of every row; compiled, a
    pattern of plain ASCII words becomes one case-folded byte search per column.
    Not thread-safe (a matcher keeps a scratch buffer); one per statement. */
class LikePattern
{
public:
    /** pattern: NUL-terminated bytes, as SQLite hands them to a function. */
    explicit LikePattern (const char* pattern);

    /** True when text matches the whole pattern. text[length] must be its terminating NUL;
        an earlier NUL ends the text all the same, as it does for SQLite.
        mayFoldIntoAscii false promises that holdsAsciiFolding is false for the text: a
        pattern of ASCII words is then matched by its byte search alone. */
    bool matches (const char* text, size_t length, bool mayFoldIntoAscii = true) const
    {
        // Here, not behind a call: the track search asks this of five texts in every row.
        if (plainContains && (! mayFoldIntoAscii || ! literalFoldsFromOutsideAscii))
            return containsAsciiWords (text, length);
        return matchesOtherwise (text, length);
    }

    /** Whether a text holds the long s (U+017F) or the Kelvin sign (U+212A), the only two
        characters outside ASCII whose case folding lies inside it (s and k), in any of the
        byte forms SQLite reads as them (longer forms than the shortest too). text[length]
        must be its terminating NUL. Any thread. */
    static bool holdsAsciiFolding (const char* text, size_t length) noexcept;

private:
    // Pattern characters: what SQLite reads from the bytes (any 32-bit value, as a long run of
    // continuation bytes shifts out the high bits), or one of the two wildcards. The wildcards
    // are surrogates, which that reading turns into U+FFFD and so never yields.
    static constexpr std::uint32_t anyRun = 0xd800u;
    static constexpr std::uint32_t anyOne = 0xd801u;

    std::vector<std::uint32_t> tokens; // case-folded
    // Set when the pattern is % + ASCII characters without wildcards + %: then a match is a
    // case-folded byte search for `literal`, kept in lower case.
    bool plainContains = false;
    std::string literal;
    // Set when `literal` holds a k or an s, which the Kelvin sign and the long s fold to.
    bool literalFoldsFromOutsideAscii = false;
    // Set when the pattern holds a character outside ASCII (not a wildcard).
    bool needsOutsideAscii = false;
    // What the byte search compares sixteen bytes with, made once: the first and the second
    // byte of `literal`, each with the bits that fold the case of a letter (0x20) or none.
    std::uint8_t firstBytes[16] {}, firstFolds[16] {}, secondBytes[16] {}, secondFolds[16] {};
    mutable std::vector<std::uint32_t> textScratch;

    bool matchesTokens (const char* text) const;
    // matches() for a pattern of ASCII words in a text without the long s and the Kelvin sign.
    bool containsAsciiWords (const char* text, size_t length) const;
    // matches() for every other pattern or text.
    bool matchesOtherwise (const char* text, size_t length) const;
    struct LiteralSearch
    {
        bool found = false;
        // Without a match, when watched for: whether a byte of the text lies outside ASCII.
        bool sawByteOutsideAscii = false;
    };

    template <bool watchOutsideAscii>
    LiteralSearch containsLiteral (const unsigned char* text, size_t length) const;
};
