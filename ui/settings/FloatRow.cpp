/*
 * Edits one float token with a slider that writes straight through property.target, which must
 * outlive the row.
 */
#include "ui/settings/FloatRow.h"

#include "look/Localization.h"
#include "ui/settings/OptionRow.h"

SettingsPanel::FloatRow::FloatRow (SettingsPanel& owner, const ThemeManager::FloatProperty& propertyIn)
    : panel (owner), property (propertyIn)
{
    // The range comes before the value, which would otherwise be held to the slider's default
    // range.
    slider.setRange (property.min, property.max, property.step);
    slider.setValue (*property.target, juce::dontSendNotification);
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    // The wheel then passes to the parent, so scrolling over a row cannot alter its token.
    slider.setScrollWheelEnabled (false);
    slider.getProperties().set ("slimSlider", true);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 52, 18);
    slider.setNumDecimalPlacesToDisplay (2);
    // Assigned after the set-up, so that building the row cannot write the token or start the
    // timer.
    slider.onValueChange = [this] {
        *property.target = (float) slider.getValue();
        panel.showSavedStatus();
        panel.startTimer (250);
    };
    addAndMakeVisible (slider);
}

SettingsPanel::FloatRow::~FloatRow() = default;

void SettingsPanel::FloatRow::resync() { slider.setValue (*property.target, juce::dontSendNotification); }

void SettingsPanel::FloatRow::paint (juce::Graphics& g)
{
    optionrow::paintLabel (g, *this, i18n::Localization::get().translate (property.label));
}

void SettingsPanel::FloatRow::resized() { slider.setBounds (optionrow::editorBounds (getWidth(), getHeight())); }
