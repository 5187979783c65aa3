#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/** A LIKE pattern compiled once and matched against many texts with exactly the rule of
    SQLite's two-argument LIKE: % matches any run of characters, _ matches one character,
    ASCII letters match either case, every other character only itself, and both texts end
    at their first NUL byte. Characters are read the way SQLite reads UTF-8, so texts that
    are not valid UTF-8 match as they would in SQL.

    The track search tests one pattern against five columns of every row; compiled, a
    pattern of plain words becomes one case-folded substring search per column.
    Not thread-safe (a matcher keeps a scratch buffer); one per statement. */
class LikePattern
{
public:
    /** pattern: NUL-terminated bytes, as SQLite hands them to a function. */
    explicit LikePattern (const char* pattern);

    /** True when text matches the whole pattern. text[length] must be its terminating NUL;
        an earlier NUL ends the text all the same, as it does for SQLite. */
    bool matches (const char* text, size_t length) const;

private:
    // Pattern characters: a code point, or one of the two wildcards.
    static constexpr std::uint32_t anyRun = 0xffffffffu;
    static constexpr std::uint32_t anyOne = 0xfffffffeu;

    std::vector<std::uint32_t> tokens;
    // Set when the pattern is % + ASCII characters without wildcards + %: then a match is a
    // case-folded byte search for `literal`, kept in lower case.
    bool plainContains = false;
    std::string literal;
    mutable std::vector<std::uint32_t> textScratch;

    bool matchesTokens (const char* text) const;
    bool containsLiteral (const unsigned char* text, size_t length) const;
};
