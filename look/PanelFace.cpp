/*
 * Keeps a painted panel background between repaints and makes it again only when its inputs
 * change. Each paint builds a key from the size, the scale and the current tokens and compares it
 * with the key of the kept face; a difference sends it through rebuild, which draws paintFace into
 * an image. At scale 1 takeApart turns that image into patches and the image is dropped; at other
 * scales the image itself is drawn. The position is not part of the key, so a moved panel reuses
 * its face.
 */
#include "look/PanelFace.h"

#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"
#include "look/ZelStyle.h"

#include <algorithm>
#include <cstring>

bool PanelFace::Key::operator== (const Key& o) const
{
    return width == o.width && height == o.height && style == o.style && withFrame == o.withFrame && scale == o.scale && radius == o.radius
           && std::equal (std::begin (colours), std::end (colours), std::begin (o.colours));
}

// Every token that paintFace reads directly has to be captured here, or a change to it would leave
// the old face on screen.
PanelFace::Key PanelFace::currentKey (juce::Rectangle<int> bounds, float scale, bool withFrame)
{
    Key k;
    k.withFrame = withFrame;
    k.width = bounds.getWidth();
    k.height = bounds.getHeight();
    k.style = tokens::renderStyle;
    k.scale = scale;
    k.radius = tokens::cornerRadius;
    const juce::Colour colours[] { tokens::backgroundPanel, tokens::panelGradientTop, tokens::panelGradientBottom,
                                   tokens::borderSubtle, tokens::accentPrimary };
    // The loop runs over the local list, so a sixth colour also needs a larger Key::colours, or
    // the write goes past its end.
    for (size_t i = 0; i < std::size (colours); ++i)
        k.colours[i] = colours[i].getARGB();
    return k;
}

void PanelFace::paint (juce::Graphics& g, juce::Rectangle<int> bounds, bool withFrame)
{
    if (bounds.isEmpty())
        return;
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto wanted = currentKey (bounds, scale, withFrame);
    if (rebuilds == 0 || ! (wanted == key))
        rebuild (wanted, bounds, scale);

    if (scale != 1.0f)
    {
        // Scaling by the inverse lays one image pixel on one physical pixel: at scale 1.5, a 200
        // by 100 panel has a 300 by 150 image, drawn at 1/1.5.
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale).translated ((float) bounds.getX(), (float) bounds.getY()));
        return;
    }
    for (const auto& patch : patches)
    {
        g.setColour (patch.colour);
        g.fillRect (patch.area.translated (bounds.getX(), bounds.getY()));
    }
}

void PanelFace::rebuild (const Key& wanted, juce::Rectangle<int> bounds, float scale)
{
    // A one-pixel side at scale 0.4 would round to 0; the lower limit keeps the image valid.
    const int w = std::max (1, juce::roundToInt ((float) bounds.getWidth() * scale));
    const int h = std::max (1, juce::roundToInt ((float) bounds.getHeight() * scale));
    // Cleared to transparent, so pixels outside rounded corners keep alpha 0 and takeApart makes
    // no patch for them.
    image = juce::Image (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics face (image);
        face.addTransform (juce::AffineTransform::scale (scale));
        paintFace (face, bounds.withZeroOrigin().toFloat(), wanted.withFrame);
    }
    key = wanted;
    ++rebuilds;

    patches.clear();
    if (scale == 1.0f)
    {
        takeApart();
        image = {}; // the patches hold all of it
    }
}

