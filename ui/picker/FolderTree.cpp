/*
 * Shows a folder's entries as tree rows, with a FolderList doing the reading. The owner's list
 * fills an invisible root item; a folder row makes a FolderList of its own when first opened and
 * builds its sub-items when that list reports a change. A new listing replaces the items under it,
 * so pointers to items do not survive one, and open folders are carried over by their unique
 * names. Clicks and selection changes go from the items to the listeners held by the tree.
 */
#include "ui/picker/FolderTree.h"

// One row, or the invisible root above the top level. It reaches back into the tree for settings,
// colours and listeners.
class FolderTree::Item : public juce::TreeViewItem,
                         private juce::ChangeListener
{
public:
    // A copy of one list entry, so painting and searching need no index into a list that may have
    // changed since.
    struct Info
    {
        juce::File file;
        juce::String name;
        bool directory = false, unreadable = false, children = false;
        juce::int64 size = 0;
        juce::Time modified;
    };

    // The file is copied before the move empties infoIn; this rests on file being declared ahead
    // of info.
    Item (FolderTree& ownerIn, Info infoIn) : file (infoIn.file), info (std::move (infoIn)), owner (ownerIn) {}

    ~Item() override
    {
        if (ownList != nullptr)
            ownList->removeChangeListener (this);
    }

    /** The top level: the owner's list stands for this folder. */
    void rebuildFrom (const FolderList& source)
    {
        // Deletes the old sub-items along with the lists they own, so a repeated listing does not
        // add rows twice.
        clearSubItems();
        const int n = source.getNumFiles();
        for (int i = 0; i < n; ++i)
            addSubItem (new Item (owner, { source.getFile (i), source.getDisplayName (i), source.isDirectory (i), source.isUnreadable (i),
                                           source.hasChildren (i), source.getFileSize (i), source.getModificationTime (i) }));
    }

    Item* find (const juce::File& target)
    {
        for (int i = 0; i < getNumSubItems(); ++i)
        {
            auto* child = static_cast<Item*> (getSubItem (i));
            if (child->info.unreadable)
                continue;
            if (child->file == target)
                return child;
            // Goes down only through folders on the target's path: for /a/b/c.txt it enters /a,
            // then /a/b. A folder whose listing has not arrived has no sub-items yet, so the
            // search ends there with null.
            if (child->info.directory && target.isAChildOf (child->file))
            {
                child->setOpen (true); // starts its listing; the item comes with it
                return child->find (target);
            }
        }
        return nullptr;
    }

    bool isReadableFile() const { return ! info.unreadable && ! info.directory; }
    const juce::String& getName() const { return info.name; }

    const juce::File file;

private:
    bool mightContainSubItems() override { return info.directory && info.children; }
    // The openness state matches items by this name, so a full path finds the same folder again
    // after its item was rebuilt.
    juce::String getUniqueName() const override { return info.unreadable ? "\\unreadable/" + info.name : file.getFullPathName(); }
    int getItemHeight() const override { return owner.itemHeight; }
    bool canBeSelected() const override { return ! info.unreadable; }
    juce::String getTooltip() override { return info.unreadable ? owner.unreadableTooltip : juce::String(); }

    void itemOpennessChanged (bool isNowOpen) override
    {
        // The top level is the owner's list; a folder reads its entries when first opened,
        // of the same kinds.
        if (! isNowOpen || ownList != nullptr || this == owner.rootItem.get())
            return;
        // Filter, thread and hidden-file setting are taken from the owner's list at this moment;
        // closing and reopening the folder keeps this list.
        ownList = std::make_unique<FolderList> (owner.list.getFilter(), owner.list.getThread());
        ownList->setShowHidden (owner.list.showsHidden());
        // Registered before the listing starts, so its change message cannot be missed.
        ownList->addChangeListener (this);
        ownList->setDirectory (file, true, owner.list.listsFiles());
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { rebuildFrom (*ownList); }

    void paintItem (juce::Graphics& g, int width, int height) override
    {
        const bool chosen = isSelected();
        if (chosen)
            g.fillAll (owner.findColour (juce::DirectoryContentsDisplayComponent::highlightColourId));
        const int iconWidth = 32;
        auto& look = owner.getLookAndFeel();
        const float alpha = info.unreadable ? 0.4f : 1.0f;
        if (auto* icon = info.directory ? look.getDefaultFolderImage() : look.getDefaultDocumentFileImage())
            icon->drawWithin (g, { 2.0f, 2.0f, iconWidth - 4.0f, (float) height - 4.0f },
                              juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, alpha);
        g.setColour (owner.findColour (chosen ? juce::DirectoryContentsDisplayComponent::highlightedTextColourId
                                                : juce::DirectoryContentsDisplayComponent::textColourId)
                         .withMultipliedAlpha (alpha));
        g.setFont ((float) height * 0.7f);
        // Folders, narrow rows and trees without both text callbacks fall through to the name
        // alone.
        if (width > 450 && ! info.directory && owner.sizeText && owner.dateText)
        {
            // Wide rows show the file's size and date in columns of their own.
            const int sizeX = juce::roundToInt ((float) width * 0.62f), dateX = juce::roundToInt ((float) width * 0.74f);
            g.drawFittedText (info.name, iconWidth, 0, sizeX - iconWidth, height, juce::Justification::centredLeft, 1);
            g.setFont ((float) height * 0.55f);
            g.drawText (owner.sizeText (info.size), sizeX, 0, dateX - sizeX - 8, height, juce::Justification::centredRight, true);
            g.drawText (owner.dateText (info.modified), dateX, 0, width - 8 - dateX, height, juce::Justification::centredRight, true);
            return;
        }
        g.drawFittedText (info.name, iconWidth, 0, juce::jmax (0, width - iconWidth - 4), height, juce::Justification::centredLeft, 1);
    }

    // Runs per item: moving the selection from one row to another calls the listeners for the row
    // that loses it and again for the row that gains it.
    void itemSelectionChanged (bool) override
    {
        owner.listeners.call ([] (juce::FileBrowserListener& l) { l.selectionChanged(); });
    }

    void itemClicked (const juce::MouseEvent& e) override
    {
        if (info.unreadable)
        {
            if (owner.onUnreadableClicked)
                owner.onUnreadableClicked (info.name);
            return;
        }
        // The copy stays valid if a listener lists another folder and so deletes this item during
        // the call.
        const auto clicked = file;
        owner.listeners.call ([&] (juce::FileBrowserListener& l) { l.fileClicked (clicked, e); });
    }

    void itemDoubleClicked (const juce::MouseEvent&) override
    {
        if (info.unreadable)
            return;
        // A listener may list another folder, which deletes this item: the listeners get a
        // copy of the file, and nothing of this item is touched after them.
        const auto clicked = file;
        auto& tree = owner;
        if (info.directory && tree.doubleClickOpens && mightContainSubItems())
            setOpen (! isOpen());
        tree.listeners.call ([&clicked] (juce::FileBrowserListener& l) { l.fileDoubleClicked (clicked); });
    }

    // A void description keeps the tree view from starting a drag.
    juce::var getDragSourceDescription() override
    {
        // Only the selected file carries the description the panel gave it.
        return isSelected() ? juce::var (owner.dragDescription) : juce::var();
    }

    Info info;
    FolderTree& owner;
    // Null until the folder is first opened, and for good in the root item, whose entries come
    // from the owner's list.
    std::unique_ptr<FolderList> ownList;
};

//==============================================================================
FolderTree::FolderTree (FolderList& rootList) : list (rootList)
{
    setRootItemVisible (false);
    list.addChangeListener (this);
    refresh();
}

FolderTree::~FolderTree()
{
    list.removeChangeListener (this);
    // The tree view does not own its root item. It has to let go here, because rootItem is
    // destroyed before the base class destructor runs.
    setRootItem (nullptr);
}

void FolderTree::refresh()
{
    // Detached first, since the assignment below deletes the old root.
    setRootItem (nullptr);
    // Marked as a directory with children so that it can be opened. Its file records which folder
    // is shown, for the comparison in changeListenerCallback.
    rootItem = std::make_unique<Item> (*this, Item::Info { list.getDirectory(), {}, true, false, true, 0, {} });
    rootItem->rebuildFrom (list);
    setRootItem (rootItem.get());
    // rootItem is already set by now, which is how itemOpennessChanged recognises the root and
    // makes no second list for it.
    rootItem->setOpen (true);
}

void FolderTree::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (rootItem != nullptr && rootItem->file == list.getDirectory())
    {
        // The same folder listed again: the folders the user opened stay open.
        const auto openness = getOpennessState (false);
        rootItem->rebuildFrom (list);
        if (openness != nullptr)
            restoreOpennessState (*openness, false);
    }
    else
        refresh();
}

