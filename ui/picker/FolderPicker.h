#pragma once

#include "ui/picker/FolderList.h"
#include "ui/picker/FolderTree.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** A dialog's content for choosing a folder, files to open or a file to save: the places
    (home, music, desktop, downloads, the file system, mounted drives, bookmarks) on the left,
    the location field and ".." above the entries of one folder (folders first, then files,
    with size and date), a name field when saving, and the buttons "Auswählen" (result 1) and
    "Abbrechen" (result 0).

    The framework's own file browser reads every name in the folders it shows through its
    unchecked text conversion, and a name that is not UTF-8 corrupts its heap; this one lists
    through the checked listing (FolderList), so such an entry is shown greyed with its bytes
    escaped and can be neither opened nor chosen.

    Choosing a folder, a double click opens a folder that has sub-folders and selects one that
    has none, so a leaf folder never opens into an empty view. Choosing files, a double click
    opens a folder and chooses a file. The keys: Return goes into the selected folder or
    chooses (a leaf folder, the files, the name typed), Backspace goes up, typing a name jumps
    to it, Ctrl+A selects every file, Ctrl+H shows hidden entries, Escape cancels wherever the
    focus is. Message thread only; the folders are read on the picker's own thread.
*/
class FolderPicker : public juce::Component,
                     public juce::FileBrowserListener,
                     private juce::KeyListener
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

    /** Chooses files: the folders and the files whose names match one of the patterns
        ("*.kavrotheme", "*.wav;*.mp3"; empty or "*" for every file). */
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

    /** Lists hidden entries too, or not (Ctrl+H switches). */
    void setShowHidden (bool show);
    bool showsHidden() const { return list.showsHidden(); }

    /** Goes to what the location field holds ("~" is the home folder, a relative path is
        taken from the folder shown): a folder is shown; a file is chosen. */
    void goToLocation (const juce::String& typed);

    /** Shows the picker in a modal window of its own that refers to it (the caller keeps the
        picker until the window is gone); done hears the result when it closes: 1 confirmed,
        0 cancelled or closed. The folder it is confirmed in is remembered under the title. */
    void showInDialog (const juce::String& title, std::function<void (int)> done);

    /** Shows a picker in a modal window that owns it, at `start`, or where a dialog of the same
        title was used last: a folder, or a file whose folder is shown and whose name is
        proposed when saving. done hears what was chosen, nothing when the dialog was
        cancelled or closed. */
    static void launch (std::unique_ptr<FolderPicker> picker, const juce::String& title, const juce::File& start,
                        std::function<void (const juce::Array<juce::File>&)> done);

    /** The folder a dialog starts in: the one a dialog of this title was used in last, else
        `start` when it is a folder, else its nearest existing parent, else the home folder. */
    static juce::File startFolder (const juce::String& title, const juce::File& start);
    /** Remembers the folder a dialog of this title was used in. */
    static void rememberFolder (const juce::String& title, const juce::File& folder);

    /** The places shown on the left, in order: name and folder. */
    struct Place
    {
        juce::String name;
        juce::File folder;
    };
    static std::vector<Place> places();

    void selectionChanged() override;
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File& file) override;
    void browserRootChanged (const juce::File&) override {}

    void resized() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress& key) override;

    /** Confirms when there is something to choose (what the "Auswählen" button does). */
    void confirm();

    const Mode mode;

private:
    std::unique_ptr<juce::FileFilter> ownFilter; // the files' filter; before the list that uses it
    const FolderList* listForFilter = nullptr;    // the filter asks it whether hidden entries are shown

public:
    juce::TimeSliceThread thread { "Folder Picker" };
    FolderList list;
    FolderTree tree { list };
    juce::Label instructionsLabel;
    juce::Label chosenLabel;        ///< choosing a folder: the folder "Auswählen" takes
    juce::TextEditor locationField; ///< the folder shown; a path typed here is gone to by Return
    juce::TextEditor nameEditor;    ///< shown when saving
    juce::TextButton upButton { ".." }, confirmButton, cancelButton;
    juce::ListBox placesList;

private:
    class PlacesModel;

    void build (const juce::String& instructions);
    void finish (int result);
    void say (const juce::String& message);
    void showChosenFolder();
    void returnPressed();
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    juce::String patterns, instructions, rememberKey;
    juce::File overwriteAsked;
    std::function<void (const juce::Array<juce::File>&)> onConfirmed;
    std::unique_ptr<PlacesModel> placesModel;
    std::vector<Place> placeList;
    juce::String typedPrefix;
    juce::uint32 lastTypedMs = 0;

    JUCE_DECLARE_NON_COPYABLE (FolderPicker)
};

/** The program's file dialogs. Where the desktop has a dialog program (zenity, or kdialog on
    KDE) its dialog is shown (DesktopDialog); elsewhere a FolderPicker in a modal window. done
    is called on the message thread when the dialog closes; with nothing (an empty file or
    list) when it was cancelled. Each dialog starts where a dialog of the same title was used
    last. */
namespace filepicker
{
/** A folder, starting in `start`. */
void chooseFolder (const juce::String& title, const juce::File& start, std::function<void (const juce::File&)> done);

/** One existing file matching the patterns. */
void openFile (const juce::String& title, const juce::File& start, const juce::String& patterns, std::function<void (const juce::File&)> done);

/** Existing files matching the patterns, one or more. */
void openFiles (const juce::String& title, const juce::File& start, const juce::String& patterns,
                std::function<void (const juce::Array<juce::File>&)> done);

/** A file to write: `proposed` names the folder shown and the name offered. Choosing a file
    that exists asks before it is replaced. */
void saveFile (const juce::String& title, const juce::File& proposed, const juce::String& patterns, std::function<void (const juce::File&)> done);

/** Whether the dialogs are the desktop's own (a dialog program was found). */
bool usesDesktopDialogs();
} // namespace filepicker
