/*
 * Shows a long text by laying out lines as they come into sight. Setting text or font drops the
 * measured heights and glyphs, and the next paint finds shown empty and calls layOutVisible, which
 * scrolling calls too. That method lays out lines from viewTop down, discards glyphs out of sight
 * and keeps viewTop and the scroll bar in range. A line in shown has a height measured at the
 * current font and wrapWidth, so a change to either must go through forgetLayout.
 */
#include "ui/settings/LongTextView.h"

#include <cmath>

LongTextView::LongTextView()
{
    setWantsKeyboardFocus (true);
    scrollBar.setAutoHide (true);
    scrollBar.addListener (this);
    addAndMakeVisible (scrollBar); // shown only while the text is longer than the view
    // The font stays the same; the call is there to measure averageCharWidth.
    setFont (font);
}

LongTextView::~LongTextView() { scrollBar.removeListener (this); }

void LongTextView::setText (const juce::String& newText)
{
    // Line breaks as a text editor keeps them, whatever the file had.
    text = newText.replace ("\r\n", "\n");
    lines.clear();
    // One pass over the text; no line is measured here.
    for (const auto& line : juce::StringArray::fromLines (text))
        lines.push_back ({ line, -1.0f });
    viewTop = 0.0;
    laidOutCount = 0;
    forgetLayout();
}

void LongTextView::setFont (const juce::Font& newFont)
{
    font = newFont;
    static const juce::String sample ("the quick brown fox jumps over the lazy dog, THE LAZY DOG (1234567890)");
    // At least 1, because estimatedHeight divides by it.
    averageCharWidth = juce::jmax (1.0f, font.getStringWidthFloat (sample) / (float) sample.length());
    forgetLayout();
}

void LongTextView::setColours (juce::Colour backgroundIn, juce::Colour textIn, juce::Colour outlineIn)
{
    background = backgroundIn;
    textColour = textIn;
    outline = outlineIn;
    repaint();
}

juce::Rectangle<int> LongTextView::textArea() const
{
    // The bar's column stays reserved even while the bar is hidden, so its coming and going never
    // changes the wrap width. A view of 300 by 200 leaves 280 by 190.
    auto area = getLocalBounds().reduced (1 + padding);
    area.removeFromRight (juce::jmin (area.getWidth(), scrollBarWidth));
    return area.withSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
}

float LongTextView::estimatedHeight (const juce::String& line) const
{
    // With wrapWidth 280 and 7 pixels a character, 40 characters fit, so a line of 100 is taken as
    // 3 rows and an empty one as 1. Before a width is known, 80 characters are assumed.
    const float perLine = wrapWidth > 0 ? (float) wrapWidth / averageCharWidth : 80.0f;
    return font.getHeight() * juce::jmax (1.0f, std::ceil ((float) line.length() / juce::jmax (1.0f, perLine)));
}

float LongTextView::lineHeightOf (const Line& line) const { return line.height >= 0.0f ? line.height : estimatedHeight (line.text); }

double LongTextView::getTextHeight() const
{
    double total = 0.0;
    for (const auto& line : lines)
        total += lineHeightOf (line);
    return total;
}

// Returns the lines to estimated heights and takes over the present width. viewTop stays, and the
// empty map makes the next paint lay out again.
void LongTextView::forgetLayout()
{
    wrapWidth = textArea().getWidth();
    for (auto& line : lines)
        line.height = -1.0f;
    shown.clear();
    repaint();
}

const juce::GlyphArrangement& LongTextView::glyphsOf (int index)
{
    auto& line = lines[(size_t) index];
    // Glyphs are built when the map has none for this line, even if its height is already known.
    // The reference holds until the entry leaves shown.
    auto [place, added] = shown.try_emplace (index);
    if (added)
    {
        place->second.addJustifiedText (font, line.text, 0.0f, font.getAscent(), (float) juce::jmax (1, wrapWidth),
                                        juce::Justification::left, 0.0f);
        // The arrangement starts a new baseline for every wrapped line.
        int rows = 1;
        auto& glyphs = place->second;
        // Baselines of 10, 10 and 24 count as 2 rows; an empty line has no glyphs and keeps 1.
        for (int g = 1; g < glyphs.getNumGlyphs(); ++g)
            if (glyphs.getGlyph (g).getBaselineY() > glyphs.getGlyph (g - 1).getBaselineY())
                ++rows;
        ++laidOutCount;
        line.height = font.getHeight() * (float) rows;
    }
    return place->second;
}

int LongTextView::firstLineAt (double y) const
{
    double top = 0.0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        top += lineHeightOf (lines[i]);
        if (top > y)
            return (int) i;
    }
    return (int) lines.size();
}

