/*
 * Converts the corrections of one output between a JSON-like value and the struct, and tells
 * whether they would change the picture at all. Reading starts from the struct's defaults and lays
 * the stored keys over them, so incomplete input still gives a usable calibration. Fixed-size
 * arrays keep their defaults where entries are lacking, whereas point lists take whatever length
 * was stored. Writing uses the same keys, so a new field has to be added to both directions, and
 * to the identity test if it can alter the picture.
 */
#include "vfx/engine/Calibration.h"

#include "vfx/engine/JsonFields.h"

#include <cmath>
#include <limits>

namespace vfx
{
using namespace jsonfields;

namespace
{
// Overwrites just the entries the stored list has: four numbers for the eight corner values
// replace the first four and leave the rest at their defaults. Surplus entries are ignored, and a
// key that holds no array changes nothing.
template <size_t N>
void readArray (const juce::var& v, const char* key, std::array<float, N>& field)
{
    if (const auto* a = v[key].getArray())
        for (int i = 0; i < std::min ((int) N, a->size()); ++i)
            field[(size_t) i] = convert<float> (a->getReference (i));
}

// Unlike readArray this empties the field first, so a missing key gives an empty list and the
// length follows the input.
void readPoints (const juce::var& v, const char* key, std::vector<float>& field)
{
    field.clear();
    if (const auto* a = v[key].getArray())
        for (const auto& e : *a)
            field.push_back (convert<float> (e));
}

// Each float is widened to double, the floating-point type that juce::var stores.
template <typename Container>
juce::var floats (const Container& values)
{
    juce::Array<juce::var> a;
    for (auto f : values)
        a.add ((double) f);
    return a;
}

// The tolerance scales with the larger value: around 1 it is about 1.2e-7. Against 0 the relative
// part is always smaller than the difference, so only the smallest normal float, about 1.2e-38, is
// forgiven there. Infinities match only themselves and NaN matches nothing, so a NaN setting makes
// isIdentity return false.
bool near (float a, float b)
{
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;
    const auto d = std::abs (a - b);
    return d <= std::numeric_limits<float>::min()
           || d <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}
} // namespace

Calibration Calibration::fromVar (const juce::var& v)
{
    Calibration c;
    // Input that is no object gives the plain defaults.
    if (! isObject (v))
        return c;
    read (v, "fit", c.fit);
    read (v, "rotation", c.rotation);
    read (v, "overscan", c.overscan);
    read (v, "flipH", c.flipH);
    read (v, "flipV", c.flipV);
    read (v, "cornerPin", c.cornerPin);
    read (v, "cornerLock", c.cornerLock);
    readArray (v, "corners", c.corners);
    readIfPresent (v, "blendLeft", c.blendLeft);
    readIfPresent (v, "blendRight", c.blendRight);
    readIfPresent (v, "blendTop", c.blendTop);
    readIfPresent (v, "blendBottom", c.blendBottom);
    readIfPresent (v, "blendGamma", c.blendGamma);
    readIfPresent (v, "brightness", c.brightness);
    readIfPresent (v, "contrast", c.contrast);
    readIfPresent (v, "gamma", c.gamma);
    readIfPresent (v, "saturation", c.saturation);
    readIfPresent (v, "blackLevel", c.blackLevel);
    readIfPresent (v, "temperature", c.temperature);
    readArray (v, "rgbGain", c.rgbGain);
    readArray (v, "rgbOffset", c.rgbOffset);
    read (v, "maskEnabled", c.maskEnabled);
    read (v, "maskInvert", c.maskInvert);
    readIfPresent (v, "maskX", c.maskX);
    readIfPresent (v, "maskY", c.maskY);
    readIfPresent (v, "maskW", c.maskW);
    readIfPresent (v, "maskH", c.maskH);
    readIfPresent (v, "maskFeather", c.maskFeather);
    read (v, "meshEnabled", c.meshEnabled);
    // The default of 4 stays when the key is absent. A stored 0 becomes 1 and a stored 40 becomes
    // 16, which keeps the cell count usable as a divisor and the grid small.
    if (v.hasProperty ("meshCols"))
        c.meshCols = juce::jlimit (1, 16, convert<int> (v["meshCols"]));
    if (v.hasProperty ("meshRows"))
        c.meshRows = juce::jlimit (1, 16, convert<int> (v["meshRows"]));
    // The list is taken at its stored length, without comparing it with the grid; meshFloatCount
    // gives the length that fits meshCols and meshRows.
    readPoints (v, "meshPoints", c.meshPoints);
    read (v, "lutEnabled", c.lutEnabled);
    read (v, "lutPath", c.lutPath);
    read (v, "polyEnabled", c.polyEnabled);
    read (v, "polyInvert", c.polyInvert);
    readIfPresent (v, "polyFeather", c.polyFeather);
    readPoints (v, "polyPoints", c.polyPoints);
    // Without the key this stays void, and toVar then leaves the key out again.
    c.masks = v["masks"];
    return c;
}

juce::var Calibration::toVar() const
{
    // The object is reference counted; the var returned at the end takes it over, so it is not
    // deleted here.
    auto* o = new juce::DynamicObject();
    o->setProperty ("fit", fit);
    o->setProperty ("overscan", (double) overscan);
    o->setProperty ("rotation", rotation);
    o->setProperty ("flipH", flipH);
    o->setProperty ("flipV", flipV);
    o->setProperty ("cornerPin", cornerPin);
    o->setProperty ("cornerLock", cornerLock);
    o->setProperty ("corners", floats (corners));
    o->setProperty ("blendLeft", (double) blendLeft);
    o->setProperty ("blendRight", (double) blendRight);
    o->setProperty ("blendTop", (double) blendTop);
    o->setProperty ("blendBottom", (double) blendBottom);
    o->setProperty ("blendGamma", (double) blendGamma);
    o->setProperty ("brightness", (double) brightness);
    o->setProperty ("contrast", (double) contrast);
    o->setProperty ("gamma", (double) gamma);
    o->setProperty ("saturation", (double) saturation);
    o->setProperty ("blackLevel", (double) blackLevel);
    o->setProperty ("temperature", (double) temperature);
    o->setProperty ("rgbGain", floats (rgbGain));
    o->setProperty ("rgbOffset", floats (rgbOffset));
    o->setProperty ("maskEnabled", maskEnabled);
    o->setProperty ("maskInvert", maskInvert);
    o->setProperty ("maskX", (double) maskX);
    o->setProperty ("maskY", (double) maskY);
    o->setProperty ("maskW", (double) maskW);
    o->setProperty ("maskH", (double) maskH);
    o->setProperty ("maskFeather", (double) maskFeather);
    o->setProperty ("meshEnabled", meshEnabled);
    o->setProperty ("meshCols", meshCols);
    o->setProperty ("meshRows", meshRows);
    o->setProperty ("meshPoints", floats (meshPoints));
    o->setProperty ("lutEnabled", lutEnabled);
    if (lutPath.isNotEmpty())
        o->setProperty ("lutPath", lutPath);
    o->setProperty ("polyEnabled", polyEnabled);
    o->setProperty ("polyInvert", polyInvert);
    o->setProperty ("polyFeather", (double) polyFeather);
    o->setProperty ("polyPoints", floats (polyPoints));
    if (! masks.isVoid())
        o->setProperty ("masks", masks);
    return juce::var (o);
}

// Values behind a switch, such as the corners or the mask rectangle, are not compared: while the
// switch is off they do not count, and while it is on the answer is false whatever they hold.
bool Calibration::isIdentity() const
{
    if (fit != 0 || ! near (overscan, 0) || rotation != 0 || flipH || flipV || cornerPin)
        return false;
    if (! (near (blendLeft, 0) && near (blendRight, 0) && near (blendTop, 0) && near (blendBottom, 0)))
        return false;
    if (! (near (brightness, 0) && near (contrast, 1) && near (gamma, 1) && near (saturation, 1) && near (blackLevel, 0)
           && near (temperature, 0)))
        return false;
    for (size_t i = 0; i < 3; ++i)
        if (! near (rgbGain[i], 1) || ! near (rgbOffset[i], 0))
            return false;
    if (maskEnabled || meshEnabled || polyEnabled)
        return false;
    // A lookup table counts only when it is enabled and has a path; whether the file can be read
    // is not checked here.
    return ! lutEnabled || lutPath.isEmpty();
}

// Clamping first rules out a division by zero. A grid of 2 x 1 cells has 3 x 2 points, so 12
// floats: (0, 0), (0.5, 0), (1, 0), then (0, 1), (0.5, 1), (1, 1). The count is the one
// meshFloatCount gives for the same size.
std::vector<float> Calibration::regularGrid (int cols, int rows)
{
    cols = juce::jlimit (1, 16, cols);
    rows = juce::jlimit (1, 16, rows);
    std::vector<float> points;
    points.reserve ((size_t) ((cols + 1) * (rows + 1) * 2));
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= cols; ++c)
        {
            points.push_back ((float) c / (float) cols);
            points.push_back ((float) r / (float) rows);
        }
    return points;
}
} // namespace vfx
