/*
 * Paints one of nine animated light effects into the ring between two radii. drawJogEffect checks
 * the radii and the effect number, works out palette, base colour and glow, and hands them to the
 * painter for that effect. The painters derive the whole picture from the phase, so the same phase
 * and colours give the same frame and nothing has to be advanced between calls. Neon alone carries
 * data across frames: its blurred glow is costly, so it sits in a NeonBloomCache that is rebuilt
 * when size or colours change. The glow around the ring is available separately through
 * jogEffectGlow and forEachGlowRing.
 */
#include "ui/deck/JogEffects.h"

#include <cmath>
#include <limits>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// The remainder of x divided by 1, with the sign of x.
double frac (double x) { return std::fmod (x, 1.0); }

// The same, wrapped into 0..1, for hues.
float wrap01 (double x) { return (float) (x - std::floor (x)); }

// Angle 0 points up and angles grow clockwise, because y grows downwards: a quarter turn gives the
// point right of the centre. JUCE's pie segments count the same way, so both can share angles.
juce::Point<float> pointAt (juce::Point<float> c, double angle, double radius)
{
    return { (float) (c.x + radius * std::sin (angle)), (float) (c.y - radius * std::cos (angle)) };
}

juce::Rectangle<float> circle (juce::Point<float> c, float radius)
{
    return { c.x - radius, c.y - radius, 2.0f * radius, 2.0f * radius };
}

// The rings lie outside the annulus on both sides, so this must run while no annulus clip is in
// force, or the glow would be cut away. Without a glow it draws nothing.
void addGlow (juce::Graphics& g, juce::Point<float> c, float ri, float ro, const std::optional<JogGlow>& glow)
{
    if (! glow.has_value())
        return;
    forEachGlowRing (c, ri, ro, [&] (juce::Rectangle<float> outline, float lineWidth, float alphaPerStrength)
    {
        g.setColour (glow->colour.withAlpha (juce::jlimit (0.0f, 1.0f, glow->strength * alphaPerStrength)));
        g.drawEllipse (outline, lineWidth);
    });
}

// The slow swell of Breathing and Einfarbig, 0..1.
float breath (double t) { return (float) (std::sin (twoPi * 0.25 * t) * 0.5 + 0.5); }

// The hue of Solar's head.
double solarHue (double t, const juce::Array<juce::Colour>& palette)
{
    // The hue advances two turns per unit of t, as fast as the head in drawSolar goes round. The
    // head therefore has the same hue each time it passes a given place on the ring.
    const double h0 = palette.isEmpty() ? 0.16 : (double) palette.getFirst().getHue();
    return frac (h0 + 2.0 * t);
}

// Narrows the clip to the ring and leaves it so: the caller must hold a ScopedSaveState, whose end
// brings the old clip back.
void clipToAnnulus (juce::Graphics& g, juce::Point<float> c, float ri, float ro)
{
    juce::Path p;
    p.addEllipse (circle (c, ro));
    p.addEllipse (circle (c, ri));
    // With the even-odd rule the inner circle, covered twice, becomes a hole. Non-zero winding
    // would fill the whole disc, as both ellipses run the same way.
    p.setUsingNonZeroWinding (false);
    g.reduceClipRegion (p);
}

void fillPieSegment (juce::Graphics& g, juce::Point<float> c, float ri, float ro, double from, double to)
{
    juce::Path p;
    // The last argument is the hole's size as a share of the outer radius, so ro must be above 0.
    p.addPieSegment (circle (c, ro), (float) from, (float) to, ri / ro);
    g.fillPath (p);
}

