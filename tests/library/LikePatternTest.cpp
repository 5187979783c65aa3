#include "library/LibraryDatabase.h"
#include "library/LikePattern.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct LikeAny : ::testing::Test
{
    TempFolder temp;
    LibraryDatabase db;

    void SetUp() override { ASSERT_EQ (db.open (temp.file ("library.db")), ""); }

    // Raw bytes reach SQL as text through a blob cast, so texts that are not valid UTF-8
    // can be tried as well.
    static void bindBytes (sqlite::Statement& statement, int index, const std::string& bytes)
    {
        statement.bindBlob (index, bytes.data(), bytes.size());
    }
};

// Patterns and texts: ASCII in both cases, umlauts, sharp s, accents (composed and not),
// Turkish, Greek and Cyrillic letters in both cases, the Kelvin sign and the long s (which
// fold into ASCII), both wildcards in every position, bytes that are not valid UTF-8, and long
// texts with the word on either side of a 16-byte boundary, at the very end, or behind a NUL
// byte.
const std::vector<std::string> patterns = {
    "%deep house%",
    "%DEEP HOUSE%",
    "%house%",
    "%\xc3\xa4rzte%",
    "%\xc3\x84RZTE%",
    "%stra\xc3\x9f"
    "e%",
    "%STRASSE%",
    "%caf\xc3\xa9%",
    "%CAF\xc3\x89%",
    "%cafe%",
    "%50%%",
    "%5_0%",
    "%a_c%",
    "%_%",
    "%",
    "",
    "%%",
    "abc",
    "a%c",
    "%\xc3\xa4_e%",
    "_",
    "__",
    "%_\xc3\xa9%",
    "%x%y%z%",
    "%aab%",
    "%\xc3\xa9%",
    "%e\xcc\x81%",
    "%\xc3%",
    "%\xc3\x84%",
    "%\x80%",
    "%_b%",
    "A%",
    "%a",
    "%%b%%",
    "%'%",
    "%o'brien%",
    "_\xc3\xa4%",
    "%ss%",
    "%\xc3\x9f%",
    "%E%",
    "%\xc5\x81%",
    "%istanbul%",
    "%\xc4\xb0STANBUL%",
    "%\xc4\xb1%",
    "%273 k%",
    "%KELVIN%",
    "%chasse%",
    "%\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xce\xb1\xcf\x82%",
    "%\xd0\x9c\xd0\x9e\xd0\xa1%",
    "%\xe2\x84\xaa%",
    // What SQLite reads as U+FFFFFFFF and U+FFFFFFFE (the high bits shifted out): characters
    // like any other, not wildcards.
    "%\xf7\xbf\xbf\xbf\xbf\xbf%",
    "\xf7\xbf\xbf\xbf\xbf\xbe",
    "%x\xf7\xbf\xbf\xbf\xbf\xbfy%",
};
const std::vector<std::string> texts = {
    "0123456789abcdeDeep House and more",
    "0123456789abcdefDEEP HOUSE",
    "0123456789abcdefghijklmnopqrstu deep house",
    "0123456789abcdefghijklmnopqrstu deep hous",
    std::string ("a text that goes on before its NUL\0deep house behind it, abc x1y2z3", 67),
    "ddddddddddddddddddddddddddeeeeeeeeeeeeeeeeeeep house",
    "Deep House",
    "deep  house",
    "DEEP HOUSE anthem",
    "/music/Deep House/a.mp3",
    "Die \xc3\x84rzte",
    "die \xc3\xa4rzte",
    "DIE \xc3\x84RZTE",
    "Stra\xc3\x9f"
    "e",
    "STRASSE",
    "strasse",
    "Caf\xc3\xa9 del Mar",
    "CAF\xc3\x89",
    "cafe",
    "Cafe\xcc\x81",
    "50% More",
    "5 0",
    "500",
    "abc",
    "aXc",
    "",
    "aab aab",
    "aaab",
    "\xc3\xa9",
    "x1y2z3",
    "\xc3",
    "\xc3\x84\x84",
    "\x80"
    "abc",
    "\xe2\x82",
    "ab\xc0\x80"
    "cd",
    "\xff",
    "\xc3\xa4x"
    "e",
    "O'Brien",
    "b",
    "xyz",
    "AB",
    "\xf0\x9f\x8e\xb5 Track",
    "\xc5\xa1",
    "\xc4\xb0stanbul",
    "ISTANBUL",
    "istanbul",
    "I\xc5\x9f\xc4\xb1k",
    "273 \xe2\x84\xaa",
    "\xe2\x84\xaa" "elvin",
    "cha\xc5\xbf\xc5\xbf" "e",
    "\xce\xa3\xce\x9f\xce\xa6\xce\x99\xce\x91\xce\xa3",
    "\xd0\xbc\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0",
    "0123456789abcdefghijklmnopqrstuvw 273 \xe2\x84\xaa",
    // The long s and the Kelvin sign in longer forms than the shortest, which SQLite reads
    // as them all the same: three and four bytes, a run of continuation bytes, high bits
    // shifted out; and forms that are other characters.
    "cha\xe0\x85\xbf\xe0\x85\xbf" "e",
    "273 \xf0\x82\x84\xaa",
    "0123456789abcdefghijklmnopqrstuvw cha\xc0\x80\x80\x80\x80\x80\x85\xbf\xc5\xbf" "e",
    "\xc1\x80\x80\x80\x80\x82\x84\xaa" "elvin",
    "cha\xe1\x85\xbf\xc5\xbf\x80" "e",
    // Its bits from a lead byte of a longer form: E5 and F5 bring the same five as C5.
    "cha\xe5\xbf\xf5\xbf" "e",
    "0123456789abcdefghijklmnopqrstuvw cha\xf5\xbf\xe5\xbf" "e",
    "cha\xfd\xbf\xe5\xbf\x80" "e",
    "\xf7\xbf\xbf\xbf\xbf\xbf",
    "x\xf7\xbf\xbf\xbf\xbf\xbfy",
    "\xf7\xbf\xbf\xbf\xbf\xbe",
};
} // namespace

