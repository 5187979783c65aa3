// The program's file dialogs on a temporary folder that holds a name copied from an old
// Windows disk, driven by the mouse and the keys a user has.
#include "core/FolderListing.h"
#include "look/Tokens.h"
#include "look/WindowTips.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Modals.h"
#include "tests/support/RunTool.h"
#include "tests/support/ScreenGrab.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TurkicLocales.h"
#include "tests/ui/picker/PickerRows.h"
#include "ui/picker/DesktopDialog.h"
#include "ui/picker/FolderPicker.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

namespace
{
/** The picker of the dialog just opened. */
FolderPicker* openPicker()
{
    auto* dialog = modals::waitFor<juce::DialogWindow>();
    return dialog != nullptr ? dynamic_cast<FolderPicker*> (dialog->getContentComponent()) : nullptr;
}

void touchRaw (const juce::File& folder, const char* rawName)
{
    const auto path = folder.getFullPathName().toStdString() + "/" + rawName;
    const int fd = ::open (path.c_str(), O_CREAT | O_WRONLY, 0644);
    EXPECT_GE (fd, 0);
    ::close (fd);
}

struct Folder
{
    TempFolder temp;
    juce::File root = temp.get();

    Folder()
    {
        for (const auto* name : { "good.kavrotheme", "Zweites.KAVROTHEME", "notes.txt", ".hidden.kavrotheme", "Track 10.kavrotheme", "Track 2.kavrotheme" })
            root.getChildFile (name).replaceWithText ("x");
        root.getChildFile ("sub/deeper").createDirectory();
        root.getChildFile ("leaf").createDirectory();
        root.getChildFile ("sub/in sub.kavrotheme").replaceWithText ("x");
        root.getChildFile (".hiddenFolder").createDirectory();
        // "Preis 5€.kavrotheme" as an old Windows disk names it (Windows-1252).
        touchRaw (root, "Preis 5\x80.kavrotheme");
    }
};

/** Sets an environment variable for its lifetime. */
struct ScopedEnv
{
    ScopedEnv (const char* nameIn, const juce::String& value) : name (nameIn)
    {
        if (const char* old = std::getenv (name))
            previous = std::string (old), hadOne = true;
        ::setenv (name, value.toRawUTF8(), 1);
    }
    ~ScopedEnv()
    {
        if (hadOne)
            ::setenv (name, previous.c_str(), 1);
        else
            ::unsetenv (name);
    }
    const char* name;
    std::string previous;
    bool hadOne = false;
};
} // namespace

