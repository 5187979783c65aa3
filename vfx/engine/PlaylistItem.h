#pragma once

#include <juce_core/juce_core.h>

namespace vfx
{
/** One entry of a playlist or show: a scene of the library, or a shader shown as a
    one-layer scene, for a duration in a unit, entered with a transition. */
struct PlaylistItem
{
    juce::String sceneId;
    juce::String label;
    double duration = 8.0;           ///< in `unit`
    int unit = 2;                    ///< 0 seconds, 1 beats, 2 bars, 3 phrases (four bars), 4 manual
    int transition = 1;              ///< 0 Cut, 1 Crossfade, 2 Dip to Black, 3 Dip to White, 4 Wipe
    double transitionSeconds = 1.0;
    int repeats = 1;                 ///< runs before the next item; below 1 counts as 1
    bool quantize = true;            ///< move on only once a new beat has been counted
    juce::String scriptId;           ///< a shader shown as a one-layer scene
    juce::var params;                ///< that shader's parameter values
    int targetDisplay = -1;          ///< display index, -1 for all displays
    juce::String source;             ///< when not empty, a fixed (pinned) source for that shader

    /** Reads an item object; a non-object gives a fresh item, an object without "unit" or
        "transition" 0 for them. Never fails. */
    static PlaylistItem fromVar (const juce::var& v);

    /** The item as an object with the keys in field order. */
    juce::var toVar() const;
};
} // namespace vfx
