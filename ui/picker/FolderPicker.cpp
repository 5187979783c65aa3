/*
 * Shows a folder, open or save dialog and hands the chosen files to a callback. The filepicker
 * functions try the desktop's dialog first; when that does not start, they build a FolderPicker
 * and pass it to launch, which puts it in a modal window. Inside the picker, moving to another
 * folder goes through setFolder, which keeps list, tree, location field and label in step.
 * Confirming runs from confirm through getChosenFiles and onConfirmed to finish, which ends the
 * modal state and so releases the callback. Both kinds of dialog share one map from dialog title
 * to the folder last used.
 */
#include "ui/picker/FolderPicker.h"

#include "core/AsciiCase.h"
#include "core/FolderListing.h"
#include "core/SafeText.h"
#include "look/Localization.h"
#include "look/Tokens.h"
#include "look/WindowPlacement.h"
#include "ui/picker/DesktopDialog.h"

#include <map>

namespace
{
// The German text is itself the key for the translation. It goes through fromUTF8 because the
// literals hold umlauts, which a juce::String made straight from a char pointer does not accept.
juce::String tr (const char* german) { return i18n::Localization::get().translate (juce::String::fromUTF8 (german)); }

/** Folders that are not hidden (unless hidden ones are shown), and files whose names match
    one of the patterns, in ASCII: the framework's matching follows the character type, which
    it turns to the user's own for a moment at each key press. Called on the picker's thread
    with names that passed the listing's check, or with the escaped name of one that did not. */
class PatternFilter final : public juce::FileFilter
{
public:
    // Takes the address of the picker's pointer, not the list itself: the list needs its filter
    // when it is constructed, so the filter has to exist first and finds the list later.
    PatternFilter (const juce::String& patternList, const FolderList* const* listIn) : juce::FileFilter ({}), list (listIn)
    {
        // "*.wav; *.mp3;" becomes "*.wav" and "*.mp3": the text is split at semicolons and commas,
        // blanks are trimmed and the empty piece after the last separator goes. A separator inside
        // quotes does not split.
        patterns.addTokens (patternList, ";,", "\"'");
        patterns.trim();
        patterns.removeEmptyStrings();
    }

    bool isFileSuitable (const juce::File& file) const override
    {
        // The hidden test comes before the patterns, so a dot file stays out even when a pattern
        // would match it.
        if (! hiddenShown() && file.getFileName().startsWithChar ('.'))
            return false;
        // No pattern means no restriction, not "no files".
        if (patterns.isEmpty())
            return true;
        for (const auto& p : patterns)
            if (asciicase::matchesWildcard (file.getFileName(), p))
                return true;
        return false;
    }

    // The patterns are not applied to folders: "*.wav" would otherwise hide the folders that lead
    // to the files.
    bool isDirectorySuitable (const juce::File& folder) const override { return hiddenShown() || ! folder.getFileName().startsWithChar ('.'); }

private:
    // The pointer is still null while the picker's members are being built; until it is set,
    // hidden entries count as not shown.
    bool hiddenShown() const { return *list != nullptr && (*list)->showsHidden(); }