// Rows AABB, AABB, AAAB give four patches: A and B, each 2 wide and 2 high, then in the third row
// a new A of width 3 and a new B of width 1, since neither matches the run above in both place and
// width.
void PanelFace::takeApart()
{
    // Runs of one colour along each row; a run that continues one of the row above with the
    // same place, width and colour makes that rectangle taller.
    const int w = image.getWidth(), h = image.getHeight();
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const auto pixelAt = [&pixels] (int x, int y)
    {
        // Copies four bytes per pixel, which relies on the ARGB format chosen in rebuild.
        juce::uint32 v;
        std::memcpy (&v, pixels.getPixelPointer (x, y), sizeof (v));
        return v;
    };
    // Indices rather than pointers, because push_back may move the patches.
    std::vector<size_t> above, here; // the patches the row above and this row ended in
    for (int y = 0; y < h; ++y)
    {
        here.clear();
        size_t next = 0; // the first patch of the row above not yet passed
        for (int x = 0; x < w;)
        {
            const auto value = pixelAt (x, y);
            int end = x + 1;
            while (end < w && pixelAt (end, y) == value)
                ++end;
            if (pixels.getPixelColour (x, y).getAlpha() != 0)
            {
                const auto colour = pixels.getPixelColour (x, y);
                // Both rows run from left to right, so next only moves forward and a row is
                // matched in one pass.
                while (next < above.size() && patches[above[next]].area.getX() < x)
                    ++next;
                if (next < above.size() && patches[above[next]].area.getX() == x && patches[above[next]].area.getWidth() == end - x
                    && patches[above[next]].colour == colour)
                {
                    patches[above[next]].area.setHeight (patches[above[next]].area.getHeight() + 1);
                    here.push_back (above[next]);
                }
                else
                {
                    patches.push_back ({ { x, y, end - x, 1 }, colour });
                    here.push_back (patches.size() - 1);
                }
            }
            x = end;
        }
        std::swap (above, here);
    }
}

namespace
{
// The styles that paint the face in one flat colour; the others paint a gradient.
bool isFlat (int style) { return style == 1 || style == 2 || style == 4 || style == 5; }
} // namespace

// The flat styles listed in isFlat must agree with the cases in paintFace, or the shade is chosen
// against a colour that is not painted.
juce::Colour PanelFace::readableOn (juce::Colour c)
{
    if (isFlat (tokens::renderStyle))
        return ZelLookAndFeel::readableShadeOn (c, tokens::backgroundPanel);
    return ZelLookAndFeel::readableShadeOnBoth (c, tokens::panelGradientTop, tokens::panelGradientBottom);
}

void PanelFace::paintFace (juce::Graphics& g, juce::Rectangle<float> b, bool withFrame)
{
    const float r = tokens::cornerRadius;
    const int style = tokens::renderStyle;
    switch (style)
    {
        case 1:
            g.setColour (tokens::backgroundPanel);
            g.fillRect (b);
            zelstyle::bevel (g, b, tokens::backgroundPanel, true);
            break;
        case 2:
        case 4:
        case 5:
            g.setColour (tokens::backgroundPanel);
            // Style 4 caps the radius at 2: a token of 8 gives 2, a token of 1 stays 1. The frame
            // below repeats these corner rules so that it follows the fill's edge.
            g.fillRoundedRectangle (b, style == 5 ? 0.0f : (style == 4 ? std::min (r, 2.0f) : r));
            break;
        default:
            // The colour varies only with y, so a row's inner pixels form long runs that takeApart
            // can merge.
            g.setGradientFill (juce::ColourGradient (tokens::panelGradientTop, 0.0f, b.getY(), tokens::panelGradientBottom, 0.0f,
                                                     b.getBottom(), false));
            g.fillRoundedRectangle (b, r);
            break;
    }
    if (! withFrame)
        return;
    // A one-pixel stroke reaches half a pixel to either side of its path, so the half-pixel inset
    // keeps it within the face.
    const auto frame = zelstyle::inset (b, 0.5f);
    if (style == 4)
    {
        g.setColour (tokens::accentPrimary.withMultipliedAlpha (0.35f));
        g.drawRoundedRectangle (frame, std::min (r, 2.0f), 1.0f);
    }
    else
    {
        g.setColour (tokens::borderSubtle);
        g.drawRoundedRectangle (frame, style == 1 || style == 5 ? 0.0f : r, 1.0f);
    }
}
