// The gate for blocks whose size the framework reads from their bytes: a plug-in's state in
// base 64 and a state handed to a hosted plug-in. A broken promise aborts: a text the gate
// takes gives the bytes the framework's own reader gives it, and a state it passes passes
// again unchanged.
//
// Inputs whose first byte is even are base-64 texts, odd ones plug-in states.

#include "fuzz/FuzzFiles.h"

#include "core/SafeBlock.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace
{
constexpr std::size_t limit = std::size_t (1) << 20;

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
    if (const auto passed = safeblock::hostedPluginState (state, limit))
        if (! same (safeblock::hostedPluginState (*passed, limit), passed))
            std::abort();
    return 0;
}
