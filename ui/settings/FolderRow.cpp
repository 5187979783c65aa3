/*
 * Edits a folder setting that lives in the caller's string. The chooser's result passes through
 * folderChosen to store, and the default button calls store with an empty path, so both end in the
 * same write, callback and repaint. The row keeps a reference to the string, which must outlive
 * it.
 */
#include "ui/settings/FolderRow.h"

#include "look/Localization.h"
#include "look/Tokens.h"
#include "ui/settings/OptionRow.h"
#include "ui/picker/FolderPicker.h"

SettingsPanel::FolderRow::FolderRow (const juce::String& labelIn, juce::String& folderIn, std::function<juce::String()> displayTextIn,
                                     std::function<void()> onChangeIn)
    : label (labelIn), folder (folderIn), displayText (std::move (displayTextIn)), onChange (std::move (onChangeIn))
{
    const auto& i18n = i18n::Localization::get();
    chooseButton.setButtonText (i18n.translate (juce::String::fromUTF8 ("Wählen…")));
    defaultButton.setButtonText (i18n.translate ("Standard"));
    chooseButton.onClick = [this] { pickFolder(); };
    defaultButton.onClick = [this] { store ({}); };
    addAndMakeVisible (chooseButton);
    addAndMakeVisible (defaultButton);
}

SettingsPanel::FolderRow::~FolderRow() = default;

void SettingsPanel::FolderRow::pickFolder()
{
    // The chooser opens at the stored folder, or in the user's music folder while the default is
    // in use.
    const auto start = folder.isNotEmpty() ? juce::File (folder) : juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    filepicker::chooseFolder (i18n::Localization::get().translate (juce::String::fromUTF8 ("Aufnahme-Zielordner wählen")), start,
                              [safe = juce::WeakReference<FolderRow> (this)] (const juce::File& chosen) {
                                  // The chooser answers later, when the row may already be gone.
                                  if (safe != nullptr)
                                      safe->folderChosen (chosen);
                              });
}

void SettingsPanel::FolderRow::folderChosen (const juce::File& chosen)
{
    if (chosen == juce::File() || chosen.existsAsFile())
        return;
    store (chosen.getFullPathName());
}

void SettingsPanel::FolderRow::store (const juce::String& path)
{
    // The string is written before the callback, so onChange sees the new path, and the repaint
    // comes last, so displayText can reflect what onChange did.
    folder = path;
    if (onChange)
        onChange();
    repaint();
}

juce::String SettingsPanel::FolderRow::shownText() const { return displayText ? displayText() : folder; }

void SettingsPanel::FolderRow::paint (juce::Graphics& g)
{
    optionrow::paintLabel (g, *this, label);
    g.setColour (tokens::textSecondary);
    g.setFont (juce::Font (11.0f));
    // A long path is squeezed to 80 percent of its width before it is cut.
    g.drawFittedText (shownText(), pathArea, juce::Justification::centredLeft, 1, 0.8f);
}

void SettingsPanel::FolderRow::resized()
{
    // Pieces are cut from the right and the path gets the rest: a strip of 300 gives 78, 4, 88 and
    // 8, leaving 122. In a narrow strip the path vanishes first, then the choose button shrinks.
    auto strip = optionrow::editorBounds (getWidth(), getHeight());
    defaultButton.setBounds (strip.removeFromRight (juce::jmin (strip.getWidth(), 78)));
    strip.removeFromRight (juce::jmin (strip.getWidth(), 4));
    chooseButton.setBounds (strip.removeFromRight (juce::jmin (strip.getWidth(), 88)));
    strip.removeFromRight (juce::jmin (strip.getWidth(), 8));
    pathArea = strip;
}
