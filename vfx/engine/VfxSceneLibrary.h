#pragma once

#include "core/BackgroundRead.h"
#include "vfx/engine/VisualScene.h"

#include <atomic>
#include <functional>
#include <memory>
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

    /** The same on a thread of its own: the library stays as it is until the reading is done,
        then holds what it read and calls onLoaded, on the message thread. A loadAll() meanwhile
        waits for it. */
    void loadAllInBackground (std::function<void()> onLoaded);

    /** True while a reading in the background has not yet been taken in. */
    bool isLoading() const noexcept { return loading != nullptr; }

    /** The scenes of the folder's files as loadAll() reads them, stopping early once stop is
        set. Any thread. */
    static std::vector<VisualScene> readFolder (const juce::File& folder, const std::atomic<bool>& stop);

    /** The first loaded scene with exactly this id, or null. Valid until the next loadAll. */
    const VisualScene* find (const juce::String& id) const;

    const juce::File& getFolder() const noexcept { return folder; }

    std::vector<VisualScene> scenes;

private:
    /** Takes the background reading's scenes; nothing without one. */
    void finishLoading();

    juce::File folder;
    std::unique_ptr<BackgroundRead<std::vector<VisualScene>>> loading;
    std::function<void()> whenLoaded;
};
} // namespace vfx
