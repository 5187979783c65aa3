#include "ui/settings/TextRow.h"

#include "look/Tokens.h"
#include "ui/settings/OptionRow.h"

SettingsPanel::TextRow::TextRow (const juce::String& labelIn, juce::String& valueIn, std::function<void()> onChangeIn)
    : label (labelIn), value (valueIn), onChange (std::move (onChangeIn))
{
    editor.setColour (juce::TextEditor::backgroundColourId, tokens::backgroundPrimary);
    editor.setColour (juce::TextEditor::textColourId, tokens::textPrimary);
    editor.setText (value, false);
    // Escape belongs to the window: it closes the settings from a text field too. Return has
    // nothing to confirm in a row that stores every keystroke.
    editor.setEscapeAndReturnKeysConsumed (false);
    editor.onTextChange = [this] {
        value = editor.getText();
        if (onChange)
            onChange();
    };
    addAndMakeVisible (editor);
}

SettingsPanel::TextRow::~TextRow() = default;

void SettingsPanel::TextRow::refresh() { editor.setText (value, false); }

void SettingsPanel::TextRow::paint (juce::Graphics& g) { optionrow::paintLabel (g, *this, label); }

void SettingsPanel::TextRow::resized() { editor.setBounds (optionrow::editorBounds (getWidth(), getHeight())); }
