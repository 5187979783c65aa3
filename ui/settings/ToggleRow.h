#pragma once

#include "ui/settings/SettingsPanel.h"

/** An on/off option: a toggle button that carries the label; a click stores its state and
    calls the change callback. */
class SettingsPanel::ToggleRow : public juce::Component
{
public:
    ToggleRow (const juce::String& label, std::atomic<bool>& value, std::function<void()> onChange);
    ~ToggleRow() override;

    /** Shows the bound value without notification. */
    void refresh();

    juce::ToggleButton button;

    void resized() override;

private:
    std::atomic<bool>& value;
    std::function<void()> onChange;

    JUCE_DECLARE_NON_COPYABLE (ToggleRow)
};
