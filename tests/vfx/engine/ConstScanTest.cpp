/*
 * Pins down how numeric literals are found in shader source and written back. scan() lists them in
 * source order with text, value and byte position; patch() takes the same source, those constants
 * and one value for each, and returns the new text. The two belong together: offsets hold only for
 * the text that was scanned. The last test covers normSource(), which works without either.
 */
#include "vfx/engine/ConstScan.h"
#include "vfx/engine/SourceText.h"

#include <gtest/gtest.h>

using namespace vfx;

namespace
{
// juce::String's plain const char* constructor is meant for ASCII, so texts with umlauts go
// through fromUTF8.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

juce::StringArray textsOf (const std::vector<constscan::CodeConstant>& constants)
{
    juce::StringArray texts;
    for (const auto& k : constants)
        texts.add (k.text);
    return texts;
}
} // namespace

TEST (ConstScan, FindsLiteralsOutsideCommentsPreprocessorLinesAndIdentifiers)
{
    struct Case
    {
        const char* source;
        juce::StringArray expected;
    };
    // Digits inside names such as vec3 or tex2D do not count, and a minus sign is not part of the
    // literal. An exponent without digits is left out: "1ex" gives "1" and "4e-" gives "4". Of the
    // suffix "lf" only the l is taken, and a hex literal leaves its u behind while "7u" keeps it.
    const Case cases[] = {
        { "", {} },
        { "float a = 1.0; // 2.0", { "1.0" } },
        { "/* 3.0\n 4 */ x = 5;", { "5" } },
        { "#define SCALE 2.5\n#if 1\ny = 7u;", { "7u" } },
        { "vec3 c = vec3(1.0, .5, 2e3); tex2D(s, p);", { "1.0", ".5", "2e3" } },
        { "a = 1ex; b = 2.0lf; c = 0x1Fu; d = 3.f; e = 1E+2F; f = 4e-; g = x.y;", { "1", "2.0l", "0x1F", "3.f", "1E+2F", "4" } },
        { "v = -0.5; w = 1.5e-3 * 2.;", { "0.5", "1.5e-3", "2." } },
        { "#version 150", {} },           // no line feed after a preprocessor line
        { "x = 1 /", { "1" } },            // a slash as the last byte
        { "x = 1; /* open 2", { "1" } },   // an unterminated block comment
        { "x = 3.", { "3." } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (textsOf (constscan::scan (c.source)), c.expected) << c.source;
}

TEST (ConstScan, RecordsValueKindPositionAndAudioCapability)
{
    const auto source = utf8 ("const float K = 0.5;\n"
                              "  x = 0.5 * y; // größer\n"
                              "int n = 0x1Fu + 2;\n"
                              "s = \"äö\" + 2.0lf;");
    // Starts as true, so the check proves that scan() also writes the flag when nothing was left
    // out.
    bool truncated = true;
    const auto found = constscan::scan (source, &truncated);
    EXPECT_FALSE (truncated);
    ASSERT_EQ (found.size(), 5u);

    struct Expect
    {
        const char* text;
        double value;
        bool isInt, audioCapable;
        int line, column;
    };
    const Expect expected[] = {
        { "0.5", 0.5, false, false, 1, 17 },  // in a line that starts with "const "
        { "0.5", 0.5, false, true, 2, 7 },
        { "0x1F", 31.0, true, false, 3, 9 },  // integers are never audio-capable
        { "2", 2.0, true, false, 3, 17 },
        { "2.0l", 2.0, false, true, 4, 14 },  // bytes: the two umlauts take two bytes each
    };
    for (size_t i = 0; i < found.size(); ++i)
    {
        const auto& k = found[i];
        const auto& e = expected[i];
        EXPECT_EQ (k.text, e.text) << i;
        EXPECT_EQ (k.value, e.value) << i;
        EXPECT_EQ (k.isInt, e.isInt) << i;
        EXPECT_EQ (k.audioCapable, e.audioCapable) << i;
        EXPECT_EQ (k.line, e.line) << i;
        EXPECT_EQ (k.column, e.column) << i;
        EXPECT_EQ (k.length, (int) strlen (e.text)) << i;
    }

    // Offsets count bytes of the UTF-8 form, after the multi-byte characters as well.
    const std::string bytes (source.toRawUTF8());
    for (const auto& k : found)
        EXPECT_EQ (bytes.substr ((size_t) k.offset, (size_t) k.length), k.text.toStdString());
    // The line text loses its indentation, while column 7 above still counts the two spaces.
    EXPECT_EQ (found[1].lineText, utf8 ("x = 0.5 * y; // größer"));
}

TEST (ConstScan, LongLinesAreCutInTheLineText)
{
    const auto line = juce::String ("x = 1.0 + ") + juce::String::repeatedString ("y", 80) + ";";
    const auto found = constscan::scan (line);
    ASSERT_EQ (found.size(), 1u);
    // The line has 91 characters; the first 60 are kept and one ellipsis character is added.
    EXPECT_EQ (found[0].lineText, line.substring (0, 60) + utf8 ("\xe2\x80\xa6"));
}

TEST (ConstScan, StopsStoringAtTheLimitAndSaysSo)
{
    juce::String source;
    for (int i = 0; i < 300; ++i)
        source << "a" << i << " = " << i << ".5;\n";
    bool truncated = false;
    const auto found = constscan::scan (source, &truncated);
    EXPECT_TRUE (truncated);
    ASSERT_EQ ((int) found.size(), constscan::maxConstants);
    EXPECT_EQ (found.back().text, "255.5");
    EXPECT_EQ (found.back().line, 256);
}

TEST (ConstScan, PatchWritesChangedValuesAndKeepsTheRest)
{
    struct Case
    {
        const char* source;
        // One value per constant in scan order. The list may be shorter; constants without a value
        // keep their text.
        std::vector<double> values;
        const char* expected;
    };
    // Integers are rounded, floats are written with six significant digits and keep a decimal
    // point or an exponent, so they remain floats in the shader. A value that equals the literal
    // leaves its text alone: 43758.5453123 would otherwise lose digits, and 0x1F would turn
    // decimal. For 1u the value 1.2 rounds to 1 and counts as unchanged. In the last row 0.5 grows
    // by two characters, which would shift the offset of 0.25 if it were replaced first.
    const Case cases[] = {
        { "x = 2;", { 2.6 }, "x = 3;" },
        { "x = 2;", { -2.5 }, "x = -3;" },                  // halves away from zero
        { "x = 1.5;", { 2.0 }, "x = 2.0;" },
        { "x = 1.5;", { 0.1234567 }, "x = 0.123457;" },
        { "x = 1.5;", { 0.0000001 }, "x = 1e-07;" },
        { "x = 1.5f;", { 0.25 }, "x = 0.25f;" },             // a changed value keeps its suffix
        { "n = 1u;", { 4 }, "n = 4u;" },
        { "h = fract(sin(x) * 43758.5453123);", { 43758.5453123 }, "h = fract(sin(x) * 43758.5453123);" },
        { "n = 1u; m = 0x1F;", { 1.2, 31 }, "n = 1u; m = 0x1F;" }, // unchanged literals stay as written
        { "a = 1.0; b = 2.0; c = 3;", { 10.0 }, "a = 10.0; b = 2.0; c = 3;" }, // too few values
        { "a = 0.5; b = 0.25;", { 100.0, 0.125 }, "a = 100.0; b = 0.125;" },  // lengths change back to front
    };
    for (const auto& c : cases)
    {
        const auto constants = constscan::scan (c.source);
        EXPECT_EQ (constscan::patch (c.source, constants, c.values), c.expected) << c.source;
    }
}

TEST (ConstScan, PatchKeepsMultiByteTextAndSkipsConstantsBeyondIt)
{
    const auto source = utf8 ("// Größe\nx = 1.5;");
    auto constants = constscan::scan (source);
    ASSERT_EQ (constants.size(), 1u);
    // The literal starts at byte 15 but at character 13, as ö and ß take two bytes each. Patching
    // by characters would hit the wrong place.
    EXPECT_EQ (constscan::patch (source, constants, { 3.0 }), utf8 ("// Größe\nx = 3.0;"));

    // The text is 19 bytes long, so 100 lies behind it and -1 before it. Both constants are
    // skipped.
    constants[0].offset = 100;
    EXPECT_EQ (constscan::patch (source, constants, { 3.0 }), source);
    constants[0].offset = -1;
    EXPECT_EQ (constscan::patch (source, constants, { 3.0 }), source);
}

TEST (SourceText, NormalisesLineEndsAndTrailingWhiteSpace)
{
    // CR LF and a lone CR both become LF. White space goes at the end of the text, but the
    // indentation at its start stays.
    EXPECT_EQ (normSource ("  a\r\nb\rc  \n\n"), "  a\nb\nc");
    EXPECT_EQ (normSource ("x  \n\n"), "x");
    EXPECT_EQ (normSource ("a\r\n"), normSource ("a\n"));
}
