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

    /** Writes the scene object as a user file of the visuals (multi-line, CR LF, UTF-8
        without byte-order mark). False when it could not be written. */
    bool writeToFile (const juce::File& file) const;

    /** True when the id can name a file as it is: 1 to 64 characters of 0-9, A-Z, a-z,
        "_" and "-" (every id the program makes). Anything else ("../x", "", a space) is
        refused and the caller names the file some other way. */
    static bool isFileStem (const juce::String& id);
};
} // namespace vfx
