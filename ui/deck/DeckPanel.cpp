#include "ui/deck/DeckPanel.h"

#include "audio/AudioEngine.h"
#include "look/Localization.h"
#include "look/Tokens.h"

namespace
{
juce::Colour deckColour (int deck)
{
    const juce::Colour colours[] { tokens::deckA, tokens::deckB, tokens::deckC, tokens::deckD };
    return colours[deck & 3];
}
} // namespace

DeckPanel::DeckPanel (AudioEngine& engine, LibraryService&, int index, juce::AudioThumbnailCache&)
    : jogDisplay (engine.getDeck (index), deckColour (index), tokens::deckLetter (index), index),
      deckIndex (juce::jlimit (0, 3, index))
{
    addAndMakeVisible (jogDisplay);
}

DeckPanel::~DeckPanel() = default;

void DeckPanel::attachSettings (juce::PropertiesFile* file)
{
    settings = file;
    if (settings == nullptr)
        return;
    setDeckMode (settings->getIntValue ("deckMode" + juce::String (deckIndex), 0), false);
    const auto background = settings->getValue ("jogBg" + juce::String (deckIndex));
    if (background.isNotEmpty() && juce::File::isAbsolutePath (background) && juce::File (background).existsAsFile())
        jogDisplay.setBackgroundMedia (juce::File (background));
}

void DeckPanel::setDeckMode (int mode, bool store)
{
    deckMode = juce::jlimit (0, 2, mode);
    if (store && settings != nullptr)
    {
        settings->setValue ("deckMode" + juce::String (deckIndex), deckMode);
        settings->saveIfNeeded();
    }
    resized();
    repaint();
}

void DeckPanel::setStemMonitorMode (bool on) { stemMonitorMode = on; }

void DeckPanel::setVisibleDeckCount (int count)
{
    const int n = count == 2 ? 2 : 4;
    if (n == visibleDeckCount)
        return;
    visibleDeckCount = n;
    resized();
}

void DeckPanel::setGridEditActive (bool on)
{
    gridEditActive = on;
    if (onGridEditChanged)
        onGridEditChanged (on);
    repaint();
}

void DeckPanel::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (tokens::backgroundPanel);
    g.fillRoundedRectangle (area, tokens::cornerRadius);
    g.setColour (gridEditActive ? tokens::accentWarning : deckColour (deckIndex).withAlpha (0.6f));
    g.drawRoundedRectangle (area, tokens::cornerRadius, 1.0f);

    static const char* modeNames[] { "DECK", "PAD", "STEMS" };
    auto& i18n = i18n::Localization::get();
    g.setColour (tokens::textSecondary);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (i18n.translate ("Deck") + " " + tokens::deckLetter (deckIndex) + " - " + modeNames[deckMode],
                getLocalBounds().reduced (10, 6).removeFromTop (18), juce::Justification::centredLeft, true);
}

void DeckPanel::resized()
{
    // The jog wheel stands left of centre in the DECK view, as on the full panel.
    const auto area = getLocalBounds().reduced (10).withTrimmedTop (22);
    const int side = juce::jmax (0, juce::jmin (area.getWidth() * 38 / 100, area.getHeight(), 320));
    jogDisplay.setVisible (deckMode == 0);
    jogDisplay.setBounds (area.getX() + (area.getWidth() - side) / 2, area.getY(), side, side);
}
