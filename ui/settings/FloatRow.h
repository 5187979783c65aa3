#pragma once

#include "look/ThemeManager.h"
#include "ui/settings/SettingsPanel.h"

/** One size token: its label and a slim slider; every change writes the token and restarts
    the panel's 250 ms change timer. */
class SettingsPanel::FloatRow : public juce::Component
{
public:
    FloatRow (SettingsPanel& owner, const ThemeManager::FloatProperty& property);
    ~FloatRow() override;

    /** Shows the token's value without notification. */
    void resync();

    juce::Slider slider;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    SettingsPanel& panel;
    const ThemeManager::FloatProperty& property;

    JUCE_DECLARE_NON_COPYABLE (FloatRow)
};
