/*
 * Converts a scene to and from a juce::var, writes it as a JSON file and checks whether an id can
 * serve as a file name.
 */
#include "vfx/engine/VisualScene.h"

#include "vfx/engine/JsonFields.h"

namespace vfx
{
using namespace jsonfields;

VisualScene VisualScene::fromVar (const juce::var& v)
{
    VisualScene s;
    if (! isObject (v))
        return s;
    read (v, "id", s.id);
    read (v, "name", s.name);
    // Order matters: the renderer blends the first layer at the bottom.
    s.layers = readList<VisualLayer> (v["layers"]);
    return s;
}

juce::var VisualScene::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("name", name);
    o->setProperty ("layers", writeList (layers));
    return juce::var (o);
}

bool VisualScene::writeToFile (const juce::File& file) const
{
    return writeJsonFile (file, toVar());
}

bool VisualScene::isFileStem (const juce::String& id)
{
    // Dots and slashes are not in the set, so "../a" fails, while a dashed UUID of 36 characters
    // passes.
    return id.isNotEmpty() && id.length() <= 64
           && id.containsOnly ("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_-");
}
} // namespace vfx
