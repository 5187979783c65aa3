#pragma once

#include "vfx/engine/Mapping.h"

#include <vector>

namespace vfx
{
/** One use of a shader script: which script, the source it renders, its parameter values
    and its audio mappings. */
struct VisualInstance
{
    juce::String id;        ///< a dashed UUID when the application creates it
    juce::String scriptId;  ///< the script in the repository; empty for none
    juce::String isfSource; ///< the shader text this instance renders
    juce::var params;       ///< an object: ISF input name to value
    std::vector<Mapping> mappings;
    int seed = 0;
    bool pinnedSource = false; ///< isfSource is fixed: neither the repository nor live coding replaces it

    /** Reads an instance object; a non-object gives a fresh instance. Never fails. */
    static VisualInstance fromVar (const juce::var& v);

    /** The instance as an object with the keys in field order. */
    juce::var toVar() const;
};
} // namespace vfx