TEST (FilePicker, OpenDialogListsFoldersFirstShowsUnreadableNamesGreyedAndIsDrivenByMouseAndKeys)
{
    Folder folder;
    LogCapture log;
    juce::Array<juce::File> answer;
    bool answered = false;
    filepicker::openFiles ("Theme importieren", folder.root, "*.kavrotheme", [&] (const juce::Array<juce::File>& files) {
        answer = files;
        answered = true;
    });
    auto* picker = openPicker();
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (picker->mode, FolderPicker::Mode::openFiles);
    EXPECT_EQ (rowsInOrder (*picker).joinIntoString (","),
               "leaf,sub,good.kavrotheme,Preis 5\\x80.kavrotheme,Track 2.kavrotheme,Track 10.kavrotheme,Zweites.KAVROTHEME")
        << "folders first, then matching files in natural order; the unreadable name escaped; hidden ones left out";
    EXPECT_TRUE (picker->tree.hasKeyboardFocus (true)) << "the list has the focus at once";
    auto* unreadable = rowNamed (*picker, "Preis 5\\x80.kavrotheme");
    ASSERT_NE (unreadable, nullptr);
    EXPECT_FALSE (unreadable->canBeSelected());
    EXPECT_EQ (unreadable->getTooltip(), "Dieser Name ist kein gültiges UTF-8 und lässt sich nicht öffnen.");
    EXPECT_FALSE (rowNamed (*picker, "leaf")->mightContainSubItems()) << "no arrow on an empty folder";
    EXPECT_TRUE (rowNamed (*picker, "sub")->mightContainSubItems());

    const auto image = paintToImage (*picker, tokens::backgroundPanel);
    writeScreenshot (image, "file-picker-open");
    const auto greyRow = picker->tree.getLocalArea (nullptr, unreadable->getItemPosition (true));
    const auto textColour = [&] (juce::TreeViewItem* item) {
        // The brightest pixel of the row's name: the text's own colour.
        const auto r = picker->getLocalArea (&picker->tree, item->getItemPosition (true)).withTrimmedLeft (32).withWidth (120);
        float best = 0.0f;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                best = juce::jmax (best, image.getPixelAt (x, y).getPerceivedBrightness());
        return best;
    };
    juce::ignoreUnused (greyRow);
    EXPECT_LT (textColour (unreadable), textColour (rowNamed (*picker, "good.kavrotheme")) - 0.1f) << "the unreadable name is greyed";

    // A double click on a folder row goes into it; Backspace goes back up.
    ASSERT_TRUE (doubleClickRow (*picker, "sub"));
    EXPECT_EQ (rowsInOrder (*picker, folder.root.getChildFile ("sub")).joinIntoString (","), "deeper,in sub.kavrotheme");
    EXPECT_EQ (picker->locationField.getText(), folder.root.getChildFile ("sub").getFullPathName());
    ASSERT_TRUE (pressKey (*picker, juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (rowsInOrder (*picker, folder.root).size(), 7);

    // Ctrl+H shows the hidden entries and hides them again.
    ASSERT_TRUE (pressKey (*picker, juce::KeyPress ('h', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_TRUE (rowsInOrder (*picker, folder.root).contains (".hidden.kavrotheme"));
    EXPECT_TRUE (rowsInOrder (*picker).contains (".hiddenFolder"));
    ASSERT_TRUE (pressKey (*picker, juce::KeyPress ('h', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (rowsInOrder (*picker, folder.root).contains (".hidden.kavrotheme"));

    // Typing a name jumps to it; Ctrl+A takes every readable file; Return chooses them.
    typeText (*picker, "zw");
    EXPECT_EQ (picker->tree.getSelectedFile(), folder.root.getChildFile ("Zweites.KAVROTHEME"));
    typeText (*picker, "t");
    EXPECT_EQ (picker->tree.getSelectedFile(), folder.root.getChildFile ("Zweites.KAVROTHEME")) << "\"zwt\" matches nothing";
    ASSERT_TRUE (pressKey (*picker, juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (picker->tree.getNumSelectedItems(), 4);
    ASSERT_TRUE (pressKey (*picker, juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return answered; }));
    EXPECT_EQ (answer.size(), 4);
    EXPECT_TRUE (answer.contains (folder.root.getChildFile ("Track 10.kavrotheme")));

    // The same dialog opens where it was used last; Escape closes it without a choice.
    answered = false;
    filepicker::openFile ("Theme importieren", juce::File::getSpecialLocation (juce::File::userHomeDirectory), "*.kavrotheme",
                          [&] (const juce::File& file) {
                              answer = { file };
                              answered = true;
                          });
    picker = openPicker();
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (picker->getFolder(), folder.root);
    ASSERT_TRUE (pressKey (*picker, juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return answered; }));
    EXPECT_EQ (answer, juce::Array<juce::File> { juce::File() });
}

// On a desktop whose character type pairs "i" with "İ", the framework takes that type for a
// moment at each key press, and the picker's thread may be reading the folder then: its
// patterns still match names in capitals.
TEST (FilePicker, UnderATurkicCharacterTypeNamesMatchThePatternsInAnyCase)
{
    juce::String whyNot;
    if (turkiclocales::folder (whyNot) == juce::File())
        GTEST_SKIP() << "no Turkish locale can be made here: " << whyNot;
    TempFolder temp;
    for (const auto* name : { "LOUD.AIF", "quiet.aif", "Mixed.Aiff", "ANIM.GIF", "NOTES.TXT" })
        ASSERT_TRUE (temp.get().getChildFile (name).replaceWithText ("x"));
    const turkiclocales::ScopedCharacterType type (turkiclocales::names[0]);
    ASSERT_TRUE (type.isSet());
    ASSERT_FALSE (juce::String ("LOUD.AIF").matchesWildcard ("*.aif", true)) << "the framework's matching follows the character type";

    FolderPicker picker (FolderPicker::Mode::openFiles, "*.aif;*.aiff;*.gif", "x");
    picker.setFolder (temp.get());
    auto names = rowsInOrder (picker, temp.get());
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), "ANIM.GIF,LOUD.AIF,Mixed.Aiff,quiet.aif");
}

TEST (FilePicker, FolderDialogOpensFoldersByDoubleClickAndChoosesALeafByReturn)
{
    Folder folder;
    juce::File answer;
    bool answered = false;
    filepicker::chooseFolder ("Ordner für AutoMix wählen", folder.root.getChildFile ("gone/away"), [&] (const juce::File& f) {
        answer = f;
        answered = true;
    });
    auto* picker = openPicker();
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (picker->getFolder(), folder.root) << "a start folder that is not there: its nearest parent that is";
    EXPECT_EQ (rowsInOrder (*picker, folder.root).joinIntoString (","), "leaf,sub") << "folders only";

    // Twice into "sub", each time by the row's own double click; the leaf is selected, not
    // opened into an empty view.
    ASSERT_TRUE (doubleClickRow (*picker, "sub"));
    EXPECT_EQ (rowsInOrder (*picker, folder.root.getChildFile ("sub")).joinIntoString (","), "deeper");
    ASSERT_TRUE (doubleClickRow (*picker, "deeper"));
    EXPECT_EQ (picker->getFolder(), folder.root.getChildFile ("sub")) << "a leaf does not open";
    EXPECT_EQ (picker->tree.getSelectedFile(), folder.root.getChildFile ("sub/deeper"));
    ASSERT_TRUE (pressKey (*picker, juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return answered; }));
    EXPECT_EQ (answer, folder.root.getChildFile ("sub/deeper"));
}

// Choosing a folder: a greyed name shows its tip in the dialog's own window, a click on it says
// why it cannot be chosen, and the folder "Auswählen" takes is named, the one shown while no
// folder is selected.
TEST (FilePicker, FolderDialogShowsTipsSaysWhyAGreyedNameCannotBeChosenAndNamesWhatItTakes)
{
    Folder folder;
    ASSERT_EQ (::mkdir ((folder.root.getFullPathName().toStdString() + "/Alt\x80").c_str(), 0755), 0);
    WindowTips tips (50); // as the program has one, quicker
    juce::File answer;
    bool answered = false;
    filepicker::chooseFolder ("Ordner importieren", folder.root, [&] (const juce::File& f) {
        answer = f;
        answered = true;
    });
    auto* picker = openPicker();
    ASSERT_NE (picker, nullptr);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return rowNamed (*picker, "Alt\\x80") != nullptr; }));
    EXPECT_EQ (picker->chosenLabel.getText(), juce::String::fromUTF8 ("Auswählen nimmt den Ordner: ") + folder.root.getFileName());

    // The pointer rests on the greyed name of the window the user works in (tips show only
    // while the program has the focus, which a window without a window manager can lack at
    // first): its tip shows.
    auto* top = picker->getTopLevelComponent();
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        if (! juce::Process::isForegroundProcess())
            top->getPeer()->grabFocus();
        return juce::Process::isForegroundProcess();
    }, 30000));
    auto* greyed = rowNamed (*picker, "Alt\\x80");
    const auto row = picker->tree.localAreaToGlobal (greyed->getItemPosition (true));
    const auto over = juce::Point<int> (row.getX() + 60, row.getCentreY());
    juce::Desktop::setMousePosition (over);
    top->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, top->getLocalPoint (nullptr, over).toFloat(), {},
                                      juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return tips.isVisible() && tips.isOnDesktop(); }, 10000))
        << "no tip in the dialog's window; the program in front " << juce::Process::isForegroundProcess() << ", under the pointer "
        << (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse() == nullptr ? "nothing" : "a component");
    EXPECT_EQ (tips.getTipFor (*juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse()),
               juce::String::fromUTF8 ("Dieser Name ist kein gültiges UTF-8 und lässt sich nicht öffnen."));
    writeScreenshot (grabScreen (top->getScreenBounds().getUnion (tips.getScreenBounds())), "file-picker-folder-tip");

    // A click on it says why; what "Auswählen" takes stays named.
    ASSERT_TRUE (clickRow (*picker, "Alt\\x80", 1));
    EXPECT_EQ (picker->instructionsLabel.getText(),
               juce::String::fromUTF8 ("Alt\\x80: Dieser Name ist kein gültiges UTF-8 und lässt sich nicht öffnen."));
    EXPECT_EQ (picker->chosenLabel.getText(), juce::String::fromUTF8 ("Auswählen nimmt den Ordner: ") + folder.root.getFileName());
    ASSERT_TRUE (clickRow (*picker, "sub", 1));
    EXPECT_EQ (picker->chosenLabel.getText(), juce::String::fromUTF8 ("Auswählen nimmt den Ordner: sub"));
    EXPECT_EQ (picker->confirmButton.getTooltip(), folder.root.getChildFile ("sub").getFullPathName());
    picker->confirmButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return answered; }));
    EXPECT_EQ (answer, folder.root.getChildFile ("sub"));
}

