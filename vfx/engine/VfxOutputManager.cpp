#include "vfx/engine/VfxOutputManager.h"

#include "vfx/engine/JsonFields.h"

namespace vfx
{
using namespace jsonfields;

OutputConfig OutputConfig::fromVar (const juce::var& v)
{
    OutputConfig c;
    if (! isObject (v))
        return c;
    read (v, "id", c.id);
    read (v, "name", c.name);
    read (v, "source", c.source);
    read (v, "sceneId", c.sceneId);
    return c;
}

juce::var OutputConfig::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("name", name);
    o->setProperty ("source", source);
    o->setProperty ("sceneId", sceneId);
    return juce::var (o);
}

VfxOutputManager::VfxOutputManager (const juce::File& outputsFile) : file (outputsFile)
{
    if (file.existsAsFile())
        outputs = readList<OutputConfig> (juce::JSON::parse (file.loadFileAsString()));
}

VfxOutputManager::~VfxOutputManager() = default;

void VfxOutputManager::pushScenes()
{
    // No output has a window open in this build, so no scene goes anywhere.
    ++pushCount;
}

void VfxOutputManager::transitionOutputScene (int outputIndex, const VisualScene& scene, double seconds)
{
    juce::ignoreUnused (seconds);
    if (outputIndex < 0 || (size_t) outputIndex >= outputs.size())
        return;
    auto copy = scene;
    if (sceneResolver)
        sceneResolver (copy);
}
} // namespace vfx
