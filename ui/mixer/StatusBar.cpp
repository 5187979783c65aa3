#include "ui/mixer/StatusBar.h"

#include "look/Localization.h"
#include "look/Tokens.h"

#include <cmath>

StatusBar::StatusBar (AudioEngine&)
{
    auto& i18n = i18n::Localization::get();

    autoMixButton.setClickingTogglesState (true);
    autoMixButton.setColour (juce::TextButton::buttonOnColourId, tokens::statusReady);
    autoMixButton.setColour (juce::TextButton::textColourOnId, tokens::backgroundPrimary);
    autoMixButton.onClick = [this] {
        if (onAutoMixToggled)
            onAutoMixToggled (autoMixButton.getToggleState());
    };
    vfxButton.onClick = [this] {
        if (onOpenVfxStudio)
            onOpenVfxStudio();
    };
    newsButton.onClick = [this] {
        if (onOpenNews)
            onOpenNews();
    };
    settingsButton.setButtonText (i18n.translate ("EINSTELLUNGEN"));
    settingsButton.onClick = [this] {
        if (onOpenSettings)
            onOpenSettings();
    };
    upButton.setButtonText (juce::String::fromUTF8 ("\xe2\x96\xb2"));
    downButton.setButtonText (juce::String::fromUTF8 ("\xe2\x96\xbc"));
    upButton.onClick = [this] { applyMasterBpm (masterBpm + 1.0, true); };
    downButton.onClick = [this] { applyMasterBpm (masterBpm - 1.0, true); };

    tempoLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    tempoLabel.setColour (juce::Label::textColourId, tokens::accentPrimary);
    tempoLabel.setColour (juce::Label::backgroundColourId, tokens::insetBox.darker (0.25f));
    tempoLabel.setJustificationType (juce::Justification::centred);
    tempoLabel.setEditable (false, true, false);
    tempoLabel.onTextChange = [this] { applyMasterBpm (tempoLabel.getText().getDoubleValue(), true); };

    for (auto* c : std::initializer_list<juce::Component*> { &autoMixButton, &vfxButton, &newsButton, &settingsButton,
                                                             &tempoLabel, &upButton, &downButton })
        addAndMakeVisible (c);
    applyMasterBpm (masterBpm, false);
}

StatusBar::~StatusBar() = default;

void StatusBar::setAutoMixActive (bool active) { autoMixButton.setToggleState (active, juce::dontSendNotification); }

void StatusBar::setMasterBpm (double bpm) { applyMasterBpm (bpm, false); }

void StatusBar::applyMasterBpm (double bpm, bool notify)
{
    masterBpm = juce::jlimit (60.0, 200.0, std::isfinite (bpm) ? bpm : 60.0);
    tempoLabel.setText (juce::String (masterBpm, 0), juce::dontSendNotification);
    if (notify && onMasterBpmChanged)
        onMasterBpmChanged (masterBpm);
}

void StatusBar::setUpdateAvailable (bool available, const juce::String& version)
{
    auto& i18n = i18n::Localization::get();
    newsButton.setButtonText (available ? juce::String::fromUTF8 ("NEWS \xe2\x97\x8f") : juce::String ("NEWS"));
    newsButton.setTooltip (available ? i18n.translate ("Update verf\xc3\xbc" "gbar: v") + version : juce::String());
}

void StatusBar::paint (juce::Graphics& g)
{
    g.fillAll (tokens::backgroundPanel);
    g.setColour (tokens::borderSubtle.withAlpha (0.7f));
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void StatusBar::resized()
{
    auto area = getLocalBounds().reduced (10, 5).withTrimmedBottom (1);
    autoMixButton.setBounds (area.removeFromLeft (86));
    area.removeFromLeft (8);
    vfxButton.setBounds (area.removeFromLeft (104));
    settingsButton.setBounds (area.removeFromRight (124));
    area.removeFromRight (8);
    newsButton.setBounds (area.removeFromRight (66));

    auto tempo = area.withSizeKeepingCentre (juce::jmin (area.getWidth(), 104), area.getHeight());
    auto arrows = tempo.removeFromRight (20);
    tempoLabel.setBounds (tempo);
    upButton.setBounds (arrows.removeFromTop (arrows.getHeight() / 2));
    downButton.setBounds (arrows);
}
