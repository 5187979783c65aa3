/*
 * Converts a playlist entry to a JSON object and back under matching keys, so that a stored entry
 * can be read again.
 */
#include "vfx/engine/PlaylistItem.h"

#include "vfx/engine/JsonFields.h"

namespace vfx
{
using namespace jsonfields;

PlaylistItem PlaylistItem::fromVar (const juce::var& v)
{
    PlaylistItem i;
    if (! isObject (v))
        return i;
    read (v, "sceneId", i.sceneId);
    read (v, "label", i.label);
    readIfPresent (v, "duration", i.duration);
    // An absent unit becomes 0 while an absent duration stays 8, so an empty object lasts 8
    // seconds, whereas a non-object gives the initial 8 bars.
    read (v, "unit", i.unit);
    read (v, "transition", i.transition);
    readIfPresent (v, "transitionSeconds", i.transitionSeconds);
    readIfPresent (v, "repeats", i.repeats);
    readIfPresent (v, "quantize", i.quantize);
    read (v, "scriptId", i.scriptId);
    // Kept as a var without conversion. An object in it is shared by reference with v, so changing
    // it in one place shows in the other.
    i.params = v["params"];
    readIfPresent (v, "targetDisplay", i.targetDisplay);
    read (v, "source", i.source);
    return i;
}

juce::var PlaylistItem::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("sceneId", sceneId);
    o->setProperty ("label", label);
    o->setProperty ("duration", duration);
    o->setProperty ("unit", unit);
    o->setProperty ("transition", transition);
    o->setProperty ("transitionSeconds", transitionSeconds);
    o->setProperty ("repeats", repeats);
    o->setProperty ("quantize", quantize);
    o->setProperty ("scriptId", scriptId);
    o->setProperty ("params", params);
    o->setProperty ("targetDisplay", targetDisplay);
    o->setProperty ("source", source);
    return juce::var (o);
}
} // namespace vfx
