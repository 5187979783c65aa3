/*
 * Converts a playlist to and from a juce::var with the same keys both ways, so that fromVar can
 * read back what toVar writes.
 */
#include "vfx/engine/VfxPlaylist.h"

#include "vfx/engine/JsonFields.h"

namespace vfx
{
using namespace jsonfields;

VfxPlaylist VfxPlaylist::fromVar (const juce::var& v)
{
    VfxPlaylist p;
    if (! isObject (v))
        return p;
    read (v, "id", p.id);
    read (v, "name", p.name);
    read (v, "mode", p.mode);
    p.items = readList<PlaylistItem> (v["items"]);
    return p;
}

juce::var VfxPlaylist::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("name", name);
    o->setProperty ("mode", mode);
    o->setProperty ("items", writeList (items));
    // The var takes a counted reference to the object, which frees it with its last holder.
    return juce::var (o);
}
} // namespace vfx