    juce::StringArray patterns;
    const FolderList* const* list;
};

/** The one extension the patterns name ("*.kavrotheme" gives ".kavrotheme"), or nothing. */
juce::String onlyExtension (const juce::String& patterns)
{
    // "*.wav;*.mp3" gives nothing because of the semicolon, and "*" gives nothing because no dot
    // follows the star. With several patterns there is no single extension that could be added to
    // a typed name.
    const auto p = patterns.trim();
    return p.startsWith ("*.") && ! p.substring (2).containsAnyOf (";,*? ") ? p.substring (1) : juce::String();
}

/** A picker's dialog: titled, resizable, closed by Escape, centred on the screen and inside it. */
juce::DialogWindow* openDialog (juce::Component& picker, bool owned, const juce::String& title)
{
    // The window comes back without an owner. Both callers pass it to enterModalState with its
    // last argument true, which deletes it once it is dismissed.
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = tokens::backgroundPanel;
    // An owned picker is deleted together with the window; one that is not owned must outlive it.
    if (owned)
        options.content.setOwned (&picker);
    else
        options.content.setNonOwned (&picker);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = true;
    auto* window = options.create();
    // The window took its size from the picker when it was created, so the picker must have its
    // own size before this, which build sees to.
    windowplacement::centre (*window, window->getWidth(), window->getHeight(), nullptr, windowplacement::Centre::onScreen);
    return window;
}

// The language's decimal separator: a point in English and the East Asian and Indian
// languages the program speaks, a comma in the others.
juce::String decimalSeparator()
{
    const auto code = i18n::Localization::toCode (i18n::Localization::get().getLanguage());
    return code == "en" || code == "hi" || code == "ja" || code == "ko" || code == "zh" || code == "zh-TW" ? "." : ",";
}

// 1536 bytes are 1.5 KB, shown with one decimal place and the language's separator; 88304 bytes
// are 86.23 KB, shown as "86 KB". From 10 upwards the number is rounded to a whole one.
juce::String sizeText (juce::int64 bytes)
{
    if (bytes < 1024)
        return juce::String (bytes) + " B";
    const char* units[] = { "KB", "MB", "GB", "TB" };
    double value = (double) bytes / 1024.0;
    int unit = 0;
    // The bound on unit keeps the index inside the table: sizes of 1024 TB and more stay in TB
    // with a larger number.
    while (value >= 1024.0 && unit < 3)
        value /= 1024.0, ++unit;
    // The framework's text of a double with 0 places is every digit there is ("86.2344").
    const auto number = value < 10.0 ? juce::String (value, 1).replace (".", decimalSeparator()) : juce::String (juce::roundToInt (value));
    return number + " " + units[unit];
}

// Dates as numbers only, year first, as the library table shows them: no month name in one
// language.
juce::String dateText (juce::Time time) { return time.toMilliseconds() > 0 ? time.formatted ("%Y-%m-%d %H:%M") : juce::String(); }

/** "~" and "~/…" as the home folder; other text as it stands. */
juce::String expandHome (const juce::String& path)
{
    // With /home/a as home, "~/Musik" becomes "/home/a/Musik": substring (1) drops the tilde and
    // keeps the slash.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    if (path == "~")
        return home;
    if (path.startsWith ("~/"))
        return home + path.substring (1);
    return path;
}

/** A path of a bookmark line ("file:///home/a%20b Name"), through the UTF-8 gate. */
juce::File bookmarkFolder (const juce::String& line, juce::String& name)
{
    // The first space ends the address, since spaces within it are written as %20; what follows is
    // the optional label.
    const auto uri = line.upToFirstOccurrenceOf (" ", false, false);
    name = line.fromFirstOccurrenceOf (" ", false, false).trim();
    if (! uri.startsWith ("file:///"))
        return {};
    std::string path;
    const auto raw = uri.substring (7).toStdString();
    for (size_t i = 0; i < raw.size(); ++i)
    {
        // A percent sign counts as an escape only with two hex digits after it, so std::stoi gets
        // text it can convert; in "50%" the sign is kept. Decoding works on bytes, because one
        // letter may take several escapes: %C3%A9 is a single é.
        if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit ((unsigned char) raw[i + 1]) && std::isxdigit ((unsigned char) raw[i + 2]))
        {
            path += (char) std::stoi (raw.substr (i + 1, 2), nullptr, 16);
            i += 2;
        }
        else
            path += raw[i];
    }
    // The check has to follow the decoding, since the escapes can spell any bytes. The empty file
    // returned here makes places skip the line.
    if (! safetext::isValidUtf8 (path.data(), path.size()))
        return {};
    const juce::File folder (juce::String::fromUTF8 (path.data(), (int) path.size()));
    if (name.isEmpty())
        name = folder.getFileName();
    return folder;
}

// Keyed by dialog title and held in memory, so the folders last as long as the program runs. Being
// a local static, the map is built at its first use.
std::map<juce::String, juce::File>& rememberedFolders()
{
    static std::map<juce::String, juce::File> folders; // message thread only
    return folders;
}
} // namespace

//==============================================================================
class FolderPicker::PlacesModel : public juce::ListBoxModel
{
public:
    explicit PlacesModel (FolderPicker& ownerIn) : owner (ownerIn) {}

    int getNumRows() override { return (int) owner.placeList.size(); }

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override
    {
        if (! juce::isPositiveAndBelow (row, owner.placeList.size()))
            return;
        const auto& place = owner.placeList[(size_t) row];
        // The selected row gets the full colour, the row of the folder shown half of it. places
        // drops duplicate folders, so at most one row matches the folder shown.
        if (selected || place.folder == owner.getFolder())
            g.fillAll (tokens::tableSelection.withMultipliedAlpha (selected ? 1.0f : 0.5f));
        if (auto* icon = owner.getLookAndFeel().getDefaultFolderImage())
            icon->drawWithin (g, { 4.0f, 3.0f, 18.0f, (float) height - 6.0f }, juce::RectanglePlacement::centred, 1.0f);
        g.setColour (tokens::textPrimary);
        g.setFont ((float) height * 0.6f);
        g.drawFittedText (place.name, 28, 0, width - 32, height, juce::Justification::centredLeft, 1);
    }

    void listBoxItemClicked (int row, const juce::MouseEvent&) override { go (row); }
    void returnKeyPressed (int row) override { go (row); }

    juce::String getTooltipForRow (int row) override
    {
        return juce::isPositiveAndBelow (row, owner.placeList.size()) ? owner.placeList[(size_t) row].folder.getFullPathName() : juce::String();
    }

private:
    // Clicks and Return both end here. The list box can report row -1 when nothing is selected,
    // which the range check ignores.
    void go (int row)
    {
        if (juce::isPositiveAndBelow (row, owner.placeList.size()))
        {
            const auto folder = owner.placeList[(size_t) row].folder;
            owner.setFolder (folder);
        }
    }

