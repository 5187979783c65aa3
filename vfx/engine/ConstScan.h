#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The numeric literals of a GLSL source, so that every number in the code can get a
    slider, and the way to write new values back. Pure functions; any thread. */
namespace vfx::constscan
{
/** One numeric literal. Offsets and columns count bytes of the source's UTF-8 form. */
struct CodeConstant
{
    int offset = 0;        ///< byte offset of the first character
    int length = 0;        ///< bytes, suffix included
    juce::String text;     ///< as written, suffix included
    double value = 0.0;
    bool isInt = false;    ///< hexadecimal, or decimal without point, exponent or f suffix
    int line = 1;          ///< 1-based
    int column = 1;        ///< 1-based, in bytes from the start of the line
    juce::String lineText; ///< the line, trimmed; after 60 characters cut and ended by "…"
    bool audioCapable = false; ///< a float outside a line that starts with "const "
};

/** The most literals one scan returns. */
inline constexpr int maxConstants = 256;

/** The literals of the source in source order, skipping comments, preprocessor lines and
    digits inside identifiers (vec3, tex2D); a minus sign is never part of a literal. When
    `truncated` is given it is set to whether literals beyond maxConstants were found. */
std::vector<CodeConstant> scan (const juce::String& source, bool* truncated = nullptr);

/** Writes values[i] into constants[i] (its own value when values is shorter). A literal
    whose value stays is left as written; a changed one is written as the rounded integer
    (integer literals) or in "%.6g" form with ".0" added where it has neither point nor
    exponent (floats), followed by the literal's own suffix. Constants whose bytes lie
    beyond the text are skipped. */
juce::String patch (const juce::String& source, const std::vector<CodeConstant>& constants, const std::vector<double>& values);

/** As patch, but literal i whose names[i] exists and is not empty is replaced by that name
    (the literal's suffix dropped), so that a uniform can stand in for it. */
juce::String patch (const juce::String& source, const std::vector<CodeConstant>& constants, const std::vector<double>& values,
                    const std::vector<juce::String>& names);
} // namespace vfx::constscan
