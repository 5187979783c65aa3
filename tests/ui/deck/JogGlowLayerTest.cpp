#include "ui/deck/JogGlowLayer.h"

#include "tests/support/ViewRig.h"

#include <gtest/gtest.h>

using namespace viewtest;

namespace
{
constexpr int size = 200;
const juce::Point<float> centre (100.0f, 100.0f);
constexpr float inner = 60.0f, outer = 90.0f;
const juce::Colour deckColour (0xff3fa9f5);

// The largest difference of any channel between two pictures of the same size.
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            largest = std::max ({ largest, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                  std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
        }
    }
    return largest;
}

// An opaque ground, as a window is, with `drawn` painted over it.
juce::Image onGround (const std::function<void (juce::Graphics&)>& drawn)
{
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff303840));
    drawn (g);
    return image;
}
} // namespace

TEST (JogGlowLayer, ComposedHaloLooksLikeTheEffectDrawingIt)
{
    // A backdrop like the display's: an opaque platter on a clear square, the halo reaching
    // past its edge into the clear corners.
    juce::Image backdrop (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    {
        juce::Graphics g (backdrop);
        g.setColour (juce::Colour (0xff202024));
        g.fillEllipse (5.0f, 5.0f, 190.0f, 190.0f);
    }
    const JogGlowLayer::TwinPicture plain { backdrop, backdrop.convertedToFormat (juce::Image::RGB) };

    JogGlowLayer layer;
    for (const int effect : { 0, 1, 2, 3, 6, 7 })
    {
        for (const double phase : { 0.1, 0.37 })
        {
            const auto glow = jogEffectGlow (effect, phase, deckColour, {});
            ASSERT_TRUE (glow.has_value()) << effect;
            const auto expected = onGround ([&] (juce::Graphics& g)
            {
                g.drawImageAt (backdrop, 0, 0);
                drawJogEffect (g, effect, centre, inner, outer, phase, deckColour, {});
            });
            const auto& composed = layer.compose (plain, centre, inner, outer, glow);
            const auto actual = onGround ([&] (juce::Graphics& g)
            {
                g.drawImageAt (composed.image, 0, 0);
                drawJogEffect (g, effect, centre, inner, outer, phase, deckColour, {}, nullptr, false);
            });
            EXPECT_LE (largestDifference (expected, actual), 2) << jogEffectNames()[effect] << " at " << phase;

            // The RGB copy holds the same colours wherever the picture is opaque.
            int opaque = 0, differing = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    if (const auto p = composed.image.getPixelAt (x, y); p.getAlpha() == 255)
                    {
                        ++opaque;
                        differing += p != composed.opaque.getPixelAt (x, y) ? 1 : 0;
                    }
            EXPECT_GT (opaque, size * size / 2);
            EXPECT_EQ (differing, 0) << jogEffectNames()[effect];
        }
    }
    EXPECT_EQ (layer.getMeasureCount(), 1);

    // Without a halo the backdrop itself is drawn.
    EXPECT_FALSE (jogEffectGlow (8, 0.1, deckColour, {}).has_value());
    EXPECT_TRUE (layer.compose (plain, centre, inner, outer, std::nullopt).image == backdrop);
}