    FolderPicker& owner;
};

//==============================================================================
FolderPicker::FolderPicker (const juce::FileFilter& filter, const juce::String& instructionsText)
    : mode (Mode::folder), list (filter, thread)
{
    // ownFilter stays null on this path: the list works with the filter the caller passed in.
    build (instructionsText);
}

// Members are initialised in the order of their declaration, not in the order written here.
// ownFilter and listForFilter are declared before list, so both exist when the initialiser of list
// assigns the one and takes the address of the other. Moving either below list in the class would
// break this.
FolderPicker::FolderPicker (Mode m, const juce::String& patternList, const juce::String& instructionsText, bool multipleFiles)
    : mode (m), list (*(ownFilter = std::make_unique<PatternFilter> (patternList, &listForFilter)), thread), patterns (patternList)
{
    // From here on the filter can ask the list whether hidden entries are shown.
    listForFilter = &list;
    // Several files make sense only when opening; in the other modes the flag is ignored.
    tree.setMultiSelectEnabled (multipleFiles && mode == Mode::openFiles);
    build (instructionsText);
}

void FolderPicker::build (const juce::String& instructionsText)
{
    // Kept as a member because say compares each message with it to choose the colour.
    instructions = instructionsText;
    thread.startThread();

    tree.addListener (this);
    // A key listener hears a key before the component's own keyPressed, which lets the picker take
    // Return before the tree does.
    tree.addKeyListener (this);
    tree.setItemHeight (24);
    tree.setWantsKeyboardFocus (true);
    // What a double click does depends on the mode and on the folder's contents, so
    // fileDoubleClicked decides it.
    tree.setDoubleClickOpensFolders (false);
    tree.setUnreadableTooltip (tr ("Dieser Name ist kein gültiges UTF-8 und lässt sich nicht öffnen."));
    tree.onUnreadableClicked = [this] (const juce::String& name) {
        say (name + ": " + tr ("Dieser Name ist kein gültiges UTF-8 und lässt sich nicht öffnen."));
    };
    tree.sizeText = sizeText;
    tree.dateText = dateText;
    tree.setColour (juce::TreeView::backgroundColourId, tokens::backgroundPanel.darker (0.2f));
    tree.setColour (juce::TreeView::selectedItemBackgroundColourId, tokens::tableSelection);
    tree.setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, tokens::tableSelection);
    tree.setColour (juce::DirectoryContentsDisplayComponent::textColourId, tokens::textSecondary);
    tree.setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, tokens::textPrimary);

    instructionsLabel.setText (instructions, juce::dontSendNotification);
    instructionsLabel.setColour (juce::Label::textColourId, tokens::textPrimary);
    instructionsLabel.setFont (juce::Font (14.0f));
    chosenLabel.setColour (juce::Label::textColourId, tokens::textSecondary);
    chosenLabel.setFont (juce::Font (14.0f));

    for (auto* field : { &locationField, &nameEditor })
    {
        field->setFont (juce::Font (14.0f));
        field->setColour (juce::TextEditor::backgroundColourId, tokens::backgroundPrimary);
        field->setColour (juce::TextEditor::textColourId, tokens::textPrimary);
        // The two fields keep Return and Escape to themselves. Passed on, Return in the location
        // field would also reach the picker's keyPressed and act on the row selected in the tree.
        field->setEscapeAndReturnKeysConsumed (true);
        field->onEscapeKey = [this] { finish (0); };
    }
    locationField.onReturnKey = [this] { goToLocation (locationField.getText()); };
    nameEditor.setTextToShowWhenEmpty (tr ("Dateiname"), tokens::textSecondary);
    nameEditor.onReturnKey = [this] { confirm(); };
    // An edit withdraws a pending question about replacing a file, so a name that is changed and
    // typed back is asked about again. A message about a slash stays until the slash is gone. Text
    // set by code with false as second argument does not come through here.
    nameEditor.onTextChange = [this] {
        overwriteAsked = juce::File();
        if (! nameEditor.getText().containsChar ('/'))
            say (instructions);
    };
    nameEditor.setVisible (mode == Mode::saveFile);

    // The places are read once for each picker: a drive mounted while the dialog is open appears
    // in the next one.
    placeList = places();
    placesModel = std::make_unique<PlacesModel> (*this);
    placesList.setModel (placesModel.get());
    placesList.setRowHeight (26);
    placesList.setColour (juce::ListBox::backgroundColourId, tokens::backgroundPanel.darker (0.1f));
    // A click on a place leaves the keyboard focus where it was, so the tree's keys go on working.
    placesList.setWantsKeyboardFocus (false);

    upButton.onClick = [this] { setFolder (getFolder().getParentDirectory()); };
    confirmButton.setButtonText (mode == Mode::saveFile ? tr ("Speichern") : tr ("Auswählen"));
    confirmButton.onClick = [this] { confirm(); };
    cancelButton.setButtonText (tr ("Abbrechen"));
    cancelButton.onClick = [this] { finish (0); };

    for (auto* c : std::initializer_list<juce::Component*> { &instructionsLabel, &placesList, &upButton, &locationField, &tree, &confirmButton, &cancelButton })
        addAndMakeVisible (c);
    // These two are added without being made visible, because the mode decides: the name field
    // shows when saving, the label when choosing a folder.
    addChildComponent (nameEditor);
    addChildComponent (chosenLabel);
    chosenLabel.setVisible (mode == Mode::folder);
    setWantsKeyboardFocus (true);
    // Comes last because it triggers resized, which lays out the children, and because the dialog
    // window takes its size from it.
    setSize (820, 540);
}

