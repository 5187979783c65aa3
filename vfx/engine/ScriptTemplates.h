#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The shader texts that ship with the program: the templates of new packages and the four
    built-in visuals. */
namespace vfx::templates
{
juce::String generator();
juce::String effect();
juce::String transition();
juce::String rawGlsl();
juce::String mainImage();
} // namespace vfx::templates

namespace vfx::factory
{
struct Shader
{
    juce::String name;
    juce::String category; ///< elements separated by "/"
    juce::String source;
};

/** The four built-in visuals in the order they are written. */
const std::vector<Shader>& builtInShaders();
} // namespace vfx::factory