TEST (FilePicker, DialogLocationFieldGoesToATypedPathAndPlacesListTheUsersFolders)
{
    Folder folder;
    TempHome home;
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    ASSERT_TRUE (music.createDirectory());
    ASSERT_TRUE (home.get().getChildFile ("Zu Hause/Sets").createDirectory());
    // Bookmarks as the desktop's file dialogs write them: one escaped, one not UTF-8, one gone.
    home.get().getChildFile (".config/gtk-3.0").createDirectory();
    home.get().getChildFile (".config/gtk-3.0/bookmarks")
        .replaceWithText ("file://" + home.get().getFullPathName() + "/Zu%20Hause/Sets Meine Sets\nfile:///tmp/%80bad\nfile:///nowhere/at/all\n");
    const auto places = FolderPicker::places();
    juce::StringArray names;
    for (const auto& p : places)
        names.add (p.name + "=" + p.folder.getFullPathName());
    EXPECT_TRUE (names.contains (juce::String::fromUTF8 ("Persönlicher Ordner=") + home.get().getFullPathName())) << names.joinIntoString ("\n");
    EXPECT_TRUE (names.contains ("Musik=" + music.getFullPathName())) << names.joinIntoString ("\n");
    EXPECT_TRUE (names.contains ("Dateisystem=/"));
    EXPECT_TRUE (names.contains ("Meine Sets=" + home.get().getChildFile ("Zu Hause/Sets").getFullPathName())) << names.joinIntoString ("\n");
    EXPECT_FALSE (names.joinIntoString ("\n").contains ("nowhere"));

    juce::Array<juce::File> answer;
    bool answered = false;
    filepicker::openFiles ("Track(s) importieren", folder.root, "*.kavrotheme", [&] (const juce::Array<juce::File>& files) {
        answer = files;
        answered = true;
    });
    auto* picker = openPicker();
    ASSERT_NE (picker, nullptr);
    rowsInOrder (*picker, folder.root);

    // A place is one click away.
    ASSERT_EQ (picker->placesList.getNumRowsOnScreen() > 0, true);
    auto* top = picker->getTopLevelComponent();
    const auto musicRow = picker->placesList.getRowPosition (1, true);
    const auto at = top->getLocalPoint (&picker->placesList, musicRow.getCentre()).toFloat();
    auto* peer = top->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto t = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, t);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, 1.0f, 0.0f, t + 1);
    EXPECT_EQ (picker->getFolder(), music);

    // "~/…" typed into the list goes to the location field; Return goes there.
    typeText (*picker, "~/Zu Hause");
    EXPECT_TRUE (picker->locationField.hasKeyboardFocus (false));
    EXPECT_EQ (picker->locationField.getText(), "~/Zu Hause");
    ASSERT_TRUE (pressKey (*picker, juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return picker->getFolder() == home.get().getChildFile ("Zu Hause"); }, 30000))
        << "a text field hands on Return a message later";
    EXPECT_EQ (rowsInOrder (*picker, home.get().getChildFile ("Zu Hause")).joinIntoString (","), "Sets");

    // A path that is not there is said; a file's path chooses it.
    picker->locationField.grabKeyboardFocus();
    picker->locationField.selectAll();
    typeText (*picker, "/nowhere/at/all");
    ASSERT_TRUE (pressKey (*picker, juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return picker->instructionsLabel.getText().startsWith ("Nicht gefunden: /nowhere"); }, 30000))
        << picker->instructionsLabel.getText();
    picker->locationField.selectAll();
    typeText (*picker, folder.root.getChildFile ("good.kavrotheme").getFullPathName());
    ASSERT_TRUE (pressKey (*picker, juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return answered; }));
    EXPECT_EQ (answer, juce::Array<juce::File> { folder.root.getChildFile ("good.kavrotheme") });
}

