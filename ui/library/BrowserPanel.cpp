#include "ui/library/BrowserPanel.h"

#include "look/Localization.h"
#include "look/Tokens.h"

BrowserPanel::BrowserPanel (AudioEngine&, LibraryService&, juce::PropertiesFile*) { setOpaque (true); }

BrowserPanel::~BrowserPanel() = default;

void BrowserPanel::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPanel);
    g.setColour (tokens::textSecondary);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (i18n::Localization::get().translate ("Dateien"), getLocalBounds().reduced (10, 6), juce::Justification::topLeft, true);
}
