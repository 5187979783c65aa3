/*
 * Draws the panel's navigation entries and turns clicks into page changes. Painting, hovering and
 * clicking share the geometry of entrySpan, so what is drawn and what reacts stay in step. The
 * entries are built once with the list, whereas the active page and each page's availability are
 * asked for anew at every paint.
 */
#include "ui/settings/NavList.h"

#include "look/Tokens.h"

namespace
{
constexpr int top = 8, headingHeight = 30, entryHeight = 28;
}

SettingsPanel::NavList::NavList (SettingsPanel& owner) : entries (SettingsPanel::buildNavEntries()), panel (owner) {}

SettingsPanel::NavList::~NavList() = default;

juce::Range<int> SettingsPanel::NavList::entrySpan (int index) const
{
    // Heights differ, so the start is the sum of the entries before: a leading heading spans 8 to
    // 38 and a category after it 38 to 66. The index must be valid.
    int y = top;
    for (int i = 0; i < index; ++i)
        y += entries[(size_t) i].isHeader ? headingHeight : entryHeight;
    return juce::Range<int>::withStartAndLength (y, entries[(size_t) index].isHeader ? headingHeight : entryHeight);
}

int SettingsPanel::NavList::entryAt (int y) const
{
    for (int i = 0; i < (int) entries.size(); ++i)
        if (entrySpan (i).contains (y))
            return i;
    return -1;
}

void SettingsPanel::NavList::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPrimary);
    g.setColour (tokens::borderSubtle);
    g.fillRect (getWidth() - 1, 0, 1, getHeight());

    for (int i = 0; i < (int) entries.size(); ++i)
    {
        const auto& e = entries[(size_t) i];
        const int y = entrySpan (i).getStart();
        if (e.isHeader)
        {
            g.setColour (tokens::textSecondary);
            g.setFont (juce::Font (10.5f, juce::Font::bold));
            g.drawText (e.label, 12, y, juce::jmax (getWidth() - 24, 0), 27, juce::Justification::bottomLeft, true);
            continue;
        }
        const juce::Rectangle<float> box (6.0f, (float) y + 2.0f, (float) juce::jmax (getWidth() - 12, 0), 24.0f);
        bool bold = false;
        auto text = tokens::textSecondary;
        // The order sets the precedence: an unavailable page is dimmed even when active or
        // hovered, and the active one shows no hover fill.
        if (! SettingsPanel::isPageAvailable (e.id))
            text = tokens::textSecondary.withAlpha (0.4f);
        else if (e.id == panel.activePage)
        {
            g.setColour (tokens::accentPrimary.withAlpha (0.18f));
            g.fillRoundedRectangle (box, 4.0f);
            g.setColour (tokens::accentPrimary);
            g.fillRoundedRectangle (6.0f, (float) y + 2.0f, 3.0f, 24.0f, 1.5f);
            text = tokens::textPrimary;
            bold = true;
        }
        else if (i == hover)
        {
            g.setColour (tokens::backgroundPanelActive);
            g.fillRoundedRectangle (box, 4.0f);
        }
        g.setColour (text);
        g.setFont (juce::Font (12.5f, bold ? juce::Font::bold : juce::Font::plain));
        g.drawText (e.label, 22, y, juce::jmax (getWidth() - 44, 0), entryHeight, juce::Justification::centredLeft, true);
    }
}

void SettingsPanel::NavList::mouseMove (const juce::MouseEvent& e)
{
    const int now = entryAt (e.y);
    // Repaints when the pointer crosses into another entry, not at every movement. Headings may
    // become hover too, but paint gives them no highlight.
    if (now != hover)
    {
        hover = now;
        repaint();
    }
}

void SettingsPanel::NavList::mouseExit (const juce::MouseEvent&)
{
    if (hover != -1)
    {
        hover = -1;
        repaint();
    }
}

void SettingsPanel::NavList::mouseUp (const juce::MouseEvent& e)
{
    const int index = entryAt (e.y);
    // The negative index is tested first, since the other tests index entries with it.
    if (index < 0 || entries[(size_t) index].isHeader || ! SettingsPanel::isPageAvailable (entries[(size_t) index].id))
        return;
    panel.showPage (entries[(size_t) index].id);
}
