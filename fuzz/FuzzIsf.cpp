// An ISF source read as a file through the text gate: header parsing, fragment-source building
// and default baking, as the studio and the renderer run them.

#include "fuzz/FuzzFiles.h"

#include "core/SafeText.h"
#include "vfx/engine/Isf.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto source = safetext::fromUtf8 (data, size);
    const auto meta = vfx::isf::parse (source);
    juce::ignoreUnused (vfx::isf::buildFragmentSource (meta));
    auto* params = new juce::DynamicObject();
    for (const auto& input : meta.inputs)
        if (input.name.isNotEmpty() && juce::Identifier::isValidIdentifier (input.name))
            params->setProperty (input.name, 1e300);
    juce::ignoreUnused (vfx::isf::bakeDefaults (source, juce::var (params)));
    return 0;
}
