#pragma once

#include "vfx/engine/Isf.h"

#include <array>
#include <vector>

namespace vfx
{
/** One named uniform value a visual is rendered with: 1, 2 or 4 float components, or an
    integer taken from the first value truncated toward zero. */
struct StaticUniform
{
    juce::String name;
    int components = 1;
    bool isInt = false;
    std::array<float, 4> values {};
};

/** The uniforms of a visual's inputs in header order, valued from params (an object:
    input name to value) or else from the header defaults; image and unknown inputs give
    none. Every further parameter that names no input follows as a float of its value. */
std::vector<StaticUniform> paramsToUniforms (const isf::Metadata& meta, const juce::var& params);
} // namespace vfx
