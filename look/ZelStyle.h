#pragma once

#include <juce_graphics/juce_graphics.h>

/** The painters of control faces that every view shares, so that a lit tile, a bevel or a
    rim looks the same in the deck panels and the mixer in each of the six render styles
    (tokens::renderStyle, read at every call). Stateless; message thread.
*/
namespace zelstyle
{
/** Paints a lit or unlit control tile filling r: `lit` is its colour when on, `base` when
    off, `border` the rim when off; `highlighted` (mouse over) brightens the rim. Style 5
    draws square corners whatever the radius, style 4 limits it to 2; style 1 draws a plain
    rectangle with a raised (off) or sunken (on) bevel and ignores radius, border and
    highlight. */
void tile (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour lit, juce::Colour base, float cornerRadius, bool on,
           bool highlighted, juce::Colour border);

/** A shade of `wanted` (itself where it reads) that reads at 3:1 on every part of the face a
    tile of these colours shows in the current style, from the top of its sheen to the foot
    of its shade: text written on a tile. */
juce::Colour readableOnTile (juce::Colour wanted, juce::Colour lit, juce::Colour base, bool on);

/** The text of a disabled control on such a tile: `readable` (a colour readableOnTile gave)
    faded to `alpha`, or as little less faded as it takes to still read at 3:1. */
juce::Colour greyedOnTile (juce::Colour readable, float alpha, juce::Colour lit, juce::Colour base, bool on);

/** r moved in by d on every side, its size never below 0. */
inline juce::Rectangle<float> inset (juce::Rectangle<float> r, float d)
{
    return { r.getX() + d, r.getY() + d, std::max (0.0f, r.getWidth() - 2.0f * d), std::max (0.0f, r.getHeight() - 2.0f * d) };
}

/** The two-pixel bevel of render style 1 around r, drawn from the face colour c: light top
    and left with dark bottom and right when raised, the reverse when sunken. */
void bevel (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c, bool raised);
} // namespace zelstyle