TEST (FilePicker, SaveDialogProposesANameRefusesASlashAsksBeforeReplacingAndCancelsOnEscape)
{
    Folder folder;
    juce::File answer;
    bool answered = false;
    filepicker::saveFile ("Theme exportieren", folder.root.getChildFile ("Mein Theme.kavrotheme"), "*.kavrotheme", [&] (const juce::File& file) {
        answer = file;
        answered = true;
    });
    auto* picker = openPicker();
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (picker->nameEditor.getText(), "Mein Theme.kavrotheme");
    EXPECT_TRUE (picker->nameEditor.isVisible());
    EXPECT_TRUE (picker->nameEditor.hasKeyboardFocus (false));

    picker->nameEditor.selectAll();
    typeText (*picker, "Abend");
    EXPECT_EQ (picker->getChosenFiles(), juce::Array<juce::File> { folder.root.getChildFile ("Abend.kavrotheme") });
    picker->nameEditor.selectAll();
    typeText (*picker, "../weg");
    EXPECT_EQ (picker->nameEditor.getText(), "../weg");
    ASSERT_TRUE (pressKey (*picker, juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return picker->instructionsLabel.getText() == "Ein Dateiname darf kein / enthalten."; }, 30000))
        << "a name, not a path, and said so";
    pumpMessages (50);
    EXPECT_FALSE (answered);

    // Choosing a file that is there takes a second confirmation.
    rowsOf (*picker);
    writeScreenshot (paintToImage (*picker, tokens::backgroundPanel), "file-picker-save");
    ASSERT_TRUE (clickRow (*picker, "good.kavrotheme", 1));
    EXPECT_EQ (picker->nameEditor.getText(), "good.kavrotheme");
    picker->confirm();
    pumpMessages (50);
    EXPECT_FALSE (answered);
    EXPECT_EQ (picker->instructionsLabel.getText(), "Diese Datei gibt es schon. Noch einmal bestätigen, um sie zu ersetzen.");
    picker->confirm();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return answered; }));
    EXPECT_EQ (answer, folder.root.getChildFile ("good.kavrotheme"));

    // Escape in the name field cancels the dialog.
    answered = false;
    filepicker::saveFile ("Theme exportieren", folder.root.getChildFile ("x.kavrotheme"), "*.kavrotheme", [&] (const juce::File& file) {
        answer = file;
        answered = true;
    });
    picker = openPicker();
    ASSERT_NE (picker, nullptr);
    ASSERT_TRUE (picker->nameEditor.hasKeyboardFocus (false));
    ASSERT_TRUE (pressKey (*picker, juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return answered; }));
    EXPECT_EQ (answer, juce::File());
}

