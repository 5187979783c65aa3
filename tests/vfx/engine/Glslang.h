/*
 * Passes a shader to the external glslangValidator by way of a temporary file and reports
 * separately whether it ran and whether it accepted the source, so that a missing tool is not
 * mistaken for a bad shader.
 */
#pragma once

#include "tests/support/TempFolder.h"

#include <juce_core/juce_core.h>

namespace vfxtest
{
struct Validation
{
    bool ran = false; ///< the compiler started and finished
    bool ok = false;
    juce::String log;
};

/** Compiles a fragment shader with the reference compiler glslangValidator. */
inline Validation validateFragment (const juce::String& source)
{
    TempFolder folder;
    const auto file = folder.file ("shader.frag");
    Validation v;
    if (! file.replaceWithText (source, false, false, "\n"))
    {
        v.log = "could not write " + file.getFullPathName();
        return v;
    }
    juce::ChildProcess compiler;
    if (! compiler.start (juce::StringArray { "glslangValidator", file.getFullPathName() }))
    {
        v.log = "glslangValidator did not start (package glslang-tools)";
        return v;
    }
    // Read to the end before waiting: a compiler blocked on a full pipe would never finish.
    v.log = compiler.readAllProcessOutput();
    v.ran = compiler.waitForProcessToFinish (60000);
    v.ok = v.ran && compiler.getExitCode() == 0;
    return v;
}
} // namespace vfxtest
