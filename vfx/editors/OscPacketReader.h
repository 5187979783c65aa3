#pragma once

#include <juce_osc/juce_osc.h>

#include <functional>
#include <vector>

namespace vfx
{
/** One OSC message with its address exactly as sent: no slash trimmed, no character refused,
    so that the address table can tell "/vfx/program/take/" from "/vfx/program/take". */
struct OscMessage
{
    juce::String address;
    std::vector<juce::OSCArgument> arguments;
};

/** Reads one UDP datagram of OSC: a message, or a bundle of messages and nested bundles.

    Reads only inside the given bytes. A malformed message, an unknown argument type or text
    that is not UTF-8 drops that message; a malformed bundle element drops the rest of its
    bundle; bundles nested deeper than kMaxBundleDepth are dropped. Time tags are ignored.
*/
namespace oscpacket
{
constexpr int kMaxBundleDepth = 16;

/** Calls the sink with every message of the packet, bundles walked depth first, in order. */
void read (const void* data, size_t size, const std::function<void (OscMessage&&)>& sink);

/** The bytes of a message with int32 ("i"), float32 ("f") and string ("s") arguments, as a
    sender would write them. */
juce::MemoryBlock write (const OscMessage& message);
} // namespace oscpacket
} // namespace vfx
