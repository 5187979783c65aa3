#include "ui/pads/PadDeckView.h"

#include "look/MixerOptions.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"

void PadDeckView::paint (juce::Graphics& g)
{
    g.setColour (tokens::backgroundPrimary.withAlpha (0.25f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
}

namespace
{
/** How far a pad's name is squeezed before it is shortened or left out. */
constexpr float labelSqueeze = 0.6f;
} // namespace

void PadDeckView::Pad::paint (juce::Graphics& g)
{
    const auto label = owner.padLabel (index);
    const auto bounds = getLocalBounds().toFloat();
    auto tile = bounds.reduced (1.5f); // never below zero size
    const auto f = (float) juce::jlimit (0.5, 1.2, padstemsopts::padSize.load());
    if (f < 0.999f || f > 1.001f)
        tile = tile.withSizeKeepingCentre (tile.getWidth() * f, tile.getHeight() * f);

    auto base = hasContent ? juce::Colour (padstemsopts::padColour[(size_t) (index % 8)].load()) : juce::Colour (0xff31353d);
    if (lit)
        base = base.brighter (0.55f);

    if (hasContent)
    {
        g.setColour (base.withAlpha (lit ? 0.55f : 0.3f));
        g.fillRoundedRectangle (bounds, 6.0f);
    }

    g.setGradientFill (juce::ColourGradient (base.brighter (hasContent ? 0.2f : 0.1f), 0.0f, tile.getY(),
                                             base.darker (hasContent ? 0.28f : 0.32f), 0.0f, tile.getBottom(), false));
    g.fillRoundedRectangle (tile, 4.0f);

    const juce::Rectangle<float> gloss (tile.getX() + 1.5f, tile.getY() + 1.5f, std::max (0.0f, tile.getWidth() - 3.0f),
                                        std::max (0.0f, 0.42f * (tile.getHeight() - 3.0f)));
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (hasContent ? 0.18f : 0.06f), 0.0f, gloss.getY(),
                                             juce::Colours::white.withAlpha (0.0f), 0.0f, gloss.getBottom(), false));
    g.fillRoundedRectangle (gloss, 3.0f);

    if (lit)
    {
        g.setColour (juce::Colours::white.withAlpha (0.95f));
        g.drawRoundedRectangle (tile.reduced (0.75f), 4.0f, 2.0f);
    }
    else if (hasContent)
    {
        g.setColour (base.brighter (0.7f).withAlpha (0.9f));
        g.drawRoundedRectangle (tile.reduced (0.5f), 4.0f, 1.4f);
    }
    else
    {
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.drawRoundedRectangle (tile.reduced (0.5f), 4.0f, 1.0f);
    }

    // White, or the shade of it that reads on the tile from its top to its bottom; an empty
    // pad's faded, but no further than it still reads.
    const auto tileTop = base.brighter (hasContent ? 0.2f : 0.1f), tileBottom = base.darker (hasContent ? 0.28f : 0.32f);
    const auto onTile = [&] (juce::Colour c) {
        c = ZelLookAndFeel::readableShadeOnBoth (c, tileTop, tileBottom);
        if (hasContent)
            return c;
        for (float alpha = 0.45f; alpha < 1.0f; alpha += 0.05f)
        {
            const auto faded = c.withMultipliedAlpha (alpha);
            if (ZelLookAndFeel::contrastRatio (tileTop.overlaidWith (faded), tileTop) >= 3.2
                && ZelLookAndFeel::contrastRatio (tileBottom.overlaidWith (faded), tileBottom) >= 3.2)
                return faded;
        }
        return c;
    };
    const auto text = onTile (juce::Colours::white);
    const auto number = juce::String (index + 1);
    const juce::Font numberFont (10.0f, juce::Font::bold);
    // A tall tile shows its number in the corner and its name in the middle on up to two
    // lines; a flat one (a short deck) puts both on one line, the number first; a small one
    // (two rows of eight) its name on one line below the number: neither is cut at the edge.
    const bool flat = tile.getHeight() < 30.0f && (tile.getWidth() >= 60.0f || tile.getHeight() < 26.0f);
    const bool small = ! flat && tile.getHeight() < 44.0f;
    auto labelArea = tile.reduced (4.0f);
    g.setColour (onTile (juce::Colours::white.withAlpha (0.85f)));
    g.setFont (numberFont);
    if (flat)
    {
        const float numberW = numberFont.getStringWidthFloat (number) + 2.0f;
        g.drawText (number, juce::Rectangle<float> (tile.getX() + 4.0f, tile.getY(), numberW, tile.getHeight()),
                    juce::Justification::centredLeft, false);
        labelArea = tile.withTrimmedLeft (numberW + 7.0f).withTrimmedRight (3.0f);
    }
    else
    {
        const float top = small ? 2.0f : 4.0f;
        g.drawText (number,
                    juce::Rectangle<float> (tile.getX() + 5.0f, tile.getY() + top, std::max (0.0f, tile.getWidth() - 10.0f), 11.0f),
                    juce::Justification::topLeft, false);
        if (small)
            labelArea = tile.withTrimmedTop (top + 11.0f).reduced (2.0f, 1.0f);
    }

    if (label.isNotEmpty())
    {
        // A one-line name takes a smaller font where it is too wide; one that would be cut even
        // so is left to the pad's tooltip: the number alone reads better than a name cut to
        // its first letter.
        juce::Font labelFont (std::min (12.0f, std::max (8.0f, labelArea.getHeight() - 2.0f)), juce::Font::bold);
        const bool oneLine = flat || small;
        const auto room = (float) labelArea.toNearestInt().getWidth();
        const auto fits = [&] { return labelFont.getStringWidthFloat (label) * labelSqueeze <= room; };
        while (oneLine && ! fits() && labelFont.getHeight() > 8.0f)
            labelFont.setHeight (std::max (8.0f, labelFont.getHeight() - 0.5f));
        if (! oneLine || fits())
        {
            g.setColour (text);
            g.setFont (labelFont);
            g.drawFittedText (label, labelArea.toNearestInt(), flat ? juce::Justification::centredLeft : juce::Justification::centred,
                              oneLine ? 1 : 2, labelSqueeze);
        }
    }
}

