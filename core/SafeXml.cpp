/*
 * Reads untrusted XML into JUCE element trees, writes such trees back as text, and turns number
 * strings into ints and doubles. Reading runs size cap, then UTF-8 check, then a recursive-descent
 * pass over the raw bytes; a failure anywhere gives a null pointer and no partial tree. The reader
 * shares one read position and one name table across all its steps, so one instance reads one
 * document. The writer follows JUCE's own escaping and layout, either indented or on one line. The
 * number readers take the longest usable prefix and saturate at the type's limits, so they have no
 * error result.
 */
#include "core/SafeXml.h"

#include "core/NameTable.h"
#include "core/SafeText.h"
#include "core/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
/** A recursive-descent reader over bytes already known to be valid UTF-8. Every step checks
    the end of input first; the nesting depth is bounded, so the stack is too. */
class Reader
{
public:
    // The bytes are not copied: the caller's buffer has to outlive the reader, and must already
    // have passed the UTF-8 check, since nothing below looks at the structure of multi-byte
    // sequences.
    Reader (const char* begin, const char* end, safexml::References refs) : p (begin), e (end), references (refs) {}

    std::unique_ptr<juce::XmlElement> document()
    {
        // The length is tested first, so inputs shorter than three bytes are not read past their
        // end.
        if (e - p >= 3 && (std::uint8_t) p[0] == 0xef && (std::uint8_t) p[1] == 0xbb && (std::uint8_t) p[2] == 0xbf)
            p += 3; // byte order mark

        if (! skipMisc (true) || ! at ('<'))
            return nullptr;
        auto root = element (1);
        // After the root only white space, comments and processing instructions may follow; a
        // second root element or stray text leaves p short of e and the whole document is refused.
        if (root == nullptr || ! skipMisc (false) || p != e)
            return nullptr;
        return root;
    }

private:
    // The read position, shared by all methods. It stays between the start and e: each step
    // forward follows a check that enough bytes are left.
    const char* p;
    const char* e;
    safexml::References references;
    // One table for tag and attribute names of the whole document, so its limit counts distinct
    // names across both, not per element.
    NameTable names { safexml::maxNames, NameTable::Identifiers::pooled };
    // Running number of the elements whose attributes have been read; it marks in the name table
    // which element an attribute name was last seen in.
    std::uint32_t elements = 0;

    bool at (char c) const noexcept { return p < e && *p == c; }

    // Compares the remaining length before the bytes, so a marker cut off by the end of input
    // simply does not match.
    bool startsWith (const char* text) const noexcept
    {
        const auto n = std::strlen (text);
        return (std::size_t) (e - p) >= n && std::memcmp (p, text, n) == 0;
    }

    static bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    void skipSpace() noexcept
    {
        while (p < e && isSpace (*p))
            ++p;
    }

    /** Moves past the next occurrence of `terminator`; false when there is none. */
    bool skipPast (const char* terminator) noexcept
    {
        const auto n = std::strlen (terminator);
        // The loop stops once fewer than n bytes are left, which keeps memcmp inside the input.
        // With no match, p ends at e.
        for (; (std::size_t) (e - p) >= n; ++p)
            if (std::memcmp (p, terminator, n) == 0)
            {
                p += n;
                return true;
            }
        p = e;
        return false;
    }

    /** White space, comments and processing instructions around the root element; before
        it also the XML declaration and one document type declaration. */
    bool skipMisc (bool prolog)
    {
        bool seenDoctype = false;
        // Loops until nothing skippable is left, then returns true without judging what follows. A
        // second document type declaration therefore also ends the loop, and element() refuses it
        // because "!" cannot start a name.
        for (;;)
        {
            skipSpace();
            if (startsWith ("<?"))
            {
                // Its end is looked for after its start: "<?>" has none.
                p += 2;
                if (! skipPast ("?>"))
                    return false;
            }
            else if (startsWith ("<!--"))
            {
                p += 4;
                if (! skipPast ("-->"))
                    return false;
            }
            else if (prolog && ! seenDoctype && startsWith ("<!DOCTYPE"))
            {
                if (! skipDoctype())
                    return false;
                seenDoctype = true;
            }
            else
            {
                return true;
            }
        }
    }

