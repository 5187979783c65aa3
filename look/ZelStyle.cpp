/*
 * Paints the face of a tile in the current render style and picks text colours that read on that
 * face. Both sides read tokens::renderStyle on each call and derive the face from the same lit and
 * base colours, so the shades in readableOnTile must change together with those in tile. Colour
 * choice runs from the WCAG luminance through contrast to readableOnTile, which greyedOnTile calls
 * repeatedly as its test. Hovering alters at most the rim, which is why the readability functions
 * take no highlight flag.
 */
#include "look/ZelStyle.h"

#include "look/Tokens.h"

#include <algorithm>
#include <cmath>

namespace zelstyle
{
namespace
{
// Undoes the sRGB curve per channel before weighting, giving 0 for black and 1 for white. Alpha is
// ignored, so translucent colours must be blended onto their background first.
double luminance (juce::Colour c)
{
    const auto channel = [] (juce::uint8 v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
}

// Argument order does not matter. White against black gives 1.05 / 0.05 = 21, equal colours give
// 1.
double contrast (juce::Colour a, juce::Colour b)
{
    const auto la = luminance (a), lb = luminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}
} // namespace

juce::Colour readableOnTile (juce::Colour wanted, juce::Colour lit, juce::Colour base, bool on)
{
    // The face's lightest and darkest colour as tile() paints it.
    const int style = tokens::renderStyle;
    const auto face = on ? lit : base;
    juce::Colour top = face, bottom = face;
    if (style == 1)
        top = bottom = on ? lit : base.brighter (0.25f);
    else if (style != 2 && style != 4 && style != 5)
    {
        top = face.brighter (style == 3 ? 0.28f : 0.14f);
        bottom = on ? face : face.darker (0.12f);
    }
    // Contrast ignores alpha, so the face is made opaque to give the blend below a definite
    // background.
    top = top.withAlpha (1.0f);
    bottom = bottom.withAlpha (1.0f);

    // The lower contrast of the two gradient ends counts, with a translucent colour judged as it
    // looks once blended over each.
    const auto worst = [&] (juce::Colour c) { return std::min (contrast (top.overlaidWith (c), top), contrast (bottom.overlaidWith (c), bottom)); };
    if (worst (wanted) >= 3.0)
        return wanted;
    // Towards black or white, whichever ends further from both; the first step that reads.
    const auto shown = top.interpolatedWith (bottom, 0.5f).overlaidWith (wanted);
    const auto towards = worst (juce::Colours::black) >= worst (juce::Colours::white) ? juce::Colours::black : juce::Colours::white;
    // Moves in 5 % steps to stay near the wanted hue. Shades start from the colour blended over
    // the middle of the face, so a translucent input comes back opaque.
    for (int step = 1; step <= 20; ++step)
        if (const auto shade = shown.interpolatedWith (towards, 0.05f * (float) step); worst (shade) >= 3.0)
            return shade;
    return towards;
}

juce::Colour greyedOnTile (juce::Colour readable, float alpha, juce::Colour lit, juce::Colour base, bool on)
{
    // readableOnTile hands back its argument unchanged when it reads, so equality is the test.
    // From alpha 0.45 the tries are 0.45, 0.50 and so on; if none passes, the colour stays
    // unfaded.
    for (float a = alpha; a < 1.0f; a += 0.05f)
        if (const auto faded = readable.withMultipliedAlpha (a); readableOnTile (faded, lit, base, on) == faded)
            return faded;
    return readable;
}

// Two nested one-pixel frames imitate a lit edge, and lowering swaps light and dark. Bottom and
// right are drawn after top and left, so they own the shared corner pixels.
void bevel (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c, bool raised)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const auto light = c.brighter (0.95f), dark = c.darker (0.62f);
    const auto innerLight = c.brighter (0.45f), innerDark = c.darker (0.28f);

