#include "tests/support/LogCapture.h"
#include "tests/vfx/engine/OutputRig.h"

#include <cmath>

using vfxtest::isNear;
using vfxtest::OutputRig;

namespace
{
const auto white = vfxtest::solidScene (255, 255, 255);

/** Top half red, bottom half blue. */
const auto halves = vfxtest::sceneWith ("gl_FragColor = gl_FragCoord.y / RENDERSIZE.y > 0.5 ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 0.0, 1.0, 1.0);",
                                        "halves");
/** Left half red, right half blue. */
const auto sides = vfxtest::sceneWith ("gl_FragColor = gl_FragCoord.x / RENDERSIZE.x < 0.5 ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 0.0, 1.0, 1.0);",
                                       "sides");

vfx::Calibration calibrated (std::function<void (vfx::Calibration&)> change)
{
    vfx::Calibration c;
    change (c);
    return c;
}

/** A ".cube" file of size n whose entry for (r, g, b) is f(r, g, b), red varying fastest. */
juce::String cube (int n, std::function<std::array<double, 3> (double, double, double)> f, const juce::String& head = {})
{
    juce::String text = head + "LUT_3D_SIZE " + juce::String (n) + "\n";
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r)
            {
                const auto v = f (r / (n - 1.0), g / (n - 1.0), b / (n - 1.0));
                text << juce::String (v[0], 6) << " " << juce::String (v[1], 6) << "\t" << juce::String (v[2], 6) << "\n";
            }
    return text;
}

const auto swapRedBlue = [] (double r, double g, double b) { return std::array<double, 3> { b, g, r }; };
} // namespace

TEST (GlOutputCalibration, ColourChainEdgeBlendAndMasks)
{
    OutputRig rig (200, 20);
    rig.view.setScene (vfxtest::solidScene (128, 128, 128));
    // gain, offset, contrast, gamma in that order: 0.502 * 0.5 + 0.1 = 0.351, contrast 2 -> 0.202, gamma 2 -> 0.449
    rig.view.setCalibration (calibrated ([] (auto& c) {
        c.rgbGain = { 0.5f, 0.5f, 0.5f };
        c.rgbOffset = { 0.1f, 0.1f, 0.1f };
        c.contrast = 2.0f;
        c.gamma = 2.0f;
    }));
    EXPECT_TRUE (isNear (rig.at (100, 10), 115, 115, 115, 2));

    rig.view.setScene (white);
    rig.view.setCalibration (calibrated ([] (auto& c) { c.blendLeft = 0.2f; }));
    const auto pixels = rig.frame();
    for (int x : { 9, 19, 30 })
    {
        const auto expected = std::pow (((x + 0.5) / 200.0) / 0.2, 2.2) * 255.0;
        EXPECT_NEAR (GlPixel::at (pixels, 200, x, 10).r, expected, 2.0) << x;
    }
    EXPECT_EQ (GlPixel::at (pixels, 200, 40, 10).r, 255);
    EXPECT_EQ (GlPixel::at (pixels, 200, 199, 10).r, 255);

    OutputRig square (64, 64);
    square.view.setScene (white);
    for (bool invert : { false, true })
    {
        square.view.setCalibration (calibrated ([invert] (auto& c) {
            c.maskEnabled = true;
            c.maskInvert = invert;
            c.maskX = c.maskY = 0.25f;
            c.maskW = c.maskH = 0.5f;
        }));
        const auto frame = square.frame();
        EXPECT_EQ (GlPixel::at (frame, 64, 32, 32).r, invert ? 0 : 255);
        EXPECT_EQ (GlPixel::at (frame, 64, 4, 4).r, invert ? 255 : 0);
        EXPECT_EQ (GlPixel::at (frame, 64, 18, 32).r, invert ? 0 : 255); // hard edge at 16
        EXPECT_EQ (GlPixel::at (frame, 64, 14, 32).r, invert ? 255 : 0);
    }

    // A pentagram drawn point to point: its middle is outside by the even-odd rule.
    std::vector<float> star;
    for (int k : { 0, 2, 4, 1, 3 })
    {
        const auto angle = juce::MathConstants<float>::twoPi * (float) k / 5.0f;
        star.push_back (0.5f + 0.45f * std::sin (angle));
        star.push_back (0.5f - 0.45f * std::cos (angle));
    }
    square.view.setCalibration (calibrated ([&star] (auto& c) {
        c.polyEnabled = true;
        c.polyPoints = star;
    }));
    EXPECT_EQ (square.at (32, 32).r, 0);
    EXPECT_EQ (square.at (32, 12).r, 255); // the upper arm (output y down)
    EXPECT_EQ (square.at (3, 60).r, 0);
}