    /** Steps over a document type declaration with its internal subset; its declarations
        are never interpreted. */
    bool skipDoctype() noexcept
    {
        // Steps over "<!DOCTYPE", nine bytes the caller has already matched.
        p += 9;
        int brackets = 0;
        while (p < e)
        {
            const char c = *p++;
            // Quoted strings are skipped whole, so brackets and ">" inside them do not count. In
            // <!DOCTYPE a [<!ENTITY b "]>">]> the quoted "]>" is passed over, the next ">" is
            // ignored at bracket level 1, "]" brings it to 0 and the last ">" ends the
            // declaration.
            if (c == '"' || c == '\'')
            {
                while (p < e && *p != c)
                    ++p;
                if (p == e)
                    return false;
                ++p;
            }
            else if (c == '[')
                ++brackets;
            else if (c == ']')
                --brackets;
            else if (c == '>' && brackets <= 0)
                return true;
        }
        return false;
    }

    // Each byte from 0x80 up counts as a name character. As the input is valid UTF-8, scanning
    // byte by byte thus cannot split a multi-byte character at the end of a name.
    static bool isNameStart (std::uint8_t c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
    }

    static bool isNameChar (std::uint8_t c) noexcept
    {
        return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    /** A tag or attribute name; null when there is none here or it would be one distinct
        name too many. */
    const NameTable::Name* name()
    {
        const char* start = p;
        if (p >= e || ! isNameStart ((std::uint8_t) *p))
            return nullptr;
        while (p < e && isNameChar ((std::uint8_t) *p))
            ++p;
        // Callers compare the returned pointers rather than the text, so equal names have to come
        // back from the table as the same entry.
        return names.intern ({ start, (std::size_t) (p - start) });
    }


    // Decides which characters a numeric reference may stand for. By default these are the ones
    // XML 1.0 allows: "&#9;" passes, while "&#1;", surrogates, U+FFFE and U+FFFF are refused. With
    // anyTextCharacter, "&#1;" passes too.
    bool isAllowedCodePoint (std::uint32_t c) const noexcept
    {
        if (references == safexml::References::anyTextCharacter)
            return c != 0; // the string ends there
        return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c < 0xd800) || (c >= 0xe000 && c <= 0x10ffff && c != 0xfffe && c != 0xffff);
    }

