#pragma once

#include "ui/picker/FolderList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A tree of folders and files over a FolderList: the list's entries form the top level,
    and a folder opened in the tree reads its own entries (same filter, same thread). Each
    listing arrives whole, so the items are built once per listing. Listeners hear of
    selection changes, clicks and double clicks; a drag carries the drag description set
    for the selected file.
*/
class FolderTree : public juce::TreeView,
                   private juce::ChangeListener
{
public:
    explicit FolderTree (FolderList& rootList);
    ~FolderTree() override;

    /** Rebuilds the top level from the list (after it was given a new folder). */
    void refresh();

    juce::File getSelectedFile() const;

    /** Every selected entry, in the order of the rows. */
    juce::Array<juce::File> getSelectedFiles() const;
    /** Selects the file's item, opening the folder that holds it when that is listed. */
    void setSelectedFile (const juce::File& file);

    void setDragAndDropDescription (const juce::String& description) { dragDescription = description; }
    const juce::String& getDragAndDropDescription() const noexcept { return dragDescription; }

    void setItemHeight (int height) { itemHeight = height; }

    /** Whether a double click on a folder also opens or closes it in the tree (the default);
        a dialog that goes into the folder instead turns this off. */
    void setDoubleClickOpensFolders (bool opens) { doubleClickOpens = opens; }

    /** Tooltip of a row whose name is not UTF-8. */
    void setUnreadableTooltip (const juce::String& text) { unreadableTooltip = text; }

    /** Hears a click on a row whose name is not UTF-8 (its name as shown, bytes escaped): such
        a row can be neither selected nor opened, and the click would otherwise do nothing. */
    std::function<void (const juce::String&)> onUnreadableClicked;

    /** The text of a file's size and date columns (set by the owner in the user's language);
        without them the rows show names only. */
    std::function<juce::String (juce::int64)> sizeText;
    std::function<juce::String (juce::Time)> dateText;

    /** Selects the first row at or after the selected one (wrapping round) whose name starts
        with the text, ignoring case; false when none does. */
    bool selectByPrefix (const juce::String& prefix);

    /** Selects every row that is a readable file (the tree must allow several). */
    void selectAllFiles();

    void addListener (juce::FileBrowserListener* l) { listeners.add (l); }
    void removeListener (juce::FileBrowserListener* l) { listeners.remove (l); }

private:
    class Item;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    FolderList& list;
    juce::String dragDescription, unreadableTooltip;
    int itemHeight = 22;
    bool doubleClickOpens = true;
    juce::ListenerList<juce::FileBrowserListener> listeners;
    std::unique_ptr<Item> rootItem;

    JUCE_DECLARE_NON_COPYABLE (FolderTree)
};
