/*
 * Turns the loudness and band shares of a waveform into colours, and paints small stripes with
 * them. columnColoursFor goes by the global render style first and, when that does not settle the
 * colours, by the profile's colour style. renderStripe averages the points under each pixel column
 * and draws bars mirrored about the centre line: three stacked layers for some colour styles, one
 * bar coloured by columnColoursFor for the others. Nothing is kept between calls.
 */
#include "library/WavePalette.h"
#include "look/Tokens.h"

#include <algorithm>
#include <cmath>

namespace wavepalette
{
namespace
{
float clamp01 (float v) { return std::clamp (v, 0.0f, 1.0f); }

struct Adjustment
{
    float saturation, contrast, brightness;
    bool neutral;
};

Adjustment adjustmentOf (const waveprofile::Profile& p)
{
    // Neutral means exactly 1.0 as stored, before any conversion to float.
    const double s = p.saturation.load(), c = p.contrast.load(), b = p.brightness.load();
    return { (float) s, (float) c, (float) b, s == 1.0 && c == 1.0 && b == 1.0 };
}

// Keeps hue and alpha. Saturation and brightness are multiplied, then contrast spreads the
// brightness around 0.5: 0.6 with a contrast of 1.5 becomes 0.65.
juce::Colour adjust (const Adjustment& a, juce::Colour c)
{
    // Skips the trip through HSV, so a neutral profile cannot shift a colour by rounding.
    if (a.neutral)
        return c;
    float h, s, v;
    c.getHSB (h, s, v);
    const float s2 = clamp01 (s * a.saturation);
    const float v2 = clamp01 ((clamp01 (v * a.brightness) - 0.5f) * a.contrast + 0.5f);
    return juce::Colour::fromHSV (h, s2, v2, c.getFloatAlpha());
}

struct LayerColours
{
    juce::Colour low, mid, high;
};

// Styles 4 to 6 have fixed palettes; for the others the layers take the profile's own three
// colours.
LayerColours layerColoursFor (const waveprofile::Profile& p, int colourStyle)
{
    switch (colourStyle)
    {
        case 4: return { juce::Colour (0xff2f6df6), juce::Colour (0xffff8a3c), juce::Colour (0xffffffff) };
        case 5: return { juce::Colour (0xff34cf62), juce::Colour (0xff3467e0), juce::Colour (0xffeef3ff) };
        case 6: return { juce::Colour (0xff2aa8ff), juce::Colour (0xff1de0c0), juce::Colour (0xffffffff) };
        default: return { juce::Colour (p.bassColour.load()), juce::Colour (p.midColour.load()), juce::Colour (p.highColour.load()) };
    }
}
} // namespace

ColumnColours columnColoursFor (const waveprofile::Profile& profile, juce::Colour base, float amplitude, float lowShare,
                                float highShare)
{
    amplitude = clamp01 (amplitude);
    lowShare = clamp01 (lowShare);
    highShare = clamp01 (highShare);
    const auto adjustment = adjustmentOf (profile);
    const int style = tokens::renderStyle;

    // Render styles 4, 2 and 1 return early and ignore the band shares; style 4 ignores the base
    // colour too.
    if (style == 4)
    {
        const auto body = tokens::accentPrimary.withMultipliedBrightness (0.55f * amplitude + 0.45f);
        const auto core = tokens::accentPrimary.brighter (0.5f);
        return { adjust (adjustment, body), adjust (adjustment, core) };
    }
    if (style == 2)
    {
        const auto body = adjust (adjustment, base.withMultipliedBrightness (std::min (1.0f, 0.6f + 0.4f * amplitude)));
        return { body, body };
    }
    if (style == 1)
    {
        const auto body = adjust (adjustment, base.withMultipliedSaturation (0.7f).withMultipliedBrightness (0.45f * amplitude + 0.55f));
        return { body, body.brighter (0.15f) };
    }

    const int colourStyle = profile.colourStyle.load();
    if (colourStyle == 0)
    {
        const float drift = tokens::waveHueDrift;
        // Bass pushes the hue one way and treble pulls it back with 0.6 of the strength. With
        // lowShare 0.6 and highShare 0.3, a is 0.5 and b is 0, so the hue moves by half the drift.
        // Both terms turn negative below their thresholds, hence the clamp on both sides.
        const float a = std::min (1.0f, 2.0f * (lowShare - 0.35f));
        const float b = std::min (1.0f, 1.6f * (highShare - 0.3f));
        const float shift = std::clamp (a * drift - 0.6f * drift * b, -drift, drift);
        const auto c = juce::Colour::fromHSV (base.getHue() + shift, clamp01 (tokens::waveSatBase + 0.12f * lowShare),
                                              clamp01 (tokens::waveBriBase + 0.44f * amplitude), 1.0f);
        // The tint towards the treble colour stops at one half, reached at a highShare of about
        // 0.42.
        const auto body = c.interpolatedWith (tokens::waveformHigh, std::min (0.5f, 1.2f * highShare));
        const auto core = body.interpolatedWith (tokens::waveCoreTint, tokens::waveCoreMix);
        return { adjust (adjustment, body), adjust (adjustment, core) };
    }

    // The middle band is what the other two leave, and 0 when they already add up to more than 1.
    const float mid = std::max (0.0f, 1.0f - lowShare - highShare);
    juce::Colour c;
    if (colourStyle == 1)
    {
        c = juce::Colour (profile.monoColour.load());
    }
    else if (colourStyle == 3)
    {
        c = juce::Colour::fromFloatRGBA (std::min (1.0f, 1.5f * lowShare), std::min (1.0f, 1.5f * mid),
                                         std::min (1.0f, 1.8f * highShare), 1.0f);
    }
    else
    {
        const auto layers = layerColoursFor (profile, colourStyle);
        // Exceeds 1 when the low and high shares overlap, as with 0.8 and 0.6; dividing by it
        // keeps the mix a true weighted average.
        float total = lowShare + mid + highShare;
        if (total <= 0.0001f)
            total = 0.0001f;
        auto mix = [&] (float l, float m, float h) { return (lowShare * l + mid * m + highShare * h) / total; };
        c = juce::Colour::fromFloatRGBA (mix (layers.low.getFloatRed(), layers.mid.getFloatRed(), layers.high.getFloatRed()),
                                         mix (layers.low.getFloatGreen(), layers.mid.getFloatGreen(), layers.high.getFloatGreen()),
                                         mix (layers.low.getFloatBlue(), layers.mid.getFloatBlue(), layers.high.getFloatBlue()), 1.0f);
    }
    // Even a silent column keeps 0.55 of the brightness; full amplitude gives all of it.
    const auto body = adjust (adjustment, c.withMultipliedBrightness (0.45f * amplitude + 0.55f));
    return { body, body.interpolatedWith (tokens::waveCoreTint, tokens::waveCoreMix) };
}

juce::Image renderStripe (const WaveformData& w, int width, int height)
{
    const int W = std::max (1, width), H = std::max (1, height);
    juce::Image image (juce::Image::ARGB, W, H, true);
    const auto n = (std::int64_t) w.level.size();
    if (n == 0)
        return image;

    const auto& profile = waveprofile::mini;
    const int cs = profile.colourStyle.load();
    const bool layered = cs == 2 || cs == 4 || cs == 5 || cs == 6;
    const auto adjustment = adjustmentOf (profile);
    auto layers = layerColoursFor (profile, cs);
    // The layer colours are the same for the whole stripe, so they are adjusted once here rather
    // than per column.
    layers = { adjust (adjustment, layers.low), adjust (adjustment, layers.mid), adjust (adjustment, layers.high) };
    const float hs = (float) std::clamp (profile.heightScale.load(), 0.1, 2.0);
    const auto base = juce::Colour (profile.midColour.load());
    // A band may be shorter than the level data; points beyond its end still count for the height
    // but add nothing to the band sums.
    const auto bandsComplete = [&] (std::int64_t i) {
        return i < (std::int64_t) w.low.size() && i < (std::int64_t) w.mid.size() && i < (std::int64_t) w.high.size();
    };

    juce::Graphics g (image);
    // The time offset in points. With 900 points, an offset of 100 and a width of 100, each column
    // spans 10 points, columns 0 to 9 stay transparent and column 10 starts at point 0.
    const double offset = w.pointsPerSecond * w.timeOffset;
    const double total = (double) n + offset;
    const float centre = (float) H * 0.5f;

    auto fill = [&] (int x, float halfHeight, juce::Colour colour) {
        if (halfHeight < 0.1f)
            return;
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> ((float) x, centre - halfHeight, 1.0f, 2.0f * halfHeight));
    };

