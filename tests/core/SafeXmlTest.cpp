/*
 * Holds safexml against JUCE's own XML reader and writer: the same result where those work, a
 * refusal or a bounded result where input is malformed or excessive. Small builders generate
 * documents of an exact depth, attribute count or number of names, so that limits can be tested on
 * both sides. Parsed trees are compared with sameXml, and written text is parsed again to show
 * that nothing was lost. The number readers and the fixture files come last.
 */
#include "core/SafeXml.h"

#include "tests/support/SameXml.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The default cap of 1 MiB is above the size of the documents built here, so the byte limit
// matters only where a test passes its own.
std::unique_ptr<juce::XmlElement> parse (const std::string& text, std::size_t maxBytes = 1 << 20)
{
    return safexml::parse (text.data(), text.size(), maxBytes);
}

// nested (2) gives "<a><a></a></a>", so depth counts the root as 1.
std::string nested (int depth)
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<a>";
    for (int i = 0; i < depth; ++i)
        s += "</a>";
    return s;
}
// attributes (2) gives an element "a" with empty x0 and x1, all names distinct so that only their
// count can be the reason for a refusal.
std::string attributes (int count)
{
    std::string s = "<a";
    for (int i = 0; i < count; ++i)
        s += " x" + std::to_string (i) + "=\"\"";
    return s + "/>";
}

/** `before` + a number + `after`, for the numbers 0 to count - 1. */
std::string repeated (const std::string& before, const std::string& after, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += before + std::to_string (i) + after;
    return s;
}

/** Elements of up to the largest number of attributes, whose `count` names all differ. */
std::string distinctNames (int count)
{
    std::string s = "<r><e";
    // Starts a new element whenever the current one is full, so the limit on names is reached
    // without breaking the one on attributes. With a maximum of 2, three names would give one
    // element with n0 and n1 and a second with n2. The check for i > 0 avoids closing the first
    // element before it has a name.
    for (int i = 0; i < count; ++i)
        s += (i > 0 && i % safexml::maxAttributes == 0 ? "/><e" : "") + (" n" + std::to_string (i)) + "=\"1\"";
    return s + "/></r>";
}
} // namespace

TEST (SafeXml, ReadsWhatTheFrameworksReaderReadsFromWellFormedDocuments)
{
    const std::string documents[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KavroTheme name=\"Night &amp; Day\" version=\"1\">\n"
        "  <Colour name=\"accentPrimary\" argb=\"ffff0000\"/>\n  <Float name='cornerRadius' value=\"6.5\"/>\n</KavroTheme>\n",
        "<r>\n  <only-space>   \n  </only-space>\n</r>",
    };
    for (const auto& d : documents)
    {
        SCOPED_TRACE (d);
        const auto ours = parse (d);
        const auto theirs = juce::parseXML (juce::String::fromUTF8 (d.data(), (int) d.size()));
        ASSERT_NE (ours, nullptr);
        ASSERT_NE (theirs, nullptr);
        // On a mismatch both trees are printed, ours first.
        EXPECT_TRUE (sameXml (*ours, *theirs)) << ours->toString() << "\n" << theirs->toString();
    }
}

// A document read is edited by the framework's own code (a theme, a mapping, a plug-in list):
// setting an attribute it holds replaces the value, and the text written back holds it once.
TEST (SafeXml, AnAttributeSetOnADocumentReadIsReplacedNotAddedTwice)
{
    const auto xml = parse ("<KavroTheme name=\"x\" renderStyle=\"3\"><Colour name=\"a\"/></KavroTheme>");
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("renderStyle", "4");
    xml->getChildByName ("Colour")->setAttribute ("name", "b");
    EXPECT_EQ (xml->getNumAttributes(), 2);
    EXPECT_EQ (xml->getStringAttribute ("renderStyle"), "4");
    EXPECT_EQ (xml->getChildByName ("Colour")->getNumAttributes(), 1);
    // The reader refuses duplicate attributes, so a successful second parse also proves that the
    // written text holds each one once.
    const auto again = parse (xml->toString().toStdString());
    ASSERT_NE (again, nullptr) << xml->toString();
    EXPECT_EQ (again->getStringAttribute ("renderStyle"), "4");
}

