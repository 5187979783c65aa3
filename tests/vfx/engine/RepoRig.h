/*
 * Builds a visuals folder on disk out of hand-written packages and opens a repository on it. Tests
 * normally write their packages first and call open() afterwards; calling open() again on the same
 * root shows what outlives the repository object.
 */
#pragma once

#include "tests/support/TempFolder.h"
#include "vfx/engine/ScriptRepository.h"

#include <gtest/gtest.h>

namespace vfxtest
{
/** A visuals folder in a temporary folder, with packages written by hand. */
struct RepoRig
{
    // Has to stay above root: members are initialised in declaration order, and root's initialiser
    // calls temp.file().
    TempFolder temp;
    juce::File root = temp.file ("VFX");

    /** A package folder under root/place/folder with the description members and source. */
    juce::File writePackage (const juce::String& place, const juce::String& folder, const juce::String& id, const juce::String& name,
                             const juce::String& extraJson = {}, const juce::String& sourceFile = "visual.fs",
                             const juce::String& source = "void main() { gl_FragColor = vec4(1.0); }")
    {
        const auto dir = root.getChildFile (place).getChildFile (folder);
        dir.createDirectory();
        // The pieces are joined unescaped, so extraJson has to begin with a comma, as in ",
        // \"builtIn\": false".
        dir.getChildFile ("studio.json").replaceWithText ("{\"id\": \"" + id + "\", \"name\": \"" + name + "\"" + extraJson + "}");
        if (sourceFile.isNotEmpty())
            dir.getChildFile (sourceFile).replaceWithText (source);
        return dir;
    }

    std::unique_ptr<vfx::ScriptRepository> open() { return std::make_unique<vfx::ScriptRepository> (root); }
};

inline juce::StringArray namesOf (const std::vector<vfx::VisualScript>& scripts)
{
    juce::StringArray names;
    for (const auto& s : scripts)
        names.add (s.name);
    return names;
}
} // namespace vfxtest