juce::File FolderTree::getSelectedFile() const
{
    if (auto* item = dynamic_cast<Item*> (getSelectedItem (0)))
        return item->file;
    return {};
}

juce::Array<juce::File> FolderTree::getSelectedFiles() const
{
    juce::Array<juce::File> files;
    for (int i = 0; i < getNumSelectedItems(); ++i)
        if (auto* item = dynamic_cast<Item*> (getSelectedItem (i)); item != nullptr && item->file != juce::File())
            files.add (item->file);
    return files;
}

void FolderTree::setSelectedFile (const juce::File& file)
{
    if (rootItem == nullptr)
        return;
    // When find returns null the old selection is cleared too, so no row stays marked for a
    // different file.
    if (auto* item = rootItem->find (file))
    {
        item->setSelected (true, true);
        scrollToKeepItemVisible (item);
    }
    else
        clearSelectedItems();
}

bool FolderTree::selectByPrefix (const juce::String& prefix)
{
    // Zero rows must return here, as the row count is the divisor below.
    const int rows = getNumRowsInTree();
    if (rows == 0 || prefix.isEmpty())
        return false;
    int start = 0;
    // The search includes the selected row itself, so a prefix that grows as the user types can
    // stay on its match. With 5 rows and row 3 selected the order is 3, 4, 0, 1, 2. A negative row
    // number becomes 0 to keep the index valid.
    if (auto* selected = getSelectedItem (0))
        start = juce::jmax (0, selected->getRowNumberInTree());
    for (int n = 0; n < rows; ++n)
        if (auto* item = dynamic_cast<Item*> (getItemOnRow ((start + n) % rows)))
            if (item->file != juce::File() && item->getName().startsWithIgnoreCase (prefix))
            {
                item->setSelected (true, true);
                scrollToKeepItemVisible (item);
                return true;
            }
    return false;
}

void FolderTree::selectAllFiles()
{
    clearSelectedItems();
    // Covers just the rows now in the tree, so files inside closed folders are not selected.
    // Passing false adds each row to those already selected.
    for (int row = 0; row < getNumRowsInTree(); ++row)
        if (auto* item = dynamic_cast<Item*> (getItemOnRow (row)); item != nullptr && item->isReadableFile())
            item->setSelected (true, false);
}
