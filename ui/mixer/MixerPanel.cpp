#include "ui/mixer/MixerPanel.h"

#include "look/Localization.h"
#include "look/Tokens.h"

MixerPanel::MixerPanel (AudioEngine&) {}

MixerPanel::~MixerPanel() = default;

void MixerPanel::setView (View view)
{
    if (view == currentView)
        return;
    currentView = view;
    repaint();
}

void MixerPanel::setVisibleDeckCount (int count)
{
    visibleDeckCount = count == 4 ? 4 : 2;
    repaint();
}

void MixerPanel::setMirrorFromEngine (bool on)
{
    if (on == mirrorEngine)
        return;
    mirrorEngine = on;
    repaint();
}

void MixerPanel::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (tokens::backgroundPanel);
    g.fillRoundedRectangle (area, tokens::cornerRadius);
    g.setColour (mirrorEngine ? tokens::statusReady : tokens::borderSubtle);
    g.drawRoundedRectangle (area, tokens::cornerRadius, 1.0f);

    static const char* viewNames[] { "MIXER", "EQ", "FILTER" };
    g.setColour (tokens::textSecondary);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (juce::String (viewNames[(int) currentView]) + " - " + juce::String (visibleDeckCount) + " "
                    + i18n::Localization::get().translate ("Decks"),
                getLocalBounds().reduced (8), juce::Justification::centredTop, true);
}