TEST (SafeXml, ReadsEntitiesSectionsAndDeclarationsWithoutExpandingAny)
{
    // The input starts with a byte order mark. The quoted "<y>" in the DOCTYPE must not be taken
    // for markup. The numeric references &#65; and &#x42; are A and B.
    const auto xml = parse ("\xef\xbb\xbf<!-- a comment --><!DOCTYPE r [<!ENTITY x \"<y>\">]><r a=\"&lt;&#65;&#x42;&gt;&quot;&apos;\">"
        "text <![CDATA[<raw & kept>]]> tail<?pi ignored?><e/>\xc3\xa4\xe2\x82\xac\xf0\x9f\x8e\xb5</r><!-- after -->");
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("r"));
    EXPECT_EQ (xml->getStringAttribute ("a"), "<AB>\"'");
    ASSERT_EQ (xml->getNumChildElements(), 3);
    // The CDATA section joins the text on both sides into one child, and the processing
    // instruction adds none. That leaves three children: text, "e" and text.
    EXPECT_EQ (xml->getChildElement (0)->getText(), "text <raw & kept> tail");
    EXPECT_TRUE (xml->getChildElement (1)->hasTagName ("e"));
    EXPECT_EQ (xml->getChildElement (2)->getText(), juce::String::fromUTF8 ("\xc3\xa4\xe2\x82\xac\xf0\x9f\x8e\xb5"));
}

