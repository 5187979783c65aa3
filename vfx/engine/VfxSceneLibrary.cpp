#include "vfx/engine/VfxSceneLibrary.h"

#include "core/BoundedJson.h"
#include "core/FolderListing.h"

namespace vfx
{
void VfxSceneLibrary::loadAll()
{
    scenes.clear();
    for (const auto& file : folderlisting::list (folder, folderlisting::Options { folderlisting::files, false, "*.json" }))
    {
        auto scene = VisualScene::fromVar (boundedjson::parseFile (file));
        if (scene.id.isNotEmpty())
            scenes.push_back (std::move (scene));
    }
}

const VisualScene* VfxSceneLibrary::find (const juce::String& id) const
{
    for (const auto& s : scenes)
        if (s.id == id)
            return &s;
    return nullptr;
}
} // namespace vfx
