#pragma once

#include <juce_core/juce_core.h>

/** The ISF shader files of tests/support/isf, written for the tests from the published
    ISF format, and what a GLSL 1.50 compiler must make of the fragment source built from
    each. A test executable that uses them defines KAVRO_ISF_TEST_DIR as that folder. */
namespace isftest
{
struct ShaderFile
{
    const char* name;
    bool compiles;
    const char* missingName; ///< for files that must fail: the name this host leaves out
};

inline constexpr ShaderFile shaderFiles[] = {
    { "generator.fs", true, "" },      { "image_filter.fs", true, "" }, { "transition.fs", true, "" },
    { "multipass.fs", true, "" },      { "audio_reactive.fs", true, "" }, { "long_labels.fs", true, "" },
    { "titled.fs", true, "" },         { "broken_header.fs", true, "" }, { "mainimage.fs", true, "" },
    { "version1.fs", false, "vv_FragNormCoord" }, { "date.fs", false, "DATE" },
};

#ifdef KAVRO_ISF_TEST_DIR
inline juce::File folder() { return juce::File (KAVRO_ISF_TEST_DIR); }
inline juce::String load (const char* name) { return folder().getChildFile (name).loadFileAsString(); }
#endif
} // namespace isftest
