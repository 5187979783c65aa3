/*
 * Holds the geometry and drawing that tile grids and swatch rows share. TileGrid asks cellAt for
 * both the hover and the click, so the highlighted tile is the one that a click hits.
 */
#include "ui/settings/ThemeTiles.h"

#include "look/Tokens.h"

namespace themetiles
{
int cellAt (juce::Point<int> p, int width, int cellHeight, int count)
{
    const int half = width / 2;
    // Negative positions must go first, since integer division would round a small one into row or
    // column 0. With an odd width the last pixel column belongs to no cell.
    if (p.x < 0 || p.y < 0 || half <= 0 || p.x >= 2 * half)
        return -1;
    // With width 200 and cell height 30, the point (120, 65) is in row 2, right column: 2 * 2 + 1
    // = 5, which is a cell only if count is at least 6.
    const int index = (p.y / cellHeight) * 2 + (p.x >= half ? 1 : 0);
    return index < count ? index : -1;
}

void fillAndOutline (juce::Graphics& g, juce::Rectangle<float> box, float corner, juce::Colour fill, juce::Colour outline,
                     float thickness)
{
    g.setColour (fill);
    g.fillRoundedRectangle (box, corner);
    g.setColour (outline);
    g.drawRoundedRectangle (box.translated (0.5f, 0.5f).withSizeKeepingCentre (box.getWidth() - 1.0f, box.getHeight() - 1.0f), corner,
                            thickness);
}

int drawSwatches (juce::Graphics& g, const juce::Colour (&colours)[3], int x, int y, int room, int maxWidth)
{
    const auto outline = tokens::borderSubtle.brighter (0.3f);
    for (const auto& colour : colours)
    {
        const int w = std::min (room, maxWidth);
        fillAndOutline (g, juce::Rectangle<int> (x, y, w, 14).toFloat(), 2.0f, colour, outline, 1.0f);
        // The gap shrinks before room can go below 0. Room 50 with maxWidth 30 gives widths 30, 17
        // and 0 and returns 0.
        const int gap = std::max (0, std::min (room - w, 3));
        room -= w + gap;
        x += w + gap;
    }
    return room;
}

juce::Rectangle<int> swatchBox (int width, int height)
{
    // Must match the same line in labelBox. At width 200 the swatch spans 152 to 198 and the label
    // ends at 148.
    const int inner = std::max (0, width - 4), s = std::min (inner, 46);
    return { inner + 2 - s, 3, s, std::max (0, height - 6) };
}

juce::Rectangle<int> labelBox (int width, int height)
{
    const int inner = std::max (0, width - 4), s = std::min (inner, 46);
    return { 6, 1, std::max (0, inner - s - 8), std::max (0, height - 2) };
}

void outlineSwatch (juce::Graphics& g, juce::Rectangle<int> box, bool highlighted)
{
    const auto b = box.toFloat();
    g.setColour (highlighted ? tokens::accentPrimary : tokens::borderSubtle.brighter (0.3f));
    g.drawRoundedRectangle (b.translated (0.5f, 0.5f).withSizeKeepingCentre (b.getWidth() - 1.0f, b.getHeight() - 1.0f), 3.0f,
                            highlighted ? 1.4f : 1.0f);
}
void TileGrid::mouseMove (const juce::MouseEvent& e)
{
    const int hit = cellAt (e.getPosition(), getWidth(), cellHeight, count);
    if (hit != hover)
    {
        hover = hit;
        repaint();
    }
}

void TileGrid::mouseExit (const juce::MouseEvent&)
{
    hover = -1;
    repaint();
}

void TileGrid::mouseUp (const juce::MouseEvent& e)
{
    if (const int hit = cellAt (e.getPosition(), getWidth(), cellHeight, count); hit >= 0)
        tileClicked (hit);
}
} // namespace themetiles
