/*
 * Fills the scene list through one static reader, run either directly or on a background thread.
 * The background job works on its own copy of the folder path, and finishLoading moves its result
 * into scenes.
 */
#include "vfx/engine/VfxSceneLibrary.h"

#include "core/BoundedJson.h"
#include "core/FolderListing.h"

namespace vfx
{
std::vector<VisualScene> VfxSceneLibrary::readFolder (const juce::File& folder, const std::atomic<bool>& stop)
{
    std::vector<VisualScene> read;
    for (const auto& file : folderlisting::list (folder, folderlisting::Options { folderlisting::files, false, "*.json" }))
    {
        if (stop.load())
            break;
        auto scene = VisualScene::fromVar (boundedjson::parseFile (file));
        if (scene.id.isNotEmpty())
            read.push_back (std::move (scene));
    }
    return read;
}

void VfxSceneLibrary::loadAll()
{
    // Taking in a pending background read first keeps its older result from replacing this one
    // later; its whenLoaded callback runs here, before the folder is read again.
    finishLoading();
    scenes = readFolder (folder, {});
}

void VfxSceneLibrary::loadAllInBackground (std::function<void()> onLoaded)
{
    whenLoaded = std::move (onLoaded);
    loading = std::make_unique<BackgroundRead<std::vector<VisualScene>>> (
        "VFX Scenes", [f = folder] (const std::atomic<bool>& stop) { return readFolder (f, stop); }, [this] { finishLoading(); });
}

void VfxSceneLibrary::finishLoading()
{
    if (loading == nullptr)
        return;
    scenes = loading->take();
    // Reset before the callback, so that isLoading() is already false inside it.
    loading.reset();
    if (whenLoaded)
        whenLoaded();
}

const VisualScene* VfxSceneLibrary::find (const juce::String& id) const
{
    for (const auto& s : scenes)
        if (s.id == id)
            return &s;
    return nullptr;
}
} // namespace vfx
