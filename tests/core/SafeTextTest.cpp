/*
 * Checks that safetext turns arbitrary bytes into valid UTF-8, by replacing what is malformed, and
 * reads text files on the same terms up to a size cap. A table of byte sequences goes through the
 * repair, the validity check and the conversion to a JUCE string, which must agree with each
 * other.
 */
#include "core/SafeText.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
const std::string fffd = "\xef\xbf\xbd";
}

TEST (SafeText, ReplacesEachInvalidSequenceAndKeepsEveryValidOne)
{
    struct Case
    {
        const char* name;
        std::string in, out;
    };
    // A character cut off after valid bytes gives one replacement: e2 82 becomes a single U+FFFD.
    // Where the second byte is not allowed after the first, each byte gets its own: e0 needs a0 to
    // bf next, so e0 9a 9b gives three.
    const Case cases[] = {
        { "plain", "Tr\xc3\xa4nen \xe2\x82\xac \xf0\x9f\x8e\xb5", "Tr\xc3\xa4nen \xe2\x82\xac \xf0\x9f\x8e\xb5" },
        { "lone lead byte in text", "Ab\xcc" "cd", "Ab" + fffd + "cd" },
        { "overlong three-byte form", "x\xe0\x9a\x9by", "x" + fffd + fffd + fffd + "y" },
        { "overlong two-byte slash", "\xc0\xaf", fffd + fffd },
        { "cut-off character at the end", "ok\xe2\x82", "ok" + fffd },
        { "cut-off four-byte form before ASCII", "\xf0\x9f\x8e" "a", fffd + "a" },
        { "surrogate", "\xed\xa0\x80", fffd + fffd + fffd },
        { "above U+10FFFF", "\xf4\x90\x80\x80", fffd + fffd + fffd + fffd },
        { "stray continuation bytes", "\x80\xbf", fffd + fffd },
        { "bytes that never start a character", "\xfe\xff\xf5", fffd + fffd + fffd },
        { "NUL is a character", std::string ("a\0b", 3), std::string ("a\0b", 3) },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (safetext::sanitised (c.in.data(), c.in.size()), c.out) << c.name;
        // Input counts as valid exactly when the repair leaves it unchanged.
        EXPECT_EQ (safetext::isValidUtf8 (c.in.data(), c.in.size()), c.in == c.out) << c.name;
        const auto text = safetext::fromUtf8 (c.in);
        // What the framework holds is valid UTF-8, so its own operations stay inside the buffer.
        EXPECT_TRUE (safetext::isValidUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8())) << c.name;
        EXPECT_EQ (text.substring (1).length(), juce::jmax (0, text.length() - 1)) << c.name;
    }
}

TEST (SafeText, ReadsFilesUpToTheirCapAndDropsTheByteOrderMark)
{
    TempFolder folder;
    const auto file = folder.file ("t.txt");
    // Three bytes of mark, "ab" and two bytes of an overlong form make 7, so the mark counts
    // towards the cap: 7 reads the file and 6 refuses it.
    ASSERT_TRUE (file.replaceWithData ("\xef\xbb\xbf" "ab\xe0\x9a", 7));

    const auto text = safetext::readFile (file, 7);
    ASSERT_TRUE (text.has_value());
    EXPECT_EQ (text->toStdString(), "ab" + fffd + fffd);

    EXPECT_FALSE (safetext::readFile (file, 6).has_value());
    EXPECT_FALSE (safetext::readFile (folder.file ("missing.txt")).has_value());
    EXPECT_FALSE (safetext::readFile (folder.get()).has_value());
    ASSERT_TRUE (folder.file ("empty").create().wasOk());
    // An empty file is a success with empty text; a refusal would show up as "x".
    EXPECT_EQ (safetext::readFile (folder.file ("empty")).value_or ("x"), juce::String());
}
