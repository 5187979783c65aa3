#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Drawing and hit testing shared by the preset and design grids and the swatch rows of the
    Themes page. Message thread.
*/
namespace themetiles
{
/** The cell under p of a two-column grid of count cells, each (width / 2) x cellHeight;
    -1 outside every cell. */
int cellAt (juce::Point<int> p, int width, int cellHeight, int count);

/** Three colour swatches from (x, y), each min(room, maxWidth) wide and 14 high with a gap
    of up to 3 after each; returns the room left after the last gap. */
int drawSwatches (juce::Graphics& g, const juce::Colour (&colours)[3], int x, int y, int room, int maxWidth);

/** Fills and outlines a rounded rectangle the way the rows draw their boxes. */
void fillAndOutline (juce::Graphics& g, juce::Rectangle<float> box, float corner, juce::Colour fill, juce::Colour outline,
                     float thickness);

/** The swatch box of a colour or swatch row of this size, at its right end. */
juce::Rectangle<int> swatchBox (int width, int height);

/** The label box of a colour or swatch row, left of its swatch. */
juce::Rectangle<int> labelBox (int width, int height);

/** The outline of a row's swatch: the accent when enabled and hovered. */
void outlineSwatch (juce::Graphics& g, juce::Rectangle<int> box, bool highlighted);

/** A two-column grid of tiles (see cellAt) that tracks the tile under the mouse and hands
    a click on a tile to tileClicked. */
class TileGrid : public juce::Component
{
public:
    TileGrid (int cellHeightIn, int countIn) : cellHeight (cellHeightIn), count (countIn) {}

    int getHoverIndex() const noexcept { return hover; }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& e) override;

protected:
    virtual void tileClicked (int index) = 0;

    const int cellHeight, count;
    int hover = -1;
};
} // namespace themetiles