FolderPicker::~FolderPicker()
{
    // The listeners and the model are detached while all members still exist. placesModel is
    // declared after placesList and so is destroyed before it, which would leave the list box with
    // a dangling pointer.
    tree.removeKeyListener (this);
    tree.removeListener (this);
    placesList.setModel (nullptr);
    // The thread reads for the list, so it is stopped before the members go; it gets up to 3
    // seconds to end.
    thread.stopThread (3000);
}

void FolderPicker::setFolder (const juce::File& folder)
{
    // The last argument asks for files in the file modes only. That keeps files out when choosing
    // a folder, whatever the filter says about them.
    list.setDirectory (folder, true, mode != Mode::folder);
    tree.refresh();
    locationField.setText (folder.getFullPathName(), false);
    // The root is its own parent, so ".." is disabled there.
    upButton.setEnabled (folder != folder.getParentDirectory());
    // The row of the folder shown is tinted, and that folder has just changed.
    placesList.repaint();
    showChosenFolder();
}

void FolderPicker::showChosenFolder()
{
    // Without a selection confirming takes the folder shown, also right after a click on a
    // greyed row, which cannot be selected: the label says so before the click on "Auswählen".
    if (mode != Mode::folder)
        return;
    // The root has an empty file name, so its full path "/" stands in for it.
    const auto folder = getChosenFolder();
    const auto name = folder.getFileName().isNotEmpty() ? folder.getFileName() : folder.getFullPathName();
    chosenLabel.setText (tr ("Auswählen nimmt den Ordner: ") + name, juce::dontSendNotification);
    chosenLabel.setTooltip (folder.getFullPathName());
    confirmButton.setTooltip (folder.getFullPathName());
}

void FolderPicker::setShowHidden (bool show)
{
    // Without this, setting the same state again would reload the folder and lose the selection.
    if (show == list.showsHidden())
        return;
    list.setShowHidden (show);
    setFolder (getFolder());
}

juce::File FolderPicker::getChosenFolder() const
{
    // The tree gives an empty file when nothing is selected.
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
            // Selected folders are left out, so confirming with nothing but a folder selected
            // gives an empty list and the dialog stays open.
            for (const auto& file : tree.getSelectedFiles())
                if (file.existsAsFile())
                    chosen.add (file);
            break;
        case Mode::saveFile:
        {
            auto name = nameEditor.getText().trim();
            // These names would stand for the folder itself or lead out of it, so they give no
            // file.
            if (name.isEmpty() || name.containsChar ('/') || name == "." || name == "..")
                break;
            const auto extension = onlyExtension (patterns);
            // With "*.kavrotheme", "mix" becomes "mix.kavrotheme" and "Mix.KAVROTHEME" stays as it
            // is, while "mix.txt" becomes "mix.txt.kavrotheme".
            if (extension.isNotEmpty() && ! name.endsWithIgnoreCase (extension))
                name << extension;
            // Joined as text because getChildFile takes a name that starts with "~" for an
            // absolute path. addTrailingSeparator adds no second slash when the folder is the
            // root.
            chosen.add (juce::File (juce::File::addTrailingSeparator (getFolder().getFullPathName()) + name));
            break;
        }
    }
    return chosen;
}

void FolderPicker::goToLocation (const juce::String& typed)
{
    auto text = expandHome (typed.trim());
    if (text.isEmpty())
        return;
    // juce::File needs an absolute path, so other text is first joined to the folder shown:
    // "Musik" typed in /home/a means /home/a/Musik.
    const juce::File target (juce::File::isAbsolutePath (text) ? text : juce::File::addTrailingSeparator (getFolder().getFullPathName()) + text);
    if (target.isDirectory())
    {
        setFolder (target);
        tree.grabKeyboardFocus();
        return;
    }
    // Confirms directly instead of through getChosenFiles, because the file may lie outside the
    // folder shown and so cannot be the tree's selection. The patterns are not applied to a typed
    // path, and finish remembers the folder shown.
    if (target.existsAsFile() && mode == Mode::openFiles)
    {
        if (onConfirmed)
            onConfirmed ({ target });
        finish (1);
        return;
    }
    // The file need not exist, only its folder. Passing the name through the name field and
    // confirm keeps the added extension and the question before replacing.
    if (mode == Mode::saveFile && target.getParentDirectory().isDirectory())
    {
        setFolder (target.getParentDirectory());
        nameEditor.setText (target.getFileName(), false);
        confirm();
        return;
    }
    // When choosing a folder, the path of an existing file ends here too.
    say (tr ("Nicht gefunden: ") + text);
}