void drawGradientRing (juce::Graphics& g, juce::Point<float> c, float ri, float ro, double phase,
                       const juce::Array<juce::Colour>& palette, double period, double offsetDegrees, const std::optional<JogGlow>& glow)
{
    // The gradient makes one turn per `period` of phase: with period 3 and offset 45 degrees,
    // phase 0.75 adds a quarter turn and gives 135 degrees.
    const double theta = offsetDegrees * juce::MathConstants<double>::pi / 180.0 + twoPi / period * phase;
    addGlow (g, c, ri, ro, glow);

    juce::Graphics::ScopedSaveState saved (g);
    clipToAnnulus (g, c, ri, ro);
    const juce::Point<float> v ((float) (ro * std::sin (theta)), (float) (-ro * std::cos (theta)));
    juce::ColourGradient gradient (palette.getFirst(), c - v, palette.getLast(), c + v, false);
    // The first and last colours sit at the ends already, so only those between are added, evenly
    // spaced: of three colours, the middle one lands at 0.5. Two colours skip the loop.
    const int last = palette.size() - 1;
    for (int i = 1; i < last; ++i)
        gradient.addColour ((double) i / last, palette[i]);
    g.setGradientFill (gradient);
    g.fillRect (circle (c, ro));
}

// Gives a palette of at least two colours, provided `own` has two: none selects the effect's own,
// one is spread into three shades, more are kept. drawNeon reads entries 0 and 1 and relies on
// this.
juce::Array<juce::Colour> expandPalette (const juce::Array<juce::Colour>& palette, std::initializer_list<juce::uint32> own)
{
    if (palette.isEmpty())
    {
        juce::Array<juce::Colour> colours;
        for (auto argb : own)
            colours.add (juce::Colour (argb));
        return colours;
    }
    if (palette.size() == 1)
        return threeShades (palette.getFirst());
    return palette;
}

void drawSolar (juce::Graphics& g, juce::Point<float> c, float ri, float ro, double t, const juce::Array<juce::Colour>& palette,
                const std::optional<JogGlow>& glow)
{
    const double head = frac (2.0 * t) * twoPi;
    const double hue = solarHue (t, palette);
    constexpr int segments = 96;
    for (int i = 0; i < segments; ++i)
    {
        const double from = twoPi * i / segments, to = twoPi * (i + 1) / segments;
        // How far the segment's middle trails the head, in turns. Subtracting the floor wraps it
        // into 0 to 1: a head at 0.1 and a middle at 0.9 give -0.8, hence 0.2 behind.
        const double behind = (head - 0.5 * (from + to)) / twoPi;
        const double u = behind - std::floor (behind);
        if (u >= 0.55)
            continue;
        // The tail covers 0.55 of a turn and fades along a curve: halfway, at u = 0.275, the alpha
        // is about 0.38. Segments at 0.01 or less are not worth a draw.
        const double b = std::pow (1.0 - u / 0.55, 1.4);
        if (b <= 0.01)
            continue;
        g.setColour (juce::Colour::fromHSV (wrap01 (hue + 0.1 * u), 0.85f, 1.0f, (float) b));
        fillPieSegment (g, c, ri, ro, from, to);
    }
    addGlow (g, c, ri, ro, glow);
}

void drawBreathing (juce::Graphics& g, juce::Point<float> c, float ri, float ro, double t, juce::Colour base,
                    const std::optional<JogGlow>& glow)
{
    const float w = ro - ri;
    // One breath takes 4 units of t. The same value drives the fill, the moving line and, in
    // jogEffectGlow, the glow's strength, which keeps the three in step.
    const float p = breath (t);
    {
        juce::Graphics::ScopedSaveState saved (g);
        clipToAnnulus (g, c, ri, ro);
        g.setColour (base.withAlpha (0.35f + 0.3f * p));
        g.fillEllipse (circle (c, ro));
    }
    addGlow (g, c, ri, ro, glow);
    g.setColour (base.brighter (0.5f).withAlpha (0.25f + 0.25f * p));
    // The line swells outwards from 15 to 70 percent of the ring's width and back: with ri 80 and
    // w 20, its radius runs from 83 to 94 while it thickens from 2.5 to 5.5.
    g.drawEllipse (circle (c, ri + w * (0.15f + 0.55f * p)), 2.5f + 3.0f * p);
}

