/*
 * Draws one bold heading line at the left edge of its bounds, vertically centred and shortened
 * with an ellipsis when too long.
 */
#include "ui/settings/SectionTitle.h"

#include "look/Tokens.h"

SettingsPanel::SectionTitle::SectionTitle (const juce::String& titleIn) : title (titleIn) {}

SettingsPanel::SectionTitle::~SectionTitle() = default;

void SettingsPanel::SectionTitle::paint (juce::Graphics& g)
{
    g.setColour (tokens::textPrimary);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText (title, getLocalBounds(), juce::Justification::centredLeft, true);
}
