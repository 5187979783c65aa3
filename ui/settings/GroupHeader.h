#pragma once

#include "ui/settings/SettingsPanel.h"

/** The heading of a group of rows: the title in the accent colour and a rule to the right. */
class SettingsPanel::GroupHeader : public juce::Component
{
public:
    explicit GroupHeader (const juce::String& title);
    ~GroupHeader() override;

    const juce::String title;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE (GroupHeader)
};
