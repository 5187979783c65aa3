#pragma once

#include "ui/picker/FolderList.h"
#include "ui/picker/FolderTree.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AudioEngine;
class LibraryService;

/** The folder browser page of the library area ("DATEIEN"): a tree of the audio files under
    a root folder, independent of the library. A double click loads a file into the first
    free visible deck; a selected audio file can be dragged onto a deck. The root chosen last
    is kept under "browserDir" in the settings. Folders are read on the panel's own thread
    ("Browser Scan"), and only once the panel is first shown; the rest runs on the message
    thread.
*/
class BrowserPanel : public juce::Component,
                     public juce::FileBrowserListener
{
public:
    /** The settings file may be null (the chosen folder is then not kept). */
    BrowserPanel (AudioEngine& engine, LibraryService& service, juce::PropertiesFile* settings);
    ~BrowserPanel() override;

    /** Opens the folder dialog; its answer goes to setRootFolder. */
    void chooseRootFolder();
    /** Lists the folder, shows its path and keeps it under "browserDir". */
    void setRootFolder (const juce::File& folder);
    /** Lists the root folder unless a folder was listed already. */
    void ensureInitialScan();

    void selectionChanged() override;
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File&) override;
    void browserRootChanged (const juce::File&) override {}

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    juce::File rootFolder;
    bool initialScanDone = false;
    AudioEngine& engine;
    LibraryService& service;
    juce::PropertiesFile* settings;
    juce::TimeSliceThread scanThread { "Browser Scan" };
    /** The files listed: those the library imports, by its own extension test, which the
        scan thread may run while the framework holds the user's locale for a key press. */
    struct AudioFiles : juce::FileFilter
    {
        AudioFiles() : juce::FileFilter ("Audiodateien") {}
        bool isFileSuitable (const juce::File& file) const override;
        bool isDirectorySuitable (const juce::File&) const override { return true; }
    } audioFilter;
    FolderList contents { audioFilter, scanThread };
    FolderTree tree { contents };
    juce::TextButton folderButton;
    juce::Label pathLabel, hintLabel;
    /** The decks searched for a free one (2..4); written by the main component. */
    int visibleDeckCount = 2;
    /** The page leaves its background to the tabs (the library pulled up over the decks, see
        through); the tree keeps its opaque frame. Written by the main component. */
    bool seeThrough = false;
    juce::Rectangle<int> treeFrame;

private:
    JUCE_DECLARE_NON_COPYABLE (BrowserPanel)
};
