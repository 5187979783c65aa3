#include "ui/settings/FloatRow.h"

#include "look/Localization.h"
#include "look/Tokens.h"

SettingsPanel::FloatRow::FloatRow (SettingsPanel& owner, const ThemeManager::FloatProperty& propertyIn)
    : panel (owner), property (propertyIn)
{
    slider.setRange (property.min, property.max, property.step);
    slider.setValue (*property.target, juce::dontSendNotification);
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setScrollWheelEnabled (false);
    slider.getProperties().set ("slimSlider", true);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 52, 18);
    slider.setNumDecimalPlacesToDisplay (2);
    slider.onValueChange = [this] {
        *property.target = (float) slider.getValue();
        panel.showStatus (i18n::Localization::get().translate (juce::String::fromUTF8 ("Änderungen werden automatisch gespeichert.")), false);
        panel.startTimer (250);
    };
    addAndMakeVisible (slider);
}

SettingsPanel::FloatRow::~FloatRow() = default;

void SettingsPanel::FloatRow::resync() { slider.setValue (*property.target, juce::dontSendNotification); }

void SettingsPanel::FloatRow::paint (juce::Graphics& g)
{
    g.setColour (tokens::textPrimary.withMultipliedAlpha (isEnabled() ? 1.0f : 0.4f));
    g.setFont (juce::Font (12.0f));
    g.drawText (i18n::Localization::get().translate (juce::String::fromUTF8 (property.label)), 6, 0,
                std::min (std::max (0, getWidth() - 12), 170), getHeight(), juce::Justification::centredLeft, true);
}

void SettingsPanel::FloatRow::resized() { slider.setBounds (178, 2, std::max (0, getWidth() - 178), std::max (0, getHeight() - 4)); }
