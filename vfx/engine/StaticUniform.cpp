/*
 * Turns a visual's parameters into a flat list of uniforms in two passes: first the inputs in
 * header order, then the parameters whose names match no input. Input values come from the
 * parameters or else from the header default, except for the two audio types, which carry fixed
 * texture units.
 */
#include "vfx/engine/StaticUniform.h"

#include "vfx/engine/JsonFields.h"

#include <algorithm>

namespace vfx
{
namespace
{
StaticUniform intUniform (const juce::String& name, int value)
{
    StaticUniform u;
    u.name = name;
    u.isInt = true;
    u.values[0] = (float) value;
    return u;
}

/** Copies up to `count` elements of an array value into the first values. */
void copyElements (const juce::var& array, int count, StaticUniform& u)
{
    if (array.isArray())
        for (int i = 0; i < juce::jmin (array.size(), count); ++i)
            u.values[(size_t) i] = boundedjson::toFloat (array[i], 0.0f);
}
} // namespace

std::vector<StaticUniform> paramsToUniforms (const isf::Metadata& meta, const juce::var& params)
{
    using isf::InputType;
    std::vector<StaticUniform> uniforms;

    for (const auto& in : meta.inputs)
    {
        // Looked up by text: a shader's input names are the user's, not the program's own.
        const auto value = in.name.isNotEmpty() ? boundedjson::member (params, in.name) : juce::var();
        // An input without a name skips the lookup and counts as not given, so it takes its
        // default.
        const bool given = ! value.isVoid();
        StaticUniform u;
        u.name = in.name;
        switch (in.type)
        {
            case InputType::Event:
            case InputType::Bool: u = intUniform (in.name, (given ? (bool) value : in.defaultBool) ? 1 : 0); break;
            case InputType::Long: u = intUniform (in.name, given ? boundedjson::toInt (value, 0) : (int) in.defaultLong); break;
            case InputType::Float: u.values[0] = given ? boundedjson::toFloat (value, 0.0f) : (float) in.defaultValue; break;
            case InputType::Point2D:
                u.components = 2;
                // A given value replaces the default as a whole: [0.5] yields 0.5 and 0, and a
                // value that is no array leaves both components 0.
                if (given)
                    copyElements (value, 2, u);
                else
                    u.values = { (float) in.defaultPoint[0], (float) in.defaultPoint[1], 0.0f, 0.0f };
                break;
            case InputType::Color:
                u.components = 4;
                if (given)
                    copyElements (value, 4, u);
                else
                    for (size_t i = 0; i < 4; ++i)
                        u.values[i] = (float) in.defaultColour[i];
                break;
            case InputType::Audio: u = intUniform (in.name, 1); break;    // texture unit of the master waveform
            case InputType::AudioFFT: u = intUniform (in.name, 0); break; // texture unit of the master spectrum
            case InputType::Image:
            // This continues the input loop, not the switch, so the push_back below is skipped.
            case InputType::Other: continue;
        }
        uniforms.push_back (u);
    }

    // getDynamicObject gives null when params holds no object, and then this pass adds nothing.
    if (auto* object = params.getDynamicObject())
        for (const auto& property : object->getProperties())
        {
            const auto name = property.name.toString();
            // The test covers the inputs skipped above too, so a parameter named after an image
            // input is not added as a float.
            const bool isInput = std::any_of (meta.inputs.begin(), meta.inputs.end(), [&] (const isf::Input& in) { return in.name == name; });
            if (! isInput)
            {
                StaticUniform u;
                u.name = name;
                u.values[0] = boundedjson::toFloat (property.value, 0.0f);
                uniforms.push_back (u);
            }
        }
    return uniforms;
}
} // namespace vfx
