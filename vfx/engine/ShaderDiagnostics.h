#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Compile logs of graphics drivers and shader compilers turned into diagnostics for the
    code editor's error list and line markers. Pure functions; any thread. */
namespace vfx::diag
{
struct ShaderDiagnostic
{
    int line = 0;         ///< in the compiled text, as the driver reports it
    int column = 0;       ///< 0 when the log gives none
    juce::String message; ///< the whole log line, trimmed
    bool isError = true;
};

/** One diagnostic per log line that names a line in one of the three common forms:
    "0(12) : error C0000: …" (NVIDIA), "0:7(15): warning: …" (Mesa) and
    "ERROR: 0:3: …" (ANGLE and glslang). Other lines, and lines whose numbers do not fit an
    int, give none. */
std::vector<ShaderDiagnostic> parseCompilerLog (const juce::String& log);

/** A diagnostic's message without the driver's own "0:51(30): ", "0(12) : " or "0:3: "
    location, which points into the compiled text and means nothing once the line is
    mapped to the user's; any other text is returned as it is. */
juce::String withoutLocation (const juce::String& message);
} // namespace vfx::diag
