#pragma once

#include <juce_core/juce_core.h>

namespace vfx
{
/** A named set of parameter values of one shader package. */
struct VisualPreset
{
    juce::String id;
    juce::String name;
    juce::var params; ///< an object: input name to value
};
} // namespace vfx