namespace
{
/** The short view's mode, bank and effect boxes, and the least a knob's column takes there. */
constexpr int sideBySideBoxesWidth = 96, knobColumnWidth = 32;
} // namespace

void PadDeckView::resized()
{
    const int H = getHeight();
    auto inner = getLocalBounds().reduced (2);
    inner.setSize (std::max (0, inner.getWidth()), std::max (0, inner.getHeight()));

    // A view too short for its column's boxes above the knobs (four decks on a small screen)
    // sets them side by side in a wider column; one too short for four rows of pads of at
    // least 20 px lays them out in two rows of eight.
    const bool sideBySide = inner.getHeight() < 122;
    const int columnWidth = sideBySide ? std::min (inner.getWidth(), juce::jlimit (sideBySideBoxesWidth + 6 + 5 * knobColumnWidth, 320,
                                                                                  inner.getWidth() * 45 / 100))
                                       : std::min (inner.getWidth(), juce::jlimit (5 * knobColumnWidth, 210, inner.getWidth() * 30 / 100));
    auto column = inner.removeFromRight (columnWidth);
    inner.removeFromRight (std::min (8, inner.getWidth()));

    const int rows = (inner.getHeight() - 15) / 4 >= 20 ? 4 : 2, columns = 16 / rows;
    const int padW = std::max (0, (inner.getWidth() - 5 * (columns - 1)) / columns);
    const int padH = std::max (0, (inner.getHeight() - 5 * (rows - 1)) / rows);
    for (int i = 0; i < 16; ++i)
        pads[(size_t) i]->setBounds (inner.getX() + (i % columns) * (padW + 5), inner.getY() + (i / columns) * (padH + 5), padW, padH);

    auto knobColumn = column;
    if (sideBySide)
    {
        // The boxes keep what they need; the knobs take the rest, so each is big enough to
        // show its value and its name stands apart from the next.
        knobColumn = column.removeFromRight (std::max (column.getWidth() - sideBySideBoxesWidth - 6, column.getWidth() * 55 / 100));
        column.removeFromRight (std::min (6, column.getWidth()));
    }

    // Column elements are cut from the top; none takes more than what is left below it.
    const int bottom = column.getBottom();
    int y = column.getY();
    auto take = [&] (int at, int height)
    {
        y = std::min (std::max (y, at), bottom);
        const juce::Rectangle<int> r (column.getX(), y, column.getWidth(), std::min (height, bottom - y));
        y = r.getBottom();
        return r;
    };
    auto gap = [&] (int size) { y = std::min (y + size, bottom); };

    const bool full = H >= 194;
    modeLabel.setVisible (full);
    bankLabel.setVisible (full);
    fxLabel.setVisible (full);
    const int rowHeight = full ? 22 : 20;
    const int g = full ? 4 : 2;
    juce::Rectangle<int> bankRow;
    if (full)
    {
        modeLabel.setBounds (take (2, 11));
        modeBox.setBounds (take (17, 22));
        bankLabel.setBounds (take (43, 11));
        bankRow = take (58, 22);
        gap (g);
        fxLabel.setBounds (take (y, 11));
        gap (g);
    }
    else
    {
        modeBox.setBounds (take (2, 20));
        gap (g);
        bankRow = take (y, rowHeight);
        gap (g);
    }
    fxBox.setBounds (take (y, rowHeight));
    gap (g);

    const int arrowW = std::min (26, bankRow.getWidth() / 2);
    bankDownButton.setBounds (bankRow.withWidth (arrowW));
    bankUpButton.setBounds (bankRow.withTrimmedLeft (bankRow.getWidth() - arrowW));
    bankLetter.setBounds (bankRow.reduced (arrowW, 0));

    if (sideBySide)
    {
        // The knobs and the pack button take the column's other half from its top.
        column = knobColumn;
        y = column.getY() + 2;
    }
    const int knobBottom = column.getBottom();
    const int remaining = knobBottom - y;
    const int knobRowHeight = std::min (remaining, juce::jlimit (34, 56, remaining - 26));
    const juce::Rectangle<int> knobRow (column.getX(), y, column.getWidth(), std::max (0, knobRowHeight));
    y = knobRow.getBottom();
    const int colW = knobRow.getWidth() / 5;
    auto rows5 = knobs();
    for (int k = 0; k < 5; ++k)
    {
        const juce::Rectangle<int> col (knobRow.getX() + k * colW, knobRow.getY(), colW, knobRow.getHeight());
        const int labelH = std::min (10, col.getHeight());
        rows5[(size_t) k]->label.setBounds (col.withTrimmedTop (col.getHeight() - labelH).reduced (std::min (2, colW / 8), 0));
        rows5[(size_t) k]->knob.setBounds (col.getX() + 1, col.getY() + 1, std::max (0, colW - 2),
                                           std::max (0, col.getHeight() - labelH - 2));
    }
    y = std::min (y + g, knobBottom);

    const bool roomForPack = knobBottom - y > 19;
    packButton.setVisible (roomForPack);
    if (roomForPack)
        packButton.setBounds (column.getX(), y, column.getWidth(), std::min (22, knobBottom - y));
}
