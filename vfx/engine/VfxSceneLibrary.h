#pragma once

#include "vfx/engine/VisualScene.h"

#include <vector>

namespace vfx
{
/** The scenes stored as JSON files in the scene folder. Message thread. */
class VfxSceneLibrary
{
public:
    explicit VfxSceneLibrary (const juce::File& sceneFolder) : folder (sceneFolder) {}

    /** Reads every "*.json" file directly inside the folder (no sub-folders, symbolic links
        followed) in the order the directory lists them. A file that cannot be read, is not
        JSON or has no scene id is skipped silently; scenes with equal ids are all kept. */
    void loadAll();

    /** The first loaded scene with exactly this id, or null. Valid until the next loadAll. */
    const VisualScene* find (const juce::String& id) const;

    const juce::File& getFolder() const noexcept { return folder; }

    std::vector<VisualScene> scenes;

private:
    juce::File folder;
};
} // namespace vfx