TEST (FilePicker, NoPartOfTheProgramCreatesTheFrameworksFileBrowser)
{
    // Its directory reading turns every name into text unchecked: only the program's own
    // picker and the desktop's dialog program may list a folder for a dialog. What the
    // compiler made of every library of the program is read, whatever the source calls it.
    const juce::File build (KAVRO_BUILD_DIR);
    juce::StringArray libraries, users;
    for (const auto& lib : folderlisting::list (build, { folderlisting::files, true, "libkavro_*.a", false }))
        if (! lib.getFileName().startsWith ("libkavro_juce"))
            libraries.add (lib.getFileName());
    for (const auto* needed : { "libkavro_ui_picker.a", "libkavro_core.a", "libkavro_look.a" })
        ASSERT_TRUE (libraries.contains (needed)) << needed << " not found in " << build.getFullPathName();
    for (const auto& lib : folderlisting::list (build, { folderlisting::files, true, "libkavro_*.a", false }))
    {
        // The framework's own modules, and the test plug-in's copy of them, are not the program.
        if (lib.getFileName().startsWith ("libkavro_juce") || lib.getFileName().startsWith ("libkavro_test_plugin"))
            continue;
        // nm prints much: into a file, not a pipe.
        const TempFolder temp;
        const auto symbols = temp.file ("symbols.txt");
        const auto run = runTool ({ "sh", "-c", "exec nm -C --undefined-only \"$0\" > \"$1\"", lib.getFullPathName(), symbols.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        juce::StringArray lines;
        symbols.readLines (lines);
        ASSERT_GT (lines.size(), 0) << lib.getFullPathName();
        for (const auto& line : lines)
            for (const auto* cls : { "FileChooser", "FileBrowserComponent", "FileTreeComponent", "FileListComponent", "DirectoryContentsList" })
                if (line.contains (juce::String ("juce::") + cls + "::" + cls + "("))
                    users.add (lib.getFileName() + ": " + line.trim());
    }
    EXPECT_TRUE (users.isEmpty()) << users.joinIntoString ("\n");
}

//==============================================================================
TEST (DesktopDialog, ArgumentsCarryTitlePatternsStartAndKind)
{
    using K = DesktopDialog::Kind;
    using P = DesktopDialog::Program;
    struct Case
    {
        P program;
        K kind;
        const char* start;
        const char* patterns;
        const char* expected;
        juce::uint64 parent = 0; // the window that opens the dialog
    };
    const Case cases[] = {
        { P::zenity, K::openFiles, "/m/Musik", "*.wav;*.mp3", "--file-selection|--title=T|--filename=/m/Musik/|--multiple|--separator=//|--file-filter=*.wav *.mp3 | *.[wW][aA][vV] *.[mM][pP]3" },
        { P::zenity, K::folder, "/m", "", "--file-selection|--title=T|--filename=/m/|--directory" },
        { P::zenity, K::saveFile, "/m/Mein Theme.kavrotheme", "*.kavrotheme", "--file-selection|--title=T|--filename=/m/Mein Theme.kavrotheme|--save|--confirm-overwrite|--file-filter=*.kavrotheme | *.[kK][aA][vV][rR][oO][tT][hH][eE][mM][eE]" },
        { P::zenity, K::openFile, "/m", "*", "--file-selection|--title=T|--filename=/m/" },
        { P::kdialog, K::openFiles, "/m", "*.wav", "--title|T|--getopenfilename|/m/|*.wav|--multiple|--separate-output" },
        { P::kdialog, K::folder, "/m", "", "--title|T|--getexistingdirectory|/m/" },
        { P::kdialog, K::saveFile, "/m/a.vfxpack", "*.vfxpack", "--title|T|--getsavefilename|/m/a.vfxpack|*.vfxpack" },
        { P::zenity, K::folder, "/m", "", "--file-selection|--title=T|--filename=/m/|--directory|--modal|--attach=4194352", 4194352 },
        { P::kdialog, K::folder, "/m", "", "--title|T|--attach|4194352|--getexistingdirectory|/m/", 4194352 },
    };
    for (const auto& c : cases)
    {
        DesktopDialog::Request request;
        request.kind = c.kind;
        request.title = "T";
        request.start = juce::File (c.start);
        request.patterns = c.patterns;
        request.parentWindow = c.parent;
        juce::StringArray args;
        for (const auto& a : DesktopDialog::arguments (c.program, request))
            args.add (juce::String::fromUTF8 (a.c_str()));
        EXPECT_EQ (args.joinIntoString ("|"), c.expected);
    }
}

TEST (DesktopDialog, AnswerPassesTheUtf8GateAndRefusesWhatIsNotUtf8)
{
    using P = DesktopDialog::Program;
    DesktopDialog::Request many;
    many.kind = DesktopDialog::Kind::openFiles;
    DesktopDialog::Request one;
    one.kind = DesktopDialog::Kind::openFile;
    struct Case
    {
        P program;
        const DesktopDialog::Request& request;
        std::string output;
        int exitCode;
        const char* files;
        const char* refused;
    };
    const Case cases[] = {
        { P::zenity, many, "/a/Ü 1.wav///b/c\nd.wav\n", 0, "/a/Ü 1.wav|/b/c\nd.wav", "" },
        { P::zenity, many, "/a/x.wav///a/Preis 5\x80.wav\n", 0, "/a/x.wav", "/a/Preis 5\\x80.wav" },
        { P::zenity, one, "(null)\n", 0, "", "?" },
        { P::zenity, one, "/a/x.wav\n", 1, "", "" },
        { P::kdialog, many, "/a/x.wav\n/a/\xff.wav\n", 0, "/a/x.wav", "/a/\\xff.wav" },
        { P::kdialog, one, "", 0, "", "" },
        // A NUL in an answer: the path before it is not opened.
        { P::kdialog, one, std::string ("/a/x.wav\0/b.wav\n", 16), 0, "", "/a/x.wav\\x00/b.wav" },
        { P::zenity, many, std::string ("/a/ok.wav///a/x.wav\0\n", 21), 0, "/a/ok.wav", "/a/x.wav\\x00" },
    };
    for (const auto& c : cases)
    {
        const auto answer = DesktopDialog::readAnswer (c.program, c.request, c.output, c.exitCode);
        juce::StringArray files;
        for (const auto& f : answer.files)
            files.add (f.getFullPathName());
        EXPECT_EQ (files.joinIntoString ("|"), juce::String::fromUTF8 (c.files)) << c.output;
        EXPECT_EQ (answer.refused.joinIntoString ("|"), c.refused) << c.output;
    }
}

namespace
{
/** A folder on PATH with a dialog program of the given name: a script that notes its
    arguments and then runs `body`. */
struct StubProgram
{
    StubProgram (const char* name, const juce::String& body)
    {
        const auto script = folder.get().getChildFile (name);
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + folder.get().getChildFile ("args").getFullPathName()
                                + "\"\n" + body + "\n",
                                false, false, "\n");
        script.setExecutePermission (true);
    }
    juce::StringArray arguments() const { return juce::StringArray::fromLines (folder.get().getChildFile ("args").loadFileAsString().trimEnd()); }

    TempFolder folder;
    ScopedEnv path { "PATH", folder.get().getFullPathName() + ":" + juce::String (std::getenv ("PATH")) };
};
} // namespace

TEST (DesktopDialog, TheDesktopsProgramAnswersAsynchronouslyAndANameThatIsNotUtf8IsRefusedWithAMessage)
{
    Folder folder;
    const auto good = folder.root.getChildFile ("good.kavrotheme").getFullPathName();
    StubProgram stub ("zenity", "printf '%s//%s\\n' '" + good + "' '" + folder.root.getFullPathName() + "/Preis 5'\"$(printf '\\200')\"'.kavrotheme'");
    ScopedEnv chosen ("KAVRO_FILE_DIALOG", "zenity");
    ASSERT_TRUE (filepicker::usesDesktopDialogs());

    LogCapture log;
    juce::Array<juce::File> answer;
    bool answered = false;
    filepicker::openFiles ("Theme importieren", folder.root, "*.kavrotheme", [&] (const juce::Array<juce::File>& files) {
        answer = files;
        answered = true;
    });
    EXPECT_FALSE (answered) << "the dialog answers later, on the message thread";
    ASSERT_TRUE (pumpMessagesUntil ([&] { return answered; }));
    EXPECT_EQ (answer, juce::Array<juce::File> { juce::File (good) });
    EXPECT_TRUE (stub.arguments().contains ("--title=Theme importieren")) << stub.arguments().joinIntoString ("\n");
    EXPECT_TRUE (stub.arguments().contains ("--filename=" + folder.root.getFullPathName() + "/"));

    auto* alert = modals::waitFor<juce::AlertWindow>();
    ASSERT_NE (alert, nullptr) << "the refused name is said";
    juce::String message; // the alert's message, as its accessible label holds it
    for (auto* child : alert->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            message << label->getText();
    EXPECT_TRUE (message.contains ("Preis 5\\x80.kavrotheme")) << message;
    EXPECT_TRUE (log.contains ("Preis 5\\x80"));
    modals::closeAll();
}

// On a desktop whose character type pairs "i" with "İ", zenity's filters pair the letters of
// the extensions as ASCII does, and the dialog program named in any case is the one used.
TEST (DesktopDialog, FiltersAndTheChosenProgramStayPlainUnderATurkicCharacterType)
{
    juce::String whyNot;
    if (turkiclocales::folder (whyNot) == juce::File())
        GTEST_SKIP() << "no Turkish locale can be made here: " << whyNot;
    StubProgram zenity ("zenity", "exit 1"), kdialog ("kdialog", "exit 1");
    ScopedEnv chosen ("KAVRO_FILE_DIALOG", "KDIALOG");
    ScopedEnv desktop ("XDG_CURRENT_DESKTOP", "GNOME");
    DesktopDialog::Request request;
    request.kind = DesktopDialog::Kind::openFiles;
    request.title = "T";
    request.start = juce::File ("/m");
    request.patterns = "*.wav;*.aif;*.aiff;*.gif";
    for (const auto* locale : turkiclocales::names)
    {
        SCOPED_TRACE (locale);
        const turkiclocales::ScopedCharacterType type (locale);
        ASSERT_TRUE (type.isSet());
        ASSERT_NE (juce::String ("KDIALOG").toLowerCase(), "kdialog") << "the framework's lowering follows the character type";
        const auto args = DesktopDialog::arguments (DesktopDialog::Program::zenity, request);
        ASSERT_FALSE (args.empty());
        EXPECT_EQ (args.back(), "--file-filter=*.wav *.aif *.aiff *.gif | *.[wW][aA][vV] *.[aA][iI][fF] *.[aA][iI][fF][fF] *.[gG][iI][fF]");
        EXPECT_EQ (DesktopDialog::detect(), DesktopDialog::Program::kdialog);
    }
}

// A dialog program whose answer runs past the bound that is read: the last name may be half a
// path and the rest is lost, so nothing is opened and the user is told why.
TEST (DesktopDialog, AnAnswerCutAtTheBoundOpensNothingAndSaysSo)
{
    Folder folder;
    StubProgram stub ("zenity", "yes '" + folder.root.getFullPathName() + "/good.kavrotheme//' | tr -d '\\n' | head -c 5000000");
    ScopedEnv chosen ("KAVRO_FILE_DIALOG", "zenity");
    LogCapture log;
    juce::Array<juce::File> answer { juce::File ("/not/yet") };
    bool answered = false;
    filepicker::openFiles ("Theme importieren", folder.root, "*.kavrotheme", [&] (const juce::Array<juce::File>& files) {
        answer = files;
        answered = true;
    });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return answered; }, 30000));
    EXPECT_TRUE (answer.isEmpty());

    auto* alert = modals::waitFor<juce::AlertWindow>();
    ASSERT_NE (alert, nullptr) << "the refusal is said";
    juce::String message;
    for (auto* child : alert->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            message << label->getText();
    EXPECT_TRUE (message.contains (juce::String::fromUTF8 ("Zu viele Dateien auf einmal gewählt"))) << message;
    EXPECT_TRUE (log.contains ("abgeschnitten und verworfen"));
    modals::closeAll();
}