    /** An entity or character reference after its "&"; appends what it stands for. */
    bool reference (std::string& out)
    {
        ++p; // '&'
        // The five names XML predefines. Entities declared in a document type are not known here,
        // so a reference to one fails the parse and nothing can expand into more text than was
        // written.
        static const struct
        {
            const char* text;
            char value;
        } named[] = { { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' } };
        for (const auto& n : named)
            if (startsWith (n.text))
            {
                p += std::strlen (n.text);
                out += n.value;
                return true;
            }

        if (! at ('#'))
            return false;
        ++p;
        // Only a lower-case "x" marks hexadecimal; in "&#X41;" the "X" is taken for a digit and
        // refused.
        const bool hex = at ('x');
        if (hex)
            ++p;
        std::uint32_t code = 0;
        int digits = 0;
        for (; p < e && *p != ';'; ++p, ++digits)
        {
            int d = -1;
            const char c = *p;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0)
                return false;
            // For "&#x41;" code goes 4, then 4 * 16 + 1 = 65, which is "A". Before each step code
            // is at most 0x10ffff, so the product fits easily in 32 bits.
            code = code * (hex ? 16u : 10u) + (std::uint32_t) d;
            if (code > 0x10ffff) // stops long before the value could wrap
                return false;
        }
        // Refuses a reference without its ";" and an empty one such as "&#;" or "&#x;".
        if (p >= e || digits == 0 || ! isAllowedCodePoint (code))
            return false;
        ++p; // ';'
        utf8::append (out, code);
        return true;
    }

    /** Characters of text or an attribute value: everything but "<" and "&" is taken as it
        is, control characters other than tab and line ends refused. */
    bool plainChar (std::string& out)
    {
        // Reads *p unchecked: callers make sure that p is before e and handle "<" and "&"
        // themselves.
        const auto c = (std::uint8_t) *p;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
        out += *p++;
        return true;
    }

    // Reads from behind the tag name through the closing ">" or "/>". selfClosing is set only when
    // this returns true. On false the element may already hold some attributes, and the caller
    // drops it.
    bool attributes (juce::XmlElement& element, bool& selfClosing)
    {
        // A fresh number per element lets the shared table tell a duplicate within this element
        // from the same name used in an earlier one, without clearing the table in between.
        const auto self = ++elements;
        for (int count = 0;; ++count)
        {
            const char* beforeSpace = p;
            skipSpace();
            if (startsWith ("/>"))
            {
                p += 2;
                selfClosing = true;
                return true;
            }
            if (at ('>'))
            {
                ++p;
                selfClosing = false;
                return true;
            }
            // Tested after "/>" and ">", which need no space before them. In a="1"b="2" no space
            // was skipped before b, so the tag is refused.
            if (p == beforeSpace) // attributes are separated by white space
                return false;

            const auto* key = name();
            if (key == nullptr)
                return false;
            skipSpace();
            if (! at ('='))
                return false;
            ++p;
            skipSpace();
            if (! at ('"') && ! at ('\''))
                return false;
            const char quote = *p++;
            std::string value;
            while (p < e && *p != quote)
            {
                if (*p == '<')
                    return false;
                // Both helpers append to value and move p on. References are resolved here, so the
                // stored value holds the real characters, and "&lt;" is the way to get a "<" past
                // the check above.
                if (*p == '&' ? ! reference (value) : ! plainChar (value))
                    return false;
            }
            if (p >= e)
                return false;
            ++p;
            // The element's attributes are all read before any child, so the table knows
            // every name the element holds. Adding one walks the element's list of
            // attributes: a bounded number keeps that linear.
            if (count >= safexml::maxAttributes || names.find (*key, self) >= 0)
                return false;
            names.note (*key, self, count);
            element.setAttribute (key->identifier, juce::String::fromUTF8 (value.data(), (int) value.size()));
        }
    }

    using Children = std::vector<std::unique_ptr<juce::XmlElement>>;

    // Turns the collected text into a child and empties the buffer for the next run. Runs of
    // nothing but white space are dropped, which removes the indentation between elements;
    // otherwise the text keeps its leading and trailing space.
    static void addText (Children& children, std::string& text)
    {
        bool onlySpace = true;
        for (char c : text)
            onlySpace = onlySpace && isSpace (c);
        if (! onlySpace)
            children.emplace_back (juce::XmlElement::createTextElement (juce::String::fromUTF8 (text.data(), (int) text.size())));
        text.clear();
    }

    /** Hands the children to their element. Appending walks the element's list of children
        each time; putting each in front, last child first, does not. */
    static void adopt (juce::XmlElement& parent, Children& children)
    {
        // For children a, b, c this puts c, then b, then a in front, which leaves them in document
        // order. release() passes ownership to the parent.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            parent.prependChildElement (it->release());
        children.clear();
    }

    // Reads one element with p on its "<", calling itself for child elements; the root has depth
    // 1. Children stay in unique_ptrs until the closing tag is reached, so each early return frees
    // everything built so far.
    std::unique_ptr<juce::XmlElement> element (int depth)
    {
        if (depth > safexml::maxDepth)
            return nullptr;
        ++p; // '<'
        const auto* tag = name();
        if (tag == nullptr)
            return nullptr;
        auto result = std::make_unique<juce::XmlElement> (tag->identifier);
        bool selfClosing = false;
        if (! attributes (*result, selfClosing))
            return nullptr;
        if (selfClosing)
            return result;

        // Text gathers here across comments, CDATA sections and processing instructions: "a<!-- x
        // -->b" becomes the single text "ab". A child element or the closing tag ends the run.
        std::string text;
        Children children;
        while (p < e)
        {
            if (*p == '<')
            {
                if (startsWith ("</"))
                {
                    // The last text run has to join the children before they are handed over, or
                    // text after the last child element would be lost.
                    addText (children, text);
                    adopt (*result, children);
                    p += 2;
                    // Compares table entries, not characters. tag was fetched before the content
                    // was read, so the table must keep its entries in place while children add
                    // names. A missing name gives null, which differs from tag as well.
                    if (name() != tag)
                        return nullptr;
                    skipSpace();
                    if (! at ('>'))
                        return nullptr;
                    ++p;
                    return result;
                }
                if (startsWith ("<!--"))
                {
                    p += 4;
                    if (! skipPast ("-->"))
                        return nullptr;
                }
                else if (startsWith ("<![CDATA["))
                {
                    p += 9;
                    const char* start = p;
                    if (! skipPast ("]]>"))
                        return nullptr;
                    // p is now behind "]]>", so the content ends at p - 3. It is copied without
                    // resolving references, but the control characters plainChar() refuses are
                    // refused here too.
                    for (const char* c = start; c < p - 3; ++c)
                        if ((std::uint8_t) *c < 0x20 && *c != '\t' && *c != '\n' && *c != '\r')
                            return nullptr;
                    text.append (start, (std::size_t) (p - 3 - start));
                }
                else if (startsWith ("<?"))
                {
                    p += 2;
                    if (! skipPast ("?>"))
                        return nullptr;
                }
                else
                {
                    // Text before the child is stored first, so mixed content keeps its order.
                    addText (children, text);
                    auto child = element (depth + 1);
                    if (child == nullptr)
                        return nullptr;
                    children.push_back (std::move (child));
                }
            }
            else if (*p == '&')
            {
                if (! reference (text))
                    return nullptr;
            }
            else if (! plainChar (text))
            {
                return nullptr;
            }
        }
        return nullptr; // the input ended inside the element
    }
};

/** Leading white space, as the framework's number readers skip it. */
const juce::juce_wchar* skipLeadingSpace (const juce::String& text, std::u32string& storage)
{
    // The returned pointer points into storage, which the caller must keep alive and unchanged
    // while reading. The copy ends with a zero character, so callers can read on without a length
    // and stop there.
    storage.clear();
    for (auto c = text.getCharPointer(); ! c.isEmpty(); ++c)
        storage += (char32_t) *c;
    std::size_t i = 0;
    while (i < storage.size() && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) storage[i]))
        ++i;
    return reinterpret_cast<const juce::juce_wchar*> (storage.data() + i);
}
/** The power of ten of a number's leading digit ("123.4" gives 2, "0.05e3" gives 1), saturated
    far beyond the double range; only consulted when the number is out of that range. */
