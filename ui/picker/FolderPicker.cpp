#include "ui/picker/FolderPicker.h"

#include "core/FolderListing.h"
#include "look/Localization.h"
#include "look/Tokens.h"

namespace
{
juce::String tr (const char* german) { return i18n::Localization::get().translate (juce::String::fromUTF8 (german)); }

// Hidden folders are not listed, so one holding only hidden folders counts as a leaf.
bool hasSubFolder (const juce::File& folder)
{
    folderlisting::Options options;
    options.kinds = folderlisting::folders;
    options.includeHidden = false;
    return ! folderlisting::forEach (folder, options, [] (const folderlisting::Entry&) { return false; });
}

/** Folders that are not hidden, and files whose names match one of the patterns. Called on
    the picker's thread with names that passed the listing's check. */
class PatternFilter final : public juce::FileFilter
{
public:
    explicit PatternFilter (const juce::String& patternList) : juce::FileFilter ({})
    {
        patterns.addTokens (patternList, ";,", "\"'");
        patterns.trim();
        patterns.removeEmptyStrings();
    }

    bool isFileSuitable (const juce::File& file) const override
    {
        if (file.isHidden())
            return false;
        if (patterns.isEmpty())
            return true;
        for (const auto& p : patterns)
            if (file.getFileName().matchesWildcard (p, true))
                return true;
        return false;
    }

    bool isDirectorySuitable (const juce::File& folder) const override { return ! folder.isHidden(); }

private:
    juce::StringArray patterns;
};

/** The one extension the patterns name ("*.kavrotheme" gives ".kavrotheme"), or nothing. */
juce::String onlyExtension (const juce::String& patterns)
{
    const auto p = patterns.trim();
    return p.startsWith ("*.") && ! p.substring (2).containsAnyOf (";,*? ") ? p.substring (1) : juce::String();
}

/** A picker's dialog: titled, resizable, closed by Escape, centred on the screen. */
juce::DialogWindow* openDialog (juce::Component& picker, bool owned, const juce::String& title)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = tokens::backgroundPanel;
    if (owned)
        options.content.setOwned (&picker);
    else
        options.content.setNonOwned (&picker);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = true;
    auto* window = options.create();
    window->centreWithSize (window->getWidth(), window->getHeight());
    return window;
}
} // namespace

FolderPicker::FolderPicker (const juce::FileFilter& filter, const juce::String& instructions)
    : mode (Mode::folder), list (filter, thread)
{
    build (instructions);
}

FolderPicker::FolderPicker (Mode m, const juce::String& patternList, const juce::String& instructions, bool multipleFiles)
    : mode (m), ownFilter (std::make_unique<PatternFilter> (patternList)), list (*ownFilter, thread), patterns (patternList)
{
    tree.setMultiSelectEnabled (multipleFiles && mode == Mode::openFiles);
    build (instructions);
}

void FolderPicker::build (const juce::String& instructions)
{
    thread.startThread();

    tree.addListener (this);
    tree.setItemHeight (24);
    tree.setWantsKeyboardFocus (true);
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

    nameEditor.setTextToShowWhenEmpty (tr ("Dateiname"), tokens::textSecondary);
    nameEditor.onReturnKey = [this] { confirm(); };
    nameEditor.setVisible (mode == Mode::saveFile);

    upButton.onClick = [this] { setFolder (getFolder().getParentDirectory()); };
    confirmButton.setButtonText (mode == Mode::saveFile ? tr ("Speichern") : tr ("Auswählen"));
    confirmButton.onClick = [this] { confirm(); };
    cancelButton.setButtonText (tr ("Abbrechen"));
    cancelButton.onClick = [this] { finish (0); };

    for (auto* c : std::initializer_list<juce::Component*> { &instructionsLabel, &pathLabel, &upButton, &tree, &confirmButton, &cancelButton })
        addAndMakeVisible (c);
    addChildComponent (nameEditor);
    setWantsKeyboardFocus (true);
    setSize (600, 500);
}

FolderPicker::~FolderPicker()
{
    tree.removeListener (this);
    thread.stopThread (3000);
}

void FolderPicker::setFolder (const juce::File& folder)
{
    list.setDirectory (folder, true, mode != Mode::folder);
    tree.refresh();
    pathLabel.setText (folder.getFullPathName(), juce::dontSendNotification);
    upButton.setEnabled (folder != folder.getParentDirectory());
}

juce::File FolderPicker::getChosenFolder() const
{
    const auto selected = tree.getSelectedFile();
    return selected != juce::File() ? selected : getFolder();
}

juce::Array<juce::File> FolderPicker::getChosenFiles() const
{
    juce::Array<juce::File> chosen;
    switch (mode)
    {
        case Mode::folder:
            chosen.add (getChosenFolder());
            break;
        case Mode::openFiles:
            for (const auto& file : tree.getSelectedFiles())
                if (file.existsAsFile())
                    chosen.add (file);
            break;
        case Mode::saveFile:
        {
            auto name = nameEditor.getText().trim();
            if (name.isEmpty() || name.containsChar ('/') || name == "." || name == "..")
                break;
            const auto extension = onlyExtension (patterns);
            if (extension.isNotEmpty() && ! name.endsWithIgnoreCase (extension))
                name << extension;
            chosen.add (getFolder().getChildFile (name));
            break;
        }
    }
    return chosen;
}

void FolderPicker::selectionChanged()
{
    const auto selected = tree.getSelectedFile();
    if (mode == Mode::saveFile && selected.existsAsFile())
        nameEditor.setText (selected.getFileName(), false);
}

