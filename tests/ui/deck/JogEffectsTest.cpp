/*
 * Paints each jog effect into a small black picture in memory and judges it from the pixels read
 * back. The drawing helper fixes the centre and ground, so a test varies only the effect number,
 * phase, colours, radii or bloom cache. Some tests compare whole pictures for equality, while
 * others sample points by clock angle and radius or count lit pixels in the band. Images and
 * caches are local to each test, so the tests can run in any order.
 */
#include "ui/deck/JogEffects.h"

#include "look/Tokens.h"
#include "tests/support/ViewRig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace viewtest;

namespace
{
constexpr int size = 200;
const juce::Point<float> centre (100.0f, 100.0f);
// The 90 px radius leaves 10 px to the picture's edge, room for light that falls outside the band.
constexpr float inner = 60.0f, outer = 90.0f;

juce::Image drawn (int effect, double phase, const juce::Array<juce::Colour>& palette = {},
                   juce::Colour deck = juce::Colour (0xff3fa9f5), NeonBloomCache* cache = nullptr,
                   float innerRadius = inner, float outerRadius = outer)
{
    // The software image type has JUCE's own renderer paint on every platform, so the pixel values
    // don't depend on a native one.
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    drawJogEffect (g, effect, centre, innerRadius, outerRadius, phase, deck, palette, cache);
    return image;
}

// The angle runs clockwise from twelve o'clock, in radians. Image y grows downwards, hence the
// minus before the cosine: a quarter turn at radius 75 reads pixel (175, 100).
juce::Colour at (const juce::Image& image, double angle, float radius)
{
    return pixel (image, juce::roundToInt (centre.x + radius * (float) std::sin (angle)),
                  juce::roundToInt (centre.y - radius * (float) std::cos (angle)));
}

bool black (juce::Colour c) { return c.getRed() < 4 && c.getGreen() < 4 && c.getBlue() < 4; }
} // namespace

TEST (JogEffects, DegenerateArgumentsLeaveTheImageUntouched)
{
    const auto untouched = drawn (-1, 0.0);
    struct Case { int effect; float inner, outer; };
    // In order: effect numbers outside 0 to 8, inner radii of 1 or less, and bands whose outer
    // radius doesn't exceed the inner one.
    const Case cases[] = { { -1, 60, 90 }, { 9, 60, 90 }, { 0, 1, 90 }, { 8, 0.5f, 90 }, { 4, 90, 90 }, { 2, 95, 90 } };
    for (const auto& c : cases)
        EXPECT_TRUE (sameImage (drawn (c.effect, 0.3, {}, {}, nullptr, c.inner, c.outer), untouched)) << c.effect << " " << c.inner;
    // The reference itself must be black. Without this, the comparisons above would pass even if
    // every call painted the same thing.
    for (int x = 0; x < size; x += 17)
        EXPECT_TRUE (black (pixel (untouched, x, x)));
}

TEST (JogEffects, EveryEffectColoursTheBandAndLeavesTheCentre)
{
    for (int effect = 0; effect <= 8; ++effect)
    {
        const auto image = drawn (effect, 0.37);
        int band = 0, coloured = 0, centreTouched = 0;
        for (int y = 0; y < size; ++y)
        {
            for (int x = 0; x < size; ++x)
            {
                const float r = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).getDistanceFrom (centre);
                const bool isBlack = black (pixel (image, x, y));
                // The 2 px margins keep the band's softened edges out of the count.
                if (r > inner + 2 && r < outer - 2)
                {
                    ++band;
                    coloured += isBlack ? 0 : 1;
                }
                if (r < 0.4f * inner) // the comet's head glow reaches furthest in
                    centreTouched += isBlack ? 0 : 1;
            }
        }
        // An eighth is enough because some effects are thin lines: the counted band has about
        // 12,250 pixels, so some 1,530 must be lit.
        EXPECT_GT (coloured, band / 8) << jogEffectNames()[effect];
        EXPECT_EQ (centreTouched, 0) << jogEffectNames()[effect];
    }
}

TEST (JogEffects, OneColourBecomesThreeShadesRunningBottomToTop)
{
    const auto c = juce::Colour (0xff30c0ff);
    const auto shades = threeShades (c);
    ASSERT_EQ (shades.size(), 3);
    EXPECT_EQ (shades[0], c.withRotatedHue (-0.06f).brighter (0.25f));
    EXPECT_EQ (shades[1], c);
    EXPECT_EQ (shades[2], c.withRotatedHue (0.06f).darker (0.2f));

    // Aurora at phase 0: the first shade at the bottom of the ring, the last at the top.
    const auto aurora = drawn (0, 0.0, { c });
    constexpr double pi = juce::MathConstants<double>::pi;
    EXPECT_TRUE (near (at (aurora, pi, outer - 1.5f), shades[0], 14));
    EXPECT_TRUE (near (at (aurora, 0.0, outer - 1.5f), shades[2], 14));
    // Its own colours without a palette.
    EXPECT_TRUE (near (at (drawn (0, 0.0), pi, outer - 1.5f), juce::Colour (0xff14ffe9), 14));
}

