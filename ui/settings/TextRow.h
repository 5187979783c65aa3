#pragma once

#include "ui/settings/SettingsPanel.h"

/** A text option: every keystroke stores the whole text and calls the change callback. */
class SettingsPanel::TextRow : public juce::Component
{
public:
    TextRow (const juce::String& label, juce::String& value, std::function<void()> onChange);
    ~TextRow() override;

    /** Shows the bound text without notification. */
    void refresh();

    juce::TextEditor editor;

    /** The label, as shown. */
    const juce::String label;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::String& value;
    std::function<void()> onChange;

    JUCE_DECLARE_NON_COPYABLE (TextRow)
};
