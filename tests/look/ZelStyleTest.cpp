/*
 * Paints single tiles into small software images and checks their pixels for each render style,
 * chosen by number. tileImage sets the global tokens::renderStyle and then calls zelstyle::tile,
 * so each image depends on shared state that the fixture resets around every test. Exact colours
 * are compared where the style draws plain edges, and tolerances are used where blending or
 * rounded corners come in.
 */
#include "look/Tokens.h"
#include "look/ZelStyle.h"
#include "tests/look/StoreDefaults.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour lit (0xff35c8d6), base (0xff202630), border (0xff3a4150);

/** One tile painted alone into a transparent 20 x 10 image. */
juce::Image tileImage (int style, bool on, float radius = 6.0f, bool highlighted = false, juce::Colour rim = border)
{
    // The style stays set after the call; only the fixture's reset takes it back.
    tokens::renderStyle = style;
    juce::Image image (juce::Image::ARGB, 20, 10, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    zelstyle::tile (g, { 0.0f, 0.0f, 20.0f, 10.0f }, lit, base, radius, on, highlighted, rim);
    return image;
}

// Reads b at the coordinates of a, so both images need the same size; here they are all 20 x 10.
bool same (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

struct ZelStyleTile : ::testing::Test
{
    void SetUp() override { resetStoresAndTokens(); }
    void TearDown() override { resetStoresAndTokens(); }
};
} // namespace

TEST_F (ZelStyleTile, RetroBevelIsExactAndIgnoresRadiusRimAndHighlight)
{
    struct Case
    {
        bool on;
        juce::Colour face;
    };
    for (const auto& c : { Case { false, base.brighter (0.25f) }, Case { true, lit } })
    {
        SCOPED_TRACE (c.on ? "on: sunken" : "off: raised");
        const auto image = tileImage (1, c.on);
        const auto light = c.face.brighter (0.95f), dark = c.face.darker (0.62f);
        const auto innerLight = c.face.brighter (0.45f), innerDark = c.face.darker (0.28f);
        // A raised tile is light at the top left and dark at the bottom right; a sunken one swaps
        // the two, in the inner ring as well.
        const auto topLeft = c.on ? dark : light, bottomRight = c.on ? light : dark;
        const auto innerTopLeft = c.on ? innerDark : innerLight, innerBottomRight = c.on ? innerLight : innerDark;

        EXPECT_EQ (image.getPixelAt (9, 0), topLeft);
        EXPECT_EQ (image.getPixelAt (0, 5), topLeft);
        EXPECT_EQ (image.getPixelAt (9, 9), bottomRight);
        EXPECT_EQ (image.getPixelAt (19, 5), bottomRight);
        EXPECT_EQ (image.getPixelAt (9, 1), innerTopLeft);
        EXPECT_EQ (image.getPixelAt (1, 5), innerTopLeft);
        EXPECT_EQ (image.getPixelAt (9, 8), innerBottomRight);
        EXPECT_EQ (image.getPixelAt (18, 5), innerBottomRight);
        EXPECT_EQ (image.getPixelAt (9, 5), c.face);
        EXPECT_EQ (image.getPixelAt (0, 0), topLeft); // square corners, drawn over by the left edge
        EXPECT_TRUE (same (image, tileImage (1, c.on, 0.0f, true, juce::Colours::red)));
    }
}

TEST_F (ZelStyleTile, MinimalIsSquareWhateverTheRadius)
{
    EXPECT_EQ (tileImage (5, false, 8.0f).getPixelAt (0, 0).getAlpha(), 255);
    EXPECT_EQ (tileImage (5, true, 8.0f).getPixelAt (19, 9).getAlpha(), 255);
    // Style 0 does round its corners, which shows that the full alpha above comes from the style
    // and not from the radius being ignored everywhere.
    EXPECT_LT (tileImage (0, false, 8.0f).getPixelAt (0, 0).getAlpha(), 40);
}

TEST_F (ZelStyleTile, LcdLimitsTheRadiusAndRimsInTheAccent)
{
    const auto off = tileImage (4, false, 8.0f);
    // With radius 2 the corner's arc is centred on (2, 2). The far corner of this pixel, (1, 1),
    // is about 1.41 away from it, so the pixel is fully covered.
    EXPECT_EQ (off.getPixelAt (1, 1).getAlpha(), 255);                 // radius 2 at most
    EXPECT_LT (tileImage (2, false, 8.0f).getPixelAt (1, 1).getAlpha(), 255); // flat keeps 8

    // The rim is the accent at 40 % of its alpha over the face, whatever border is passed.
    const auto rim = base.overlaidWith (tokens::accentPrimary.withMultipliedAlpha (0.4f));
    const auto p = off.getPixelAt (10, 0);
    EXPECT_LE (std::abs ((int) p.getRed() - (int) rim.getRed()), 2);
    EXPECT_LE (std::abs ((int) p.getGreen() - (int) rim.getGreen()), 2);
    EXPECT_LE (std::abs ((int) p.getBlue() - (int) rim.getBlue()), 2);
    EXPECT_TRUE (same (off, tileImage (4, false, 8.0f, false, juce::Colours::red)));

    const auto highlighted = tileImage (4, false, 8.0f, true).getPixelAt (10, 0);
    // Both colours are made opaque first, so only red, green and blue are compared.
    EXPECT_EQ (highlighted.withAlpha ((juce::uint8) 255), tokens::accentPrimary.withAlpha ((juce::uint8) 255));
}

TEST_F (ZelStyleTile, LitTilesShowTheLitColour)
{
    // Style 1 is left out, as its face is checked exactly above. Blue separates the two colours
    // best: 214 in lit against 48 in base.
    for (int style : { 0, 2, 3, 4, 5 })
    {
        const auto centre = tileImage (style, true).getPixelAt (10, 6);
        EXPECT_LE (std::abs ((int) centre.getBlue() - (int) lit.getBlue()), 30) << style;
        EXPECT_GT (centre.getBlue(), base.getBlue() + 60) << style;
    }
}
