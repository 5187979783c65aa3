/*
 * Binds a combo box to an atomic integer: a pick stores the value and then calls onChange, and
 * refresh shows the stored value without writing it back.
 */
#include "ui/settings/ChoiceRow.h"

#include "ui/settings/OptionRow.h"

SettingsPanel::ChoiceRow::ChoiceRow (const juce::String& labelIn, const juce::StringArray& items, std::atomic<int>& valueIn,
                                     std::function<void()> onChangeIn, int firstValueIn)
    : label (labelIn), value (valueIn), onChange (std::move (onChangeIn)), firstValue (firstValueIn)
{
    // Ids start at 1 because a combo box uses 0 for no selection.
    box.addItemList (items, 1);
    box.setScrollWheelEnabled (false);
    refresh();
    box.onChange = [this] {
        value.exchange (box.getSelectedId() + firstValue - 1);
        if (onChange)
            onChange();
    };
    addAndMakeVisible (box);
}

SettingsPanel::ChoiceRow::~ChoiceRow() = default;

void SettingsPanel::ChoiceRow::refresh()
{
    const int d = value.load() - firstValue;
    // With firstValue 5 and three items, 7 gives id 3, 20 is held at id 3 and 1 at id 1.
    box.setSelectedId (d <= 0 ? 1 : juce::jmin (d, juce::jmax (box.getNumItems() - 1, 0)) + 1, juce::dontSendNotification);
}

void SettingsPanel::ChoiceRow::paint (juce::Graphics& g) { optionrow::paintLabel (g, *this, label); }

void SettingsPanel::ChoiceRow::resized() { box.setBounds (optionrow::editorBounds (getWidth(), getHeight())); }