void FolderPicker::fileDoubleClicked (const juce::File& file)
{
    if (mode != Mode::folder)
    {
        if (file.isDirectory())
            setFolder (file);
        else
        {
            tree.setSelectedFile (file);
            confirm();
        }
        return;
    }
    if (hasSubFolder (file))
        setFolder (file);
    else
        tree.setSelectedFile (file);
}

bool FolderPicker::keyPressed (const juce::KeyPress& key)
{
    // Reached when the tree does not use the key: Return on an entry that does not open.
    if (key == juce::KeyPress::returnKey)
    {
        const auto selected = tree.getSelectedFile();
        if (mode != Mode::folder && selected.isDirectory())
            setFolder (selected);
        else
            confirm();
        return true;
    }
    if (key == juce::KeyPress::backspaceKey && ! nameEditor.hasKeyboardFocus (false))
    {
        if (upButton.isEnabled())
            setFolder (getFolder().getParentDirectory());
        return true;
    }
    return false;
}

void FolderPicker::confirm()
{
    const auto chosen = getChosenFiles();
    if (chosen.isEmpty())
        return;
    // A file that is there already is replaced only when confirmed a second time.
    if (mode == Mode::saveFile && chosen.getFirst().exists() && chosen.getFirst() != overwriteAsked)
    {
        overwriteAsked = chosen.getFirst();
        instructionsLabel.setText (tr ("Diese Datei gibt es schon. Noch einmal bestätigen, um sie zu ersetzen."), juce::dontSendNotification);
        return;
    }
    if (onConfirmed)
        onConfirmed (chosen);
    finish (1);
}

void FolderPicker::showInDialog (const juce::String& title, std::function<void (int)> done)
{
    auto* window = openDialog (*this, false, title);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([done = std::move (done)] (int result) { done (result); }), true);
    (mode == Mode::saveFile ? static_cast<juce::Component&> (nameEditor) : tree).grabKeyboardFocus();
}

void FolderPicker::launch (std::unique_ptr<FolderPicker> picker, const juce::String& title, const juce::File& start,
                           std::function<void (const juce::Array<juce::File>&)> done)
{
    const bool startIsFolder = start.isDirectory();
    picker->setFolder (startIsFolder ? start : start.getParentDirectory().isDirectory() ? start.getParentDirectory()
                                                                                      : juce::File::getSpecialLocation (juce::File::userHomeDirectory));
    if (! startIsFolder && start != juce::File() && picker->mode == Mode::saveFile)
        picker->nameEditor.setText (start.getFileName(), false);

    // The window owns the picker and may be gone when its result arrives: the choice is kept
    // on the side when it is confirmed.
    auto chosen = std::make_shared<juce::Array<juce::File>>();
    picker->onConfirmed = [chosen] (const juce::Array<juce::File>& files) { *chosen = files; };
    auto* owned = picker.release();
    auto* window = openDialog (*owned, true, title);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([chosen, done = std::move (done)] (int result) {
                                 done (result == 1 ? *chosen : juce::Array<juce::File>());
                             }),
                             true);
    (owned->mode == Mode::saveFile ? static_cast<juce::Component&> (owned->nameEditor) : owned->tree).grabKeyboardFocus();
}

void FolderPicker::finish (int result)
{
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
    cancelButton.setBounds (buttons.removeFromRight (120));
    buttons.removeFromRight (8);
    confirmButton.setBounds (buttons.removeFromRight (120));
    if (mode == Mode::saveFile)
    {
        buttons.removeFromRight (8);
        nameEditor.setBounds (buttons.reduced (0, 2));
    }
    area.removeFromBottom (8);
    tree.setBounds (area);
}

namespace filepicker
{
namespace
{
    juce::File first (const juce::Array<juce::File>& files) { return files.isEmpty() ? juce::File() : files.getFirst(); }
} // namespace

void chooseFolder (const juce::String& title, const juce::File& start, std::function<void (const juce::File&)> done)
{
    // Folders only: the folder pattern matches no file.
    auto picker = std::make_unique<FolderPicker> (FolderPicker::Mode::folder, juce::String(),
                                                  tr ("Ordner wählen. Ordner ohne Unterordner lassen sich nur auswählen, nicht öffnen."));
    FolderPicker::launch (std::move (picker), title, start, [done = std::move (done)] (const juce::Array<juce::File>& f) { done (first (f)); });
}

void openFile (const juce::String& title, const juce::File& start, const juce::String& patterns, std::function<void (const juce::File&)> done)
{
    auto picker = std::make_unique<FolderPicker> (FolderPicker::Mode::openFiles, patterns, tr ("Datei wählen: Doppelklick oder Eingabetaste."));
    FolderPicker::launch (std::move (picker), title, start, [done = std::move (done)] (const juce::Array<juce::File>& f) { done (first (f)); });
}

void openFiles (const juce::String& title, const juce::File& start, const juce::String& patterns,
                std::function<void (const juce::Array<juce::File>&)> done)
{
    auto picker = std::make_unique<FolderPicker> (FolderPicker::Mode::openFiles, patterns,
                                                  tr ("Dateien wählen (mit Strg oder Umschalt mehrere): Doppelklick oder Eingabetaste."), true);
    FolderPicker::launch (std::move (picker), title, start, std::move (done));
}

void saveFile (const juce::String& title, const juce::File& proposed, const juce::String& patterns, std::function<void (const juce::File&)> done)
{
    auto picker = std::make_unique<FolderPicker> (FolderPicker::Mode::saveFile, patterns, tr ("Ordner wählen und einen Dateinamen eingeben."));
    FolderPicker::launch (std::move (picker), title, proposed, [done = std::move (done)] (const juce::Array<juce::File>& f) { done (first (f)); });
}
} // namespace filepicker
