/*
 * Offers a fixed list of texts plus a first entry for the empty text, and writes the pick straight
 * into the bound string. Box ids carry the mapping: 1 is the empty text and item k has id k + 2,
 * so the second item is id 3 and comes back as 3 - 2 = 1.
 */
#include "ui/settings/StringChoiceRow.h"

#include "look/Localization.h"
#include "ui/settings/OptionRow.h"

SettingsPanel::StringChoiceRow::StringChoiceRow (const juce::String& labelIn, const juce::StringArray& itemsIn, juce::String& valueIn,
                                                 std::function<void()> onChangeIn)
    : label (labelIn), items (itemsIn), value (valueIn), onChange (std::move (onChangeIn))
{
    box.addItem (i18n::Localization::get().translate ("(Standard)"), 1);
    box.addItemList (items, 2);
    box.setScrollWheelEnabled (false);
    refresh();
    box.onChange = [this] {
        const int id = box.getSelectedId();
        value = id < 2 ? juce::String() : items[id - 2];
        if (onChange)
            onChange();
    };
    addAndMakeVisible (box);
}

SettingsPanel::StringChoiceRow::~StringChoiceRow() = default;

void SettingsPanel::StringChoiceRow::refresh()
{
    // A text that is not listed gives -1 too and selects id 1; without a notification, the stored
    // text stays as it is.
    const int index = value.isEmpty() ? -1 : items.indexOf (value);
    box.setSelectedId (index < 0 ? 1 : index + 2, juce::dontSendNotification);
}

void SettingsPanel::StringChoiceRow::paint (juce::Graphics& g) { optionrow::paintLabel (g, *this, label); }

void SettingsPanel::StringChoiceRow::resized() { box.setBounds (optionrow::editorBounds (getWidth(), getHeight())); }
