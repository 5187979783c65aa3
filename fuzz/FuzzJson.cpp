// The JSON gate on bytes in memory, and its range-checked conversions on every value it gives.

#include "fuzz/FuzzFiles.h"

#include "core/BoundedJson.h"

namespace
{
void walk (const juce::var& value, int depth)
{
    if (depth > boundedjson::maxDepth + 1)
        __builtin_trap(); // the gate let through more nesting than it allows
    juce::ignoreUnused (boundedjson::toInt (value), boundedjson::toInt64 (value), boundedjson::toDouble (value), boundedjson::toFloat (value));
    if (const auto* array = value.getArray())
        for (const auto& element : *array)
            walk (element, depth + 1);
    if (auto* object = value.getDynamicObject())
        for (const auto& property : object->getProperties())
            walk (property.value, depth + 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto value = boundedjson::parse (data, size, 1 << 20);
    walk (value, 0);
    return 0;
}
