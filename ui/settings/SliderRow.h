#pragma once

#include "ui/settings/SettingsPanel.h"

/** A number option on a slim horizontal slider with its value box; a value outside the range
    shows at the nearest end and stays stored until the slider moves. */
class SettingsPanel::SliderRow : public juce::Component
{
public:
    SliderRow (const juce::String& label, std::atomic<double>& value, double minimum, double maximum, double interval, int decimals,
               const juce::String& suffix, std::function<void()> onChange);
    ~SliderRow() override;

    /** Shows the bound value without notification. */
    void refresh();

    juce::Slider slider;

    /** The label, as shown. */
    const juce::String label;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    std::atomic<double>& value;
    std::function<void()> onChange;

    JUCE_DECLARE_NON_COPYABLE (SliderRow)
};