TEST (GlOutputCalibration, GeometryCornerPinFitRotationAndMesh)
{
    OutputRig rig (96, 96);
    rig.view.setScene (halves);
    // A trapezoid narrow at the top: its diagonals meet at y = 1/3, and so must the picture's middle.
    rig.view.setCalibration (calibrated ([] (auto& c) {
        c.cornerPin = true;
        c.corners = { 0.25f, 0, 0.75f, 0, 1, 1, 0, 1 };
    }));
    EXPECT_TRUE (isNear (rig.at (48, 29), 255, 0, 0, 8));
    EXPECT_TRUE (isNear (rig.at (48, 35), 0, 0, 255, 8));
    EXPECT_TRUE (isNear (rig.at (10, 5), 0, 0, 0, 0)); // outside the quad

    rig.view.setScene (sides);
    auto rotated = [&rig] (int degrees) {
        rig.view.setCalibration (calibrated ([degrees] (auto& c) { c.rotation = degrees; }));
        return rig.frame();
    };
    const auto minus90 = rotated (-90);
    EXPECT_LE (vfxtest::maxDifference (minus90, rotated (270)), 0);
    EXPECT_TRUE (isNear (GlPixel::at (minus90, 96, 48, 90), 255, 0, 0)); // top of the output (rows bottom first)
    EXPECT_TRUE (isNear (GlPixel::at (minus90, 96, 48, 5), 0, 0, 255));
    EXPECT_LE (vfxtest::maxDifference (rotated (45), rotated (0)), 2);

    // Four stored points for a 4 x 4 grid: the regular grid stands in, the picture is unchanged.
    rig.view.setScene (vfxtest::sceneWith ("vec2 p = gl_FragCoord.xy / RENDERSIZE; gl_FragColor = vec4(p.x, p.y, 0.5, 1.0);", "gradient"));
    rig.view.setCalibration ({});
    const auto plain = rig.frame();
    rig.view.setCalibration (calibrated ([] (auto& c) {
        c.meshEnabled = true;
        c.meshPoints = { 0, 0, 1, 0, 0, 1 };
    }));
    EXPECT_LE (vfxtest::maxDifference (plain, rig.frame()), 2);

    // Fit on a 16:9 window, the picture a 1080 x 1080 canvas.
    OutputRig wide (64, 36);
    wide.view.setScene (white);
    wide.view.canvasWidth = 1080;
    wide.view.canvasHeight = 1080;
    wide.view.renderScalePct = 10;
    wide.view.useSlice = true;
    wide.view.setCalibration (calibrated ([] (auto& c) { c.fit = 1; }));
    EXPECT_EQ (wide.at (3, 18).r, 0); // bars left and right
    EXPECT_EQ (wide.at (32, 18).r, 255);
    wide.view.setCalibration (calibrated ([] (auto& c) { c.fit = 2; }));
    EXPECT_EQ (wide.at (3, 18).r, 255); // fills the width
}

