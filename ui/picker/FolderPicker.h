#pragma once

#include "ui/picker/FolderList.h"
#include "ui/picker/FolderTree.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** A dialog's content for choosing a folder, files to open or a file to save: the entries of
    one folder as a tree, the folder's path above it, ".." to go up, a name field when saving,
    and the buttons "Auswählen" (result 1) and "Abbrechen" (result 0).

    The framework's own file browser reads every name in the folders it shows through its
    unchecked text conversion, and a name that is not UTF-8 corrupts its heap; this one lists
    through the checked listing (FolderList), so such an entry is left out and logged. Every
    file dialog of the program is one of these.

    Choosing a folder, a double click opens a folder that has sub-folders and selects one that
    has none, so a leaf folder never opens into an empty view. Choosing files, a double click
    opens a folder and chooses a file. The keys: arrows move and open, Return chooses (or opens
    a folder that has entries), Backspace goes up, Escape cancels. Message thread only; the
    folders are read on the picker's own thread.
*/
class FolderPicker : public juce::Component,
                     public juce::FileBrowserListener
{
public:
    enum class Mode
    {
        folder,    ///< a folder: the selected one, or the one shown
        openFiles, ///< existing files whose names match the patterns
        saveFile   ///< a file named in the name field, in the folder shown
    };

    /** Chooses a folder; filter decides which folders are listed (its directory test). */
    FolderPicker (const juce::FileFilter& filter, const juce::String& instructions);

    /** Chooses files: the folders (hidden ones left out) and the files whose names match one
        of the patterns ("*.kavrotheme", "*.wav;*.mp3"; empty or "*" for every file). */
    FolderPicker (Mode mode, const juce::String& patterns, const juce::String& instructions, bool multipleFiles = false);
    ~FolderPicker() override;

    /** Shows the entries of the folder; the selection goes. */
    void setFolder (const juce::File& folder);
    juce::File getFolder() const { return list.getDirectory(); }

    /** The selected folder, or the folder shown when none is selected. */
    juce::File getChosenFolder() const;

    /** What confirming gives now: the chosen folder, the selected files, or the file named in
        the name field (with the pattern's extension when it names one and the name has none).
        Empty when that is nothing. */
    juce::Array<juce::File> getChosenFiles() const;

    /** Shows the picker in a modal window of its own that refers to it (the caller keeps the
        picker until the window is gone); done hears the result when it closes: 1 confirmed,
        0 cancelled or closed. */
    void showInDialog (const juce::String& title, std::function<void (int)> done);

    /** Shows a picker in a modal window that owns it, at `start`: a folder, or a file whose
        folder is shown and whose name is proposed when saving. done hears what was chosen,
        nothing when the dialog was cancelled or closed. */
    static void launch (std::unique_ptr<FolderPicker> picker, const juce::String& title, const juce::File& start,
                        std::function<void (const juce::Array<juce::File>&)> done);

    void selectionChanged() override;
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File& file) override;
    void browserRootChanged (const juce::File&) override {}

    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    /** Confirms when there is something to choose (what the "Auswählen" button does). */
    void confirm();

    const Mode mode;

private:
    std::unique_ptr<juce::FileFilter> ownFilter; // the files' filter; before the list that uses it

public:
    juce::TimeSliceThread thread { "Folder Picker" };
    FolderList list;
    FolderTree tree { list };
    juce::Label instructionsLabel, pathLabel;
    juce::TextEditor nameEditor; ///< shown when saving
    juce::TextButton upButton { ".." }, confirmButton, cancelButton;

private:
    void build (const juce::String& instructions);
    void finish (int result);

    juce::String patterns;
    juce::File overwriteAsked;
    std::function<void (const juce::Array<juce::File>&)> onConfirmed;

    JUCE_DECLARE_NON_COPYABLE (FolderPicker)
};

/** The program's file dialogs, each a FolderPicker in a modal window. done is called on the
    message thread when the dialog closes; with nothing (an empty file or list) when it was
    cancelled. */
namespace filepicker
{
/** A folder, starting in `start`. */
void chooseFolder (const juce::String& title, const juce::File& start, std::function<void (const juce::File&)> done);

/** One existing file matching the patterns. */
void openFile (const juce::String& title, const juce::File& start, const juce::String& patterns, std::function<void (const juce::File&)> done);

/** Existing files matching the patterns, one or more. */
void openFiles (const juce::String& title, const juce::File& start, const juce::String& patterns,
                std::function<void (const juce::Array<juce::File>&)> done);

/** A file to write: `proposed` names the folder shown and the name offered. */
void saveFile (const juce::String& title, const juce::File& proposed, const juce::String& patterns, std::function<void (const juce::File&)> done);
} // namespace filepicker
