#include "core/SafeBlock.h"
#include "core/SafeXml.h"

#include "tests/support/SameXml.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <string>

namespace
{
/** A state laid out as the framework's plug-in host writes one: its marker, the length of the
    XML text, the text and a zero. */
juce::MemoryBlock markedState (const std::string& xml, std::optional<int> claimedLength = {})
{
    juce::MemoryBlock state;
    juce::MemoryOutputStream out (state, false);
    out.writeInt (0x21324356);
    out.writeInt (claimedLength.value_or ((int) xml.size ()));
    out.write (xml.data (), xml.size ());
    out.writeByte (0);
    return state;
}

juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock b;
    for (auto v : values)
        b.append (&v, 1);
    return b;
}
} // namespace

// Whatever the framework's writer makes comes back; a size that the characters after it do
// not carry, or that passes the limit, is refused before anything is allocated for it.
TEST (SafeBlock, Base64ComesBackAsTheFrameworkWroteItAndNoClaimedSizeIsTrusted)
{
    juce::Random random (5);
    for (int size = 0; size < 70; ++size)
    {
        juce::MemoryBlock block ((std::size_t) size);
        random.fillBitsRandomly (block.getData (), block.getSize ());
        const auto decoded = safeblock::fromBase64 (block.toBase64Encoding (), 1 << 20);
        ASSERT_TRUE (decoded.has_value ()) << size;
        EXPECT_TRUE (*decoded == block) << size;
    }
    EXPECT_TRUE (safeblock::fromBase64 (bytes ({0xff, 0, 0x80}).toBase64Encoding (), 3) == bytes ({0xff, 0, 0x80}))
        << "at the limit";

    const std::string huge = "-1." + std::string (800000, 'A');
    const char* const refused[] = {
        huge.c_str (), // the size of all memory
        "-1.AAAA",
        "4.AAAAAAA", // four bytes take six characters: one too many
        "4.AAAAA",   // one short
        "3.AAA",
        "99999999999999999999999.AAAA", // past 64 bits
        "18446744073709551615.AA",
        "5.AAAAAAA", // above the limit of 4 bytes below
        "+1.AA",
        "1e1.AA",
        " 1.AA",
        "2.A A",
        "2.A=A",
        "2.A/A",
        ".AAAA", // no size
        "AAAA",  // no dot
        "",
        "2.A\xc3\x84", // a letter outside the alphabet
    };
    for (const auto* text : refused)
        EXPECT_FALSE (safeblock::fromBase64 (juce::String::fromUTF8 (text), 4).has_value ()) << text;
    EXPECT_FALSE (safeblock::fromBase64 (std::string_view ("1.A\0", 4), 4).has_value ()) << "a zero inside";
}

// A state that the framework's host would read as XML passes only when that XML is sound and
// each block the host decodes holds what it claims; the host then reads what its own writer
// made. Anything else goes to the plug-in unread and is passed as it is.
TEST (SafeBlock, AHostedPluginStateIsReadByTheHostOnlyWhenItsBlocksAreWhatTheyClaim)
{
    const auto good = bytes ({1, 2, 3, 4, 5}).toBase64Encoding ().toStdString ();
    const auto sound = markedState ("<VST3PluginState><IComponent>" + good +
                                    "</IComponent><IEditController>0.</IEditController></VST3PluginState>");
    const auto passed = safeblock::hostedPluginState (sound, 1 << 20);
    ASSERT_TRUE (passed.has_value ());
    ASSERT_GT (passed->getSize (), 9u);
    const auto* p = static_cast<const char*> (passed->getData ());
    EXPECT_EQ (juce::MemoryBlock (p, 4), juce::MemoryBlock (sound.getData (), 4)) << "the marker";
    const auto length = (std::size_t) juce::ByteOrder::littleEndianInt (p + 4);
    EXPECT_EQ (length, passed->getSize () - 9);
    EXPECT_EQ (p[passed->getSize () - 1], 0);
    const auto xml = safexml::parse (p + 8, length, 1 << 20);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("IComponent")->getAllSubText (), juce::String (good));

    struct Case
    {
        const char* what;
        juce::MemoryBlock state;
        bool passes;
        bool unchanged;
    };
    const Case cases[] = {
        {"the processor's own bytes", bytes ({0, 0, 0x40, 0x3f, 9, 9, 9, 9, 9}), true, true},
        {"short", bytes ({0x56, 0x43, 0x32, 0x21}), true, true},
        {"a marker and a length the host ignores", markedState ("<a/>", -5), true, true},
        {"a size that is no size", markedState ("<S><IComponent>-1." + std::string (4000, 'A') + "</IComponent></S>"), false,
         false},
        {"too few characters", markedState ("<S><IEditController>9.AAAA</IEditController></S>"), false, false},
        {"a second block too", markedState ("<S><IComponent>" + good + "</IComponent><IComponent>3.A</IComponent></S>"), false,
         false},
        {"broken XML", markedState ("<S><IComponent>" + good + "</S>"), false, false},
        {"not UTF-8", markedState ("<S a=\"\xff\"/>"), false, false},
        {"larger than allowed", markedState ("<S>" + std::string (2 << 20, 'x') + "</S>"), false, false},
        {"the text ends at a zero", markedState (std::string ("<S/>\0<", 6)), true, false},
    };
    for (const auto& c : cases)
    {
        const auto result = safeblock::hostedPluginState (c.state, 1 << 20);
        EXPECT_EQ (result.has_value (), c.passes) << c.what;
        if (result && c.unchanged)
        {
            EXPECT_TRUE (*result == c.state) << c.what;
        }
    }
}

