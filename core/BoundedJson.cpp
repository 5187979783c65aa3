/*
 * Turns JSON text into juce::var trees and reads numbers back out of such values. The parse
 * functions all end in run(), which checks size and encoding, then lets a Parser walk the bytes
 * once with a single cursor. Parser methods call one another for nested values; the first breach
 * of the grammar throws a Refusal, which run() turns into a failed Result and a void var. Objects
 * share one name table per document, whose notes tell the open object where it already holds a
 * name. The conversions at the end do no parsing of documents: they check type and range before
 * any narrowing cast.
 */
#include "core/BoundedJson.h"

#include "core/DocumentObject.h"
#include "core/FrameworkAccess.h"
#include "core/NameTable.h"
#include "core/SafeNumber.h"
#include "core/SafeText.h"
#include "core/Utf8.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace boundedjson
{
namespace
{
    // Longer number tokens are refused: no real document needs them, and they are the
    // digit runs that overflow naive readers.
    constexpr std::size_t maxNumberChars = 512;

    // Thrown by Parser::fail() from any depth of the recursion and caught in run(), so the parsing
    // methods need no error returns. The vars built so far are freed as the stack unwinds.
    struct Refusal
    {
        // Points at a string literal, so it outlives the parser that threw it and nothing has to
        // own it.
        const char* why;
        std::size_t offset;
    };

    /** Recursive descent over valid UTF-8; the depth argument bounds the recursion. */
    class Parser
    {
    public:
        // Keeps pointers only: the bytes must stay alive and unchanged until document() has
        // returned.
        Parser (const char* begin, const char* endIn) : start (begin), p (begin), end (endIn) {}

        // Reads the one root value and insists that nothing but white space follows it. Meant for
        // one call per Parser, since the cursor and the name table are not reset.
        juce::var document()
        {
            // A byte order mark is skipped by moving p alone; start stays, so offsets in refusals
            // still count the mark's three bytes.
            if (end - p >= 3 && std::memcmp (p, "\xef\xbb\xbf", 3) == 0)
                p += 3;
            skipSpace();
            if (p == end || (*p != '{' && *p != '['))
                fail ("expected '{' or '['");
            // Depth counts the containers already open, here none. The root itself becomes depth
            // 1, so 256 nested levels pass and the 257th is refused.
            auto root = value (0);
            skipSpace();
            if (p != end)
                fail ("text after the root value");
            return root;
        }

    private:
        const char* start;
        // The cursor, with start <= p <= end throughout. The byte at end is not part of the text,
        // so p is compared with end before it is read.
        const char* p;
        const char* end;
        // One buffer for names and values alike; the next string that holds an escape overwrites
        // it.
        std::string scratch;
        NameTable names { maxNames, NameTable::Identifiers::own };
        // Serial number of the object opened last. The first gets 1, and no two objects of a
        // document share one, so a note left by one object is not taken for another's.
        std::uint32_t objects = 0;
        // The notes each open object replaced, innermost last, handed back as it closes.
        std::vector<std::pair<const NameTable::Name*, NameTable::Note>> replaced;

        // Reports the place where p stands, so callers leave p at or just after the offending byte
        // before calling it.
        [[noreturn]] void fail (const char* why) const { throw Refusal { why, (std::size_t) (p - start) }; }

        void skipSpace() noexcept
        {
            while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
                ++p;
        }

        // Moves p only on a full match. After "tru" it still stands on the t, which is the offset
        // reported. Letters that follow a match, as in "nullx", are refused by the caller, which
        // expects a comma, a bracket or the end.
        bool literal (const char* word)
        {
            const auto n = std::strlen (word);
            if ((std::size_t) (end - p) < n || std::memcmp (p, word, n) != 0)
                return false;
            p += n;
            return true;
        }

        // Picks the reader by the first byte, without looking ahead. On return p stands right
        // behind the value; white space after it is left to the caller.
        juce::var value (int depth)
        {
            skipSpace();
            if (p == end)
                fail ("unexpected end");
            switch (*p)
            {
                case '{': return object (depth + 1);
                case '[': return array (depth + 1);
                case '"': return juce::var (string());
                case 't':
                    if (literal ("true"))
                        return juce::var (true);
                    break;
                case 'f':
                    if (literal ("false"))
                        return juce::var (false);
                    break;
                case 'n':
                    if (literal ("null"))
                        return {};
                    break;
                default:
                    if (*p == '-' || (*p >= '0' && *p <= '9'))
                        return number();
                    break;
            }
            // Reached by a misspelt word as well as by a byte that can start no value, such as the
            // ']' after a trailing comma in an array.
            fail ("unexpected character");
        }

        juce::var object (int depth)
        {
            if (depth > maxDepth)
                fail ("nested too deep");
            ++p;
            auto* dynamic = new DocumentObject();
            // The var takes its reference before anything can throw, so a refusal halfway through
            // the members frees the object.
            juce::var result (dynamic);
            auto& members = dynamic->getProperties();
            // A copy, because objects nested in the members raise the counter further while this
            // one is still open.
            const auto self = ++objects;
            // Marks where this object's entries begin in the shared list, so that closing it gives
            // back its own and leaves those of the objects around it.
            const auto notesBefore = replaced.size();
            skipSpace();
            if (p != end && *p == '}')
            {
                ++p;
                return result;
            }
            for (;;)
            {
                skipSpace();
                if (p == end || *p != '"')
                    fail ("expected a name in double quotes");
                const auto nameText = stringText();
                if (nameText.empty())
                    fail ("empty name");
                // Interned before the value is read: nameText may be a view of scratch, which a
                // string inside the value can overwrite.
                const auto* name = names.intern (nameText);
                if (name == nullptr)
                    fail ("more distinct names than a document may hold");
                skipSpace();
                if (p == end || *p != ':')
                    fail ("expected ':'");
                ++p;
                // Read before the name is looked up, since a nested object may use the same name
                // and only hands back the note when it closes.
                auto item = value (depth);
                // A name given twice keeps its last value, in the place of its first; a new one
                // is appended without a walk over the members before it.
                if (const int at = names.find (*name, self); at >= 0)
                {
                    *members.getVarPointerAt (at) = std::move (item);
                }
                else
                {
                    // The size before the append is the index the new member will have. In
                    // {"a":1,"b":{"a":2},"a":3} the inner object replaces the note for "a" and
                    // restores it on closing, so the third "a" is found at index 0 and turns the 1
                    // into 3.
                    replaced.push_back ({ name, names.note (*name, self, members.size()) });
                    frameworkaccess::appendNew (members, name->identifier, std::move (item));
                }
                skipSpace();
                if (p != end && *p == ',')
                {
                    // The loop then demands another name, so a comma before the closing brace is
                    // refused.
                    ++p;
                    continue;
                }
                if (p != end && *p == '}')
                {
                    ++p;
                    dynamic->finish();
                    // The object around this one finds its own notes again.
                    while (replaced.size() > notesBefore)
                    {
                        // Undone newest first, the reverse of the order in which the notes were
                        // replaced.
                        names.restore (*replaced.back().first, replaced.back().second);
                        replaced.pop_back();
                    }
                    return result;
                }
                fail ("expected ',' or '}'");
            }
        }

        juce::var array (int depth)
        {
            if (depth > maxDepth)
                fail ("nested too deep");
            ++p;
            juce::var result { juce::Array<juce::var>() };
            // Points at the array held inside result, so items are added in place rather than to a
            // copy.
            auto* items = result.getArray();
            skipSpace();
            if (p != end && *p == ']')
            {
                ++p;
                return result;
            }
            for (;;)
            {
                items->add (value (depth));
                skipSpace();
                if (p != end && *p == ',')
                {
                    ++p;
                    continue;
                }
                if (p != end && *p == ']')
                {
                    ++p;
                    return result;
                }
                fail ("expected ',' or ']'");
            }
        }

        // Reads exactly four hex digits of either case, as in 00e9 giving 0xe9. At a wrong digit p
        // stays on it for the refusal.
        std::uint32_t hex4()
        {
            if (end - p < 4)
                fail ("cut-off escape");
            std::uint32_t code = 0;
            for (int i = 0; i < 4; ++i, ++p)
            {
                const char c = *p;
                const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
                if (digit < 0)
                    fail ("bad \\u escape");
                code = (code << 4) | (std::uint32_t) digit;
            }
            return code;
        }

        // Copies the text into a juce::String at once, so the short life of the view does not
        // matter here.
        juce::String string()
        {
            const auto text = stringText();
            return juce::String::fromUTF8 (text.data(), (int) text.size());
        }

        /** A string's contents: the text itself when it holds no escape (most do), otherwise
            its unescaped copy in scratch. Valid until the next string is read. */
        std::string_view stringText()
        {
            // Scans with q and leaves p on the opening quote until the closing one is found. At an
            // escape, a control character or the end of the text, readString() can therefore start
            // over from the quote and report the exact place.
            const char* first = p + 1;
            const char* q = first;
            while (q != end && *q != '"' && *q != '\\' && (unsigned char) *q >= 0x20)
                ++q;
            if (q != end && *q == '"')
            {
                p = q + 1;
                return { first, (std::size_t) (q - first) };
            }
            readString();
            return scratch;
        }

        /** A string's contents into scratch. */
        void readString()
        {
            ++p; // the opening quote
            scratch.clear();
            for (;;)
            {
                const char* run = p;
                // Plain bytes are copied a run at a time. The cast matters where char is signed:
                // UTF-8 bytes from 0x80 up would be negative and pass for control characters.
                while (p != end && *p != '"' && *p != '\\' && (unsigned char) *p >= 0x20)
                    ++p;
                scratch.append (run, (std::size_t) (p - run));
                if (p == end)
                    fail ("unterminated string");
                if (*p == '"')
                {
                    ++p;
                    break;
                }
                if ((unsigned char) *p < 0x20)
                    fail ("control character in string");
                ++p; // the backslash
                if (p == end)
                    fail ("unterminated string");
                const char e = *p++;
                switch (e)
                {
                    case '"': scratch += '"'; break;
                    case '\\': scratch += '\\'; break;
                    case '/': scratch += '/'; break;
                    case 'b': scratch += '\b'; break;
                    case 'f': scratch += '\f'; break;
                    case 'n': scratch += '\n'; break;
                    case 'r': scratch += '\r'; break;
                    case 't': scratch += '\t'; break;
                    case 'u':
                    {
                        auto code = hex4();
                        // A low half may only follow a high one, and that case is consumed
                        // together with its high half below.
                        if (code >= 0xdc00 && code <= 0xdfff)
                            fail ("lone surrogate");
                        if (code >= 0xd800 && code <= 0xdbff)
                        {
                            if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                                fail ("lone surrogate");
                            p += 2;
                            const auto low = hex4();
                            if (low < 0xdc00 || low > 0xdfff)
                                fail ("lone surrogate");
                            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                        }
                        if (code == 0)
                            fail ("NUL in string"); // would cut the text short
                        utf8::append (scratch, code);
                        break;
                    }
                    default: fail ("unknown escape");
                }
            }
        }

        // Walks the token by the JSON grammar first and converts it afterwards. Called with p on a
        // minus or a digit.
        juce::var number()
        {
            const char* begin = p;
            if (*p == '-')
                ++p;
            if (p == end || *p < '0' || *p > '9')
                fail ("bad number");
            if (*p == '0')
                ++p;
            else
                while (p != end && *p >= '0' && *p <= '9')
                    ++p;
            // Only possible after a single '0', because the loop above eats every digit that
            // follows another first digit: "01" is refused, "0" and "0.1" pass.
            if (p != end && *p >= '0' && *p <= '9')
                fail ("leading zero");
            bool integral = true;
            if (p != end && *p == '.')
            {
                integral = false;
                ++p;
                if (p == end || *p < '0' || *p > '9')
                    fail ("bad fraction");
                while (p != end && *p >= '0' && *p <= '9')
                    ++p;
            }
            if (p != end && (*p == 'e' || *p == 'E'))
            {
                // An exponent makes the value a double even when it is whole: 1e3 becomes 1000.0,
                // not the int 1000.
                integral = false;
                ++p;
                if (p != end && (*p == '+' || *p == '-'))
                    ++p;
                if (p == end || *p < '0' || *p > '9')
                    fail ("bad exponent");
                while (p != end && *p >= '0' && *p <= '9')
                    ++p;
            }
            if ((std::size_t) (p - begin) > maxNumberChars)
                fail ("number too long");

            // The token's grammar is checked above: it converts as it stands, without copies
            // and without the locale (a decimal comma elsewhere).
            if (integral)
            {
                std::int64_t v = 0;
                if (const auto [stop, error] = std::from_chars (begin, p, v); error == std::errc() && stop == p)
                {
                    // Both bounds are strict, so -2147483647 becomes an int while -2147483648
                    // becomes an int64.
                    if (v > -(std::int64_t (1) << 31) && v < (std::int64_t (1) << 31))
                        return juce::var ((int) v);
                    return juce::var ((juce::int64) v);
                }
                // Beyond 64 bits: kept as the nearest double below.
            }
            double d = 0.0;
            if (const auto [stop, error] = std::from_chars (begin, p, d); error == std::errc() && stop == p && std::isfinite (d))
                return juce::var (d);
            // Beyond the doubles' range, or so small that it reads as zero: as the number gate
            // reads it.
            const auto checked = safenumber::parseDouble (std::string_view (begin, (std::size_t) (p - begin)));
            if (! checked)
                fail ("number out of range");
            return juce::var (*checked);
        }
    };

    // The common end of the parse functions. The size is compared before any byte is looked at,
    // and the encoding is checked before parsing because the Parser copies string bytes without
    // validating them.
    juce::Result run (const char* data, std::size_t numBytes, std::size_t maxBytes, juce::var& result)
    {
        // Cleared first, and assigned again only after document() has returned, so a refusal
        // leaves it void rather than holding an old or partial tree.
        result = juce::var();
        if (numBytes > maxBytes)
            return juce::Result::fail ("JSON larger than " + juce::String ((juce::int64) maxBytes) + " bytes");
        if (! safetext::isValidUtf8 (data, numBytes))
            return juce::Result::fail ("JSON is not UTF-8");
        try
        {
            result = Parser (data, data + numBytes).document();
            return juce::Result::ok();
        }
        catch (const Refusal& refusal)
        {
            return juce::Result::fail ("JSON refused at byte " + juce::String ((juce::int64) refusal.offset) + ": " + refusal.why);
        }
        catch (const std::bad_alloc&)
        {
            return juce::Result::fail ("JSON too large for memory");
        }
    }

    // Shared by toInt and toInt64. Each kind of value is range-checked in its own type before the
    // cast, so nothing wraps: an int64 of 3000000000 gives nothing for int.
    template <typename Int>
    std::optional<Int> integerFrom (const juce::var& value)
    {
        if (value.isInt())
            return (Int) (int) value;
        if (value.isBool())
            return (Int) (bool) value;
        if (value.isInt64())
        {
            const auto v = (juce::int64) value;
            if (v < (juce::int64) std::numeric_limits<Int>::min() || v > (juce::int64) std::numeric_limits<Int>::max())
                return std::nullopt;
            return (Int) v;
        }
        if (value.isString())
        {
            // Read as an integer and not by way of a double, which would round whole numbers
            // beyond 2^53.
            const auto v = safenumber::parseInt64 (value.toString());
            if (! v || *v < (std::int64_t) std::numeric_limits<Int>::min() || *v > (std::int64_t) std::numeric_limits<Int>::max())
                return std::nullopt;
            return (Int) *v;
        }
        const auto d = toDouble (value);
        if (! d || ! std::isfinite (*d))
            return std::nullopt;
        // Truncated before the range check, so for int 2147483647.9 still gives 2147483647 while
        // 2147483648.0 gives nothing.
        const double t = std::trunc (*d);
        // The upper bound 2^63 (or 2^31) is exact as a double; max() itself is not.
        if (t < (double) std::numeric_limits<Int>::min() || t >= -(double) std::numeric_limits<Int>::min())
            return std::nullopt;
        return (Int) t;
    }
} // namespace

juce::var parse (const void* data, std::size_t numBytes, std::size_t maxBytes)
{
    juce::var result;
    run (static_cast<const char*> (data), numBytes, maxBytes, result);
    return result;
}

juce::var parse (const juce::String& text, std::size_t maxBytes)
{
    juce::var result;
    parse (text, result, maxBytes);
    return result;
}

// The byte count leaves out the terminating zero, which the parser would refuse as text after the
// root.
juce::Result parse (const juce::String& text, juce::var& result, std::size_t maxBytes)
{
    return run (text.toRawUTF8(), text.getNumBytesAsUTF8(), maxBytes, result);
}

juce::var parseFile (const juce::File& file, std::size_t maxBytes)
{
    const auto bytes = safetext::readBytes (file, maxBytes);
    return bytes ? parse (bytes->getData(), bytes->getSize(), maxBytes) : juce::var();
}

// Returns a reference either into the object or to a shared void var. It must not be kept beyond
// the object's life or across a change of its members.
const juce::var& member (const juce::var& object, juce::StringRef name)
{
    static const juce::var none;
    auto* dynamic = object.getDynamicObject();
    if (dynamic == nullptr)
        return none;
    // A parsed object is searched through its own find(); the walk over the properties below is
    // for other dynamic objects.
    if (const auto* document = dynamic_cast<const DocumentObject*> (dynamic))
    {
        const auto* value = document->find (name);
        return value != nullptr ? *value : none;
    }
    for (const auto& m : dynamic->getProperties())
        if (m.name == name)
            return m.value;
    return none;
}

// An int64 beyond 2^53 is rounded to the nearest double, and a bool gives 0 or 1.
std::optional<double> toDouble (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isBool())
        return (double) value;
    if (value.isDouble())
    {
        // Values made by the program can hold infinity or NaN, so the check is needed although
        // parsed numbers are finite.
        const double d = value;
        return std::isfinite (d) ? std::optional<double> (d) : std::nullopt;
    }
    if (value.isString())
        return safenumber::parseDouble (value.toString());
    return std::nullopt;
}

std::optional<float> toFloat (const juce::var& value)
{
    const auto d = toDouble (value);
    // Checked before narrowing, as converting a double outside float's range is undefined: 1e39
    // gives nothing. Values too small for a float are not refused and round toward zero.
    if (! d || std::abs (*d) > (double) std::numeric_limits<float>::max())
        return std::nullopt;
    return (float) *d;
}

std::optional<int> toInt (const juce::var& value) { return integerFrom<int> (value); }

std::optional<std::int64_t> toInt64 (const juce::var& value) { return integerFrom<std::int64_t> (value); }
} // namespace boundedjson