TEST (JogEffects, WaveColoursItsThreeLinesFirstSecondFirst)
{
    const juce::Array<juce::Colour> two { juce::Colour (0xffff2020), juce::Colour (0xff20ff20) };
    const auto image = drawn (6, 0.0, two);
    const float w = outer - inner;
    const double amplitude = 0.18 * w;
    // Repeats the effect's geometry to predict each line's radius. With w = 30 the lines swing 5.4
    // px around radii 69, 75 and 81, seven waves to a turn.
    auto radiusOf = [&] (int k, double theta)
    { return inner + (0.3 + 0.2 * k) * w + amplitude * std::sin (7.0 * (theta + juce::degreesToRadians (15.0 * k))); };

    // For each line, a place where it runs well clear of the other two.
    for (int k = 0; k < 3; ++k)
    {
        double best = -1.0, bestGap = 0.0;
        for (double theta = 0.0; theta < juce::MathConstants<double>::twoPi; theta += 0.002)
        {
            double gap = 1.0e9;
            for (int j = 0; j < 3; ++j)
                if (j != k)
                    gap = std::min (gap, std::abs (radiusOf (j, theta) - radiusOf (k, theta)));
            // Keeps the angle where the nearest other line is furthest away, so the sampled pixel
            // holds one line's colour and no blend of two.
            if (gap > bestGap)
            {
                bestGap = gap;
                best = theta;
            }
        }
        ASSERT_GT (bestGap, 0.14 * w + 3.0);
        // Two colours serve three lines, so the third takes the first again. The lines are 90%
        // opaque, so the expected value is blended over black: red 255 becomes about 230.
        const auto expected = two[k % 2].withAlpha (0.9f);
        const auto seen = at (image, best, (float) radiusOf (k, best));
        EXPECT_TRUE (near (seen, juce::Colours::black.overlaidWith (expected), 20)) << k << " " << seen.toDisplayString (true);
    }
}

TEST (JogEffects, SpectrumIgnoresPaletteAndDeckColour)
{
    const auto plain = drawn (4, 5.5);
    EXPECT_TRUE (sameImage (drawn (4, 5.5, { juce::Colours::red }), plain));
    EXPECT_TRUE (sameImage (drawn (4, 5.5, { juce::Colours::red, juce::Colours::blue }, juce::Colours::yellow), plain));
    EXPECT_FALSE (sameImage (drawn (4, 8.5), plain)); // but it turns with the phase
}

TEST (JogEffects, CometHeadStartsAtTwelveOClock)
{
    const auto image = drawn (5, 0.0);
    const float mid = 0.5f * (inner + outer);
    const auto head = at (image, 0.0, mid);
    // 0.9 radians is about 52 degrees clockwise of the head.
    const auto ahead = at (image, 0.9, mid); // the tail lies behind (anticlockwise of) the head
    EXPECT_GT (head.getBrightness(), 0.8f);
    EXPECT_LT (ahead.getBrightness(), 0.35f);
}

TEST (JogEffects, EachBloomCacheIsBuiltOnceForItsSizeAndColours)
{
    // The draws alternate between two sizes and palettes, each with its own cache, and the phase
    // changes every time. One rebuild each shows that phase alone doesn't invalidate a bloom.
    NeonBloomCache a, b;
    const juce::Array<juce::Colour> colours { juce::Colour (0xff2d6bff), juce::Colour (0xffff2ec4) };
    for (int i = 0; i < 5; ++i)
    {
        drawn (8, i * 0.3, colours, {}, &a, 60.0f, 90.0f);
        drawn (8, i * 0.3, threeShades (tokens::deckB), {}, &b, 40.0f, 70.0f);
    }
    EXPECT_EQ (a.rebuilds, 1);
    EXPECT_EQ (b.rebuilds, 1);
    EXPECT_EQ (a.size, 135);

    // The radii stay at 60 and 90, so only the colours can cause this rebuild.
    drawn (8, 0.0, { juce::Colours::red, juce::Colours::green }, {}, &a);
    EXPECT_EQ (a.rebuilds, 2); // a new colour
    drawn (8, 0.0, { juce::Colours::red, juce::Colours::green }, {}, &a, 60.0f, 80.0f);
    EXPECT_EQ (a.rebuilds, 3); // a new size

    // Without a cache the bloom is made for the call and the picture is the same.
    EXPECT_TRUE (sameImage (drawn (8, 0.0, colours), drawn (8, 0.0, colours, {}, &a)));
}

TEST (JogEffects, NeonRipplesMoveOutwardFromTheRing)
{
    // A ripple leaves the ring at phase 0 (u = 0) and is half way out at phase 1.25 (u = 0.5),
    // where its light lies beyond the ring's own glow.
    NeonBloomCache cache;
    const juce::Array<juce::Colour> colours { juce::Colour (0xff2d6bff), juce::Colour (0xffff2ec4) };
    const auto start = drawn (8, 0.0, colours, {}, &cache), later = drawn (8, 0.625, colours, {}, &cache);
    writeScreen (start, "jog-neon-phase0");
    writeScreen (later, "jog-neon-phase0.625");

    // 0.625 is a quarter cycle: the first ripple at 1.125 of the picture's scale.
    const float ring = outer - 0.14f * (outer - inner);
    // Averages 16 points, 22.5 degrees apart, so that no single pixel or local colour decides the
    // result.
    const auto brightness = [] (const juce::Image& image, float radius) {
        float sum = 0.0f;
        for (int k = 0; k < 16; ++k)
            sum += at (image, juce::MathConstants<double>::twoPi * k / 16.0, radius).getBrightness();
        return sum / 16.0f;
    };
    // The ring lies at 90 - 0.14 * 30 = 85.8 px, so this samples at about 96.5 px, outside the
    // band but still inside the picture.
    EXPECT_GT (brightness (later, ring * 1.125f), brightness (start, ring * 1.125f) + 0.01f);
    EXPECT_GT (brightness (start, ring), 0.5f);
}