    g.setColour (raised ? light : dark);
    g.fillRect (x, y, w, 1.0f);
    g.fillRect (x, y, 1.0f, h);
    g.setColour (raised ? dark : light);
    g.fillRect (x, y + h - 1.0f, w, 1.0f);
    g.fillRect (x + w - 1.0f, y, 1.0f, h);
    g.setColour (raised ? innerLight : innerDark);
    g.fillRect (x + 1.0f, y + 1.0f, w - 2.0f, 1.0f);
    g.fillRect (x + 1.0f, y + 1.0f, 1.0f, h - 2.0f);
    g.setColour (raised ? innerDark : innerLight);
    g.fillRect (x + 1.0f, y + h - 2.0f, w - 2.0f, 1.0f);
    g.fillRect (x + w - 2.0f, y + 1.0f, 1.0f, h - 2.0f);
}

void tile (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour lit, juce::Colour base, float cornerRadius, bool on,
           bool highlighted, juce::Colour border)
{
    const int style = tokens::renderStyle;

    if (style == 1)
    {
        const auto c = on ? lit : base.brighter (0.25f);
        g.setColour (c);
        g.fillRect (r);
        // A lit tile is drawn sunken, like a pressed key.
        bevel (g, r, c, ! on);
        return;
    }

    if (style == 2 || style == 4 || style == 5)
    {
        const float radius = style == 5 ? 0.0f : (style == 4 ? std::min (cornerRadius, 2.0f) : cornerRadius);
        juce::Colour rim;
        if (on)
        {
            g.setColour (lit);
            g.fillRoundedRectangle (r, radius);
            if (style == 4)
            {
                g.setColour (lit.withAlpha (0.35f));
                // The stroke is centred 1.2 px outside the tile and 1.5 px thick, so the halo
                // reaches 1.95 px beyond r.
                g.drawRoundedRectangle ({ r.getX() - 1.2f, r.getY() - 1.2f, std::max (0.0f, r.getWidth() + 2.4f),
                                          std::max (0.0f, r.getHeight() + 2.4f) },
                                        radius + 1.2f, 1.5f);
                rim = lit.brighter (0.4f);
            }
            else
            {
                rim = lit.brighter (0.3f);
            }
        }
        else
        {
            g.setColour (base);
            g.fillRoundedRectangle (r, radius);
            if (style == 4)
                rim = highlighted ? tokens::accentPrimary : tokens::accentPrimary.withMultipliedAlpha (0.4f);
            else
                rim = highlighted ? border.brighter (0.4f) : border;
        }
        g.setColour (rim);
        g.drawRoundedRectangle (inset (r, 0.5f), radius, 1.0f);
        return;
    }

    // 0 modern, 3 hardware console (and any unknown style, drawn as 0)
    const bool console = style == 3;
    const float sheen = console ? 0.28f : 0.14f;
    const float centreX = r.getX() + r.getWidth() / 2.0f;
    juce::Colour rim;
    if (on)
    {
        const float m = console ? 1.5f : 1.2f;
        // Painted before the face, which then covers all but a thin margin of the glow.
        g.setColour (lit.withAlpha (0.3f));
        g.fillRoundedRectangle ({ r.getX() - m, r.getY() - m, std::max (0.0f, r.getWidth() + 2.0f * m),
                                  std::max (0.0f, r.getHeight() + 2.0f * m) },
                                cornerRadius + 1.2f);
        g.setGradientFill (juce::ColourGradient (lit.brighter (sheen), centreX, r.getY(), lit, centreX, r.getBottom(), false));
        g.fillRoundedRectangle (r, cornerRadius);
        rim = lit.brighter (0.4f);
    }
    else
    {
        // These two gradient ends are the ones readableOnTile measures for an unlit tile.
        g.setGradientFill (juce::ColourGradient (base.brighter (sheen), centreX, r.getY(), base.darker (0.12f), centreX,
                                                 r.getBottom(), false));
        g.fillRoundedRectangle (r, cornerRadius);
        rim = highlighted ? border.brighter (0.35f) : border;
    }
    g.setColour (rim);
    g.drawRoundedRectangle (r, cornerRadius, 1.0f);
}
} // namespace zelstyle
