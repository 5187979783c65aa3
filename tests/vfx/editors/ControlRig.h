#pragma once

#include "vfx/editors/VfxControlRegistry.h"

#include <juce_core/juce_core.h>

#include <ostream>

namespace juce
{
/** Lists show as their lines in test failures. */
inline void PrintTo (const StringArray& lines, std::ostream* os)
{
    *os << "[" << lines.joinIntoString (" | ") << "]";
}
} // namespace juce

/** A German text written in the source (UTF-8). */
inline juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

/** A registry filled like the scenes workspace fills it (program triggers, the continuous
    crossfader, playlist triggers and a pair of actions per scene) whose actions only note
    what ran: "vfx.take" for a trigger, "vfx.crossfader=0.25" for a value. Log lines of a
    control go to the same list as "log: …", so one list shows the order of everything. */
struct ControlRig
{
    explicit ControlRig (int scenes = 3)
    {
        for (const auto* id : { "vfx.take", "vfx.cut", "vfx.blackout", "vfx.freeze" })
            addTrigger (id);
        registry.actions.push_back ({ "vfx.crossfader", "VFX-Crossfader", true, {}, [this] (float v) {
                                         events.add ("vfx.crossfader=" + juce::String (v));
                                     } });
        for (const auto* id : { "vfx.playlist.start", "vfx.playlist.stop", "vfx.playlist.next" })
            addTrigger (id);
        for (int n = 1; n <= scenes; ++n)
        {
            addTrigger ("vfx.scene." + juce::String (n));
            addTrigger ("vfx.cue." + juce::String (n));
        }
    }

    void addTrigger (const juce::String& id)
    {
        registry.addTrigger (id, id, [this, id] { events.add (id); });
    }

    std::function<void (const juce::String&)> logger()
    {
        return [this] (const juce::String& line) { events.add ("log: " + line); };
    }

    vfx::VfxControlRegistry registry;
    juce::StringArray events;
};