TEST (DesktopDialog, ADialogStillOpenEndsWithTheProgram)
{
    StubProgram stub ("zenity", "exec sleep 600");
    ScopedEnv chosen ("KAVRO_FILE_DIALOG", "zenity");
    bool answered = false;
    filepicker::chooseFolder (juce::String::fromUTF8 ("Zielordner wählen"), juce::File::getSpecialLocation (juce::File::tempDirectory), [&] (const juce::File&) { answered = true; });
    ASSERT_EQ (DesktopDialog::openCount(), 1);
    const auto pid = DesktopDialog::lastProcessId();
    ASSERT_GT (pid, 0);
    EXPECT_EQ (::kill (pid, 0), 0) << "the dialog runs";

    // What the program's end does.
    DesktopDialog::closeAll();
    EXPECT_EQ (DesktopDialog::openCount(), 0);
    // Killed at once; reaped as soon as it has run, which the program's end does not wait for.
    EXPECT_TRUE (pumpMessagesUntil ([pid] { return ::kill (pid, 0) != 0; }, 30000)) << "the dialog's process is gone, reaped";
    pumpMessages (50);
    EXPECT_FALSE (answered);
}

namespace
{
/** A window of the program with one button, as the main window, the studio or the show editor
    have many. Its content deletes its children itself, as some of the program's panels do. */
struct ButtonWindow : juce::DocumentWindow
{
    struct Content : juce::Component
    {
        Content() : button (new juce::TextButton ("OK"))
        {
            addAndMakeVisible (button);
            setSize (300, 200);
        }
        ~Content() override { deleteAllChildren(); }
        void resized() override { button->setBounds (getLocalBounds().withSizeKeepingCentre (100, 30)); }
        juce::TextButton* button;
    };