long long decimalExponent (const std::string& number)
{
    long long exponent = 0;
    std::size_t i = 0;
    while (i < number.size() && (number[i] == '-' || number[i] == '+'))
        ++i;
    // Leading zeros carry no magnitude: "007" counts one digit and gives 0.
    while (i < number.size() && number[i] == '0')
        ++i;
    long long integerDigits = 0;
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i)
        ++integerDigits;
    if (integerDigits > 0)
        exponent = integerDigits - 1;
    if (i < number.size() && number[i] == '.')
    {
        ++i;
        long long zeros = 0;
        for (; i < number.size() && number[i] == '0'; ++i)
            ++zeros;
        // With no integer digit left, the zeros after the point set the magnitude. "0.05e3" has
        // one such zero, giving -1 - 1 = -2, and the exponent 3 lifts it to 1.
        if (integerDigits == 0)
            exponent = -zeros - 1;
        while (i < number.size() && number[i] >= '0' && number[i] <= '9')
            ++i;
    }
    if (i < number.size() && number[i] == 'e')
    {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+'))
            ++i;
        long long written = 0;
        // Capped at every digit, so an exponent of any length cannot overflow. The rest of the
        // string must be digits, which readDouble() ensures when it builds the number.
        for (; i < number.size(); ++i)
            written = std::min (written * 10 + (number[i] - '0'), 1'000'000'000LL);
        exponent += negative ? -written : written;
    }
    return exponent;
}
} // namespace

namespace safexml
{
namespace
{
    /** Characters the framework's writer keeps as they are; it escapes every other one. */
    bool keptAsIs (juce::juce_wchar c) noexcept
    {
        static constexpr const char* punctuation = " .,;:-()_+=?!$#@[]/|*%~{}'\\";
        // c > 0 matters because strchr also finds the terminating zero of the list. The apostrophe
        // can stay as it is, since attribute values are written between double quotes.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || (c > 0 && c < 128 && std::strchr (punctuation, (int) c) != nullptr);
    }

