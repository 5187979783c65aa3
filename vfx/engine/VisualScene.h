#pragma once

#include "vfx/engine/VisualLayer.h"

#include <vector>

namespace vfx
{
/** An ordered stack of layers, bottom layer first. */
struct VisualScene
{
    juce::String id; ///< output lookups match it exactly
    juce::String name { "Szene" };
    std::vector<VisualLayer> layers;

    /** Reads a scene object; a non-object gives a fresh scene ("Szene"), an object
        without "name" an empty name. Never fails. */
    static VisualScene fromVar (const juce::var& v);

    /** The scene as an object with the keys in field order. */
    juce::var toVar() const;
};
} // namespace vfx
