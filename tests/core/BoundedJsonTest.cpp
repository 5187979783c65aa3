/*
 * Checks a bounded JSON reader, boundedjson, against juce::JSON as the reference, and by
 * hand-written cases where the two are meant to differ. Random documents flow from Generator
 * through gate() and framework(), and sameValue() compares the two trees, first for intact text
 * and then for text with one byte damaged. The other tests pin down what must be refused and
 * exactly where each limit lies, how values convert to int, int64 and float, what a repeated name
 * does, and how a parsed document's names are stored and looked up. A void result from gate()
 * stands for a refusal throughout.
 */
#include "core/BoundedJson.h"

#include "core/SafeText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
/** Writes random strict JSON that both readers must read alike: integers of at most 16
    digits (so one inserted digit still fits 64 bits), doubles in range, strings with every
    escape and non-ASCII text, keys never empty. No escaped surrogate pairs: the framework
    writes each half apart, which is no UTF-8. */
class Generator
{
public:
    // The tests pass fixed seeds, so a failing document turns up again on the next run with the
    // same build.
    explicit Generator (unsigned seed) : rng (seed) {}

    // The root is a container at depth 0, never a bare value, because the reader refuses such
    // roots. The text therefore has at least two characters, which the damage test needs when it
    // picks a position up to size() - 1.
    std::string document()
    {
        std::string out;
        container (out, 0);
        return out;
    }

private:
    std::mt19937 rng;

    // Gives 0 to n - 1, both included, so n must be at least 1.
    int pick (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }

    void space (std::string& out)
    {
        // The empty string stands here twice, so a third of the calls add nothing. The count in
        // pick (6) must follow the table.
        static const char* spaces[] = { "", "", " ", "\n  ", "\t", "\r\n" };
        out += spaces[pick (6)];
    }

