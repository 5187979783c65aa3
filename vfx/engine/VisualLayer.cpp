/*
 * Converts a layer to and from a juce::var, nesting its shader instance as an object of its own.
 */
#include "vfx/engine/VisualLayer.h"

#include "vfx/engine/JsonFields.h"

namespace vfx
{
using namespace jsonfields;

VisualLayer VisualLayer::fromVar (const juce::var& v)
{
    VisualLayer l;
    if (! isObject (v))
        return l;
    read (v, "id", l.id);
    read (v, "name", l.name);
    // A missing "instance" yields a void var, which VisualInstance::fromVar turns into a fresh
    // instance.
    l.instance = VisualInstance::fromVar (v["instance"]);
    read (v, "blend", l.blend);
    // These two fields default to 1 and true, so a layer object without the keys stays opaque and
    // visible.
    readIfPresent (v, "opacity", l.opacity);
    readIfPresent (v, "visible", l.visible);
    read (v, "solo", l.solo);
    read (v, "mute", l.mute);
    return l;
}

juce::var VisualLayer::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("name", name);
    o->setProperty ("instance", instance.toVar());
    o->setProperty ("blend", blend);
    o->setProperty ("opacity", (double) opacity);
    o->setProperty ("visible", visible);
    o->setProperty ("solo", solo);
    o->setProperty ("mute", mute);
    return juce::var (o);
}
} // namespace vfx
