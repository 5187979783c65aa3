// The XML gate on bytes in memory, and its number readers on every attribute it gives.

#include "fuzz/FuzzFiles.h"

#include "core/SafeXml.h"

namespace
{
void walk (const juce::XmlElement& element, int depth)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        juce::ignoreUnused (safexml::readInt (element.getAttributeValue (i)));
        juce::ignoreUnused (safexml::readDouble (element.getAttributeValue (i)));
    }
    if (depth < safexml::maxDepth + 1)
        for (auto* child : element.getChildIterator())
            walk (*child, depth + 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (auto xml = safexml::parse (data, size, 1 << 20))
        walk (*xml, 0);
    return 0;
}
