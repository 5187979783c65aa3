/*
 * Binds a toggle button to an atomic flag: a click stores the new state before the callback runs,
 * while refresh copies the flag back silently.
 */
#include "ui/settings/ToggleRow.h"

SettingsPanel::ToggleRow::ToggleRow (const juce::String& label, std::atomic<bool>& valueIn, std::function<void()> onChangeIn)
    : value (valueIn), onChange (std::move (onChangeIn))
{
    button.setButtonText (label);
    button.setToggleState (value.load(), juce::dontSendNotification);
    button.onClick = [this] {
        value.exchange (button.getToggleState());
        if (onChange)
            onChange();
    };
    addAndMakeVisible (button);
}

SettingsPanel::ToggleRow::~ToggleRow() = default;

void SettingsPanel::ToggleRow::refresh() { button.setToggleState (value.load(), juce::dontSendNotification); }

// Leaves 6 pixels free on each side; below a width of 12 the button's width is 0.
void SettingsPanel::ToggleRow::resized() { button.setBounds (6, 0, juce::jmax (getWidth() - 12, 0), getHeight()); }
