/*
 * Shows one folder's sub-folders as a tree and reports through a modal window whether the user
 * confirmed or cancelled. setFolder is the one place where the listed folder changes, so the list,
 * the tree, the path text and the up button stay in step; going up and a double click both pass
 * through it. The window reports just 1 or 0, so the caller asks getChosenFolder for the folder
 * itself.
 */
#include "ui/library/FolderPicker.h"

#include "core/FolderListing.h"
#include "look/Localization.h"
#include "look/Tokens.h"

namespace
{
juce::String tr (const char* german) { return i18n::Localization::get().translate (german); }

// Hidden folders are not listed, so one holding only hidden folders counts as a leaf.
bool hasSubFolder (const juce::File& folder)
{
    // The callback refuses the first entry it gets, so one sub-folder settles the question and a
    // large folder is not walked to its end.
    folderlisting::Options options;
    options.kinds = folderlisting::folders;
    options.includeHidden = false;
    return ! folderlisting::forEach (folder, options, [] (const folderlisting::Entry&) { return false; });
}
} // namespace

FolderPicker::FolderPicker (const juce::FileFilter& filter, const juce::String& instructions) : list (filter, thread)
{
    thread.startThread();

    tree.addListener (this);
    tree.setItemHeight (24);
    tree.setColour (juce::TreeView::backgroundColourId, tokens::backgroundPanel.darker (0.2f));
    tree.setColour (juce::TreeView::selectedItemBackgroundColourId, tokens::tableSelection);
    tree.setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, tokens::tableSelection);
    tree.setColour (juce::DirectoryContentsDisplayComponent::textColourId, tokens::textSecondary);
    tree.setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, tokens::textPrimary);

    instructionsLabel.setText (instructions, juce::dontSendNotification);
    instructionsLabel.setColour (juce::Label::textColourId, tokens::textPrimary);
    instructionsLabel.setFont (juce::Font (14.0f));
    pathLabel.setColour (juce::Label::textColourId, tokens::textSecondary);
    pathLabel.setFont (juce::Font (13.0f));
    pathLabel.setMinimumHorizontalScale (0.6f);

    upButton.onClick = [this] { setFolder (getFolder().getParentDirectory()); };
    confirmButton.setButtonText (tr ("Auswählen"));
    confirmButton.onClick = [this] { finish (1); };
    cancelButton.setButtonText (tr ("Abbrechen"));
    cancelButton.onClick = [this] { finish (0); };

    for (auto* c : std::initializer_list<juce::Component*> { &instructionsLabel, &pathLabel, &upButton, &tree, &confirmButton, &cancelButton })
        addAndMakeVisible (c);
    setSize (600, 500);
}

FolderPicker::~FolderPicker()
{
    tree.removeListener (this);
    // The thread is stopped, waiting up to three seconds, before the members that use it are
    // destroyed.
    thread.stopThread (3000);
}

void FolderPicker::setFolder (const juce::File& folder)
{
    list.setDirectory (folder, true, false);
    tree.refresh();
    pathLabel.setText (folder.getFullPathName(), juce::dontSendNotification);
    // A root folder is its own parent ("/" gives "/"), so there the button is disabled.
    upButton.setEnabled (folder != folder.getParentDirectory());
}

juce::File FolderPicker::getChosenFolder() const
{
    const auto selected = tree.getSelectedFile();
    return selected != juce::File() ? selected : getFolder();
}

void FolderPicker::fileDoubleClicked (const juce::File& folder)
{
    if (hasSubFolder (folder))
        setFolder (folder);
    else
        tree.setSelectedFile (folder);
}

void FolderPicker::showInDialog (const juce::String& title, std::function<void (int)> done)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = tokens::backgroundPanel;
    options.content.setNonOwned (this);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = true;
    auto* window = options.create();
    window->centreWithSize (window->getWidth(), window->getHeight());
    // The last argument makes the window delete itself once dismissed, which is why nothing here
    // keeps the pointer. done is called untested and must therefore hold a function.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([done = std::move (done)] (int result) { done (result); }), true);
}

void FolderPicker::finish (int result)
{
    // Outside a dialog there is no modal state to end, and the buttons do nothing.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}

void FolderPicker::resized()
{
    auto area = getLocalBounds().reduced (10);
    instructionsLabel.setBounds (area.removeFromTop (40));
    auto pathRow = area.removeFromTop (28);
    upButton.setBounds (pathRow.removeFromLeft (40).reduced (0, 2));
    pathRow.removeFromLeft (6);
    pathLabel.setBounds (pathRow);
    area.removeFromTop (6);
    auto buttons = area.removeFromBottom (32);
    // Cut from the right, so "Abbrechen" is outermost: at 600 wide it spans 470 to 590 and the
    // confirm button 342 to 462.
    cancelButton.setBounds (buttons.removeFromRight (120));
    buttons.removeFromRight (8);
    confirmButton.setBounds (buttons.removeFromRight (120));
    area.removeFromBottom (8);
    tree.setBounds (area);
}