void FolderPicker::selectionChanged()
{
    showChosenFolder();
    const auto selected = tree.getSelectedFile();
    // A selected folder leaves the typed name alone, so one can look for another folder without
    // losing it. The text is set without a change message, so overwriteAsked stays; confirm
    // compares it with the new file anyway.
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
            // When opening, confirm takes its files from the tree's selection, so the file must be
            // selected first.
            tree.setSelectedFile (file);
            confirm();
        }
        return;
    }
    // A folder that has sub-folders opens; one without is selected, so confirming chooses it.
    folderlisting::Options options;
    // The callback stops at the first entry, and forEach returns false when it was stopped. False
    // therefore means that there is at least one sub-folder, true that there is none, and a large
    // folder is not read to its end.
    options.kinds = folderlisting::folders;
    options.includeHidden = list.showsHidden();
    if (! folderlisting::forEach (file, options, [] (const folderlisting::Entry&) { return false; }))
        setFolder (file);
    else
        tree.setSelectedFile (file);
}

void FolderPicker::returnPressed()
{
    const auto selected = tree.getSelectedFile();
    // With nothing selected the file is empty and no directory, so Return goes straight on to
    // confirm.
    if (selected.isDirectory())
    {
        // Into a folder that has something to show; a leaf folder is chosen when choosing one.
        folderlisting::Options options;
        options.kinds = mode == Mode::folder ? folderlisting::folders : folderlisting::filesAndFolders;
        options.includeHidden = list.showsHidden();
        const bool empty = folderlisting::forEach (selected, options, [] (const folderlisting::Entry&) { return false; });
        // In the file modes Return enters even an empty folder. When choosing a folder, an empty
        // one falls through to confirm, which takes it as the selection.
        if (mode != Mode::folder || ! empty)
        {
            setFolder (selected);
            return;
        }
    }
    confirm();
}

bool FolderPicker::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    // The tree's own keys, taken before it: Return goes into a folder rather than opening
    // it in place, and the keys of the dialog work while the list has the focus.
    if (key == juce::KeyPress::returnKey)
    {
        returnPressed();
        return true;
    }
    // The call with one argument is the other overload, which holds the keys shared by the whole
    // dialog.
    if (keyPressed (key))
        return true;
    if (origin != &tree)
    {
        // The dialog's window itself had the focus (its frame was clicked, or the desktop
        // gave it back to the window): the list takes it, and the key.
        tree.grabKeyboardFocus();
        // Calling keyPressed directly goes round the tree's key listeners, so this does not come
        // back here.
        return tree.keyPressed (key);
    }
    // False lets the tree handle the key itself, such as the arrows.
    return false;
}

bool FolderPicker::keyPressed (const juce::KeyPress& key)
{
    // Reached from the overload above and by keys that a focused child did not use and passed up
    // to its parent.
    const auto mods = key.getModifiers();
    if (key == juce::KeyPress::returnKey)
    {
        returnPressed();
        return true;
    }
    if (key == juce::KeyPress::escapeKey)
    {
        finish (0);
        return true;
    }
    if (mods.isCommandDown() && (key.getKeyCode() == 'H' || key.getKeyCode() == 'h'))
    {
        setShowHidden (! showsHidden());
        return true;
    }
    if (mods.isCommandDown() && (key.getKeyCode() == 'A' || key.getKeyCode() == 'a'))
    {
        // The key counts as used even when just one file can be selected, so it goes no further.
        if (tree.isMultiSelectEnabled())
            tree.selectAllFiles();
        return true;
    }
    if (mods.isCommandDown() && (key.getKeyCode() == 'L' || key.getKeyCode() == 'l'))
    {
        locationField.grabKeyboardFocus();
        locationField.selectAll();
        return true;
    }
    // While one of the text fields has the focus, Backspace belongs to its text.
    if (key == juce::KeyPress::backspaceKey && ! nameEditor.hasKeyboardFocus (false) && ! locationField.hasKeyboardFocus (false))
    {
        if (upButton.isEnabled())
            setFolder (getFolder().getParentDirectory());
        return true;
    }
    const auto c = key.getTextCharacter();
    if (c == '/' || c == '~')
    {
        // Typing a path starts in the location field, as in the desktop's dialogs.
        locationField.setText (juce::String::charToString (c), false);
        locationField.grabKeyboardFocus();
        locationField.moveCaretToEnd();
        return true;
    }
    // Control characters, the space and keys without a character are left to the tree.
    if (c > ' ' && ! mods.isCommandDown() && ! mods.isAltDown())
    {
        // Typing a name jumps to it; a pause starts a new name.
        const auto now = juce::Time::getMillisecondCounter();
        // "m" and "u" typed within a second search for "mu"; after more than 1000 ms the second
        // letter starts afresh. The unsigned difference stays right when the counter wraps: from
        // 4294967290 to 10 is 16 ms.
        if (now - lastTypedMs > 1000)
            typedPrefix.clear();
        lastTypedMs = now;
        typedPrefix << juce::String::charToString (c);
        tree.selectByPrefix (typedPrefix);
        return true;
    }
    return false;
}

