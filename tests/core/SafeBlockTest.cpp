#include "core/SafeBlock.h"
#include "core/SafeXml.h"

#include <gtest/gtest.h>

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
