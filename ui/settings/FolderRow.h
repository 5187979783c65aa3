#pragma once

#include "ui/settings/SettingsPanel.h"

/** A folder option: the folder's path, a button that picks a folder and one that goes back
    to the default folder (the empty value). */
class SettingsPanel::FolderRow : public juce::Component
{
public:
    /** displayText, when set, gives the text shown instead of the stored path. */
    FolderRow (const juce::String& label, juce::String& folder, std::function<juce::String()> displayText,
               std::function<void()> onChange);
    ~FolderRow() override;

    /** Opens the folder chooser (replacing one still open). */
    void pickFolder();

    /** What the chooser hands back: a folder, or a path that does not exist yet, is stored;
        an empty result (cancel) or an existing plain file changes nothing. */
    void folderChosen (const juce::File& chosen);

    /** The text the row shows. */
    juce::String shownText() const;

    juce::TextButton chooseButton, defaultButton;

    /** The label, as shown. */
    const juce::String label;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void store (const juce::String& path);

    juce::String& folder;
    std::function<juce::String()> displayText;
    std::function<void()> onChange;
    juce::Rectangle<int> pathArea;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FolderRow)
    JUCE_DECLARE_NON_COPYABLE (FolderRow)
};
