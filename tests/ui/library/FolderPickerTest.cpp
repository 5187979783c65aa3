// The folder import's dialog on a temporary music folder that holds a name copied from an old
// Windows disk, driven as a user does, down to the tracks it imports.
#include "tests/ui/library/LibraryPanelRig.h"

#include "look/Tokens.h"
#include "tests/support/ClickButton.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Screenshot.h"
#include "tests/ui/picker/PickerRows.h"
#include "ui/picker/FolderPicker.h"

#include <sys/stat.h>

using namespace librarypaneltest;

TEST_F (PanelRig, FolderImportDialogListsOnlyReadableFoldersOpensOrChoosesAndImportsTheChoiceOnScreen)
{
    // ~/Music: Album/CD1, Leaf/one.wav, loose.wav, .hidden and "Preis 5€" in Windows-1252.
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    ASSERT_TRUE (music.isAChildOf (home.get()));
    for (const auto* sub : { "Album/CD1", "Leaf", ".hidden" })
        ASSERT_TRUE (music.getChildFile (sub).createDirectory());
    for (const auto* name : { "Leaf/one.wav", "loose.wav" })
        ASSERT_TRUE (signals::writeFile (music.getChildFile (name), signals::sine (330.0, 44100.0, 44100), 44100.0, signals::Format::wav));
    ASSERT_EQ (::mkdir ((music.getFullPathName().toStdString() + "/Preis 5\x80").c_str(), 0755), 0);
    // A track beside one.wav whose name is Windows-1252: it cannot be imported, and is said.
    ASSERT_TRUE (music.getChildFile ("Leaf/one.wav").copyFileTo (music.getChildFile ("Leaf/copy.wav")));
    ASSERT_EQ (::rename (music.getChildFile ("Leaf/copy.wav").getFullPathName().toRawUTF8(),
                         (music.getFullPathName().toStdString() + "/Leaf/Zwei 5\x80.wav").c_str()), 0);

    LogCapture log;
    auto& p = makePanel();
    p.startImport();
    auto* window = modals::waitFor<juce::DialogWindow>();
    ASSERT_NE (window, nullptr);
    auto* picker = dynamic_cast<FolderPicker*> (p.folderBrowser.get());
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (window->getContentComponent(), picker);
    EXPECT_EQ (window->getName(), "Musikordner importieren");

    const auto leaf = music.getChildFile ("Leaf"), album = music.getChildFile ("Album");
    EXPECT_EQ (rowsInOrder (*picker, music).joinIntoString (","), "Album,Leaf,Preis 5\\x80")
        << "folders only; hidden ones left out, the unreadable one shown escaped";
    EXPECT_TRUE (log.contains ("Preis 5\\x80")) << log.lines().joinIntoString ("\n");

    // A folder with sub-folders opens on the row's double click; one without is chosen
    // instead of opening empty.
    ASSERT_TRUE (doubleClickRow (*picker, "Album"));
    EXPECT_EQ (rowsOf (*picker, album).joinIntoString (","), "CD1");
    EXPECT_EQ (picker->locationField.getText(), album.getFullPathName());
    EXPECT_EQ (picker->getChosenFolder(), album) << "nothing selected: the folder shown";
    ASSERT_TRUE (viewtest::click (picker->upButton));
    EXPECT_EQ (rowsInOrder (*picker, music).joinIntoString (","), "Album,Leaf,Preis 5\\x80");
    ASSERT_TRUE (doubleClickRow (*picker, "Preis 5\\x80"));
    EXPECT_EQ (picker->getChosenFolder(), music) << "an unreadable folder is neither opened nor chosen";
    ASSERT_TRUE (doubleClickRow (*picker, "Leaf"));
    EXPECT_EQ (picker->getFolder(), music);
    EXPECT_EQ (picker->getChosenFolder(), leaf);

    const auto image = paintToImage (*picker, tokens::backgroundPanel);
    writeScreenshot (image, "folder-import-dialog");
    const auto leafRow = picker->tree.getItemOnRow (1)->getItemPosition (true) + picker->tree.getPosition();
    EXPECT_EQ (image.getPixelAt (leafRow.getRight() - 4, leafRow.getCentreY()).getARGB(), tokens::tableSelection.getARGB())
        << "the chosen folder's row is highlighted";

    // Confirming imports the chosen folder, and only it.
    ASSERT_TRUE (viewtest::click (picker->confirmButton));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return p.statusLabel.getText().startsWith ("Import fertig"); }, 60000)) << p.statusLabel.getText();
    EXPECT_EQ (p.statusLabel.getText(), juce::String::fromUTF8 ("Import fertig: 1 neu, 1 geprüft, 1 ausgelassen"));
    // The track count a later look at the library brings still says what was left out.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! p.service.importRunning.load(); }, 30000));
    p.refresh();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return p.statusLabel.getText().startsWith ("1 Tracks"); }, 30000)) << p.statusLabel.getText();
    EXPECT_TRUE (p.statusLabel.getText().endsWith (juce::String::fromUTF8 (" \xc2\xb7 1 ausgelassen"))) << p.statusLabel.getText(); // after the analysis's count
    settle();
    EXPECT_EQ (q ("SELECT COUNT(*) FROM tracks"), "1");
    EXPECT_EQ (q ("SELECT file_path FROM tracks"), leaf.getChildFile ("one.wav").getFullPathName());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return p.folderBrowser == nullptr; }, 30000)) << "the picker goes with its window";
}