TEST (SafeXml, RefusesWhatIsNotOneWellFormedDocument)
{
    struct Case
    {
        const char* name;
        std::string text;
    };
    // Where a limit is tested, the document goes one past it and is well formed otherwise. In the
    // last case the tag "r" is the extra name beside maxNames different "t" tags. The 5000 digits
    // would overflow a reader that adds them up before checking the range.
    const Case cases[] = {
        // "&" followed by invalid UTF-8 made the framework's parser loop with growing memory.
        { "ampersand and invalid UTF-8", "<KavroTheme name=\"&\xff\xfe\xfd\"/>" },
        { "invalid UTF-8 in text", "<a>\xc3</a>" },
        { "overlong UTF-8", "<a>\xc0\xaf</a>" },
        { "UTF-16 surrogate", "<a>\xed\xa0\x80</a>" },
        { "beyond U+10FFFF", "<a>\xf4\x90\x80\x80</a>" },
        { "nested deeper than allowed", nested (safexml::maxDepth + 1) },
        { "more attributes than allowed", attributes (safexml::maxAttributes + 1) },
        { "unclosed", "<a><b></b>" },
        { "mismatched end tag", "<a></b>" },
        { "two roots", "<a/><b/>" },
        { "text after the root", "<a/>tail" },
        { "no root", "<!-- only -->" },
        { "empty", "" },
        { "unknown entity", "<a>&nbsp;</a>" },
        { "entity without end", "<a>&amp</a>" },
        { "character reference too large", "<a>&#x110000;</a>" },
        { "character reference of digits without end", "<a>&#" + std::string (5000, '9') + ";</a>" },
        { "character reference zero", "<a>&#0;</a>" },
        { "control character", std::string ("<a>\x01</a>") },
        { "duplicate attribute", "<a x=\"1\" x=\"2\"/>" },
        { "attribute without quotes", "<a x=1/>" },
        { "attributes run together", "<a x=\"1\"y=\"2\"/>" },
        { "less-than in a value", "<a x=\"<\"/>" },
        { "unterminated comment", "<a><!-- </a>" },
        { "unterminated CDATA", "<a><![CDATA[ </a>" },
        { "unterminated doctype", "<!DOCTYPE a [ <a/>" },
        // A declaration ends after its start: "<?>" starts one that never ends.
        { "a declaration of nothing but its start", "<?><a/>" },
        { "a declaration of nothing but its start in an element", "<a><?></a>" },
        // Each distinct name was inserted into the framework's process-wide identifier list:
        // a megabyte of them took seconds, four took minutes.
        { "more distinct attribute names than allowed", distinctNames (safexml::maxNames + 1) },
        { "more distinct tag names than allowed", "<r>" + repeated ("<t", "/>", safexml::maxNames) + "</r>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parse (c.text), nullptr) << c.name;

    // The limits themselves are still allowed.
    EXPECT_NE (parse (nested (safexml::maxDepth)), nullptr);
    EXPECT_NE (parse (attributes (safexml::maxAttributes)), nullptr);
    // The names of the elements "r" and "e" count too.
    EXPECT_NE (parse (distinctNames (safexml::maxNames - 2)), nullptr);
    EXPECT_EQ (safexml::parse (nullptr, 10, 100), nullptr);
    const std::string theme = "<KavroTheme name=\"x\"/>";
    // The byte cap is inclusive as well: one less than the size refuses the document, the exact
    // size reads it.
    EXPECT_EQ (parse (theme, theme.size() - 1), nullptr);
    EXPECT_NE (parse (theme, theme.size()), nullptr);
}

// What the gate read is written back by its own writer: byte for byte as the framework's writer
// writes it where that one works, and read back by either reader as it was, also where the
// framework's one-line writer crashes (an element after text that holds elements or long
// attributes).
TEST (SafeXml, WritesWhatTheFrameworksWriterWritesWithoutIt)
{
    // 96 characters, long enough for the framework's writer to wrap the tag over several lines.
    const std::string longAttributes = " a=\"" + std::string (40, 'x') + "\" b=\"" + std::string (40, 'y') + "\" c=\"z\"";
    struct Case
    {
        const char* what;
        std::string text;
        // When false, the framework's one-line writer must not be called for this case, as it
        // would take the whole test program down.
        bool frameworkWritesOneLine; // without crashing
    };
    const Case cases[] = {
        { "a theme", "<KavroTheme name=\"Night &amp; Day\"><Colour name=\"a\" argb=\"ffff0000\"/><Float name=\"r\" value=\"6.5\"/></KavroTheme>", true },
        { "long attributes", "<r" + longAttributes + "><c" + longAttributes + "/></r>", true },
        { "every kind of character", "<r a=\"&lt;&amp;&gt;&quot;'&#9;&#10;&#13;\xc3\xa4&#1;&#xfffe;\">t&#13;&#10;x\xe2\x82\xac&#xd800;</r>", true },
        { "text around an element", "<r>a<c/>b</r>", true },
        { "an element after text that holds elements",
          "<VST3PluginState><IComponent>0.</IComponent>x<Extra><c/></Extra></VST3PluginState>", false },
        { "an element after text with long attributes", "<r>x<c" + longAttributes + "/></r>", false },
        { "deep after text", "<r>x<a><b>y<c><d/></c></b></a></r>", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // One case has references such as &#1; and &#xd800;, which the test wants read as text, so
        // the looser setting is needed here and for reading the result back.
        const auto xml = safexml::parse (c.text.data(), c.text.size(), 1 << 20, safexml::References::anyTextCharacter);
        ASSERT_NE (xml, nullptr);

        std::string lines;
        safexml::appendElement (lines, *xml, 0);
        juce::MemoryOutputStream framework;
        xml->writeTo (framework, juce::XmlElement::TextFormat().withoutHeader());
        // The framework ends its output with a line break and appendElement does not, so it is
        // added before comparing.
        EXPECT_EQ (lines + "\r\n", framework.toString().toStdString());

        const auto line = safexml::oneLine (*xml);
        if (c.frameworkWritesOneLine)
        {
            EXPECT_EQ (line, xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        }
        // This check runs for all cases, and covers the one-line output where there is no
        // framework text to compare with.
        const auto again = safexml::parse (line, 1 << 20, safexml::References::anyTextCharacter);
        ASSERT_NE (again, nullptr) << line;
        EXPECT_TRUE (sameXml (*again, *xml)) << line;

        // Line breaks as references: the framework's reader, which makes a line feed of a CR,
        // reads the same text too. The writer's output is ASCII, whatever the element holds.
        std::string referenced;
        // An indentation of -1 puts everything on one line. Breaks inside text are then written as
        // references, so no raw CR or LF may remain.
        safexml::appendElement (referenced, *xml, -1, safexml::LineBreaks::asReferences);
        EXPECT_EQ (referenced.find_first_of ("\r\n"), std::string::npos);
        // Plain char can be signed, and a byte such as 0xc3 would then be negative and pass as
        // less than 0x80 without the cast.
        EXPECT_TRUE (std::all_of (referenced.begin(), referenced.end(), [] (char ch) { return (unsigned char) ch < 0x80; }));
        const auto theirs = juce::parseXML (juce::String (referenced));
        ASSERT_NE (theirs, nullptr) << referenced;
        EXPECT_TRUE (sameXml (*theirs, *xml)) << referenced;
    }
}

TEST (SafeXml, AMebibyteOfSiblingsIsReadInOnePass)
{
    // Children were appended by walking the list each time: a mebibyte of them took hours.
    std::string text = "<r>";
    // Elements and text alternate because neighbouring pieces of text would merge into one child.
    // 100000 times 4 bytes and 100000 times 1 byte, plus 7 for the root, make 500007 bytes, within
    // the default cap.
    for (int i = 0; i < 200000; ++i)
        text += (i % 2 == 0) ? "<c/>" : "t";
    text += "</r>";
    const auto xml = parse (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 200000);
    EXPECT_TRUE (xml->getChildElement (0)->hasTagName ("c"));
    // The last index is odd, so the last child is text.
    EXPECT_EQ (xml->getChildElement (199999)->getText(), "t");
}

TEST (SafeXml, ParseFileRefusesFilesAboveTheCapBeforeReading)
{
    TempFolder folder;
    const auto file = folder.file ("t.xml");
    // This text is 10 bytes long, between the caps of 5 and 100 used below.
    file.replaceWithText ("<a b=\"c\"/>");
    EXPECT_NE (safexml::parseFile (file, 100), nullptr);
    EXPECT_EQ (safexml::parseFile (file, 5), nullptr);
    EXPECT_EQ (safexml::parseFile (folder.file ("missing.xml"), 100), nullptr);
}

TEST (SafeXml, NumbersAreReadAsTheFrameworkReadsThemWithoutOverflow)
{
    const auto inf = std::numeric_limits<double>::infinity();
    const std::string digits (1000, '9');
    struct Case
    {
        std::string text;
        int integer;
        double real;
    };
    // Unlike safenumber, these readers take the longest number at the start and ignore the rest: "
    // -7x" is -7, "1e" is 1, and text without a number is 0. The integer reader stops at a point
    // or exponent, so "1.5e2" is 1 as an integer but 150 as a double. Values out of range end at
    // the largest or smallest int, or at infinity.
    const Case cases[] = {
        { "12", 12, 12.0 },
        { "  -7x", -7, -7.0 },
        { "+3", 3, 3.0 },
        { "abc", 0, 0.0 },
        { "", 0, 0.0 },
        { "0.25", 0, 0.25 },
        { "1.5e2", 1, 150.0 },
        { ".5", 0, 0.5 },
        { "5.", 5, 5.0 },
        { "1e", 1, 1.0 },
        { "e5", 0, 0.0 },
        { "inf", 0, inf },
        { "-Infinity", 0, -inf },
        // A long run of digits overflowed the framework's readers.
        { digits, std::numeric_limits<int>::max(), inf },
        { "-" + digits, std::numeric_limits<int>::min(), -inf },
        { "1e" + digits, 1, inf },
        { "1e-" + digits, 1, 0.0 },
        { "0." + std::string (400, '0') + "1", 0, 0.0 },
        { "2147483648", std::numeric_limits<int>::max(), 2147483648.0 },
    };
    for (const auto& c : cases)
    {
        // Cut to 40 characters so that a failure does not print a thousand digits.
        SCOPED_TRACE (c.text.substr (0, 40));
        const auto text = juce::String (c.text);
        EXPECT_EQ (safexml::readInt (text), c.integer);
        EXPECT_EQ (safexml::readDouble (text), c.real);
    }
    // Tested apart from the table because NaN is not equal to itself and EXPECT_EQ would fail.
    EXPECT_TRUE (std::isnan (safexml::readDouble ("nan")));
}

TEST (SafeXml, FuzzFindingsStayFixed)
{
    const juce::File fixtures (KAVRO_CORE_FIXTURES "/xml");
    for (const auto& file : fixtures.findChildFiles (juce::File::findFiles, false))
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        // A fixture may be refused or read; both are fine as long as the call returns. If it is
        // read, the root's attribute values also go through the number reader, which has to cope
        // with whatever text they hold.
        if (auto xml = safexml::parseFile (file, 1 << 20))
            for (int i = 0; i < xml->getNumAttributes(); ++i)
                juce::ignoreUnused (safexml::readDouble (xml->getAttributeValue (i)));
    }
}
