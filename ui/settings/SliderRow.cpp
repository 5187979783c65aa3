/*
 * Implements a labelled slider that edits one shared atomic double. A drag writes the value first
 * and then calls the callback, while refresh goes the other way, from the value to the slider.
 */
#include "ui/settings/SliderRow.h"

#include "ui/settings/OptionRow.h"

// The range is set before refresh, as a new slider's default range would clamp larger values.
SettingsPanel::SliderRow::SliderRow (const juce::String& labelIn, std::atomic<double>& valueIn, double minimum, double maximum,
                                     double interval, int decimals, const juce::String& suffix, std::function<void()> onChangeIn)
    : label (labelIn), value (valueIn), onChange (std::move (onChangeIn))
{
    slider.setRange (minimum, maximum, interval);
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setScrollWheelEnabled (false);
    slider.getProperties().set ("slimSlider", true);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 58, 18);
    slider.setNumDecimalPlacesToDisplay (decimals);
    slider.setTextValueSuffix (suffix);
    refresh();
    slider.onValueChange = [this] {
        value.exchange (slider.getValue());
        if (onChange)
            onChange();
    };
    addAndMakeVisible (slider);
}

SettingsPanel::SliderRow::~SliderRow() = default;

// Silent, so a refresh neither writes the value back nor reports an edit.
void SettingsPanel::SliderRow::refresh() { slider.setValue (value.load(), juce::dontSendNotification); }

void SettingsPanel::SliderRow::paint (juce::Graphics& g) { optionrow::paintLabel (g, *this, label); }

void SettingsPanel::SliderRow::resized() { slider.setBounds (optionrow::editorBounds (getWidth(), getHeight())); }
