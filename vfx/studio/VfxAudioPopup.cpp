/*
 * Edits the audio settings of one control directly in the caller's variables. The constructor
 * shows the current values first and attaches the handlers last; from then on a handler writes its
 * variable and calls edited, which informs the owner. The popup holds bare pointers, so the
 * variables must outlive it or be released through detach.
 */
#include "vfx/studio/VfxAudioPopup.h"

#include "look/Localization.h"
#include "look/Tokens.h"
#include "vfx/studio/AudioSourceList.h"

namespace vfx
{
namespace
{
juce::String tr (const char* german) { return i18n::Localization::get().translate (german); }
} // namespace

VfxAudioPopup::VfxAudioPopup (bool& on, int& source, float& amount, std::function<void()> changed)
    : onFlag (&on), sourceValue (&source), amountValue (&amount), onChanged (std::move (changed))
{
    setSize (240, 132);

    toggle.setButtonText (tr ("Audio-reaktiv"));
    toggle.setToggleState (on, juce::dontSendNotification);
    toggle.setColour (juce::ToggleButton::textColourId, tokens::textPrimary);
    toggle.setColour (juce::ToggleButton::tickColourId, tokens::statusReady);
    toggle.setBounds (10, 8, 220, 24);
    addAndMakeVisible (toggle);

    auto setUpLabel = [this] (juce::Label& l, const char* text, juce::Rectangle<int> bounds) {
        l.setText (tr (text), juce::dontSendNotification);
        l.setColour (juce::Label::textColourId, tokens::textSecondary);
        l.setBounds (bounds);
        addAndMakeVisible (l);
    };
    setUpLabel (sourceLabel, "Quelle", { 10, 38, 60, 22 });
    setUpLabel (amountLabel, "St\xc3\xa4rke", { 10, 70, 60, 22 });
    setUpLabel (hint, "Wirkt additiv auf den Reglerwert.", { 10, 100, 220, 22 });
    hint.setFont (juce::Font (11.0f));

    sourceCombo.addItemList (audioSourceNames(), 1);
    // Combo ids are the source number plus one, because JUCE reserves id 0 for no selection:
    // source 4 has id 5.
    sourceCombo.setSelectedId (source + 1, juce::dontSendNotification);
    sourceCombo.setColour (juce::ComboBox::backgroundColourId, tokens::insetBox);
    sourceCombo.setColour (juce::ComboBox::textColourId, tokens::textPrimary);
    sourceCombo.setBounds (72, 38, 158, 24);
    addAndMakeVisible (sourceCombo);

    amountSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    amountSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 46, 20);
    // The mouse wheel must not change the amount by accident while the pointer is over the slider.
    amountSlider.setScrollWheelEnabled (false);
    amountSlider.getProperties().set ("slimSlider", true);
    amountSlider.setRange (0.0, 1.0, 0.001);
    amountSlider.setValue (amount, juce::dontSendNotification);
    amountSlider.setColour (juce::Slider::textBoxTextColourId, tokens::textPrimary);
    amountSlider.setColour (juce::Slider::textBoxBackgroundColourId, tokens::insetBox);
    amountSlider.setBounds (72, 70, 158, 22);
    addAndMakeVisible (amountSlider);

    // Attached after the initial values are in place, so setting up the controls cannot write back
    // or report an edit.
    toggle.onClick = [this] {
        if (onFlag != nullptr)
            *onFlag = toggle.getToggleState();
        edited();
    };
    sourceCombo.onChange = [this] {
        if (sourceValue != nullptr)
            *sourceValue = sourceCombo.getSelectedId() - 1;
        edited();
    };
    amountSlider.onValueChange = [this] {
        if (amountValue != nullptr)
            *amountValue = (float) amountSlider.getValue();
        edited();
    };
}

VfxAudioPopup::~VfxAudioPopup() = default;

void VfxAudioPopup::edited()
{
    // detach clears the three pointers together, so onFlag alone tells whether the popup is still
    // bound.
    if (onFlag != nullptr && onChanged)
        onChanged();
}

void VfxAudioPopup::detach()
{
    // The bindings are cleared before the call-out is dismissed, so a change still delivered while
    // it closes finds null pointers and no callback.
    onFlag = nullptr;
    sourceValue = nullptr;
    amountValue = nullptr;
    onChanged = nullptr;
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}
} // namespace vfx