// A pattern matches what SQLite's LIKE matches between the texts case-folded by Unicode's
// simple folding: LIKE's wildcards, its reading of bytes and its NUL ends, with case ignored
// in every script.
TEST_F (LikeAny, MatchesWhatLikeMatchesBetweenCaseFoldedTexts)
{
    auto compare = db.getConnection().prepare (
        "SELECT CAST(?2 AS TEXT) LIKE CAST(?1 AS TEXT), like_any(CAST(?3 AS TEXT), CAST(?4 AS TEXT));");
    int matches = 0;
    for (const auto& pattern : patterns)
    {
        for (const auto& text : texts)
        {
            bindBytes (compare, 1, librarytest::foldedForLike (pattern));
            bindBytes (compare, 2, librarytest::foldedForLike (text));
            bindBytes (compare, 3, pattern);
            bindBytes (compare, 4, text);
            ASSERT_TRUE (compare.step());
            const auto expected = compare.getInt (0);
            EXPECT_EQ (compare.getInt (1), expected) << "pattern '" << pattern << "' text '" << text << "'";
            EXPECT_EQ (LikePattern (pattern.c_str()).matches (text.c_str(), text.size()), expected != 0)
                << "pattern '" << pattern << "' text '" << text << "'";
            // Told that the text holds neither the long s nor the Kelvin sign, it matches the same.
            if (! LikePattern::holdsAsciiFolding (text.c_str(), text.size()))
            {
                EXPECT_EQ (LikePattern (pattern.c_str()).matches (text.c_str(), text.size(), false), expected != 0)
                    << "pattern '" << pattern << "' text '" << text << "' without the long s or the Kelvin sign";
            }
            matches += (int) expected;
            compare.reset();
        }
    }
    // Both outcomes occur often enough for the table to mean something.
    EXPECT_GT (matches, 100);
    EXPECT_LT (matches, (int) (patterns.size() * texts.size()) - 100);
}

