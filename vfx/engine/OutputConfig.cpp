/*
 * Converts the settings of one output to a JSON object and back, with the nested calibration
 * handled by its own pair of methods. Both directions must use the same keys for a stored output
 * to come back unchanged.
 */
#include "vfx/engine/OutputConfig.h"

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
    // An absent name becomes empty here; the initial "Ausgang" survives only when v is no object.
    // In the same way, a missing fit gives 0 instead of 1.
    read (v, "name", c.name);
    read (v, "displayIndex", c.displayIndex);
    read (v, "source", c.source);
    read (v, "sceneId", c.sceneId);
    read (v, "enabled", c.enabled);
    read (v, "blackout", c.blackout);
    read (v, "testPattern", c.testPattern);
    read (v, "fit", c.fit);
    read (v, "testPatternKind", c.testPatternKind);
    readIfPresent (v, "borderless", c.borderless);
    // Without the key, the calibration keeps its initial state.
    if (v.hasProperty ("calib"))
        c.calib = Calibration::fromVar (v["calib"]);
    read (v, "useSlice", c.useSlice);
    read (v, "sliceX", c.sliceX);
    read (v, "sliceY", c.sliceY);
    // A missing size stays 1, so a record without slice keys describes the full picture: origin 0,
    // 0 and size 1 by 1.
    readIfPresent (v, "sliceW", c.sliceW);
    readIfPresent (v, "sliceH", c.sliceH);
    read (v, "renderScalePct", c.renderScalePct);
    return c;
}

juce::var OutputConfig::toVar() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("name", name);
    o->setProperty ("displayIndex", displayIndex);
    o->setProperty ("source", source);
    o->setProperty ("sceneId", sceneId);
    o->setProperty ("enabled", enabled);
    o->setProperty ("blackout", blackout);
    o->setProperty ("testPattern", testPattern);
    o->setProperty ("fit", fit);
    o->setProperty ("testPatternKind", testPatternKind);
    o->setProperty ("borderless", borderless);
    o->setProperty ("calib", calib.toVar());
    o->setProperty ("useSlice", useSlice);
    o->setProperty ("sliceX", (double) sliceX);
    o->setProperty ("sliceY", (double) sliceY);
    o->setProperty ("sliceW", (double) sliceW);
    o->setProperty ("sliceH", (double) sliceH);
    o->setProperty ("renderScalePct", renderScalePct);
    return juce::var (o);
}
} // namespace vfx