void drawSpectrum (juce::Graphics& g, juce::Point<float> c, float ri, float ro, double t)
{
    // The hues shift by a full circle in 12 units of t. As the shift is added to a hue that grows
    // clockwise, the colours appear to travel counterclockwise.
    const double h = frac (t / 12.0);
    constexpr int segments = 90;
    for (int i = 0; i < segments; ++i)
    {
        g.setColour (juce::Colour::fromHSV (wrap01 ((double) i / segments + h), 0.9f, 0.95f, 1.0f));
        fillPieSegment (g, c, ri, ro, twoPi * i / segments, twoPi * (i + 1) / segments);
    }
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawEllipse (circle (c, ro), 1.5f);
}

void drawComet (juce::Graphics& g, juce::Point<float> c, float ri, float ro, double t, juce::Colour base)
{
    const float w = ro - ri;
    const double rm = 0.5 * (ri + ro);
    // One turn per 3 units of t. The tail reaches about 151 degrees back from the head.
    const double head = frac (t / 3.0) * twoPi;
    constexpr double tail = 0.84 * juce::MathConstants<double>::pi;

    for (int i = 0; i < 60; ++i)
    {
        const double f = i / 59.0;
        // Alpha falls from 0.85 at the head to 0 at the tail's end, while the line narrows from
        // 0.9 to 0.55 of the ring's width.
        g.setColour (base.withAlpha ((float) (0.85 * std::pow (1.0 - f, 1.6))));
        g.drawLine ({ pointAt (c, head - tail * f, rm), pointAt (c, head - tail * (f + 1.0 / 60.0), rm) },
                    w * (0.55f + 0.35f * (float) (1.0 - f)));
    }

    // A radial gradient that reaches zero alpha exactly at the disc's radius, so the head's shine
    // ends without a visible edge.
    const auto h = pointAt (c, head, rm);
    g.setGradientFill (juce::ColourGradient (base.brighter (0.5f).withAlpha (0.9f), h, base.withAlpha (0.0f),
                                             h.translated (1.6f * w, 0.0f), true));
    g.fillEllipse (circle (h, 1.6f * w));

    const float t6 = (float) (6.0 * t);
    for (int i = 0; i < 14; ++i)
    {
        // Scattered but repeatable numbers below 1, made from the index alone. They must not vary
        // between frames, or the sparks would jump about instead of following the head.
        const float r1 = std::abs (std::fmod (std::sin (12.9898f * (float) i) * 43758.547f, 1.0f));
        const float r2 = std::abs (std::fmod (std::sin (78.233f * (float) i) * 12543.531f, 1.0f));
        // Sparks trail the head by 0.02 to 0.37 of a turn and lie across the ring's width. Spark 0
        // has r1 = 0, so it stays closest, with radius 1.
        const double d = 0.02 + 0.35 * r1;
        const auto p = pointAt (c, head - twoPi * d, rm + (r2 - 0.5) * w);
        // Adding the index shifts the twinkle from spark to spark, so they do not flash together.
        // Alpha stays between 0.1 and 0.345, lower for sparks farther back.
        const float alpha = (float) (0.1 + 0.25 * (1.0 - d) * (std::sin (t6 + (float) i) * 0.5 + 0.5));
        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.fillEllipse (circle (p, 1.0f + 2.0f * r1));
    }
}