void FolderPicker::say (const juce::String& message)
{
    instructionsLabel.setText (message, juce::dontSendNotification);
    // Text equal to the instructions gets the normal colour, other text the warning colour, so say
    // (instructions) also clears a warning.
    instructionsLabel.setColour (juce::Label::textColourId, message == instructions ? tokens::textPrimary : tokens::accentWarning);
}

void FolderPicker::confirm()
{
    // getChosenFiles would give nothing for such a name and the button would seem dead, so the
    // reason is shown first.
    if (mode == Mode::saveFile && nameEditor.getText().containsChar ('/'))
    {
        say (tr ("Ein Dateiname darf kein / enthalten."));
        return;
    }
    const auto chosen = getChosenFiles();
    if (chosen.isEmpty())
        return;
    // A file that is there already is replaced only when confirmed a second time.
    if (mode == Mode::saveFile && chosen.getFirst().exists() && chosen.getFirst() != overwriteAsked)
    {
        overwriteAsked = chosen.getFirst();
        say (tr ("Diese Datei gibt es schon. Noch einmal bestätigen, um sie zu ersetzen."));
        return;
    }
    // The choice is handed over before finish, which closes the window that may own this picker.
    // With showInDialog no callback is set, and the caller can ask the picker itself.
    if (onConfirmed)
        onConfirmed (chosen);
    finish (1);
}

void FolderPicker::showInDialog (const juce::String& title, std::function<void (int)> done)
{
    // finish stores the folder under this key.
    rememberKey = title;
    auto* window = openDialog (*this, false, title);
    window->addKeyListener (this);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([done = std::move (done)] (int result) { done (result); }), true);
    (mode == Mode::saveFile ? static_cast<juce::Component&> (nameEditor) : tree).grabKeyboardFocus();
}

