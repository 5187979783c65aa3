#include "library/WavePalette.h"
#include "look/Tokens.h"

#include <gtest/gtest.h>

namespace
{
/** Restores the mini profile and the render style a test changes. */
struct ProfileGuard
{
    ProfileGuard() : style (tokens::renderStyle), colourStyle (waveprofile::mini.colourStyle.load()),
                     height (waveprofile::mini.heightScale.load()) {}
    ~ProfileGuard()
    {
        tokens::renderStyle = style;
        waveprofile::mini.colourStyle = colourStyle;
        waveprofile::mini.heightScale = height;
    }
    int style, colourStyle;
    double height;
};

WaveformData flatWaveform (size_t points, std::uint8_t value, double pps = 10.0)
{
    WaveformData w;
    w.pointsPerSecond = pps;
    w.level = w.low = w.mid = w.high = std::vector<std::uint8_t> (points, value);
    return w;
}

/** The painted half-height of a column: rows with any alpha, measured from the centre. */
float paintedHalfHeight (const juce::Image& image, int x)
{
    int rows = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        rows += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    return rows * 0.5f;
}
} // namespace

TEST (WavePalette, StripeSizesAndEmptyColumns)
{
    ProfileGuard guard;
    EXPECT_EQ (wavepalette::renderStripe (flatWaveform (10, 200), 0, 0).getBounds(), juce::Rectangle<int> (0, 0, 1, 1));

    // 100 points into 200 columns: every column holds a point, none stays empty.
    auto image = wavepalette::renderStripe (flatWaveform (100, 255), 200, 20);
    for (int x = 0; x < 200; ++x)
        ASSERT_GT (paintedHalfHeight (image, x), 0.0f) << x;

    // A time offset of 0.5 s at 10 points per second: the first columns lie before the audio.
    auto late = flatWaveform (95, 255);
    late.timeOffset = 0.5;
    image = wavepalette::renderStripe (late, 100, 20);
    EXPECT_EQ (paintedHalfHeight (image, 0), 0.0f);
    EXPECT_EQ (paintedHalfHeight (image, 3), 0.0f);
    EXPECT_GT (paintedHalfHeight (image, 10), 0.0f);

    EXPECT_EQ (paintedHalfHeight (wavepalette::renderStripe (WaveformData {}, 10, 10), 5), 0.0f);
}

TEST (WavePalette, LayeredStripeHeightsAndHeightScaleLimits)
{
    ProfileGuard guard;
    waveprofile::mini.colourStyle = 2;
    const int H = 101; // half-height of a full column: (101 * 0.5 - 0.5) = 50
    struct Case { double heightScale; float expected; }; // 5 draws as 2 (clipped by the image), 0.05 as 0.1
    for (const auto& c : { Case { 1.0, 50.0f }, Case { 5.0, 50.0f }, Case { 0.05, 5.0f } })
    {
        waveprofile::mini.heightScale = c.heightScale;
        const auto image = wavepalette::renderStripe (flatWaveform (10, 255), 10, H);
        EXPECT_NEAR (paintedHalfHeight (image, 5), c.expected, 1.0f) << c.heightScale;
    }

    // Layer colours: bass at the edge of the column, high in the middle (0.38 of the height).
    waveprofile::mini.heightScale = 1.0;
    waveprofile::mini.colourStyle = 4;
    const auto image = wavepalette::renderStripe (flatWaveform (10, 255), 10, H);
    EXPECT_EQ (image.getPixelAt (5, 50 - 45).getARGB(), 0xff2f6df6u); // outer band: low layer (blue)
    EXPECT_EQ (image.getPixelAt (5, 50 - 30).getARGB(), 0xffff8a3cu); // 0.7: mid layer (orange)
    EXPECT_EQ (image.getPixelAt (5, 50).getARGB(), 0xffffffffu);      // 0.38: high layer (white)
}

TEST (WavePalette, ColumnColourRules)
{
    ProfileGuard guard;
    const auto base = juce::Colour (0xff3467e0);

    tokens::renderStyle = 4;
    for (int cs : { 0, 3, 6 })
    {
        waveprofile::mini.colourStyle = cs;
        const auto c = wavepalette::columnColoursFor (waveprofile::mini, base, 1.0f, 0.3f, 0.3f);
        EXPECT_EQ (c.body, tokens::accentPrimary);
        EXPECT_EQ (c.core, tokens::accentPrimary.brighter (0.5f));
    }

    tokens::renderStyle = 2;
    auto flat = wavepalette::columnColoursFor (waveprofile::mini, base, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ (flat.body, base);
    EXPECT_EQ (flat.core, flat.body);

    // Inputs are limited to 0..1 first.
    tokens::renderStyle = 0;
    waveprofile::mini.colourStyle = 0;
    const auto a = wavepalette::columnColoursFor (waveprofile::mini, base, 2.0f, -1.0f, 0.5f);
    const auto b = wavepalette::columnColoursFor (waveprofile::mini, base, 1.0f, 0.0f, 0.5f);
    EXPECT_EQ (a.body, b.body);
    EXPECT_EQ (a.core, b.core);

    // An unknown colour style mixes the profile's bass, mid and high colours, like style 2.
    waveprofile::mini.colourStyle = 9;
    const auto nine = wavepalette::columnColoursFor (waveprofile::mini, base, 1.0f, 1.0f, 0.0f);
    waveprofile::mini.colourStyle = 2;
    const auto two = wavepalette::columnColoursFor (waveprofile::mini, base, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ (nine.body, two.body);
    EXPECT_EQ (two.body, juce::Colour (waveprofile::mini.bassColour.load()));
}
