#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace vfx
{
/** The projection corrections of one output, applied to its picture before it reaches the
    display: geometry (fit, overscan, rotation, flips, corner pin, warp grid), colour,
    edge blending, masks and a 3D lookup table.

    Corners, grid points and polygon points are output coordinates 0..1 across the window,
    origin top-left, y down, as flat x, y lists; the mask rectangle and edge blend are
    texture coordinates of the picture, origin bottom-left.
*/
struct Calibration
{
    int fit = 0;
    float overscan = 0.0f;
    int rotation = 0;
    bool flipH = false, flipV = false;
    bool cornerPin = false;
    bool cornerLock = false; ///< stored only
    std::array<float, 8> corners { 0, 0, 1, 0, 1, 1, 0, 1 }; ///< TL, TR, BR, BL
    float blendLeft = 0, blendRight = 0, blendTop = 0, blendBottom = 0;
    float blendGamma = 2.2f;
    float brightness = 0, contrast = 1, gamma = 1, saturation = 1, blackLevel = 0;
    std::array<float, 3> rgbGain { 1, 1, 1 };
    std::array<float, 3> rgbOffset { 0, 0, 0 };
    float temperature = 0;
    bool maskEnabled = false;
    float maskX = 0, maskY = 0, maskW = 1, maskH = 1;
    float maskFeather = 0;
    bool maskInvert = false;
    bool meshEnabled = false;
    int meshCols = 4, meshRows = 4; ///< 1..16 after reading
    std::vector<float> meshPoints;  ///< (cols+1) x (rows+1) points, rows from the top
    bool lutEnabled = false;
    juce::String lutPath;
    bool polyEnabled = false, polyInvert = false;
    float polyFeather = 0;
    std::vector<float> polyPoints;
    juce::var masks; ///< further masks, kept exactly as read

    static Calibration fromVar (const juce::var& v);
    juce::var toVar() const;

    /** True when the calibration changes nothing, so the picture can be drawn plainly. */
    bool isIdentity() const;

    /** The regular warp grid of cols x rows cells (each clamped to 1..16), rows from the top. */
    static std::vector<float> regularGrid (int cols, int rows);
    /** The quadrilateral that stands in for a polygon of fewer than three vertices. */
    static std::vector<float> defaultPolygon() { return { 0.25f, 0.25f, 0.75f, 0.25f, 0.75f, 0.75f, 0.25f, 0.75f }; }
    /** The number of floats a warp grid of this calibration's size holds. */
    size_t meshFloatCount() const { return (size_t) (meshCols + 1) * (size_t) (meshRows + 1) * 2; }
};
} // namespace vfx
