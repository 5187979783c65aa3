#pragma once

#include "vfx/engine/Calibration.h"

namespace vfx
{
/** One output of the visuals: a display, the scene it shows, its test pattern, slice,
    render scale and calibration. A plain value, stored in "outputs.json". */
struct OutputConfig
{
    juce::String id;
    juce::String name { "Ausgang" };
    int displayIndex = 0; ///< position in the desktop's display list
    int source = 0;       ///< 0 the program scene, else the library scene sceneId
    juce::String sceneId;
    bool enabled = false;
    bool blackout = false;
    bool testPattern = false;
    int testPatternKind = 0;
    bool borderless = true;
    int fit = 1; ///< stored only; the picture's fit comes from calib
    Calibration calib;
    bool useSlice = false;
    float sliceX = 0, sliceY = 0, sliceW = 1, sliceH = 1; ///< part of the program picture
    int renderScalePct = 0; ///< 0 or less: the global render-scale option

    static OutputConfig fromVar (const juce::var& v);
    juce::var toVar() const;
};
} // namespace vfx