// Lines with an index below formerTop count as above the old top; -1 means none do, so the pixel
// offset is kept.
void LongTextView::layOutVisible (int formerTop)
{
    const auto area = textArea();
    if (area.getWidth() != wrapWidth)
        forgetLayout();

    // Lines laid out above the line that was at the top before the view moved push it down by
    // their change in height; moving the view by as much keeps that line where it was seen.
    for (int pass = 0; pass < 2; ++pass)
    {
        double top = 0.0, shift = 0.0;
        size_t i = 0;
        while (i < lines.size() && top + lineHeightOf (lines[i]) <= viewTop)
            top += lineHeightOf (lines[i++]);
        for (; i < lines.size() && top < viewTop + area.getHeight(); ++i)
        {
            // A line estimated at 15 and laid out at 45 adds 30 to the shift. The second pass
            // covers lines that the moved view brings into sight; those already measured add
            // nothing more.
            const float before = lineHeightOf (lines[i]);
            glyphsOf ((int) i);
            if ((int) i < formerTop)
                shift += lines[i].height - before;
            top += lines[i].height;
        }
        if (shift == 0.0)
            break;
        viewTop += shift;
    }
    // Only the lines in sight keep their glyphs.
    std::map<int, juce::GlyphArrangement> inSight;
    double top = 0.0;
    size_t i = 0;
    while (i < lines.size() && top + lineHeightOf (lines[i]) <= viewTop)
        top += lineHeightOf (lines[i++]);
    for (; i < lines.size() && top < viewTop + area.getHeight(); ++i)
    {
        if (auto found = shown.find ((int) i); found != shown.end())
            inSight.emplace (found->first, std::move (found->second));
        top += lineHeightOf (lines[i]);
    }
    // Heights stay in lines when glyphs are dropped, so the text height keeps its measured parts.
    shown = std::move (inSight);

    const double total = getTextHeight();
    // Clamped after layout, when the total is best known; a text shorter than the view sits at 0.
    // The bar is then set silently so it does not call back into scrollBarMoved.
    viewTop = juce::jlimit (0.0, juce::jmax (0.0, total - area.getHeight()), viewTop);
    scrollBar.setRangeLimits (0.0, juce::jmax (total, (double) area.getHeight()), juce::dontSendNotification);
    scrollBar.setCurrentRange (viewTop, (double) area.getHeight(), juce::dontSendNotification);
    scrollBar.setSingleStepSize (font.getHeight());
    repaint();
}

void LongTextView::scrollTo (double top)
{
    // Has to be read before viewTop changes.
    const int formerTop = firstLineAt (viewTop);
    viewTop = juce::jmax (0.0, top);
    layOutVisible (formerTop);
}

void LongTextView::scrollToEnd()
{
    // Laying out the last lines corrects their estimated heights and so the end itself.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const double end = getTextHeight() - textArea().getHeight();
        viewTop = juce::jmax (0.0, end);
        layOutVisible (-1);
        // If the end was taken as 1000 and layout added 60 pixels, the next attempt aims at 1060.
        // It stops once the end moves by less than half a pixel, or after eight attempts.
        if (std::abs (getTextHeight() - textArea().getHeight() - end) < 0.5)
            break;
    }
}

void LongTextView::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    if (newRangeStart == viewTop)
        return;
    viewTop = newRangeStart;
    layOutVisible (-1);
}

void LongTextView::paint (juce::Graphics& g)
{
    g.fillAll (background);
    g.setColour (outline);
    g.drawRect (getLocalBounds());

    const auto area = textArea();
    if (lines.empty() || area.isEmpty())
        return;
    if (shown.empty())
        layOutVisible (-1);

    g.reduceClipRegion (area);
    g.setColour (textColour);
    double top = 0.0;
    size_t i = 0;
    while (i < lines.size() && top + lineHeightOf (lines[i]) <= viewTop)
        top += lineHeightOf (lines[i++]);
    for (; i < lines.size() && top < viewTop + area.getHeight(); ++i)
    {
        // Subtracting viewTop lets the first line begin above the area, where the clip region cuts
        // it.
        const auto y = (float) (area.getY() + top - viewTop);
        glyphsOf ((int) i).draw (g, juce::AffineTransform::translation ((float) area.getX(), y));
        top += lines[i].height;
    }
}

void LongTextView::resized()
{
    const auto inner = getLocalBounds().reduced (1);
    scrollBar.setBounds (inner.withLeft (juce::jmax (inner.getX(), inner.getRight() - scrollBarWidth)));
    if (textArea().getWidth() != wrapWidth)
        forgetLayout();
    else
        repaint();
    shown.clear();
    // A hidden view leaves the layout to its first paint.
    if (isShowing())
        layOutVisible (firstLineAt (viewTop));
}

void LongTextView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A purely sideways movement, or an empty view, leaves the wheel to the parent.
    if (wheel.deltaY == 0.0f || lines.empty())
    {
        Component::mouseWheelMove (e, wheel);
        return;
    }
    // The same distance per notch as the framework's viewports.
    scrollTo (viewTop - wheel.deltaY * 14.0 * 16.0);
}

bool LongTextView::keyPressed (const juce::KeyPress& key)
{
    // A page is the view less one row, so one row stays in sight as a guide: 190 pixels with rows
    // of 15 move by 175.
    const double page = juce::jmax (font.getHeight(), (float) textArea().getHeight() - font.getHeight());
    if (key == juce::KeyPress::upKey)
        scrollTo (viewTop - font.getHeight());
    else if (key == juce::KeyPress::downKey)
        scrollTo (viewTop + font.getHeight());
    else if (key == juce::KeyPress::pageUpKey)
        scrollTo (viewTop - page);
    else if (key == juce::KeyPress::pageDownKey || key == juce::KeyPress::spaceKey)
        scrollTo (viewTop + page);
    else if (key == juce::KeyPress::homeKey)
        scrollTo (0.0);
    else if (key == juce::KeyPress::endKey)
        scrollToEnd();
    else
        return false;
    return true;
}