    void appendSpaces (std::string& out, int count)
    {
        if (count > 0)
            out.append ((std::size_t) count, ' ');
    }
} // namespace

void appendEscaped (std::string& out, const juce::String& text, bool inAttribute, LineBreaks lineBreaks)
{
    // Line breaks can stay raw only in text. In attributes they become "&#10;" and "&#13;",
    // because an XML reader may turn raw ones into spaces.
    const bool breaksAsTheyAre = ! inAttribute && lineBreaks == LineBreaks::asTheyAre;
    for (auto t = text.getCharPointer();;)
    {
        auto c = t.getAndAdvance();
        if (c == 0)
            return;
        if (keptAsIs (c))
        {
            out += (char) c;
            continue;
        }
        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '>': out += "&gt;"; break;
            case '<': out += "&lt;"; break;
            case '\n':
            case '\r':
                if (breaksAsTheyAre)
                {
                    out += (char) c;
                    break;
                }
                [[fallthrough]];
            default:
            {
                // Past U+10FFFF only bytes that are no UTF-8 decode, which the program's gates
                // never let into a string; written as the replacement character.
                if ((std::uint32_t) c > 0x10ffff)
                    c = 0xfffd;
                // Whatever has no named form is written as a decimal reference: "ü" (U+00FC)
                // becomes "&#252;". Values are thus plain ASCII. The largest code point, 1114111,
                // has seven digits, so the buffer is ample.
                char digits[16];
                const auto end = std::to_chars (digits, digits + sizeof (digits), (std::uint32_t) c).ptr;
                out += "&#";
                out.append (digits, end);
                out += ';';
            }
        }
    }
}

// A negative indentation puts the element and all below it on one line; zero or more gives the
// indented layout. The added white space is never placed next to text, so it forms runs of its own
// that addText() drops on reading.
void appendElement (std::string& out, const juce::XmlElement& element, int indentation, LineBreaks lineBreaks)
{
    if (element.isTextElement())
    {
        appendEscaped (out, element.getText(), false, lineBreaks);
        return;
    }
    // The framework's layout: a line's attributes wrap once they pass this many bytes.
    constexpr std::size_t lineWrap = 60;
    appendSpaces (out, indentation);
    const auto tag = element.getTagName();
    out += '<';
    out += tag.toRawUTF8();
    std::size_t lineLength = 0;
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        // Checked before an attribute is written, so the one that crosses the limit stays on its
        // line. With attributes of 40, 30 and 20 bytes, the first two share a line of 70 and the
        // third starts a new one.
        if (lineLength > lineWrap && indentation >= 0)
        {
            out += "\r\n";
            // Together with the space written before each name, this lines the attribute up under
            // the first one, behind "<" and the tag.
            appendSpaces (out, indentation + tag.length() + 1);
            lineLength = 0;
        }
        const auto start = out.size();
        out += ' ';
        out += element.getAttributeName (i).toRawUTF8();
        out += "=\"";
        appendEscaped (out, element.getAttributeValue (i), true);
        out += '"';
        lineLength += out.size() - start;
    }
    if (element.getNumChildElements() == 0)
    {
        out += "/>";
        return;
    }
    out += '>';
    bool lastWasText = false;
    for (auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
        {
            appendEscaped (out, child->getText(), false, lineBreaks);
            lastWasText = true;
            continue;
        }
        // A break after text would become part of that text when read back, so there is none.
        if (indentation >= 0 && ! lastWasText)
            out += "\r\n";
        // After text the framework's writer starts again at no indentation; on one line it
        // stays on the line.
        appendElement (out, *child, indentation < 0 ? -1 : lastWasText ? 0 : indentation + 2, lineBreaks);
        lastWasText = false;
    }
    // The closing tag gets its own line only after a child element; after text it follows
    // directly, so "<a>text</a>" stays whole.
    if (indentation >= 0 && ! lastWasText)
    {
        out += "\r\n";
        appendSpaces (out, indentation);
    }
    out += "</";
    out += tag.toRawUTF8();
    out += '>';
}

