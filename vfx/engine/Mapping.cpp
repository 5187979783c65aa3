/*
 * Converts a modulation record to a JSON object and back, using the same keys in both directions.
 * A new field needs a line in both methods, or its value is lost when a mapping is stored and read
 * again.
 */
#include "vfx/engine/Mapping.h"

#include "vfx/engine/JsonFields.h"

namespace vfx
{
using namespace jsonfields;

Mapping Mapping::fromVar (const juce::var& v)
{
    Mapping m;
    if (! isObject (v))
        return m;
    // read overwrites the field even when the key is absent, so an empty object gives source 0,
    // while a non-object keeps the initial 4.
    read (v, "source", m.source);
    read (v, "target", m.target);
    read (v, "inMin", m.inMin);
    // Fields whose absent value must not be 0 or false use readIfPresent; here inMax stays 1.
    readIfPresent (v, "inMax", m.inMax);
    read (v, "outMin", m.outMin);
    readIfPresent (v, "outMax", m.outMax);
    read (v, "curve", m.curve);
    read (v, "invert", m.invert);
    readIfPresent (v, "attackMs", m.attackMs);
    readIfPresent (v, "releaseMs", m.releaseMs);
    read (v, "threshold", m.threshold);
    read (v, "gate", m.gate);
    read (v, "quantizeSteps", m.quantizeSteps);
    read (v, "mode", m.mode);
    readIfPresent (v, "active", m.active);
    readIfPresent (v, "lfoRateHz", m.lfoRateHz);
    read (v, "lfoSync", m.lfoSync);
    return m;
}

juce::var Mapping::toVar() const
{
    // The var returned below takes over this reference-counted object, so nothing deletes it here.
    auto* o = new juce::DynamicObject();
    o->setProperty ("source", source);
    o->setProperty ("target", target);
    o->setProperty ("inMin", (double) inMin);
    o->setProperty ("inMax", (double) inMax);
    o->setProperty ("outMin", (double) outMin);
    o->setProperty ("outMax", (double) outMax);
    o->setProperty ("curve", curve);
    o->setProperty ("invert", invert);
    o->setProperty ("attackMs", (double) attackMs);
    o->setProperty ("releaseMs", (double) releaseMs);
    o->setProperty ("threshold", (double) threshold);
    o->setProperty ("gate", gate);
    o->setProperty ("quantizeSteps", (double) quantizeSteps);
    o->setProperty ("mode", mode);
    o->setProperty ("active", active);
    o->setProperty ("lfoRateHz", (double) lfoRateHz);
    o->setProperty ("lfoSync", lfoSync);
    return juce::var (o);
}
} // namespace vfx
