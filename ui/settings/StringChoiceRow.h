#pragma once

#include "ui/settings/SettingsPanel.h"

/** A choice among texts with "(Standard)" first, which stands for the empty text. A stored
    text not among the items shows "(Standard)" and is kept until the user picks. */
class SettingsPanel::StringChoiceRow : public juce::Component
{
public:
    StringChoiceRow (const juce::String& label, const juce::StringArray& items, juce::String& value, std::function<void()> onChange);
    ~StringChoiceRow() override;

    /** Shows the bound text without notification. */
    void refresh();

    juce::ComboBox box;

    /** The label, as shown. */
    const juce::String label;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::StringArray items;
    juce::String& value;
    std::function<void()> onChange;

    JUCE_DECLARE_NON_COPYABLE (StringChoiceRow)
};
