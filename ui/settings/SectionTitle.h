#pragma once

#include "ui/settings/SettingsPanel.h"

/** A title of the fixed Themes block. */
class SettingsPanel::SectionTitle : public juce::Component
{
public:
    explicit SectionTitle (const juce::String& title);
    ~SectionTitle() override;

    const juce::String title;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE (SectionTitle)
};