TEST (GlOutputCalibration, LookupTablesFromCubeFiles)
{
    TempFolder folder;
    const auto swap = folder.file ("swap.cube"), smooth = folder.file ("smooth.cube"), broken = folder.file ("broken.cube");
    swap.replaceWithText (cube (2, swapRedBlue));
    // out = (g, b, r) on 17 points, with the keywords and comments real files carry.
    smooth.replaceWithText (cube (17, [] (double r, double g, double b) { return std::array<double, 3> { g, b, r }; },
                                  "# made by the test\nTITLE \"rotate\"\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\nLUT_3D_INPUT_RANGE 0 1\n")
                                .replace ("\n0.000000 0.000000\t0.000000\n", "\n0 0 0   # black\n"));
    broken.replaceWithText (cube (2, swapRedBlue).upToLastOccurrenceOf ("\n", false, false).upToLastOccurrenceOf ("\n", true, false));

    OutputRig rig;
    auto withLut = [] (const juce::File& f) {
        return calibrated ([&f] (auto& c) {
            c.lutEnabled = true;
            c.lutPath = f.getFullPathName();
        });
    };
    rig.view.setScene (vfxtest::solidScene (255, 0, 0));
    rig.view.setCalibration (withLut (swap));
    EXPECT_TRUE (isNear (rig.at (32, 18), 0, 0, 255, 2));

    rig.view.setScene (vfxtest::solidScene (64, 128, 191));
    rig.view.setCalibration (withLut (smooth));
    // The texture is sampled at the colour itself: texel position c * 17 - 0.5.
    auto through = [] (int byte) { return std::clamp (byte / 255.0 * 17.0 - 0.5, 0.0, 16.0) / 16.0 * 255.0; };
    ASSERT_TRUE (smooth.loadFileAsString().contains ("# black"));
    const auto p = rig.at (32, 18);
    EXPECT_NEAR (p.r, through (128), 3);
    EXPECT_NEAR (p.g, through (191), 3);
    EXPECT_NEAR (p.b, through (64), 3);

    // Seven lines for size 2: refused, tried once, the table not applied; the loaded one stays.
    LogCapture log;
    rig.view.setScene (vfxtest::solidScene (255, 0, 0));
    rig.view.setCalibration (withLut (broken));
    EXPECT_TRUE (isNear (rig.at (32, 18), 255, 0, 0, 2));
    rig.frame();
    int refusals = 0;
    for (const auto& line : log.lines())
        refusals += line.contains ("broken.cube") ? 1 : 0;
    EXPECT_EQ (refusals, 1);
    rig.view.setCalibration (withLut (smooth)); // still in the texture: no new read needed
    smooth.deleteFile();
    EXPECT_NEAR (rig.at (32, 18).b, through (255), 3);

    // A table rewritten at the same path is shown as it now reads.
    const auto edited = folder.file ("edited.cube");
    edited.replaceWithText (cube (2, swapRedBlue));
    rig.view.setScene (vfxtest::solidScene (255, 0, 0));
    rig.view.setCalibration (withLut (edited));
    EXPECT_TRUE (isNear (rig.at (32, 18), 0, 0, 255, 2));
    edited.replaceWithText (cube (2, [] (double r, double g, double b) { return std::array<double, 3> { g, r, b }; }, "# swaps red and green\n"));
    rig.view.setCalibration (withLut (edited));
    EXPECT_TRUE (isNear (rig.at (32, 18), 0, 255, 0, 2));

    OutputRig shot (320, 180);
    shot.view.testPattern = true;
    shot.view.setCalibration (withLut (swap));
    shot.screenshot ("vfx-output-lut");
}

TEST (GlOutputCalibration, Screens)
{
    OutputRig rig (320, 180);
    rig.view.testPattern = true;
    rig.view.setCalibration (calibrated ([] (auto& c) {
        c.cornerPin = true;
        c.corners = { 0.1f, 0.05f, 0.85f, 0.15f, 0.95f, 0.95f, 0.05f, 0.85f };
        c.blendRight = 0.25f;
    }));
    rig.screenshot ("vfx-output-cornerpin-blend");
    rig.view.setCalibration (calibrated ([] (auto& c) {
        c.meshEnabled = true;
        c.meshCols = c.meshRows = 2;
        c.meshPoints = vfx::Calibration::regularGrid (2, 2);
        c.meshPoints[8] = 0.65f; // the middle point pulled right and up
        c.meshPoints[9] = 0.35f;
    }));
    rig.screenshot ("vfx-output-mesh");
}
