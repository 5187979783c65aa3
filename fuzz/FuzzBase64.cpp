// The gate for blocks whose size the framework reads from their bytes: a plug-in's state in
// base 64 and a state handed to a hosted plug-in. A broken promise aborts: a text the gate
// takes gives the bytes the framework's own reader gives it, a state it passes passes again
// unchanged, and the host reading a state it passes hands the plug-in the blocks it checked.
//
// Inputs whose first byte is even are base-64 texts, odd ones plug-in states.

#include "fuzz/FuzzFiles.h"

#include "core/SafeBlock.h"
#include "core/SafeXml.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace
{
constexpr std::size_t limit = std::size_t (1) << 20;
constexpr std::uint32_t xmlMarker = 0x21324356; // what the framework's host writes in front of its XML

// The framework's own comparison passes a null pointer to memcmp for empty blocks.
bool same (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.isEmpty() || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
}

bool same (const std::optional<juce::MemoryBlock>& a, const std::optional<juce::MemoryBlock>& b)
{
    return a.has_value() == b.has_value() && (! a || same (*a, *b));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto* rest = reinterpret_cast<const char*> (data + 1);
    if ((data[0] & 1) == 0)
    {
        const std::string_view text (rest, size - 1);
        const auto bytes = safeblock::fromBase64 (text, limit);
        if (! bytes)
            return 0;
        // Only ASCII passes: the framework's string takes it as it is.
        juce::MemoryBlock framework;
        if (! framework.fromBase64Encoding (juce::String (juce::CharPointer_ASCII (std::string (text).c_str()))) || ! same (framework, *bytes))
            std::abort();
        if (! same (safeblock::fromBase64 (bytes->toBase64Encoding(), limit), bytes))
            std::abort();
        return 0;
    }
    const juce::MemoryBlock state (rest, size - 1);
    const auto passed = safeblock::hostedPluginState (state, limit);
    if (! passed)
        return 0;
    if (! same (safeblock::hostedPluginState (*passed, limit), passed))
        std::abort();
    // Only a state with the marker and a positive length is read by the host, as XML; the gate
    // passes any other unchanged.
    const auto* p = static_cast<const char*> (passed->getData());
    if (passed->getSize() <= 8 || juce::ByteOrder::littleEndianInt (p) != xmlMarker || (std::int32_t) juce::ByteOrder::littleEndianInt (p + 4) <= 0)
        return 0;
    // Read as the framework's host reads it (its reader is safe on the gate's own writing, not
    // on the outside bytes): each block it hands the plug-in is the one the gate read.
    const auto host = juce::parseXML (juce::String::fromUTF8 (p + 8, (int) juce::ByteOrder::littleEndianInt (p + 4)));
    const auto* original = static_cast<const char*> (state.getData());
    auto textBytes = std::min<std::size_t> (state.getSize() - 8, juce::ByteOrder::littleEndianInt (original + 4));
    if (const auto* end = static_cast<const char*> (std::memchr (original + 8, 0, textBytes)))
        textBytes = (std::size_t) (end - (original + 8));
    const auto gate = safexml::parse (original + 8, textBytes, limit, safexml::References::anyTextCharacter);
    if (host == nullptr || gate == nullptr)
        std::abort();
    for (const auto* name : { "IComponent", "IEditController" })
    {
        const auto* hostChild = host->getChildByName (name);
        const auto* gateChild = gate->getChildByName (name);
        if ((hostChild == nullptr) != (gateChild == nullptr))
            std::abort();
        if (hostChild == nullptr)
            continue;
        juce::MemoryBlock hostBytes;
        const bool hostRead = hostBytes.fromBase64Encoding (hostChild->getAllSubText());
        const auto gateBytes = safeblock::fromBase64 (gateChild->getAllSubText(), limit);
        if (! hostRead || ! gateBytes || ! same (hostBytes, *gateBytes))
            std::abort();
    }
    return 0;
}
