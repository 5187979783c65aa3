/*
 * Shows a folder tree of audio files from which tracks go to a deck by double-click or by
 * dragging. The constructor picks the starting folder but does not list it; the listing begins
 * when the panel first becomes visible or when a folder is chosen. A chosen folder is written to
 * the settings and is taken up again by the next panel if it still exists. Selecting a file sets
 * the text a drag carries, which is how the path reaches the drop target.
 */
#include "ui/library/BrowserPanel.h"

#include "library/LibraryService.h"
#include "look/Localization.h"
#include "look/SettingsFile.h"
#include "look/Tokens.h"
#include "ui/library/LibraryPanel.h"
#include "ui/picker/FolderPicker.h"

namespace
{
juce::String tr (const char* german) { return i18n::Localization::get().translate (german); }

// Folders fail the first test, so double-clicking or dragging one loads nothing.
bool isLoadableAudioFile (const juce::File& f) { return f.existsAsFile() && LibraryPanel::isImportableAudioFile (f); }
} // namespace

BrowserPanel::BrowserPanel (AudioEngine& engineIn, LibraryService& serviceIn, juce::PropertiesFile* settingsIn)
    : engine (engineIn), service (serviceIn), settings (settingsIn)
{
    scanThread.startThread();
    // The music folder is the fallback when there are no settings, or when the stored folder has
    // since been moved or deleted.
    rootFolder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    if (settings != nullptr)
    {
        const auto stored = settings->getValue ("browserDir", {});
        // Only an absolute path names a folder; anything else would resolve against the
        // working directory.
        if (juce::File::isAbsolutePath (stored) && juce::File (stored).isDirectory())
            rootFolder = juce::File (stored);
    }

    // An empty description switches dragging off in the tree; selectionChanged fills it in once a
    // loadable file is selected.
    tree.setDragAndDropDescription ({});
    tree.addListener (this);
    tree.setItemHeight (22);
    // The frame's own colour (it lies under the tree): the open arrows are drawn to read on it.
    tree.setColour (juce::TreeView::backgroundColourId, tokens::tableHeaderBackground);
    tree.setColour (juce::TreeView::selectedItemBackgroundColourId, tokens::tableSelection);
    tree.setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, tokens::tableSelection);
    tree.setColour (juce::DirectoryContentsDisplayComponent::textColourId, tokens::textSecondary);
    tree.setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, tokens::textPrimary);

    folderButton.setButtonText (tr ("ORDNER..."));
    folderButton.onClick = [this] { chooseRootFolder(); };

    pathLabel.setFont (juce::Font (12.0f));
    pathLabel.setColour (juce::Label::textColourId, tokens::textSecondary);
    pathLabel.setText (rootFolder.getFullPathName(), juce::dontSendNotification);
    pathLabel.setMinimumHorizontalScale (0.7f);

    hintLabel.setFont (juce::Font (12.0f));
    hintLabel.setColour (juce::Label::textColourId, tokens::textSecondary.withAlpha (0.7f));
    hintLabel.setText (tr ("Doppelklick lädt in das erste freie Deck · Drag & Drop auf ein Deck"), juce::dontSendNotification);
    hintLabel.setJustificationType (juce::Justification::centredRight);

    addAndMakeVisible (folderButton);
    addAndMakeVisible (pathLabel);
    addAndMakeVisible (hintLabel);
    addAndMakeVisible (tree);
}

BrowserPanel::~BrowserPanel()
{
    // The listener goes first, so the tree cannot call back into a half-destroyed panel. The scan
    // thread then gets up to three seconds to end.
    tree.removeListener (this);
    scanThread.stopThread (3000);
}

//==============================================================================
void BrowserPanel::ensureInitialScan()
{
    if (initialScanDone)
        return;
    initialScanDone = true;
    contents.setDirectory (rootFolder, true, true);
    tree.refresh(); // the tree's root item takes the new folder
}

void BrowserPanel::setRootFolder (const juce::File& folder)
{
    // rootFolder keeps its old value here, so the flag is what stops a later ensureInitialScan
    // from replacing the chosen folder with the starting one.
    initialScanDone = true;
    contents.setDirectory (folder, true, true);
    tree.refresh();
    pathLabel.setText (folder.getFullPathName(), juce::dontSendNotification);
    if (settings != nullptr)
    {
        settings->setValue ("browserDir", folder.getFullPathName());
        settingsfile::saveIfNeeded (*settings);
    }
}

