/*
 * Pins down which texts safenumber accepts as numbers and what it makes of them. One table runs
 * each text through the 64-bit, the int and the double parser, so their differences in range show
 * side by side. The second test narrows the range by arguments and then reads from a property set,
 * where a value that cannot be used gives way to the caller's default.
 */
#include "core/SafeNumber.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();
constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
} // namespace

TEST (SafeNumber, OnlyWholeCleanNumbersThatFitAreRead)
{
    // An empty optional means the parser must refuse the text. Comparing whole optionals checks
    // both the refusal and the value.
    struct Case
    {
        const char* text;
        std::optional<std::int64_t> asInt64;
        std::optional<int> asInt;
        std::optional<double> asDouble;
    };
    // Integers drop the fraction towards zero (-2.7 gives -2) and take exponents (1e3 gives 1000).
    // A text that is too small for a double counts as 0, as with 1e-400, while one too large, such
    // as 1e400, is refused. 2147483648 is one above the largest int, so only the int parser
    // refuses it.
    const Case cases[] = {
        { "42", 42, 42, 42.0 },
        { "-7", -7, -7, -7.0 },
        { "+3", 3, 3, 3.0 },
        { "007", 7, 7, 7.0 },
        { " \t12\r\n", 12, 12, 12.0 },
        { "0.5", 0, 0, 0.5 },
        { "2.0", 2, 2, 2.0 },
        { "-2.7", -2, -2, -2.7 },
        { ".5", 0, 0, 0.5 },
        { "5.", 5, 5, 5.0 },
        { "1e3", 1000, 1000, 1000.0 },
        { "1E-05", 0, 0, 1e-5 },
        { "1e-400", 0, 0, 0.0 },
        { "2147483647", 2147483647, 2147483647, 2147483647.0 },
        { "-2147483648", -2147483648LL, std::numeric_limits<int>::min(), -2147483648.0 },
        { "2147483648", 2147483648LL, {}, 2147483648.0 },
        { "4294967296", 4294967296LL, {}, 4294967296.0 },
        { "9223372036854775807", int64Max, {}, 9223372036854775807.0 },
        { "-9223372036854775808", int64Min, {}, -9223372036854775808.0 },
        { "9223372036854775808", {}, {}, 9223372036854775808.0 },
        { "99999999999999999999999999", {}, {}, 1e26 },
        { "1e19", {}, {}, 1e19 },
        { "1e400", {}, {}, {} },
        { "-1e400", {}, {}, {} },
        { "1e99999999999999999999", {}, {}, {} },
        { "nan", {}, {}, {} },
        { "NaN", {}, {}, {} },
        { "inf", {}, {}, {} },
        { "-Infinity", {}, {}, {} },
        { "0x10", {}, {}, {} },
        { "12abc", {}, {}, {} },
        { "12 34", {}, {}, {} },
        { "1,5", {}, {}, {} },
        { "1e", {}, {}, {} },
        { "1e+", {}, {}, {} },
        { ".", {}, {}, {} },
        { "-", {}, {}, {} },
        { "+-5", {}, {}, {} },
        { "--5", {}, {}, {} },
        { "", {}, {}, {} },
        { "   ", {}, {}, {} },
        { "\xd9\xa3", {}, {}, {} },          // ARABIC-INDIC DIGIT THREE
        { "\xef\xbc\x91\xef\xbc\x92", {}, {}, {} }, // FULLWIDTH "12"
        { "1\xc2\xa0", {}, {}, {} },         // a no-break space after the digit
    };
    for (const auto& c : cases)
    {
        // Some cases hold bytes beyond ASCII, which need fromUTF8 to reach the parsers as the
        // characters meant.
        const auto text = juce::String::fromUTF8 (c.text);
        EXPECT_EQ (safenumber::parseInt64 (text), c.asInt64) << c.text;
        EXPECT_EQ (safenumber::parseInt (text), c.asInt) << c.text;
        EXPECT_EQ (safenumber::parseDouble (text), c.asDouble) << c.text;
    }

    // 600 digits are about 1.1e599, far above the largest double of about 1.8e308.
    const std::string longDigits (600, '1');
    EXPECT_FALSE (safenumber::parseDouble (longDigits).has_value());
    EXPECT_FALSE (safenumber::parseInt64 (longDigits).has_value());
    // The length of 4 makes the NUL part of the text, so a parser that stopped there would read
    // 12. The literal is split because "\03" would be a single octal escape.
    EXPECT_FALSE (safenumber::parseInt64 (std::string_view ("12\0" "3", 4)).has_value());
}

TEST (SafeNumber, TheAskedRangeIncludesItsEndsAndNothingBeyond)
{
    EXPECT_EQ (safenumber::parseInt ("1", 1, 16), 1);
    EXPECT_EQ (safenumber::parseInt ("16", 1, 16), 16);
    EXPECT_FALSE (safenumber::parseInt ("0", 1, 16).has_value());
    EXPECT_FALSE (safenumber::parseInt ("17", 1, 16).has_value());
    EXPECT_FALSE (safenumber::parseInt ("4294967297", 1, 16).has_value()); // 1 after wrapping to 32 bits
    EXPECT_EQ (safenumber::parseDouble ("-1", -1.0, 1.0), -1.0);
    EXPECT_FALSE (safenumber::parseDouble ("1.0000001", -1.0, 1.0).has_value());
    EXPECT_EQ (safenumber::parseInt64 ("-5", -5, 5), -5);
    EXPECT_FALSE (safenumber::parseInt64 ("6", -5, 5).has_value());

    juce::PropertySet values;
    values.setValue ("good", 12);
    // 0.25 is exact in binary, so the value read back can be compared for equality.
    values.setValue ("stored double", 0.25);
    values.setValue ("wrapped", "4294967308"); // 12 after wrapping to 32 bits
    values.setValue ("junk", "12px");
    EXPECT_EQ (safenumber::intValue (values, "good", 3), 12);
    EXPECT_EQ (safenumber::intValue (values, "missing", 3), 3);
    // Out of range, not a number and missing all end in the same default.
    EXPECT_EQ (safenumber::intValue (values, "wrapped", 3), 3);
    EXPECT_EQ (safenumber::intValue (values, "junk", 3), 3);
    EXPECT_EQ (safenumber::doubleValue (values, "stored double", 1.0), 0.25);
    EXPECT_EQ (safenumber::doubleValue (values, "junk", 1.0), 1.0);
}