juce::File FolderPicker::startFolder (const juce::String& title, const juce::File& start)
{
    // A remembered folder that has since been deleted or unmounted is passed over.
    if (const auto found = rememberedFolders().find (title); found != rememberedFolders().end() && found->second.isDirectory())
        return found->second;
    // Climbs to the first folder that exists: from /home/a/neu/x, with "neu" missing, to /home/a.
    // An empty start skips the loop and gives the home folder.
    for (auto folder = start; folder != juce::File(); folder = folder.getParentDirectory())
    {
        if (folder.isDirectory())
            return folder;
        // The root is its own parent, so without this the loop would not end there.
        if (folder == folder.getParentDirectory())
            break;
    }
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

void FolderPicker::rememberFolder (const juce::String& title, const juce::File& folder)
{
    if (title.isNotEmpty() && folder.isDirectory())
        rememberedFolders()[title] = folder;
}

std::vector<FolderPicker::Place> FolderPicker::places()
{
    std::vector<Place> result;
    auto add = [&result] (const juce::String& name, const juce::File& folder) {
        // Missing folders are dropped, and of two places with the same folder the earlier one
        // keeps its name: a bookmark of the home folder adds no second row.
        if (folder.isDirectory() && std::none_of (result.begin(), result.end(), [&] (const Place& p) { return p.folder == folder; }))
            result.push_back ({ name, folder });
    };
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    add (tr ("Persönlicher Ordner"), home);
    add (tr ("Musik"), juce::File::getSpecialLocation (juce::File::userMusicDirectory));
    add (tr ("Schreibtisch"), juce::File::getSpecialLocation (juce::File::userDesktopDirectory));
    add (tr ("Downloads"), home.getChildFile ("Downloads"));
    add (tr ("Dateisystem"), juce::File ("/"));

    // Mounted drives, where the desktop and the administrator mount them.
    const auto user = juce::SystemStats::getLogonName();
    for (const auto& root : { "/media/" + user, "/run/media/" + user, juce::String ("/mnt") })
        for (const auto& entry : folderlisting::entries (juce::File (root), { folderlisting::folders, false, "*", true, false }))
            add (entry.file.getFileName(), entry.file);

    // The user's bookmarks of the desktop's file dialogs.
    if (const auto text = safetext::readFile (home.getChildFile (".config/gtk-3.0/bookmarks"), 256 * 1024))
        for (const auto& line : juce::StringArray::fromLines (*text))
        {
            juce::String name;
            // bookmarkFolder fills in name as well, so it has to run before add. Lines that are
            // not local file addresses give an empty file and are skipped.
            if (const auto folder = bookmarkFolder (line.trim(), name); folder != juce::File())
                add (name, folder);
        }
    return result;
}

void FolderPicker::launch (std::unique_ptr<FolderPicker> picker, const juce::String& title, const juce::File& start,
                           std::function<void (const juce::Array<juce::File>&)> done)
{
    const bool startIsFolder = start.isDirectory();
    // When saving, a start that is not a folder is taken as a file: /home/a/mix.wav shows /home/a
    // and puts "mix.wav" in the name field. A folder remembered under the title goes before the
    // start, but the name is still proposed.
    picker->setFolder (startFolder (title, startIsFolder || start == juce::File() || picker->mode != Mode::saveFile ? start : start.getParentDirectory()));
    if (! startIsFolder && start != juce::File() && picker->mode == Mode::saveFile)
        picker->nameEditor.setText (start.getFileName(), false);
    picker->rememberKey = title;

    // The window owns the picker and may be gone when its result arrives: the choice is kept
    // on the side when it is confirmed.
    auto chosen = std::make_shared<juce::Array<juce::File>>();
    picker->onConfirmed = [chosen] (const juce::Array<juce::File>& files) { *chosen = files; };
    // The ownership passes to the window in openDialog; from then on the raw pointer is good only
    // while the window lives.
    auto* owned = picker.release();
    auto* window = openDialog (*owned, true, title);
    window->addKeyListener (owned);
    // The callback holds the shared list and not the picker. Results other than 1, such as Escape
    // or the window's close button, give an empty list.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([chosen, done = std::move (done)] (int result) {
                                 done (result == 1 ? *chosen : juce::Array<juce::File>());
                             }),
                             true);
    (owned->mode == Mode::saveFile ? static_cast<juce::Component&> (owned->nameEditor) : owned->tree).grabKeyboardFocus();
}