    /** x: where it lies, beside the others (the X server gives a click where windows overlap
        to the one in front). */
    ButtonWindow (const juce::String& name, int x) : juce::DocumentWindow (name, juce::Colours::darkgrey, juce::DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (content = new Content(), true);
        content->button->onClick = [this] { ++clicks; };
        setTopLeftPosition (x, 100);
        setVisible (true);
    }

    /** A left click on the button through the window, as the mouse gives it; how many clicks
        the button took afterwards. */
    int click()
    {
        pumpMessagesUntil ([this] { return isShowing(); });
        auto* peer = getPeer();
        const auto at = getLocalPoint (content->button, content->button->getLocalBounds().getCentre()).toFloat();
        const auto now = juce::Time::currentTimeMillis();
        using Source = juce::MouseInputSource;
        peer->handleMouseEvent (Source::InputSourceType::mouse, at, {}, Source::defaultPressure, Source::defaultOrientation, now);
        peer->handleMouseEvent (Source::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier, Source::defaultPressure,
                                Source::defaultOrientation, now + 10);
        peer->handleMouseEvent (Source::InputSourceType::mouse, at, {}, Source::defaultPressure, Source::defaultOrientation, now + 20);
        pumpMessages (50);
        return clicks;
    }

    void closeButtonPressed() override {}

