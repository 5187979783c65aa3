/*
 * Feeds hand-built OSC byte blocks to the packet reader and checks which messages come out. A
 * complete message from oscpacket::write is first read back once, then cut, broken or wrapped in
 * bundles. readAll gathers what the reader delivers, so an empty list means that the input was
 * dropped.
 */
#include "vfx/editors/OscPacketReader.h"

#include <gtest/gtest.h>

using namespace vfx;

namespace
{
std::vector<OscMessage> readAll (const juce::MemoryBlock& bytes)
{
    std::vector<OscMessage> messages;
    oscpacket::read (bytes.getData(), bytes.getSize(), [&] (OscMessage&& m) { messages.push_back (std::move (m)); });
    return messages;
}

juce::MemoryBlock bundleOf (const juce::MemoryBlock& element)
{
    juce::MemoryOutputStream out;
    // Length 8 takes in the literal's terminating null, which pads the tag to the four-byte steps
    // OSC needs.
    out.write ("#bundle", 8);
    out.writeInt64BigEndian (1);
    out.writeIntBigEndian ((int) element.getSize());
    out << element;
    return out.getMemoryBlock();
}
} // namespace

TEST (OscPacketReader, TruncatedOrBrokenPacketsGiveNothing)
{
    const auto whole = oscpacket::write ({ "/vfx/x", { juce::OSCArgument (1), juce::OSCArgument (0.5f), juce::OSCArgument ("abc") } });
    ASSERT_EQ (readAll (whole).size(), 1u);

    // Every cut through the arguments loses the message; reads stay inside the bytes.
    for (size_t size = 0; size < whole.getSize(); ++size)
    {
        juce::MemoryBlock cut (whole.getData(), size);
        // "/vfx/x" with its null and padding fills 8 bytes, so a shorter cut cannot hold even the
        // address.
        EXPECT_LE (readAll (cut).size(), size >= 8 ? 1u : 0u) << size;
    }

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    juce::MemoryBlock hugeBlob;
    {
        juce::MemoryOutputStream out;
        out.write ("/b\0\0,b\0\0", 8);
        // Claims 2147483647 bytes of blob with none behind it; adding that to an offset in a
        // 32-bit int would overflow.
        out.writeIntBigEndian (0x7fffffff);
        hugeBlob = out.getMemoryBlock();
    }
    const Case cases[] = {
        { "no leading slash", juce::MemoryBlock ("x\0\0\0", 4) },
        { "unknown type", juce::MemoryBlock ("/a\0\0,q\0\0", 8) },
        { "unterminated address", juce::MemoryBlock ("/abc", 4) },
        { "not UTF-8", juce::MemoryBlock ("/\xff\xfe\0", 4) },
        { "blob longer than the packet", hugeBlob },
        { "bundle element longer than the bundle", juce::MemoryBlock ("#bundle\0\0\0\0\0\0\0\0\1\0\0\0\x40", 20) },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (readAll (c.bytes).empty()) << c.what;
}

TEST (OscPacketReader, KeepsAddressesAsSentAndLimitsNesting)
{
    const auto message = oscpacket::write ({ "/vfx/program/take/", {} });
    auto nested = message;
    for (int depth = 1; depth <= oscpacket::kMaxBundleDepth; ++depth)
        nested = bundleOf (nested);
    const auto read = readAll (nested);
    ASSERT_EQ (read.size(), 1u);
    EXPECT_EQ (read[0].address, "/vfx/program/take/");

    // One bundle beyond kMaxBundleDepth loses the message, though the nesting itself is well
    // formed.
    EXPECT_TRUE (readAll (bundleOf (nested)).empty());
}