juce::String oneLine (const juce::XmlElement& element)
{
    std::string out;
    appendElement (out, element, -1);
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

bool isValidUtf8 (const void* data, std::size_t numBytes) noexcept { return safetext::isValidUtf8 (data, numBytes); }

std::unique_ptr<juce::XmlElement> parse (const void* data, std::size_t numBytes, std::size_t maxBytes, References references)
{
    // The cheap checks come first, so oversized input is refused before its bytes are scanned.
    // Reader depends on the UTF-8 check having passed.
    if (data == nullptr || numBytes == 0 || numBytes > maxBytes || ! isValidUtf8 (data, numBytes))
        return nullptr;
    try
    {
        const auto* begin = static_cast<const char*> (data);
        return Reader (begin, begin + numBytes, references).document();
    }
    catch (const std::bad_alloc&)
    {
        // Running out of memory while building the tree is reported like malformed input; the
        // unwinding frees the partial tree.
        return nullptr;
    }
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, std::size_t maxBytes, References references)
{
    // The byte count leaves out the terminating zero, which the reader would refuse as trailing
    // content.
    return parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), maxBytes, references);
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, std::size_t maxBytes)
{
    const auto size = file.getSize();
    if (size <= 0 || (std::uint64_t) size > (std::uint64_t) maxBytes)
        return nullptr;
    auto in = file.createInputStream();
    if (in == nullptr)
        return nullptr;
    // The file may have grown since its size was asked: never more than the cap is read.
    juce::MemoryBlock bytes;
    // Reading one byte more than the cap makes a file that has grown beyond it fail the size check
    // in parse(), instead of being cut off at the cap and read as if complete.
    in->readIntoMemoryBlock (bytes, (ssize_t) maxBytes + 1);
    return parse (bytes.getData(), bytes.getSize(), maxBytes);
}

// Reads an optional sign and the digits up to the first other character: "12abc" gives 12, and
// text without digits gives 0.
int readInt (const juce::String& text) noexcept
{
    std::u32string storage;
    const auto* c = skipLeadingSpace (text, storage);
    bool negative = false;
    if (*c == '-' || *c == '+')
        negative = *c++ == '-';
    std::int64_t value = 0;
    for (; *c >= '0' && *c <= '9'; ++c)
        value = std::min<std::int64_t> (value * 10 + (*c - '0'), (std::int64_t) std::numeric_limits<int>::max() + 1);
    if (negative)
        value = -value;
    return (int) std::clamp<std::int64_t> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

double readDouble (const juce::String& text) noexcept
{
    std::u32string storage;
    const auto* c = skipLeadingSpace (text, storage);

    // The longest prefix that reads as a number, copied as ASCII for the standard reader.
    std::string number;
    if (*c == '-' || *c == '+')
        number += (char) *c++;
    const auto lower = [] (juce::juce_wchar ch) { return ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch; };
    // The comparisons stop at the first mismatch, so a short text is not read past its terminating
    // zero. A sign before "nan" is ignored.
    if (lower (c[0]) == 'n' && lower (c[1]) == 'a' && lower (c[2]) == 'n')
        return std::numeric_limits<double>::quiet_NaN();
    if (lower (c[0]) == 'i' && lower (c[1]) == 'n' && lower (c[2]) == 'f')
        return number == "-" ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    // Copies a run of digits to number, moves c behind it and returns its length, which lets the
    // callers tell "no digits" from zeros.
    const auto digits = [&] {
        int n = 0;
        for (; *c >= '0' && *c <= '9'; ++c, ++n)
            number += (char) *c;
        return n;
    };
    int mantissaDigits = digits();
    if (*c == '.')
    {
        number += '.';
        ++c;
        mantissaDigits += digits();
    }
    // "", "-" and "." end here as 0, while "5." and ".5" each have a digit and go on.
    if (mantissaDigits == 0)
        return 0.0;
    if (*c == 'e' || *c == 'E')
    {
        std::string mantissa = number;
        // Always a lower-case "e", the only form decimalExponent() looks for.
        number += 'e';
        ++c;
        if (*c == '-' || *c == '+')
            number += (char) *c++;
        if (digits() == 0)
            number = mantissa; // an "e" without digits is not part of the number
    }

    const char* first = number.data();
    // from_chars accepts a minus sign but no leading plus, so the sign is taken off here and
    // applied at the end. Unlike strtod it ignores the locale, so the decimal separator is a point
    // everywhere.
    const bool negative = *first == '-';
    if (*first == '-' || *first == '+')
        ++first;
    double value = 0.0;
    const auto [end, error] = std::from_chars (first, number.data() + number.size(), value);
    juce::ignoreUnused (end);
    // from_chars leaves value untouched here and does not say whether the number was too large or
    // too small. The magnitude decides: "1e400" gives 400 and becomes infinity, "1e-400" gives
    // -400 and becomes 0.
    if (error == std::errc::result_out_of_range)
        value = decimalExponent (number) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (error != std::errc())
    {
        return 0.0;
    }
    return negative ? -value : value;
}
} // namespace safexml
