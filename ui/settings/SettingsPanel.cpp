#include "ui/settings/SettingsPanel.h"

#include "look/Localization.h"
#include "look/Tokens.h"

SettingsPanel::SettingsPanel (int themeIndexIn, juce::AudioDeviceManager*, MidiMapper*, int initialPage, int)
    : themeIndex (juce::jlimit (0, 21, themeIndexIn)), activePage (juce::jlimit (0, 17, initialPage))
{
    auto& i18n = i18n::Localization::get();
    statusLabel.setColour (juce::Label::textColourId, tokens::textSecondary);
    statusLabel.setText (i18n.translate ("\xc3\x84nderungen wirken sofort und werden automatisch gespeichert."),
                         juce::dontSendNotification);
    addAndMakeVisible (statusLabel);

    const char* styles[] { "Modern", "Retro / Klassik 3D", "Flat / Minimal", "Hardware / Konsole", "Skin / LCD", "Minimal (schwache PCs)" };
    for (int i = 0; i < 6; ++i)
        renderStyleBox.addItem (styles[i], i + 1);
    renderStyleBox.setScrollWheelEnabled (false);
    renderStyleBox.setSelectedId (juce::jlimit (0, 5, tokens::renderStyle) + 1, juce::dontSendNotification);
    renderStyleBox.onChange = [this] {
        if (onRenderStyleChanged)
            onRenderStyleChanged (renderStyleBox.getSelectedId() - 1);
    };
    content.addAndMakeVisible (renderStyleBox);
    viewport.setViewedComponent (&content, false);
    addAndMakeVisible (viewport);
    setSize (960, 640);
}

SettingsPanel::~SettingsPanel() = default;

void SettingsPanel::timerCallback()
{
    stopTimer();
    if (onColoursEdited)
        onColoursEdited();
    sendLookAndFeelChange();
    repaint();
}

void SettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPanel);
    g.setColour (tokens::textSecondary);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText (i18n::Localization::get().translate ("Einstellungen") + " - " + juce::String (activePage),
                getLocalBounds().reduced (14).removeFromTop (24), juce::Justification::centredLeft, true);
}

void SettingsPanel::resized()
{
    auto area = getLocalBounds().reduced (14);
    area.removeFromTop (30);
    statusLabel.setBounds (area.removeFromBottom (26));
    viewport.setBounds (area);
    content.setSize (juce::jmax (0, area.getWidth() - 14), 60);
    renderStyleBox.setBounds (0, 10, juce::jmin (260, content.getWidth()), 26);
}