void drawWave (juce::Graphics& g, juce::Point<float> c, float ri, float ro, double t, const juce::Array<juce::Colour>& palette,
               const std::optional<JogGlow>& glow)
{
    const float w = ro - ri;
    const double phi = frac (0.9 * t) * twoPi;
    const double amplitude = 0.18 * w;
    for (int k = 0; k < 3; ++k)
    {
        // The three lines centre on 0.3, 0.5 and 0.7 of the width. With a swing of 0.18 and half a
        // stroke of 0.07 they span 0.05 to 0.95, inside the ring as long as the 2 px minimum
        // stroke does not apply.
        const double base = ri + (0.3 + 0.2 * k) * w;
        const double psi = juce::degreesToRadians (15.0 * k);
        juce::Path path;
        for (int j = 0; j <= 180; ++j)
        {
            const double theta = twoPi * j / 180.0;
            // Seven must stay a whole number: only then does the wave meet itself after a full
            // turn, and only then is there no jump when phi wraps from a full turn to 0.
            const auto p = pointAt (c, theta, base + amplitude * std::sin (7.0 * (theta + phi + psi)));
            if (j == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
        }
        path.closeSubPath();
        g.setColour (palette[k % palette.size()].withAlpha (0.9f));
        g.strokePath (path, juce::PathStrokeType (std::max (0.14f * w, 2.0f)));
    }
    addGlow (g, c, ri, ro, glow);
}

void drawSolid (juce::Graphics& g, juce::Point<float> c, float ri, float ro, double t, juce::Colour base,
                const std::optional<JogGlow>& glow)
{
    const float p = breath (t);
    {
        juce::Graphics::ScopedSaveState saved (g);
        clipToAnnulus (g, c, ri, ro);
        g.setColour (base.withAlpha (0.82f + 0.1f * p));
        g.fillEllipse (circle (c, ro));
    }
    addGlow (g, c, ri, ro, glow);
}

// The part of `area` that an annulus about c from radius inner to radius outer may touch,
// as rectangles over bands of rows: one across a band that passes above or below the hole,
// else one on either side of it. A pixel is left out only when it lies wholly outside.
// Thinner bands fit closer; each band is a draw of its own where they are drawn apart.
juce::RectangleList<int> annulusBands (juce::Point<float> c, float inner, float outer, juce::Rectangle<int> area, int bandHeight)
{
    juce::RectangleList<int> bands;
    // One spare pixel on each side covers smoothed edges. Clamping to the area may leave top at or
    // below bottom; the loop then yields no bands.
    const int top = std::max (area.getY(), (int) std::floor (c.y - outer) - 1);
    const int bottom = std::min (area.getBottom(), (int) std::ceil (c.y + outer) + 1);
    for (int y0 = top; y0 < bottom; y0 += bandHeight)
    {
        const int y1 = std::min (bottom, y0 + bandHeight);
        // The band's nearest and farthest rows from the centre, measured to the pixels' edges.
        const float nearDy = std::max ({ 0.0f, (float) y0 - c.y, c.y - (float) y1 });
        const float farDy = std::max (std::abs ((float) y0 - c.y), std::abs ((float) y1 - c.y));
        if (nearDy >= outer)
            continue;
        // The chord at the nearest row is the band's widest, so it bounds all its rows: outer 50
        // and nearDy 30 give half 40.
        const float half = std::sqrt (outer * outer - nearDy * nearDy);
        const int left = std::max (area.getX(), (int) std::floor (c.x - half) - 1);
        const int right = std::min (area.getRight(), (int) std::ceil (c.x + half) + 1);
        // Both start equal, which the test below reads as no hole. An inner radius of 0 or less
        // never gets past the farDy test, so callers may pass a negative one.
        int holeLeft = right, holeRight = right; // [holeLeft, holeRight) lies wholly inside
        if (farDy < inner)
        {
            // The hole is measured at the farthest row, where it is narrowest, and rounded
            // inwards, so no row of the band loses a pixel the annulus touches.
            const float hole = std::sqrt (inner * inner - farDy * farDy);
            holeLeft = std::max (left, (int) std::ceil (c.x - hole) + 1);
            holeRight = std::min (right, (int) std::floor (c.x + hole) - 1);
        }
        if (holeLeft >= holeRight)
        {
            if (left < right)
                bands.addWithoutMerging ({ left, y0, right - left, y1 - y0 });
            continue;
        }
        if (left < holeLeft)
            bands.addWithoutMerging ({ left, y0, holeLeft - left, y1 - y0 });
        if (holeRight < right)
            bands.addWithoutMerging ({ holeRight, y0, right - holeRight, y1 - y0 });
    }
    return bands;
}

// Draws the ring into a small picture, blurs it there, where a blur is cheap, and enlarges the
// result to fullSide. ringRadius and tubeWidth are in pixels of the small picture; reach and
// reachOfAlpha are in pixels of the enlarged one.
void buildBloom (NeonBloomCache& cache, int size, int fullSide, float ringRadius, float tubeWidth, juce::Colour a, juce::Colour b)
{
    const float lineWidth = std::max (1.6f * tubeWidth, 2.0f);
    // Setting the lowest bit makes the size odd, so the kernel has a centre pixel: a tube of 4
    // gives 12, then 13. The limit of 31 caps the blur's cost.
    const int kernelSize = juce::jlimit (5, 31, (int) (3.0f * tubeWidth) | 1);
    cache.image = juce::Image (juce::Image::ARGB, size, size, true);
    {
        juce::Graphics g (cache.image);
        const float m = (float) size / 2.0f;
        juce::ColourGradient gradient (a, m, m - ringRadius, b, m, m + ringRadius, false);
        gradient.addColour (0.5, a.interpolatedWith (b, 0.5f).brighter (0.5f));
        g.setGradientFill (gradient);
        g.drawEllipse (m - ringRadius, m - ringRadius, 2.0f * ringRadius, 2.0f * ringRadius, lineWidth);
    }
    juce::ImageConvolutionKernel kernel (kernelSize);
    kernel.createGaussianBlur (std::max (1.1f * tubeWidth, 2.5f));
    kernel.applyToImage (cache.image, cache.image, cache.image.getBounds());
    cache.fullSize = cache.image.rescaled (fullSide, fullSide, juce::Graphics::mediumResamplingQuality);
    // The stroke's half width and the blur's half kernel bound the glow; the rescaling and the
    // edges' smoothing add a pixel or two.
    cache.reach = (0.5f * lineWidth + (float) (kernelSize / 2) + 2.0f) * (float) fullSide / (float) size + 6.0f;

    // A faint ripple leaves pixels of low alpha without effect: their share rounds to nothing.
    // Where each alpha level lies tells how much of the ring a ripple of some strength touches.
    {
        std::array<float, 256> nearest, farthest;
        nearest.fill (std::numeric_limits<float>::max());
        farthest.fill (-1.0f);
        const juce::Image::BitmapData data (cache.fullSize, juce::Image::BitmapData::readOnly);
        const float m = (float) fullSide / 2.0f;
        for (int y = 0; y < fullSide; ++y)
            for (int x = 0; x < fullSide; ++x)
                if (const auto alpha = data.getPixelColour (x, y).getAlpha(); alpha != 0)
                {
                    const float d = juce::Point<float> ((float) x + 0.5f - m, (float) y + 0.5f - m).getDistanceFromOrigin();
                    nearest[alpha] = std::min (nearest[alpha], d);
                    farthest[alpha] = std::max (farthest[alpha], d);
                }
        float low = std::numeric_limits<float>::max(), high = -1.0f;
        // Going down from 255 gathers the ranges, so entry n spans the distances of all pixels
        // with alpha n or more. An end of -1 marks that there are none.
        for (int alpha = 255; alpha >= 0; --alpha)
        {
            low = std::min (low, nearest[(size_t) alpha]);
            high = std::max (high, farthest[(size_t) alpha]);
            cache.reachOfAlpha[(size_t) alpha] = high < 0.0f ? juce::Range<float> (-1.0f, -1.0f) : juce::Range<float> (low, high);
        }
    }

    // These values are what drawNeon compares to decide whether the pictures still fit.
    cache.size = size;
    cache.ringRadius = ringRadius;
    cache.tubeWidth = tubeWidth;
    cache.colourA = a.getARGB();
    cache.colourB = b.getARGB();
    ++cache.rebuilds;
}

void drawNeon (juce::Graphics& g, juce::Point<float> c, float ri, float ro, double t, const juce::Array<juce::Colour>& palette,
               NeonBloomCache& cache)
{
    const auto a = palette[0], b = palette[1];
    const float w = ro - ri;
    // The tube's centre line lies 0.14 of the width inside the edge. At 0.12 wide, the tube leaves
    // 0.08 of the width free outside it.
    const float ringRadius = ro - 0.14f * w;
    const float tube = std::max (0.12f * w, 2.0f);
    const float p = (float) (std::sin (twoPi * t / 2.5) * 0.5 + 0.5);

    // The picture spans three outer radii, leaving half a radius of room for the glow on each
    // side. The small one has half that resolution, up to 512: ro 200 gives size 300, fullSide 600
    // and k 0.5.
    const int size = juce::jlimit (16, 512, juce::roundToInt (1.5f * ro));
    const int fullSide = std::max (1, juce::roundToInt (3.0f * ro));
    const float k = (float) size / (3.0f * ro);
    // Radius and tube may drift by under half a small pixel before a rebuild, as that is hardly
    // visible in the blur. The colours must match exactly.
    const bool reusable = cache.image.isValid() && cache.size == size && std::abs (cache.ringRadius - k * ringRadius) < 0.5f
                          && std::abs (cache.tubeWidth - k * tube) < 0.5f && cache.colourA == a.getARGB()
                          && cache.colourB == b.getARGB() && cache.fullSize.getWidth() == fullSide;
    if (! reusable)
        buildBloom (cache, size, fullSide, k * ringRadius, k * tube, a, b);

    // The glow is empty beyond `reach` from the ring, inside and out: each draw covers only
    // the band around the ring, which is a small part of the picture.
    const float ringInPicture = ringRadius * (float) fullSide / (3.0f * ro);
    {
        const juce::Point<int> at (juce::roundToInt (c.x - 0.5f * (float) fullSide), juce::roundToInt (c.y - 0.5f * (float) fullSide));
        const auto area = g.getClipBounds().getIntersection (cache.fullSize.getBounds() + at);
        g.setOpacity (0.85f + 0.15f * p);
        if (juce::approximatelyEqual (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f))
            for (const auto& band : annulusBands (c, ringInPicture - cache.reach, ringInPicture + cache.reach, area, 12))
                g.drawImageAt (cache.fullSize.getClippedImage (band - at), band.getX(), band.getY());
        else
            g.drawImageAt (cache.fullSize, at.x, at.y); // scaled pieces would show seams between them
    }
    {
        const double u = t / 2.5;
        // Two ripples run half a cycle apart. Each grows from 1 to 1.5 times the size while its
        // strength falls: at f = 0.5 it is 1.25 times as large with opacity 0.125. From about f =
        // 0.8 on it is skipped.
        for (double f : { frac (u), frac (u + 0.5) })
        {
            const double s = (1.0 - f) * (1.0 - f) * 0.5;
            if (s <= 0.02)
                continue;
            // Scaled without interpolation: the ripples are soft and faint, and that costs a
            // third of a smooth scaling.
            const float scale = (float) ((1.0 + 0.5 * f) * 1.5 * ro) * 2.0f / (float) fullSide;
            // Restored at the end of each pass; otherwise the first ripple's clip would cut into
            // the second.
            juce::Graphics::ScopedSaveState saved (g);
            g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
            // Only pixels whose alpha times the opacity reaches a level change anything; a pixel
            // of the scaled picture may sit up to a source pixel and one more off its place.
            const float opacity = juce::jlimit (0.0f, 1.0f, (float) s);
            // For opacity 0.125 this is 32 + 1 = 33, and 255 / 33 + 1 = 8: source pixels below
            // alpha 8 add nothing, so only the range from entry 8 is drawn.
            const int extraAlpha = (int) std::ceil (opacity * 255.0f) + 1;
            const auto lit = cache.reachOfAlpha[(size_t) std::min (255, 255 / extraAlpha + 1)];
            if (lit.getEnd() < 0.0f)
                continue;
            const float from = std::max (scale * (ringInPicture - cache.reach), scale * (lit.getStart() - 1.0f) - 1.0f);
            const float to = std::min (scale * (ringInPicture + cache.reach) + 1.0f, scale * (lit.getEnd() + 1.0f) + 1.0f);
            if (from >= to)
                continue;
            // These bands only shape the clip of a single draw, so they can be thin and fit
            // closely without adding draws.
            g.reduceClipRegion (annulusBands (c, from, to, g.getClipBounds(), 3));
            g.setOpacity (opacity);
            g.drawImage (cache.fullSize, circle (c, (float) ((1.0 + 0.5 * f) * 1.5 * ro)), juce::RectanglePlacement::stretchToFit);
        }
    }
    g.setOpacity (1.0f);

    // The sharp tube goes over the blurred glow, and a white core about a third as wide goes over
    // the tube. The order matters, as each would hide the one before.
    g.setGradientFill (juce::ColourGradient (a.brighter (0.3f), c.x, c.y - ro, b.brighter (0.3f), c.x, c.y + ro, false));
    g.drawEllipse (circle (c, ringRadius), tube);
    g.setColour (juce::Colours::white.withAlpha (0.75f + 0.2f * p));
    g.drawEllipse (circle (c, ringRadius), std::max (0.32f * tube, 1.0f));
}

// The palette an effect paints with: Aurora, Prisma, Wave and Neon expand it (or take their
// own colours), the others take it as given.
juce::Array<juce::Colour> paletteOf (int effect, const juce::Array<juce::Colour>& palette)
{
    // The numbers here, in baseColourOf, jogEffectGlow and drawJogEffect are positions in
    // jogEffectNames; reordering the names means changing all four.
    switch (effect)
    {
        case 0: return expandPalette (palette, { 0xff14ffe9, 0xffffeb3b, 0xffff00e0 });
        case 2: return expandPalette (palette, { 0xffff0000, 0xff0000ff, 0xffffff00 });
        case 6: return expandPalette (palette, { 0xffa100f2, 0xffd100d1, 0xfff20089 });
        case 8: return expandPalette (palette, { 0xff2d6bff, 0xffff2ec4 });
        default: return palette;
    }
}

// The one colour of a single-colour effect: the first palette entry or the effect's own.
juce::Colour baseColourOf (int effect, juce::Colour deckColour, const juce::Array<juce::Colour>& palette)
{
    // A palette set by the caller wins. Without one, Breathing mixes 35 percent of the deck colour
    // into its own, and Comet ignores the deck colour.
    if (! palette.isEmpty())
        return palette.getFirst();
    switch (effect)
    {
        case 3: return juce::Colour (0xff2255cb).interpolatedWith (deckColour, 0.35f);
        case 5: return juce::Colour::fromHSV (1.0f / 12.0f, 0.85f, 1.0f, 1.0f);
        default: return deckColour;
    }
}
} // namespace

