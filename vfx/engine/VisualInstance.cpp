/*
 * Converts a shader instance to and from a juce::var, handing each mapping to its own type's
 * conversion.
 */
#include "vfx/engine/VisualInstance.h"

#include "vfx/engine/JsonFields.h"

namespace vfx
{
using namespace jsonfields;

VisualInstance VisualInstance::fromVar (const juce::var& v)
{
    VisualInstance i;
    if (! isObject (v))
        return i;
    read (v, "id", i.id);
    read (v, "scriptId", i.scriptId);
    read (v, "isfSource", i.isfSource);
    // Taken over without a type check. A var holding an object copies only the reference, so the
    // instance shares its params with the parsed tree; toVar shares them in the same way.
    i.params = v["params"];
    i.mappings = readList<Mapping> (v["mappings"]);
    read (v, "seed", i.seed);
    read (v, "pinnedSource", i.pinnedSource);
    return i;
}

juce::var VisualInstance::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("scriptId", scriptId);
    o->setProperty ("isfSource", isfSource);
    o->setProperty ("params", params);
    o->setProperty ("mappings", writeList (mappings));
    o->setProperty ("seed", seed);
    o->setProperty ("pinnedSource", pinnedSource);
    return juce::var (o);
}
} // namespace vfx
