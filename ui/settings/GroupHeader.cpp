/*
 * Paints a group title and a thin rule that fills the rest of the width.
 */
#include "ui/settings/GroupHeader.h"

#include "look/Tokens.h"

#include <cmath>

SettingsPanel::GroupHeader::GroupHeader (const juce::String& titleIn) : title (titleIn) {}

SettingsPanel::GroupHeader::~GroupHeader() = default;

void SettingsPanel::GroupHeader::paint (juce::Graphics& g)
{
    const auto work = getLocalBounds().withTrimmedTop (4).withTrimmedBottom (4);
    const juce::Font font (12.0f, juce::Font::bold);
    const int measured = (int) std::ceil (font.getStringWidthFloat (title));
    // The title leaves at least 20 pixels for gap and rule. At width 300, a title measuring 80.2
    // gives 81 + 6 = 87, so the rule starts at 95; one measuring 400 is cut to 280.
    const int textWidth = juce::jmin (getWidth() - 20, measured + 6);
    g.setFont (font);
    g.setColour (tokens::accentPrimary);
    g.drawText (title, 0, 4, juce::jmax (textWidth, 0), juce::jmax (getHeight() - 8, 0), juce::Justification::centredLeft, true);
    const int x = textWidth + juce::jmin (getWidth() - textWidth, 8);
    g.setColour (tokens::borderSubtle);
    g.fillRect (x, work.getCentreY(), juce::jmax (getWidth() - x, 0), 1);
}