    for (int x = 0; x < W; ++x)
    {
        const double endPosition = (x + 1) * total / W - offset;
        if (endPosition <= 0.0)
            continue;
        auto s = (std::int64_t) std::floor (x * total / W - offset);
        const auto e = (std::int64_t) std::ceil (endPosition);
        std::int64_t from, to;
        // A column that straddles the start of the audio counts only the points from 0 on, and at
        // least one.
        if (s < 0)
        {
            from = 0;
            to = std::min (n, std::max<std::int64_t> (1, e));
        }
        else
        {
            // Each column covers at least one point, so a stripe wider than the data has no gaps:
            // with 100 points on 200 pixels, column 3 spans 1.5 to 2.0 and reads point 1.
            s = std::min (s, n - 1);
            from = s;
            to = std::min (n, std::max (s + 1, e));
        }

        double sumLevel = 0, sumLow = 0, sumMid = 0, sumHigh = 0;
        for (auto i = from; i < to; ++i)
        {
            sumLevel += w.level[(size_t) i];
            if (bandsComplete (i))
            {
                sumLow += w.low[(size_t) i];
                sumMid += w.mid[(size_t) i];
                sumHigh += w.high[(size_t) i];
            }
        }
        // Dividing a sum by this gives a mean where a column full of 255 yields 1.
        const double K = (double) std::max<std::int64_t> (0, to - from) * 255.0;
        if (K <= 0.0)
            continue;
        // Leaves half a pixel free at the top and bottom: a height of 40 at full level and scale 1
        // gives a half height of 19.5.
        const float a = (float) ((H * 0.5 - 0.5) * (sumLevel / K) * hs);
        if (layered)
        {
            // Drawn from the tallest to the shortest, as each later bar covers the middle of the
            // one before.
            fill (x, a, layers.low);
            fill (x, (float) (a * (sumMid / K) * 0.7), layers.mid);
            fill (x, (float) (a * (sumHigh / K) * 0.38), layers.high);
        }
        else
        {
            // At least 1, so that a column without band energy gets shares of 0 instead of a
            // division by zero.
            const double V = std::max (1.0, sumLow + sumMid + sumHigh);
            const auto colours = columnColoursFor (profile, base, (float) (sumLevel / K), (float) (sumLow / V), (float) (sumHigh / V));
            fill (x, a, colours.body);
        }
    }
    return image;
}
} // namespace wavepalette
