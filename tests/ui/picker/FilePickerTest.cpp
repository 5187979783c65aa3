// The program's file dialogs on a temporary folder that holds a name copied from an old
// Windows disk, driven by the keys and buttons a user has.
#include "core/FolderListing.h"
#include "look/Tokens.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Modals.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/picker/PickerRows.h"
#include "ui/picker/FolderPicker.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{
/** The picker of the dialog just opened. */
FolderPicker* openPicker()
{
    auto* dialog = modals::waitFor<juce::DialogWindow>();
    return dialog != nullptr ? dynamic_cast<FolderPicker*> (dialog->getContentComponent()) : nullptr;
}

struct Folder
{
    TempFolder temp;
    juce::File root = temp.get();

    Folder()
    {
        for (const auto* name : { "good.kavrotheme", "Zweites.KAVROTHEME", "notes.txt", ".hidden.kavrotheme" })
            root.getChildFile (name).replaceWithText ("x");
        root.getChildFile ("sub").createDirectory();
        root.getChildFile (".hiddenFolder").createDirectory();
        // "Preis 5€.kavrotheme" as an old Windows disk names it (Windows-1252).
        const auto bad = root.getFullPathName().toStdString() + "/Preis 5\x80.kavrotheme";
        const int fd = ::open (bad.c_str(), O_CREAT | O_WRONLY, 0644);
        EXPECT_GE (fd, 0);
        ::close (fd);
    }
};
} // namespace

TEST (FilePicker, OpenDialogListsOnlyReadableMatchingNamesAndChoosesByKey)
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
    EXPECT_EQ (rowsOf (*picker).joinIntoString (","), "good.kavrotheme,sub,Zweites.KAVROTHEME")
        << "matching files and folders; hidden ones and the unreadable name left out";
    EXPECT_TRUE (log.contains ("Preis 5\\x80")) << log.lines().joinIntoString ("\n");

    // Return on a folder opens it, Backspace goes back up, Return on files chooses them.
    picker->tree.setSelectedFile (folder.root.getChildFile ("sub"));
    ASSERT_TRUE (picker->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (picker->getFolder(), folder.root.getChildFile ("sub"));
    ASSERT_TRUE (picker->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (picker->getFolder(), folder.root);
    ASSERT_EQ (rowsOf (*picker).size(), 3);
    picker->tree.setSelectedFile (folder.root.getChildFile ("good.kavrotheme"));
    for (int row = 0; row < 3; ++row) // with Ctrl: a second one
        if (picker->tree.getItemOnRow (row)->getUniqueName().endsWith ("Zweites.KAVROTHEME"))
            picker->tree.getItemOnRow (row)->setSelected (true, false);
    ASSERT_TRUE (picker->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return answered; }));
    EXPECT_EQ (answer.size(), 2);
    EXPECT_TRUE (answer.contains (folder.root.getChildFile ("good.kavrotheme")));
    EXPECT_TRUE (answer.contains (folder.root.getChildFile ("Zweites.KAVROTHEME")));

    // Closed without a choice: nothing.
    answered = false;
    filepicker::openFile ("Theme importieren", folder.root, "*.kavrotheme", [&] (const juce::File& file) {
        answer = { file };
        answered = true;
    });
    ASSERT_NE (openPicker(), nullptr);
    modals::closeAll();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return answered; }));
    EXPECT_EQ (answer, juce::Array<juce::File> { juce::File() });
}

TEST (FilePicker, SaveDialogProposesANameAddsTheExtensionAndAsksBeforeReplacing)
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

    picker->nameEditor.setText ("Abend");
    EXPECT_EQ (picker->getChosenFiles(), juce::Array<juce::File> { folder.root.getChildFile ("Abend.kavrotheme") });
    picker->nameEditor.setText ("../weg");
    EXPECT_TRUE (picker->getChosenFiles().isEmpty()) << "a name, not a path";

    // Choosing a file that is there takes a second confirmation.
    rowsOf (*picker);
    writeScreenshot (paintToImage (*picker, tokens::backgroundPanel), "file-picker-save");
    picker->tree.setSelectedFile (folder.root.getChildFile ("good.kavrotheme"));
    EXPECT_EQ (picker->nameEditor.getText(), "good.kavrotheme");
    picker->confirm();
    pumpMessagesUntil ([] { return false; }, 50);
    EXPECT_FALSE (answered);
    picker->confirm();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return answered; }));
    EXPECT_EQ (answer, folder.root.getChildFile ("good.kavrotheme"));
}

TEST (FilePicker, NoPartOfTheProgramOpensTheFrameworksFileBrowser)
{
    // Its directory reading turns every name into text unchecked: only the program's own
    // picker may list a folder for a dialog.
    juce::StringArray users;
    for (const auto* folder : { "app", "ui", "vfx", "setcreator", "gif", "updates", "midi", "library", "look", "audio", "automix", "core" })
        for (const auto& file : folderlisting::list (juce::File (KAVRO_SOURCE_DIR).getChildFile (folder), { folderlisting::files, true, "*.cpp;*.h" }))
        {
            const auto text = file.loadFileAsString();
            if (text.contains ("juce::FileChooser") || text.contains ("FileBrowserComponent::") || text.contains ("juce::FileBrowserComponent "))
                users.add (file.getRelativePathFrom (juce::File (KAVRO_SOURCE_DIR)));
        }
    EXPECT_TRUE (users.isEmpty()) << users.joinIntoString ("\n");
}