    void string (std::string& out, bool key)
    {
        // Each entry is a complete escape or a complete character, so the pieces can be joined in
        // any order and stay valid. The pick (20) below must match the number of entries.
        static const char* pieces[] = { "a", "Bass", "\\\"", "\\\\", "\\/", "\\n", "\\t", "\\r", "\\b", "\\f", "\\u00e4",
                                        "\\u20AC", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xb5", "\\u00A0", " ", "'", "{", "]" };
        out += '"';
        // A key gets 1 to 4 pieces, as an empty name is refused, and a value 0 to 5. Keys are
        // drawn independently, so one object can hold the same name twice.
        const int n = key ? 1 + pick (4) : pick (6);
        for (int i = 0; i < n; ++i)
            out += pieces[pick (20)];
        out += '"';
    }

    void number (std::string& out)
    {
        switch (pick (5))
        {
            case 0: out += std::to_string (pick (2000) - 1000); break;
            // The factors are widened before they are multiplied: each can be close to 2^30, and
            // their product would overflow an int.
            case 1: out += std::to_string ((long long) pick (1 << 30) * (long long) pick (1 << 30) * (pick (2) ? 1 : -1)); break;
            // The largest int, the last value before a reader has to change to 64 bits;
            // sameValue() tells the two types apart.
            case 2: out += "2147483647"; break;
            case 3: out += std::to_string (pick (100000) - 50000) + "." + std::to_string (pick (1000)); break;
            // One digit from 1 to 9, a fraction and an exponent from -20 to 19, such as 3.14e-7,
            // which stays far inside the double range.
            default: out += std::to_string (pick (9) + 1) + "." + std::to_string (pick (100)) + "e" + std::to_string (pick (40) - 20); break;
        }
    }

    void value (std::string& out, int depth)
    {
        // Below depth 8 the picks 6 and 7 open a nested container, one chance in four. At depth 8
        // only 0 to 5 remain, which ends the recursion: at most nine containers stand inside one
        // another, far below the 256 the reader accepts.
        switch (pick (depth < 8 ? 8 : 6))
        {
            case 0: out += "true"; break;
            case 1: out += "false"; break;
            case 2: out += "null"; break;
            case 3: string (out, false); break;
            case 4:
            case 5: number (out); break;
            default: container (out, depth + 1); break;
        }
    }

    void container (std::string& out, int depth)
    {
        const bool object = pick (2) == 0;
        out += object ? '{' : '[';
        // With n = 0 the loop writes nothing, white space included, so an empty container is
        // always {} or [].
        const int n = pick (5);
        for (int i = 0; i < n; ++i)
        {
            if (i > 0)
                out += ',';
            space (out);
            if (object)
            {
                string (out, true);
                space (out);
                out += ':';
                space (out);
            }
            value (out, depth);
            space (out);
        }
        out += object ? '}' : ']';
    }
};

/** Equal values; doubles to the last bits, which the two readers may round apart. */
::testing::AssertionResult sameValue (const juce::var& a, const juce::var& b)
{
    // Doubles come first and must be doubles on both sides, so 1 against 1.0 is a difference even
    // though the values are equal.
    if (a.isDouble() || b.isDouble())
    {
        if (! (a.isDouble() && b.isDouble()))
            return ::testing::AssertionFailure() << "double against " << b.toString();
        const double x = a, y = b;
        // The tolerance grows with the larger value: around 2.5 it is 2.5e-12. For two zeros it is
        // 0, and the <= still lets them pass.
        if (std::abs (x - y) <= 1e-12 * std::max (std::abs (x), std::abs (y)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << x << " != " << y;
    }
    if (a.isArray() || b.isArray())
    {
        if (! (a.isArray() && b.isArray()) || a.size() != b.size())
            return ::testing::AssertionFailure() << "arrays differ";
        for (int i = 0; i < a.size(); ++i)
            if (auto r = sameValue (a[i], b[i]); ! r)
                return r;
        return ::testing::AssertionSuccess();
    }
    // Only a is asked here. If b alone is an object, the type checks at the end report it.
    if (auto* x = a.getDynamicObject())
    {
        auto* y = b.getDynamicObject();
        // Equal counts, together with every name of a being found in b, mean that both hold the
        // same names. The order of members is not compared, so a test that cares about it must
        // check it separately.
        if (y == nullptr || x->getProperties().size() != y->getProperties().size())
            return ::testing::AssertionFailure() << "objects differ";
        // By text: a document's names are its own, the framework's reader's are its pool's.
        for (const auto& p : x->getProperties())
        {
            const auto* other = y->getProperties().getVarPointer (juce::Identifier (p.name.toString()));
            if (other == nullptr)
                return ::testing::AssertionFailure() << "missing " << p.name.toString();
            if (auto r = sameValue (p.value, *other); ! r)
                return r;
        }
        return ::testing::AssertionSuccess();
    }
    // The types are compared as well as the values, because juce::var's own comparison converts
    // between number types: an int 5 and an int64 5 would pass as equal.
    if (a.isInt() != b.isInt() || a.isInt64() != b.isInt64() || a.isString() != b.isString() || a.isBool() != b.isBool()
        || a.isVoid() != b.isVoid() || a != b)
        return ::testing::AssertionFailure() << a.toString() << " != " << b.toString();
    return ::testing::AssertionSuccess();
}

// The size is passed along, so the reader gets the whole text rather than stopping at a NUL.
juce::var gate (const std::string& text) { return boundedjson::parse (text.data(), text.size()); }

juce::var framework (const std::string& text) { return juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size())); }

std::string repeated (const std::string& piece, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

/** Objects of `perObject` members with the names n0, n1 … n(count - 1). */
std::string distinctNames (int count, int perObject)
{
    // distinctNames (3, 2) gives [{"n0":1,"n1":1},{"n2":1}]. The loop tests i == 0 first, since 0
    // % perObject is 0 too and would close an empty object before the first name.
    std::string s = "[{";
    for (int i = 0; i < count; ++i)
        s += (i == 0 ? "" : i % perObject == 0 ? "},{" : ",") + ("\"n" + std::to_string (i)) + "\":1";
    return s + "}]";
}
} // namespace

TEST (BoundedJson, ReadsGeneratedDocumentsAsTheFrameworksReaderDoes)
{
    Generator generator (58);
    for (int i = 0; i < 3000; ++i)
    {
        const auto text = generator.document();
        const auto ours = gate (text);
        // Refusing a valid document is a failure in itself, and this check names it before the
        // comparison.
        ASSERT_TRUE (ours.isObject() || ours.isArray()) << text;
        ASSERT_TRUE (sameValue (ours, framework (text))) << text;
    }
}

TEST (BoundedJson, DamagedDocumentsAreRefusedOrReadAsTheFrameworksReaderReadsThem)
{
    Generator generator (1958);
    std::mt19937 rng (7);
    // Structural characters, parts of numbers and escapes, a control character and bytes that
    // begin a multi-byte character without finishing it. The array ends in a NUL, which sizeof
    // counts, hence the - 1 where it is indexed.
    static const char inserts[] = "[]{}\",:'\\ 0-.e1u/\x01\xc3\xe0";
    int accepted = 0;
    for (int i = 0; i < 3000; ++i)
    {
        auto text = generator.document();
        // A byte position, not a character position, so the damage can split a multi-byte
        // character.
        const auto at = std::uniform_int_distribution<std::size_t> (0, text.size() - 1) (rng);
        switch (rng() % 3)
        {
            case 0: text.erase (at, 1); break;
            case 1: text.insert (at, 1, inserts[rng() % (sizeof (inserts) - 1)]); break;
            default: text[at] = inserts[rng() % (sizeof (inserts) - 1)]; break;
        }
        const auto ours = gate (text);
        // A refusal is a valid outcome here and is not compared, as the framework's reader may
        // accept looser text. No accepted document is void, since its root is a container.
        if (ours.isVoid())
            continue;
        ++accepted;
        ASSERT_TRUE (safetext::isValidUtf8 (text.data(), text.size()));
        ASSERT_TRUE (sameValue (ours, framework (text))) << text;
    }
    // Keeps the test from passing emptily: if every damaged text were refused, the loop would
    // compare nothing.
    EXPECT_GT (accepted, 100); // the damage hits white space and string contents too
}

TEST (BoundedJson, RefusesWhatIsNotStrictJsonWithinTheLimits)
{
    struct Case
    {
        const char* name;
        std::string text;
    };
    // Several cases aim at a reader that misjudges where a string ends. In the string-looking
    // trick the string is one escaped backslash and closes at the next quote; whoever takes that
    // quote as escaped would count the 300 levels after it as text.
    const Case cases[] = {
        { "nested one level too deep", repeated ("[", 257) + repeated ("]", 257) },
        { "four megabytes of brackets", repeated ("[", 4 << 20) },
        { "single-quoted string hiding a quote", "{\"a\":'\"" + repeated ("[", 100000) + "'}" },
        { "deep inside a string-looking trick", "[\"\\\\\"" + repeated ("{\"a\":", 300) + "1" + repeated ("}", 300) + "]" },
        { "leading zero", "[01]" },
        { "number ending in a point", "[1.]" },
        { "sign apart from its digits", "[- 1]" },
        { "plus sign", "[+1]" },
        { "beyond the double range", "{\"size\":1e400}" },
        { "digit run too long", "[" + repeated ("9", 600) + "]" },
        { "not a number", "[NaN]" },
        { "infinity", "[-Infinity]" },
        { "unknown escape", "[\"\\a\"]" },
        { "raw control character", "[\"a\tb\"]" },
        { "escaped NUL", "[\"a\\u0000b\"]" },
        { "lone high surrogate", "[\"\\ud83c\"]" },
        { "lone low surrogate", "[\"\\udfb5x\"]" },
        { "overlong UTF-8", "[\"\xe0\x9a\x9b\"]" },
        { "cut-off character", "[\"\xe2\x82\"]" },
        { "unterminated string", "{\"a\":\"b}" },
        { "trailing comma", "{\"a\":1,}" },
        { "empty name", "{\"\":1}" },
        { "name without quotes", "{a:1}" },
        { "text after the root", "{} x" },
        { "two roots", "[][]" },
        { "root that is no container", "\"text\"" },
        { "empty text", "" },
        { "only white space", " \n" },
        // Each distinct name was inserted into the framework's process-wide identifier list
        // and each member added after a walk over the object: a 1 MB object took seconds.
        { "a hundred thousand distinct names", distinctNames (100000, 100000) },
        { "one distinct name more than allowed, spread over objects", distinctNames (boundedjson::maxNames + 1, 7) },
    };
    for (const auto& c : cases)
    {
        // Starts void and must still be void after a refusal, so a caller never sees half a
        // document.
        juce::var result;
        const auto outcome = boundedjson::parse (safetext::fromUtf8 (c.text), result);
        EXPECT_TRUE (gate (c.text).isVoid()) << c.name;
        // The overload taking a juce::String is held to a refusal only if the bytes were valid
        // UTF-8 to begin with, since the string has to be made from them first. The byte overload
        // above must refuse every case.
        if (safetext::isValidUtf8 (c.text.data(), c.text.size()))
        {
            EXPECT_TRUE (outcome.failed() && result.isVoid()) << c.name;
        }
    }

    // The accepted side of each limit: 256 levels pass where 257 failed above, and exactly
    // maxNames names pass where one more failed.
    EXPECT_TRUE (gate (repeated ("[", 256) + repeated ("]", 256)).isArray());
    EXPECT_EQ (gate (distinctNames (boundedjson::maxNames, boundedjson::maxNames))[0].getDynamicObject()->getProperties().size(),
               boundedjson::maxNames);
    EXPECT_TRUE (gate ("{\"a\":[1,2]}").isObject());
    // The text has 11 characters and the size given is 10, so the closing brace is in memory but
    // outside the document. The reader must go by the size.
    EXPECT_TRUE (boundedjson::parse ("{\"a\":[1,2]}", std::size_t (10)).isVoid());
    // An escaped surrogate pair must become one four-byte character. Generator leaves such pairs
    // out, so they are checked here.
    EXPECT_EQ (gate ("[\"\\ud83c\\udfb5\"]")[0].toString().toStdString(), "\xf0\x9f\x8e\xb5");
    // The magnitude of the smallest int64 is one more than the largest int64, so reading the
    // digits as a positive int64 and negating them afterwards would overflow.
    EXPECT_EQ ((juce::int64) gate ("[-9223372036854775808]")[0], std::numeric_limits<juce::int64>::min());
    // 2^64 fits no 64-bit integer and must become a double instead of wrapping round.
    EXPECT_DOUBLE_EQ ((double) gate ("[18446744073709551616]")[0], 18446744073709551616.0);
    // Too small for a double is read as 0, unlike 1e400 above, which is refused.
    EXPECT_EQ ((double) gate ("[1e-400]")[0], 0.0);
}

TEST (BoundedJson, NumberConversionsRefuseWhatTheTargetCannotHold)
{
    struct Case
    {
        juce::var value;
        // An empty optional means that the conversion must refuse the value.
        std::optional<int> asInt;
        std::optional<std::int64_t> asInt64;
        std::optional<float> asFloat;
    };
    // 9.3e18 lies above 2^63, about 9.22e18, so only the float can hold it. -2.7 is cut towards
    // zero to -2. A string may have white space around it, but the rest must be a decimal number
    // to its end, so "12abc" and "0x10" give nothing.
    const Case cases[] = {
        { 1e300, {}, {}, {} },
        { -1e300, {}, {}, {} },
        { std::numeric_limits<double>::quiet_NaN(), {}, {}, {} },
        { std::numeric_limits<double>::infinity(), {}, {}, {} },
        { 2147483647, 2147483647, 2147483647, 2147483647.0f },
        { (juce::int64) 2147483648LL, {}, 2147483648LL, 2147483648.0f },
        { 2147483648.0, {}, 2147483648LL, 2147483648.0f },
        { 9.3e18, {}, {}, 9.3e18f },
        { -2.7, -2, -2, -2.7f },
        { true, 1, 1, 1.0f },
        { "12", 12, 12, 12.0f },
        { " 1e3 ", 1000, 1000, 1000.0f },
        { "nan", {}, {}, {} },
        { "0x10", {}, {}, {} },
        { "12abc", {}, {}, {} },
        { "", {}, {}, {} },
        { juce::var(), {}, {}, {} },
        { juce::var (juce::Array<juce::var> { 1 }), {}, {}, {} },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (boundedjson::toInt (c.value), c.asInt) << c.value.toString();
        EXPECT_EQ (boundedjson::toInt64 (c.value), c.asInt64) << c.value.toString();
        EXPECT_EQ (boundedjson::toFloat (c.value), c.asFloat) << c.value.toString();
    }
    // A finite double, but beyond the largest float of about 3.4e38.
    EXPECT_FALSE (boundedjson::toFloat (1e39).has_value());
    // With a second argument the conversion returns that value in place of a refusal.
    EXPECT_EQ (boundedjson::toInt (1e300, 5), 5);
}

TEST (BoundedJson, ANameGivenTwiceKeepsItsLastValueInThePlaceOfItsFirst)
{
    // Nested objects of the same names come between the two, which the reader's own record
    // of where each name stands must not confuse.
    const std::string texts[] = {
        R"({"a":1,"b":2,"a":3})",
        R"({"a":1,"b":{"a":2},"a":3,"a":4})",
        R"({"x":0,"a":1,"b":{"a":2,"x":5},"a":3,"x":4})",
        R"({"a":{"a":{"a":1,"b":2,"a":3},"a":4},"c":[{"a":5}],"a":{"b":6,"b":7}})",
        "{" + repeated (R"("k":1,"m":{"k":2},)", 50) + R"("k":9})",
    };
    // The first text must give a = 3, then b = 2: the later value, in the earlier place.
    for (const auto& text : texts)
    {
        SCOPED_TRACE (text.substr (0, 60));
        const auto ours = gate (text);
        const auto theirs = framework (text);
        ASSERT_TRUE (sameValue (ours, theirs));
        const auto& a = ours.getDynamicObject()->getProperties();
        const auto& b = theirs.getDynamicObject()->getProperties();
        // Compares the order by index, which sameValue() does not. It has already shown the sizes
        // to be equal, so b has a name for every i.
        for (int i = 0; i < a.size(); ++i)
            EXPECT_EQ (a.getName (i).toString(), b.getName (i).toString());
    }
}

// A document's names stay in its own table, out of the framework's process-wide pool of
// identifiers (where each new one moved every later one, and stayed while a document held it),
// and every way of asking the document finds them by text: the var, the object, the program's
// own identifiers and names known only at run time.
TEST (BoundedJson, ADocumentsNamesAreItsOwnAndFoundByText)
{
    const std::string unique = "name_only_this_document_has_7f3e";
    auto document = gate ("{\"layers\": [1, 2], \"" + unique + "\": {\"x\": true}, \"speed\": 2.5}");
    auto* object = document.getDynamicObject();
    ASSERT_NE (object, nullptr);
    // A reference into the object's members, so it is used before the changes further down, which
    // may move or remove them.
    const auto& own = object->getProperties().getName (1);
    ASSERT_EQ (own.toString(), juce::String (unique));
    // Asking the pool adds the text if it is not there yet, so this comes after parsing. Had the
    // reader used the pool, both addresses would be the same; equal text alone would prove
    // nothing.
    const auto pooled = juce::StringPool::getGlobalPool().getPooledString (juce::String (unique));
    EXPECT_NE (own.getCharPointer().getAddress(), pooled.getCharPointer().getAddress()) << "the document's own text, not the pool's";

    EXPECT_EQ (document["layers"].size(), 2);
    EXPECT_TRUE ((bool) document[juce::Identifier (unique.c_str())]["x"]);
    EXPECT_TRUE (document.hasProperty ("speed"));
    EXPECT_FALSE (document.hasProperty ("Speed"));
    EXPECT_EQ ((double) boundedjson::member (document, "speed"), 2.5);
    EXPECT_TRUE (boundedjson::member (document, "nothing").isVoid());

    // Changes through the object keep one member per name.
    object->setProperty ("speed", 3.0);
    object->setProperty ("added", "neu");
    // The three members read plus "added"; setting "speed" again replaced its value.
    EXPECT_EQ (object->getProperties().size(), 4);
    EXPECT_EQ ((double) document["speed"], 3.0);
    object->removeProperty ("layers");
    EXPECT_FALSE (document.hasProperty ("layers"));
    EXPECT_EQ (object->getProperties().size(), 3);

    // A copy is a document object of its own, asked the same way; the text written is JSON.
    const auto copy = document.clone();
    // The original is changed after the copy was made, so the 3.0 still found in the copy shows
    // that they share no members.
    document.getDynamicObject()->setProperty ("speed", 4.0);
    EXPECT_EQ ((double) copy["speed"], 3.0);
    EXPECT_EQ (copy["added"].toString(), "neu");
    const auto written = juce::JSON::toString (copy, true);
    EXPECT_TRUE (sameValue (gate (written.toStdString()), framework (written.toStdString()))) << written;

    // A wide object (an index behind it): each of its 4000 members is found by name.
    std::string wide = "{";
    for (int i = 0; i < 4000; ++i)
        wide += (i > 0 ? ",\"w" : "\"w") + std::to_string (i) + "\":" + std::to_string (i);
    const auto parsed = gate (wide + "}");
    // Looks up every seventh member, from w0 to w3997, once through the var and once through
    // member(), with names built at run time.
    for (int i = 0; i < 4000; i += 7)
    {
        const auto name = "w" + std::to_string (i);
        ASSERT_EQ ((int) parsed[juce::Identifier (name.c_str())], i) << name;
        ASSERT_EQ ((int) boundedjson::member (parsed, name.c_str()), i) << name;
    }
    // One past the last name, w3999: the lookup must also say no in a wide object.
    EXPECT_FALSE (parsed.hasProperty ("w4000"));
}
