#pragma once

#include "ui/settings/SettingsPanel.h"

/** A choice among fixed items: item k (from 0) stands for the value firstValue + k. A value
    outside the items shows the nearest end and stays stored until the user picks. */
class SettingsPanel::ChoiceRow : public juce::Component
{
public:
    ChoiceRow (const juce::String& label, const juce::StringArray& items, std::atomic<int>& value, std::function<void()> onChange,
               int firstValue);
    ~ChoiceRow() override;

    /** Shows the bound value without notification. */
    void refresh();

    juce::ComboBox box;

    /** The label, as shown. */
    const juce::String label;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    std::atomic<int>& value;
    std::function<void()> onChange;
    int firstValue;

    JUCE_DECLARE_NON_COPYABLE (ChoiceRow)
};
