#include "ui/picker/FolderTree.h"

class FolderTree::Item : public juce::TreeViewItem,
                         private juce::ChangeListener
{
public:
    Item (FolderTree& ownerIn, const juce::File& fileIn, bool directoryIn, juce::int64 sizeIn = 0, juce::Time modifiedIn = {})
        : file (fileIn), owner (ownerIn), directory (directoryIn), size (sizeIn), modified (modifiedIn)
    {
    }

    ~Item() override
    {
        if (ownList != nullptr)
            ownList->removeChangeListener (this);
    }

    /** The top level: the owner's list stands for this folder. */
    void rebuildFrom (const FolderList& source)
    {
        clearSubItems();
        const int n = source.getNumFiles();
        for (int i = 0; i < n; ++i)
            addSubItem (new Item (owner, source.getFile (i), source.isDirectory (i), source.getFileSize (i), source.getModificationTime (i)));
    }

    Item* find (const juce::File& target)
    {
        for (int i = 0; i < getNumSubItems(); ++i)
        {
            auto* child = static_cast<Item*> (getSubItem (i));
            if (child->file == target)
                return child;
            if (child->directory && target.isAChildOf (child->file))
            {
                child->setOpen (true); // starts its listing; the item comes with it
                return child->find (target);
            }
        }
        return nullptr;
    }

    const juce::File file;

private:
    bool mightContainSubItems() override { return directory; }
    juce::String getUniqueName() const override { return file.getFullPathName(); }
    int getItemHeight() const override { return owner.itemHeight; }

    void itemOpennessChanged (bool isNowOpen) override
    {
        // The top level is the owner's list; a folder reads its entries when first opened,
        // of the same kinds.
        if (! isNowOpen || ownList != nullptr || this == owner.rootItem.get())
            return;
        ownList = std::make_unique<FolderList> (owner.list.getFilter(), owner.list.getThread());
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
        if (auto* icon = directory ? look.getDefaultFolderImage() : look.getDefaultDocumentFileImage())
            icon->drawWithin (g, { 2.0f, 2.0f, iconWidth - 4.0f, (float) height - 4.0f },
                              juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        g.setColour (owner.findColour (chosen ? juce::DirectoryContentsDisplayComponent::highlightedTextColourId
                                                : juce::DirectoryContentsDisplayComponent::textColourId));
        g.setFont ((float) height * 0.7f);
        if (width > 450 && ! directory)
        {
            // Wide rows show the file's size and date in columns of their own.
            const int sizeX = juce::roundToInt ((float) width * 0.7f), dateX = juce::roundToInt ((float) width * 0.8f);
            g.drawFittedText (file.getFileName(), iconWidth, 0, sizeX - iconWidth, height, juce::Justification::centredLeft, 1);
            g.setFont ((float) height * 0.5f);
            g.drawText (juce::File::descriptionOfSizeInBytes (size), sizeX, 0, dateX - sizeX - 8, height, juce::Justification::centredRight, true);
            g.drawText (modified.toString (true, true), dateX, 0, width - 8 - dateX, height, juce::Justification::centredRight, true);
            return;
        }
        g.drawFittedText (file.getFileName(), iconWidth, 0, juce::jmax (0, width - iconWidth - 4), height, juce::Justification::centredLeft, 1);
    }

    void itemSelectionChanged (bool) override
    {
        owner.listeners.call ([] (juce::FileBrowserListener& l) { l.selectionChanged(); });
    }

    void itemClicked (const juce::MouseEvent& e) override
    {
        owner.listeners.call ([&] (juce::FileBrowserListener& l) { l.fileClicked (file, e); });
    }

    void itemDoubleClicked (const juce::MouseEvent&) override
    {
        // A folder opens (or closes) as its arrow does; a file goes to the listeners.
        if (directory)
            setOpen (! isOpen());
        owner.listeners.call ([this] (juce::FileBrowserListener& l) { l.fileDoubleClicked (file); });
    }

    juce::var getDragSourceDescription() override
    {
        // Only the selected file carries the description the panel gave it.
        return isSelected() ? juce::var (owner.dragDescription) : juce::var();
    }

    FolderTree& owner;
    const bool directory;
    const juce::int64 size;
    const juce::Time modified;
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
    setRootItem (nullptr);
}

void FolderTree::refresh()
{
    setRootItem (nullptr);
    rootItem = std::make_unique<Item> (*this, list.getDirectory(), true);
    rootItem->rebuildFrom (list);
    setRootItem (rootItem.get());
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
        if (auto* item = dynamic_cast<Item*> (getSelectedItem (i)))
            files.add (item->file);
    return files;
}

void FolderTree::setSelectedFile (const juce::File& file)
{
    if (rootItem == nullptr)
        return;
    if (auto* item = rootItem->find (file))
        item->setSelected (true, true);
    else
        clearSelectedItems();
}