void BrowserPanel::chooseRootFolder()
{
    // Before the first scan the list may have no folder yet, in which case the chooser opens at
    // the starting folder.
    const auto listed = contents.getDirectory();
    const auto start = listed.isDirectory() ? listed : rootFolder;
    // The panel may be gone by the time the chooser answers; the safe pointer is then null and the
    // answer is dropped. So is one that names no folder.
    filepicker::chooseFolder (tr ("Musikordner wählen"), start, [safe = juce::Component::SafePointer<BrowserPanel> (this)] (const juce::File& folder) {
        if (safe != nullptr && folder.isDirectory())
            safe->setRootFolder (folder);
    });
}

//==============================================================================
void BrowserPanel::fileDoubleClicked (const juce::File& file)
{
    if (! isLoadableAudioFile (file))
        return;
    // A negative result means no deck is free, and the double-click then has no effect rather than
    // replacing a loaded track.
    if (const int deck = LibraryPanel::firstFreeDeck (engine, visibleDeckCount); deck >= 0)
        service.loadIntoDeck (deck, file);
}

void BrowserPanel::selectionChanged()
{
    const auto selected = tree.getSelectedFile();
    // Updated on each selection change. Anything that cannot be loaded resets the text to empty,
    // so a drag cannot carry the path of an earlier selection.
    tree.setDragAndDropDescription (isLoadableAudioFile (selected) ? selected.getFullPathName() : juce::String());
}

//==============================================================================
void BrowserPanel::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    if (! seeThrough)
    {
        g.setColour (tokens::backgroundPanel);
        g.fillRoundedRectangle (r, tokens::cornerRadius);
    }
    g.setColour (tokens::borderSubtle);
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f), juce::jmax (0.0f, r.getHeight() - 1.0f),
                            tokens::cornerRadius, 1.0f);
    g.setColour (tokens::accentPrimary.withAlpha (0.55f));
    g.fillRect (r.getX() + 2.0f, r.getY(), r.getWidth() - 4.0f, 2.0f);

    // The frame is empty until resized has run. It is drawn 2 px larger than treeFrame, while the
    // tree sits 2 px inside it, which leaves a visible rim.
    if (treeFrame.getWidth() > 0 && treeFrame.getHeight() > 0)
    {
        const auto f = treeFrame.toFloat().expanded (2.0f);
        g.setColour (tokens::tableHeaderBackground);
        g.fillRoundedRectangle (f, 4.0f);
        g.setColour (tokens::borderSubtle.withAlpha (0.7f));
        g.drawRoundedRectangle (f.reduced (0.5f), 4.0f, 1.0f);
    }
}

void BrowserPanel::resized()
{
    const int x0 = 10, y0 = 10;
    // Sizes are cut to what is left at each step, so a tiny panel yields zero widths instead of
    // negative ones. A panel 820 px wide leaves 800: 90 for the button, 8 for the gap and 351 each
    // for path and hint, the hint starting at 459 where the path ends.
    const int w = juce::jmax (0, getWidth() - 20), h = juce::jmax (0, getHeight() - 20);
    const int r = juce::jmin (h, 28);
    const int buttonWidth = juce::jmin (w, 90);
    folderButton.setBounds (x0, y0, buttonWidth, r);
    const int rest = w - buttonWidth;
    const int g = juce::jmin (rest, 8);
    const int rest2 = rest - g;
    const int hw = juce::jmin (rest2 / 2, 380);
    hintLabel.setBounds (x0 + w - hw, y0, hw, r);
    pathLabel.setBounds (x0 + buttonWidth + g, y0, rest2 - hw, r);

    const int gap = juce::jmin (h - r, 8);
    treeFrame = { x0, y0 + r + gap, w, h - r - gap };
    tree.setBounds (x0 + 2, treeFrame.getY() + 2, juce::jmax (w - 4, 0), juce::jmax (treeFrame.getHeight() - 4, 0));
}

void BrowserPanel::visibilityChanged()
{
    // Puts off reading the disk until the panel is first shown; later calls return at once.
    if (isVisible())
        ensureInitialScan();
}

void BrowserPanel::parentHierarchyChanged() { LibraryPanel::styleEnclosingTabs (*this); }

bool BrowserPanel::AudioFiles::isFileSuitable (const juce::File& file) const { return LibraryService::isAudioFile (file); }