    Content* content;
    int clicks = 0;
};
} // namespace

// While the desktop's dialog is open, every window of the program takes no click, a window
// opened meanwhile too; a covered window may go (its content deleting its children) without
// harm, and once the dialog ends every window takes clicks again.
TEST (DesktopDialog, EveryWindowOfTheProgramTakesNoClickWhileTheDialogIsOpenAndMayCloseMeanwhile)
{
    StubProgram stub ("zenity", "exec sleep 600");
    ScopedEnv chosen ("KAVRO_FILE_DIALOG", "zenity");
    LogCapture log;
    auto main = std::make_unique<ButtonWindow> ("Main", 20);
    auto studio = std::make_unique<ButtonWindow> ("Studio", 400);
    ASSERT_EQ (main->click(), 1);
    ASSERT_EQ (studio->click(), 1);

    filepicker::openFile ("VFX-Paket importieren", juce::File::getSpecialLocation (juce::File::tempDirectory), "*.vfxpack", [] (const juce::File&) {});
    ASSERT_EQ (DesktopDialog::openCount(), 1);
    EXPECT_EQ (main->click(), 1);
    EXPECT_EQ (studio->click(), 1);
    EXPECT_EQ (log.count ("DialogParent: Klick ins verdeckte Fenster"), 2);

    auto editor = std::make_unique<ButtonWindow> ("Show editor", 780);
    // Covered at the dialog's next look, a moment later: clicked after that.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return editor->content->getNumChildComponents() == 2; }, 30000));
    EXPECT_EQ (editor->click(), 0) << "a window opened meanwhile is covered";

    // The studio goes while the dialog is open, its content deleting its children, the cover
    // among them; the dialog's next looks and its end go on without it.
    studio.reset();
    pumpMessages (1500);
    EXPECT_EQ (main->click(), 1);

    DesktopDialog::closeAll();
    EXPECT_EQ (main->click(), 2);
    EXPECT_EQ (editor->click(), 1);
    EXPECT_EQ (main->getContentComponent()->getNumChildComponents(), 1) << "the covers went with the dialog";
}