void FolderPicker::finish (int result)
{
    // Remembers the folder shown, not a sub-folder selected in it, and nothing when cancelled.
    if (result == 1)
        rememberFolder (rememberKey, getFolder());
    // The modal callback runs later from the message loop, so the code that called finish can
    // still return through the picker. Outside a dialog window there is nothing to close.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}

void FolderPicker::paint (juce::Graphics& g)
{
    g.setColour (tokens::borderSubtle);
    // Drawn in the middle of the 10 pixel gap that resized leaves beside the places.
    g.drawVerticalLine (placesList.getRight() + 5, (float) placesList.getY(), (float) placesList.getBottom());
}

void FolderPicker::resized()
{
    // Each step cuts a strip off what is left, so the order is the layout: the button row goes
    // before the places and therefore spans the full width.
    auto area = getLocalBounds().reduced (10);
    instructionsLabel.setBounds (area.removeFromTop (32));
    auto buttons = area.removeFromBottom (32);
    area.removeFromBottom (8);
    // At the initial width of 820 there are 800 pixels, a quarter is 200 and the limit of 170
    // applies; with 600 pixels left the places get 150.
    placesList.setBounds (area.removeFromLeft (juce::jmin (170, area.getWidth() / 4)));
    area.removeFromLeft (10);
    auto pathRow = area.removeFromTop (28);
    upButton.setBounds (pathRow.removeFromLeft (40).reduced (0, 2));
    pathRow.removeFromLeft (6);
    locationField.setBounds (pathRow.reduced (0, 2));
    area.removeFromTop (6);
    cancelButton.setBounds (buttons.removeFromRight (120));
    buttons.removeFromRight (8);
    confirmButton.setBounds (buttons.removeFromRight (120));
    if (mode == Mode::saveFile)
    {
        buttons.removeFromRight (8);
        // Skipping the places and the gap lines the name field up with the left edge of the tree.
        buttons.removeFromLeft (placesList.getWidth() + 10);
        nameEditor.setBounds (buttons.reduced (0, 2));
    }
    else
    {
        buttons.removeFromRight (8);
        chosenLabel.setBounds (buttons);
    }
    tree.setBounds (area);
}

//==============================================================================
namespace filepicker
{
namespace
{
    // An empty file tells the callers' callbacks that nothing was chosen.
    juce::File first (const juce::Array<juce::File>& files) { return files.isEmpty() ? juce::File() : files.getFirst(); }

    juce::uint64 windowOfTheProgram()
    {
        // The active window opened the dialog; while the desktop has given the focus elsewhere
        // (or there is no window manager to give it), the program's first window, the main one.
        auto* top = juce::TopLevelWindow::getActiveTopLevelWindow();
        for (int i = 0; top == nullptr && i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = juce::TopLevelWindow::getTopLevelWindow (i); w != nullptr && w->isShowing())
                top = w;
        // 0 stands for no window when the program shows none.
        return top != nullptr ? (juce::uint64) (juce::pointer_sized_uint) top->getWindowHandle() : 0;
    }

    /** The desktop's dialog, when it has one that starts; false when the own one is needed. */
    bool openOnDesktop (DesktopDialog::Kind kind, const juce::String& title, const juce::File& start, const juce::String& patterns,
                        std::function<void (const juce::Array<juce::File>&)> done)
    {
        // A false from here or from open tells the caller to build its own picker.
        const auto program = DesktopDialog::detect();
        if (program == DesktopDialog::Program::none)
            return false;
        DesktopDialog::Request request;
        request.kind = kind;
        request.title = title;
        const bool save = kind == DesktopDialog::Kind::saveFile;
        const auto folder = FolderPicker::startFolder (title, save && ! start.isDirectory() ? start.getParentDirectory() : start);
        // The name is joined to the folder that startFolder found, so it is proposed even when a
        // remembered folder replaces the one asked for. With a folder as start there is no name to
        // propose.
        request.start = save ? folder.getChildFile (start.isDirectory() ? juce::String() : start.getFileName()) : folder;
        request.patterns = patterns;
        request.parentWindow = windowOfTheProgram();
        return DesktopDialog::open (program, request, [title, save, done = std::move (done)] (const juce::Array<juce::File>& files) {
            // A chosen folder is remembered itself, a file by its parent. When saving, the parent
            // is taken without looking at the disk, since the file may not exist yet. A cancelled
            // dialog leaves the memory as it was.
            if (! files.isEmpty())
                FolderPicker::rememberFolder (title, save || ! files.getFirst().isDirectory() ? files.getFirst().getParentDirectory() : files.getFirst());
            done (files);
        });
    }
} // namespace

bool usesDesktopDialogs() { return DesktopDialog::detect() != DesktopDialog::Program::none; }

void chooseFolder (const juce::String& title, const juce::File& start, std::function<void (const juce::File&)> done)
{
    // Turns the list into a single file. It is passed by copy to both routes, because it is needed
    // again when the desktop's dialog does not start.
    auto whenDone = [done] (const juce::Array<juce::File>& f) { done (first (f)); };
    if (openOnDesktop (DesktopDialog::Kind::folder, title, start, {}, whenDone))
        return;
    // Folders only: the folder pattern matches no file.
    auto picker = std::make_unique<FolderPicker> (FolderPicker::Mode::folder, juce::String(),
                                                  tr ("Ordner wählen. Ordner ohne Unterordner lassen sich nur auswählen, nicht öffnen."));
    FolderPicker::launch (std::move (picker), title, start, whenDone);
}

void openFile (const juce::String& title, const juce::File& start, const juce::String& patterns, std::function<void (const juce::File&)> done)
{
    auto whenDone = [done] (const juce::Array<juce::File>& f) { done (first (f)); };
    if (openOnDesktop (DesktopDialog::Kind::openFile, title, start, patterns, whenDone))
        return;
    // The fourth argument is left at false, so the tree allows one file at a time.
    auto picker = std::make_unique<FolderPicker> (FolderPicker::Mode::openFiles, patterns, tr ("Datei wählen: Doppelklick oder Eingabetaste."));
    FolderPicker::launch (std::move (picker), title, start, whenDone);
}

void openFiles (const juce::String& title, const juce::File& start, const juce::String& patterns,
                std::function<void (const juce::Array<juce::File>&)> done)
{
    // done is copied here and moved only in the last line, since a false result means it is still
    // needed.
    if (openOnDesktop (DesktopDialog::Kind::openFiles, title, start, patterns, done))
        return;
    auto picker = std::make_unique<FolderPicker> (FolderPicker::Mode::openFiles, patterns,
                                                  tr ("Dateien wählen (mit Strg oder Umschalt mehrere): Doppelklick oder Eingabetaste."), true);
    FolderPicker::launch (std::move (picker), title, start, std::move (done));
}

void saveFile (const juce::String& title, const juce::File& proposed, const juce::String& patterns, std::function<void (const juce::File&)> done)
{
    auto whenDone = [done] (const juce::Array<juce::File>& f) { done (first (f)); };
    if (openOnDesktop (DesktopDialog::Kind::saveFile, title, proposed, patterns, whenDone))
        return;
    // The patterns serve twice here: they filter the files listed and supply the extension that
    // getChosenFiles adds.
    auto picker = std::make_unique<FolderPicker> (FolderPicker::Mode::saveFile, patterns, tr ("Ordner wählen und einen Dateinamen eingeben."));
    FolderPicker::launch (std::move (picker), title, proposed, whenDone);
}
} // namespace filepicker
