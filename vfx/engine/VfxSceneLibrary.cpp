#include "vfx/engine/VfxSceneLibrary.h"

#include "core/BoundedJson.h"

namespace vfx
{
void VfxSceneLibrary::loadAll()
{
    scenes.clear();
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.json", juce::File::findFiles))
    {
        auto scene = VisualScene::fromVar (boundedjson::parseFile (entry.getFile()));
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