// The long s and the Kelvin sign are found anywhere in a text, short or long, also split by a
// 16-byte boundary or right before its end; their lead bytes or other characters alone are
// not them.
TEST (LikePattern, FindsTheCharactersThatFoldIntoAscii)
{
    const struct
    {
        std::string text;
        bool holds;
    } cases[] = {
        { "cha\xc5\xbf\xc5\xbf" "e", true },
        { "273 \xe2\x84\xaa", true },
        { "0123456789abcde\xc5\xbf", true },
        { "0123456789abcde\xe2\x84\xaa" "0123456789abcdef", true },
        { "0123456789abcd\xe2\x84\xaa", true },
        { "0123456789abcdef0123456789abcdefx\xe2\x84\xaa", true },
        { "0123456789\xc5\xbf", true },
        { "", false },
        { "0123456789abcdef0123456789abcdef chasse 273 K", false },
        { "chasse 273 K", false },
        { "\xc5\xbe \xc5\xa1 \xc5\x81\xc3\xb3" "d\xc5\xba \xe2\x80\x93 \xe2\x84\xab \xe2\x84\xa2", false },
        { "0123456789abcde\xc5", false },
        { "0123456789abcdef\xe2\x84", false },
        { std::string ("\xe2\x84\0\xaa", 4), false },
        { "cha\xe0\x85\xbf" "e", true },
        { "273 \xf0\x82\x84\xaa", true },
        { "0123456789abcde\xf8\x80\x80\x85\xbf", true },
        { "0123456789abcdef0123456789abc\xc0\x80\x80\x80\x80\x80\x80\x80\x80\x82\x84\xaa", true },
        { "\xc1\x80\x80\x80\x80\x82\x84\xaa", true },
        { "\xe0\x85\xbf\x80", false },
        { "a\x85\xbf \x84\xaa 0123456789abcdef", false },
        { "\xe1\x85\xbf \xf0\x92\x84\xaa", false },
        { "0123456789abcdef\xd0\xbf\xc2\xaa\xc2\xbf", false },
        { "cha\xe5\xbf" "e", true },
        { "0123456789abcde\xf5\xbf", true },
        { "\xfd\xbf \xe5\xbf\x80 \xf8\xbf 0123456789abcdef", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LikePattern::holdsAsciiFolding (c.text.c_str(), c.text.size()), c.holds) << "'" << c.text << "'";
}

// Which bytes make the long s and the Kelvin sign is what SQLite's own reader makes of them
// (its unicode() reads the first character as LIKE does): every lead byte with one and two
// continuation bytes, and longer runs whose high bits are shifted out.
TEST_F (LikeAny, FindsTheCharactersThatFoldIntoAsciiWhereSqlitesReaderReadsThem)
{
    auto first = db.getConnection().prepare ("SELECT unicode(CAST(?1 AS TEXT));");
    const auto sqliteReads = [&] (const std::string& bytes) {
        bindBytes (first, 1, bytes);
        EXPECT_TRUE (first.step());
        const auto c = first.getInt (0);
        first.reset();
        return c;
    };
    std::vector<std::string> forms;
    for (int lead = 0x80; lead <= 0xff; ++lead)
        for (int a = 0x80; a <= 0xbf; ++a)
        {
            forms.push_back ({ (char) lead, (char) a });
            if (lead >= 0xc0)
                for (int b = 0x80; b <= 0xbf; ++b)
                    forms.push_back ({ (char) lead, (char) a, (char) b });
        }
    juce::Random random (11);
    for (int i = 0; i < 20000; ++i)
    {
        std::string form (1, (char) (0xc0 + random.nextInt (64)));
        const int continuations = 2 + random.nextInt (8);
        for (int j = 0; j < continuations; ++j)
            form += (char) (0x80 + random.nextInt (64));
        // Often ending as the two characters end, so that the high bits decide.
        if (random.nextBool())
            form.replace (form.size() - 2, 2, random.nextBool() ? "\x85\xbf" : "\x84\xaa");
        forms.push_back (form);
    }
    int folding = 0;
    for (const auto& form : forms)
    {
        const auto c = sqliteReads (form);
        const bool expected = c == 0x17f || c == 0x212a;
        folding += expected ? 1 : 0;
        for (const auto& text : { form, "x" + form + "y", "0123456789abcdef" + form })
            ASSERT_EQ (LikePattern::holdsAsciiFolding (text.c_str(), text.size()), expected) << juce::String::toHexString (form.data(), (int) form.size());
    }
    EXPECT_GT (folding, 100);
}

TEST_F (LikeAny, CombinesOperandsLikeAnOrOfLikes)
{
    struct Case
    {
        const char* expression;
        const char* reference;
    };
    const Case cases[] = {
        {"like_any('%b%', 'a', 'b', 'c')", "'a' LIKE '%b%' OR 'b' LIKE '%b%' OR 'c' LIKE '%b%'"},
        {"like_any('%z%', 'a', 'b')", "'a' LIKE '%z%' OR 'b' LIKE '%z%'"},
        {"like_any('%z%', 'a', NULL)", "'a' LIKE '%z%' OR NULL LIKE '%z%'"},
        {"like_any('%a%', NULL, 'a')", "NULL LIKE '%a%' OR 'a' LIKE '%a%'"},
        {"like_any(NULL, 'a', 'b')", "'a' LIKE NULL OR 'b' LIKE NULL"},
        {"like_any('%A%', X'41', 'b')", "X'41' LIKE '%A%' OR 'b' LIKE '%A%'"},
        {"like_any('%1%', 10, 2.5)", "10 LIKE '%1%' OR 2.5 LIKE '%1%'"},
        {"like_any('%.5%', 10, 2.5)", "10 LIKE '%.5%' OR 2.5 LIKE '%.5%'"},
    };
    for (const auto& c : cases)
    {
        auto both = db.getConnection().prepare (juce::String ("SELECT ") + c.expression + " IS (" + c.reference + ");");
        ASSERT_TRUE (both.step());
        EXPECT_EQ (both.getInt (0), 1) << c.expression;
    }
}

TEST_F (LikeAny, RejectsAPatternTooLongForLike)
{
    const juce::String longPattern = "%" + juce::String::repeatedString ("a", 50001) + "%";
    for (const char* sql : {"SELECT 'a' LIKE ?1;", "SELECT like_any(?1, 'a');"})
    {
        auto select = db.getConnection().prepare (sql);
        select.bind (1, longPattern);
        try
        {
            select.step();
            ADD_FAILURE() << sql;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ (juce::String (e.what()), "step: LIKE or GLOB pattern too complex") << sql;
        }
    }
}
