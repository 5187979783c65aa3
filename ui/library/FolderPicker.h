#pragma once

#include "ui/library/FolderList.h"
#include "ui/library/FolderTree.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A dialog's content for choosing a folder: the sub-folders of one folder as a tree, the
    folder's path above it, ".." to go up, and the buttons "Auswählen" (result 1) and
    "Abbrechen" (result 0).

    The framework's own file browser reads every name in the folders it shows through its
    unchecked text conversion, and a name that is not UTF-8 corrupts its heap; this one lists
    through the checked listing (FolderList), so such a folder is left out and logged. A double
    click opens a folder that has sub-folders and selects one that has none, so a leaf folder
    never opens into an empty view. Message thread only; the folders are read on the
    picker's own thread.
*/
class FolderPicker : public juce::Component,
                     public juce::FileBrowserListener
{
public:
    /** filter decides which folders are listed (its directory test). */
    FolderPicker (const juce::FileFilter& filter, const juce::String& instructions);
    ~FolderPicker() override;

    /** Shows the sub-folders of the folder; the selection goes. */
    void setFolder (const juce::File& folder);
    juce::File getFolder() const { return list.getDirectory(); }

    /** The selected folder, or the folder shown when none is selected. */
    juce::File getChosenFolder() const;

    /** Shows the picker in a modal window of its own that refers to it (the caller keeps the
        picker until the window is gone); done hears the result when it closes: 1 confirmed,
        0 cancelled or closed. */
    void showInDialog (const juce::String& title, std::function<void (int)> done);

    void selectionChanged() override {}
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File& folder) override;
    void browserRootChanged (const juce::File&) override {}

    void resized() override;

    juce::TimeSliceThread thread { "Folder Picker" };
    FolderList list;
    FolderTree tree { list };
    juce::Label instructionsLabel, pathLabel;
    juce::TextButton upButton { ".." }, confirmButton, cancelButton;

private:
    void finish (int result);

    JUCE_DECLARE_NON_COPYABLE (FolderPicker)
};
