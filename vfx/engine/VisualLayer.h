#pragma once

#include "vfx/engine/VisualInstance.h"

namespace vfx
{
/** A shader instance placed in a scene. Blend modes: 0 Normal, 1 Add, 2 Multiply,
    3 Screen, 4 Overlay, 5 Difference, 6 Lighten, 7 Darken, 8 Soft Light, 9 Hard Light,
    10 Subtract; any other number blends like Normal. */
struct VisualLayer
{
    juce::String id;
    juce::String name; ///< refreshed from the script's name when scenes are resolved
    VisualInstance instance;
    int blend = 0;
    float opacity = 1.0f;
    bool visible = true;
    bool solo = false; ///< when any layer of the scene is solo, only solo layers are drawn
    bool mute = false;

    /** Reads a layer object; a non-object gives a fresh layer. Never fails. */
    static VisualLayer fromVar (const juce::var& v);

    /** The layer as an object with the keys in field order (written within its scene). */
    juce::var toVar() const;
};
} // namespace vfx