juce::Array<juce::Colour> threeShades (juce::Colour c)
{
    // The hue turns by about 22 degrees either way. The given colour stays in the middle, so a
    // gradient over the three keeps it at its centre.
    return { c.withRotatedHue (-0.06f).brighter (0.25f), c, c.withRotatedHue (0.06f).darker (0.2f) };
}

const juce::StringArray& jogEffectNames()
{
    static const juce::StringArray names { "Aurora", "Solar", "Prisma", "Breathing", "Spectrum",
                                           "Comet", "Wave", "Einfarbig", "Neon" };
    return names;
}

std::optional<JogGlow> jogEffectGlow (int effect, double phase, juce::Colour deckColour, const juce::Array<juce::Colour>& palette)
{
    // Aurora and Prisma glow in their second colour, which for a one-colour palette is that colour
    // itself. Wave takes the third, or the first of two. Spectrum, Comet and Neon have no such
    // glow.
    switch (effect)
    {
        case 0:
        case 2:
        {
            const auto colours = paletteOf (effect, palette);
            return JogGlow { colours[colours.size() > 1 ? 1 : 0].brighter (0.2f), effect == 0 ? 1.0f : 1.3f };
        }
        case 1: return JogGlow { juce::Colour::fromHSV (wrap01 (solarHue (phase, palette)), 0.8f, 1.0f, 1.0f), 1.1f };
        case 3: return JogGlow { baseColourOf (effect, deckColour, palette).brighter (0.3f), 0.8f + 0.9f * breath (phase) };
        case 6:
        {
            const auto colours = paletteOf (effect, palette);
            return JogGlow { colours[2 % colours.size()].brighter (0.2f), 0.7f };
        }
        case 7: return JogGlow { baseColourOf (effect, deckColour, palette).brighter (0.25f), 0.7f + 0.3f * breath (phase) };
        default: return std::nullopt;
    }
}