namespace
{
/** The bytes the framework's host hands the plug-in from a state it reads: its reader's XML,
    the first child of that name, its text decoded by the framework's base-64 reader. */
std::optional<juce::MemoryBlock> hostBlock (const juce::XmlElement& head, const char* name)
{
    if (auto* child = head.getChildByName (name))
    {
        juce::MemoryBlock bytes;
        if (bytes.fromBase64Encoding (child->getAllSubText ()))
            return bytes;
    }
    return std::nullopt;
}

/** The same bytes as the gate read them from the state it was given. */
std::optional<juce::MemoryBlock> gateBlock (const juce::MemoryBlock& state, const char* name)
{
    const auto* p = static_cast<const char*> (state.getData ());
    const auto xml = safexml::parse (p + 8, state.getSize () - 9, 1 << 20, safexml::References::anyTextCharacter);
    if (xml == nullptr)
        return std::nullopt;
    if (auto* child = xml->getChildByName (name))
        return safeblock::fromBase64 (child->getAllSubText (), 1 << 20);
    return std::nullopt;
}
} // namespace

// Every state the gate passes is one the host reads without harm and reads as the gate did:
// the plug-in gets the very bytes the gate checked, and the rest of the tree is the same.
// The framework's own writer crashed on some of these (an element after text that holds
// elements or long attributes); a name outside ASCII the host's reader tells by the locale.
TEST (SafeBlock, AStateThatPassesIsReadByTheHostAsTheGateReadIt)
{
    const auto block = bytes ({1, 2, 3, 'a', 'b', 0, 0xff}).toBase64Encoding ().toStdString ();
    const std::string longAttributes = " a=\"" + std::string (50, 'x') + "\" b=\"" + std::string (50, 'y') + "\" c=\"z\"";
    struct Case
    {
        const char* what;
        std::string xml;
        bool passes;
    };
    const Case cases[] = {
        {"an element after text that holds elements",
         "<VST3PluginState><IComponent>0.</IComponent>x<Extra><c/></Extra></VST3PluginState>", true},
        {"an element after text with long attributes",
         "<VST3PluginState><IComponent>" + block + "</IComponent>x<Extra" + longAttributes + "/></VST3PluginState>", true},
        {"a block after text and an element deep inside",
         "<VST3PluginState>t<a>u<b" + longAttributes + "><c/></b></a><IComponent>" + block +
             "</IComponent><IEditController>" + block + "</IEditController></VST3PluginState>", true},
        {"a block split by a comment, CDATA and an element",
         "<VST3PluginState><IComponent>" + block.substr (0, 3) + "<!-- x -->" + block.substr (3, 2) + "<![CDATA[" + block.substr (5, 2) +
             "]]><i/>" + block.substr (7) + "</IComponent></VST3PluginState>", true},
        {"line breaks, references and every kind of character",
         "<VST3PluginState n=\"&#13;&#10;\t\xc3\xa4&#1;\">\r\n<IComponent>" + block + "</IComponent>a\rb&#13;c\xe2\x82\xac&#xd800;\r\n"
             "<x y=\"&#xfffe;\">\n</x></VST3PluginState>", true},
        {"a block in another case of its name", "<VST3PluginState><icomponent>" + block + "</icomponent></VST3PluginState>", true},
        {"a tag name outside ASCII", "<VST3PluginState><IComponent>" + block + "</IComponent><\xc3\xa4/></VST3PluginState>", false},
        {"an attribute name outside ASCII", "<VST3PluginState \xe2\x82\xac=\"1\"><IComponent>" + block + "</IComponent></VST3PluginState>",
         false},
        {"a block with a line break inside", "<VST3PluginState><IComponent>" + block.substr (0, 4) + "\n" + block.substr (4) +
             "</IComponent></VST3PluginState>", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto state = markedState (c.xml);
        const auto passed = safeblock::hostedPluginState (state, 1 << 20);
        ASSERT_EQ (passed.has_value (), c.passes);
        if (! passed)
            continue;
        // As the host reads it, through its own reader (safe here: this is the gate's writing,
        // not the outside bytes).
        const auto head = juce::AudioProcessor::getXmlFromBinary (passed->getData (), (int) passed->getSize ());
        ASSERT_NE (head, nullptr);
        const auto* p = static_cast<const char*> (passed->getData ());
        const auto gate = safexml::parse (p + 8, passed->getSize () - 9, 1 << 20, safexml::References::anyTextCharacter);
        ASSERT_NE (gate, nullptr);
        EXPECT_TRUE (sameXml (*head, *gate)) << head->toString ();
        int blocks = 0;
        for (const auto* name : {"IComponent", "IEditController"})
        {
            const auto expected = gateBlock (state, name);
            const auto host = hostBlock (*head, name);
            ASSERT_EQ (host.has_value (), expected.has_value ()) << name;
            if (expected)
            {
                EXPECT_TRUE (*host == *expected) << name;
                ++blocks;
            }
        }
        EXPECT_GT (blocks, 0);
        // Passed again, it stays as it is.
        const auto again = safeblock::hostedPluginState (*passed, 1 << 20);
        ASSERT_TRUE (again.has_value ());
        EXPECT_TRUE (*again == *passed);
    }
}

TEST (SafeBlock, FuzzFindingsStayFixed)
{
    const juce::File fixtures (KAVRO_CORE_FIXTURES "/block");
    int checked = 0;
    for (const auto& file : fixtures.findChildFiles (juce::File::findFiles, false))
    {
        SCOPED_TRACE (file.getFileName ().toStdString ());
        juce::MemoryBlock input;
        ASSERT_TRUE (file.loadFileAsData (input));
        if (const auto passed = safeblock::hostedPluginState (input, 1 << 20))
        {
            EXPECT_TRUE (safeblock::hostedPluginState (*passed, 1 << 20) == passed);
        }
        ++checked;
    }
    EXPECT_GT (checked, 0);
}