void forEachGlowRing (juce::Point<float> centre, float innerRadius, float outerRadius,
                      const std::function<void (juce::Rectangle<float>, float, float)>& ring)
{
    // The lines are wider than their 2.4 px spacing, so they overlap into one soft band. The
    // outermost ends 9.6 + 2.3 = 11.9 px beyond the outer radius, room the caller's area needs.
    for (int k = 1; k <= 4; ++k)
        ring (circle (centre, outerRadius + 2.4f * (float) k), 0.6f * (float) k + 2.2f, 0.18f / (float) k);
    for (int k = 1; k <= 3; ++k)
    {
        const float r = innerRadius - 1.8f * (float) k;
        // A small hole gets fewer inner rings, as the radius must not shrink to nothing.
        if (r <= 1.0f)
            break;
        ring (circle (centre, r), 2.0f, 0.14f / (float) k);
    }
}

void drawJogEffect (juce::Graphics& g, int effect, juce::Point<float> centre, float innerRadius, float outerRadius,
                    double phase, juce::Colour deckColour, const juce::Array<juce::Colour>& palette,
                    NeonBloomCache* bloomCache, bool withGlow)
{
    // The painters divide by the outer radius and assume a ring of positive width, so bad radii
    // and unknown effects draw nothing.
    if (innerRadius >= outerRadius || innerRadius <= 1.0f || effect < 0 || effect > 8)
        return;

    const auto glow = withGlow ? jogEffectGlow (effect, phase, deckColour, palette) : std::nullopt;
    const auto base = baseColourOf (effect, deckColour, palette);
    switch (effect)
    {
        case 0: drawGradientRing (g, centre, innerRadius, outerRadius, phase, paletteOf (effect, palette), 0.5, 0.0, glow); break;
        case 1: drawSolar (g, centre, innerRadius, outerRadius, phase, palette, glow); break;
        case 2: drawGradientRing (g, centre, innerRadius, outerRadius, phase, paletteOf (effect, palette), 3.0, 45.0, glow); break;
        case 3: drawBreathing (g, centre, innerRadius, outerRadius, phase, base, glow); break;
        case 4: drawSpectrum (g, centre, innerRadius, outerRadius, phase); break;
        case 5: drawComet (g, centre, innerRadius, outerRadius, phase, base); break;
        case 6: drawWave (g, centre, innerRadius, outerRadius, phase, paletteOf (effect, palette), glow); break;
        case 7: drawSolid (g, centre, innerRadius, outerRadius, phase, base, glow); break;
        case 8:
        {
            // Without a cache from the caller, Neon builds its blurred picture anew in this call
            // and drops it afterwards. Passing a lasting cache avoids that cost per frame.
            NeonBloomCache scratch;
            drawNeon (g, centre, innerRadius, outerRadius, phase, paletteOf (effect, palette), bloomCache != nullptr ? *bloomCache : scratch);
            break;
        }
        default: break;
    }
}
