// The folder browser on a temporary tree and settings file, with real decks.
#include "tests/ui/library/LibraryPanelRig.h"

#include "look/Localization.h"
#include "look/ThemeManager.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"
#include "tests/look/StoreDefaults.h"
#include "tests/support/TextContrast.h"
#include "tests/support/TurkicLocales.h"
#include "ui/library/BrowserPanel.h"

using namespace librarypaneltest;

namespace
{
struct BrowserPanelFixture : PanelRig
{
    juce::File settingsFile = folder.file ("settings.xml");

    std::unique_ptr<juce::PropertiesFile> openSettings()
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        return std::make_unique<juce::PropertiesFile> (settingsFile, options);
    }

    /** A tree: crate/one.wav, crate/sub/two.wav, crate/notes.txt. */
    juce::File makeTree()
    {
        const auto root = folder.file ("crate");
        root.getChildFile ("sub").createDirectory();
        for (const auto& name : { "one.wav", "sub/two.wav" })
            signals::writeFile (root.getChildFile (name), signals::sine (330.0, 44100.0, 44100), 44100.0, signals::Format::wav);
        root.getChildFile ("notes.txt").replaceWithText ("x");
        return root;
    }

    static bool listed (BrowserPanel& b)
    {
        return pumpMessagesUntil ([&] { return ! b.contents.isStillLoading() && b.contents.getNumFiles() > 0; }, 10000);
    }
};
} // namespace

TEST_F (BrowserPanelFixture, TheRootFolderIsKeptAcrossStartsAndScannedOnlyOnceShown)
{
    const auto tree = makeTree();
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    {
        auto settings = openSettings();
        BrowserPanel b (rig.engine, *library, settings.get());
        EXPECT_EQ (b.rootFolder, music);
        b.setRootFolder (tree);
        EXPECT_EQ (b.pathLabel.getText(), tree.getFullPathName());
    }
    {
        auto settings = openSettings();
        EXPECT_EQ (settings->getValue ("browserDir"), tree.getFullPathName()) << "saved to the file";
        BrowserPanel b (rig.engine, *library, settings.get());
        EXPECT_EQ (b.rootFolder, tree);
        pumpMessagesUntil ([] { return false; }, 100);
        EXPECT_FALSE (b.initialScanDone);
        EXPECT_EQ (b.contents.getDirectory(), juce::File()) << "never shown, never scanned";
        b.setVisible (true);
        ASSERT_TRUE (listed (b));
        EXPECT_EQ (b.contents.getDirectory(), tree);
        juce::StringArray names;
        for (int i = 0; i < b.contents.getNumFiles(); ++i)
            names.add (b.contents.getFile (i).getFileName());
        names.sort (true);
        EXPECT_EQ (names.joinIntoString (","), "one.wav,sub") << "only audio files and folders";
    }
    // Stored folders that are gone, or not absolute: the music folder.
    for (const auto& stored : { tree.getFullPathName(), juce::String ("crate"), juce::String ("../") })
    {
        if (stored == tree.getFullPathName())
        {
            ASSERT_TRUE (tree.deleteRecursively());
        }
        auto settings = openSettings();
        settings->setValue ("browserDir", stored);
        BrowserPanel b (rig.engine, *library, settings.get());
        EXPECT_EQ (b.rootFolder, music) << stored;
    }
    BrowserPanel without (rig.engine, *library, nullptr);
    without.setRootFolder (folder.get());
    EXPECT_EQ (without.pathLabel.getText(), folder.get().getFullPathName());
}

// On a desktop whose character type pairs "i" with "İ" the browser still lists AIFF files named
// in capitals: its scan thread tests extensions as the library's import does.
TEST_F (BrowserPanelFixture, UnderATurkicCharacterTypeAudioFilesAreListedInAnyCase)
{
    juce::String whyNot;
    if (turkiclocales::folder (whyNot) == juce::File())
        GTEST_SKIP() << "no Turkish locale can be made here: " << whyNot;
    const auto root = folder.file ("crate");
    ASSERT_TRUE (root.createDirectory());
    for (const auto& name : { "LOUD.AIF", "quiet.aiff", "Mixed.Aiff" })
        ASSERT_TRUE (signals::writeFile (root.getChildFile (name), signals::sine (330.0, 44100.0, 4410), 44100.0, signals::Format::aiff));
    ASSERT_TRUE (root.getChildFile ("NOTES.TXT").replaceWithText ("x"));
    const turkiclocales::ScopedCharacterType type (turkiclocales::names[0]);
    ASSERT_TRUE (type.isSet());
    ASSERT_FALSE (juce::String ("X.AIF").matchesWildcard ("*.aif", true)) << "the framework's matching follows the character type";

    BrowserPanel b (rig.engine, *library, nullptr);
    b.setRootFolder (root);
    b.setVisible (true);
    ASSERT_TRUE (listed (b));
    juce::StringArray names;
    for (int i = 0; i < b.contents.getNumFiles(); ++i)
        names.add (b.contents.getFile (i).getFileName());
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), "LOUD.AIF,Mixed.Aiff,quiet.aiff");
}

TEST_F (BrowserPanelFixture, DoubleClickLoadsIntoTheFirstFreeVisibleDeckAndOnlyAudioFilesDrag)
{
    const auto tree = makeTree();
    BrowserPanel b (rig.engine, *library, nullptr);
    const auto song = tree.getChildFile ("one.wav");
    using S = Deck::State;

    // Both visible decks busy: nothing loads, even with decks 3 and 4 free.
    rig.deck (0).state.store (S::Playing);
    rig.deck (1).state.store (S::CueHeld);
    b.fileDoubleClicked (song);
    b.fileDoubleClicked (tree.getChildFile ("notes.txt"));
    settle();
    pumpMessagesUntil ([] { return false; }, 200);
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ (rig.deck (d).getLoadedTrack(), nullptr) << d;

    // Deck 2 paused: it takes the file.
    rig.deck (1).state.store (S::Paused);
    b.fileDoubleClicked (song);
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        const auto t = rig.deck (1).getLoadedTrack();
        return t != nullptr && t->file == song;
    }, 20000));
    EXPECT_EQ (rig.deck (2).getLoadedTrack(), nullptr);
    rig.deck (0).state.store (S::Empty);

    // The drag description follows the selection: a supported audio file only.
    b.setSize (700, 300);
    b.setRootFolder (tree);
    ASSERT_TRUE (listed (b));
    // The tree builds its items once the list has told it, so selecting waits for them.
    auto select = [&] (const juce::File& f) {
        return pumpMessagesUntil ([&] {
            b.tree.setSelectedFile (f);
            return b.tree.getSelectedFile() == f;
        }, 10000);
    };
    ASSERT_TRUE (select (song));
    EXPECT_EQ (b.tree.getDragAndDropDescription(), song.getFullPathName());
    ASSERT_TRUE (select (tree.getChildFile ("sub")));
    EXPECT_EQ (b.tree.getDragAndDropDescription(), "");
    ASSERT_TRUE (select (song));
    EXPECT_EQ (b.tree.getDragAndDropDescription(), song.getFullPathName());
    // A file in a subfolder: the folder opens, reads its own entries and the file is selected.
    const auto inner = tree.getChildFile ("sub/two.wav");
    ASSERT_TRUE (select (inner));
    EXPECT_EQ (b.tree.getDragAndDropDescription(), inner.getFullPathName());
}

TEST_F (BrowserPanelFixture, TheFilesTabPaintsItsTreeInAFrame)
{
    const auto tree = makeTree();
    juce::TabbedComponent tabs (juce::TabbedButtonBar::TabsAtTop);
    tabs.setTabBarDepth (26);
    tabs.setOutline (0);
    auto* b = new BrowserPanel (rig.engine, *library, nullptr);
    tabs.addTab ("BIBLIOTHEK", tokens::backgroundPanel, new juce::Component(), true);
    tabs.addTab ("DATEIEN", tokens::backgroundPanel, b, true);
    tabs.setSize (900, 320);
    EXPECT_FALSE (b->initialScanDone);
    tabs.setCurrentTabIndex (1);
    EXPECT_TRUE (b->initialScanDone) << "shown: the first scan starts";
    b->setRootFolder (tree);
    ASSERT_TRUE (listed (*b));
    b->tree.setSelectedFile (tree.getChildFile ("one.wav"));
    pumpMessagesUntil ([] { return false; }, 100);
    const auto image = viewtest::paint (tabs, tokens::backgroundPrimary);
    viewtest::writeScreen (image, "library-sidebar-files-tab");
    // The tree's frame sits under the top row, in the header colour.
    const auto frame = b->treeFrame;
    EXPECT_EQ (frame.getY(), 10 + 28 + 8);
    const auto corner = b->getBoundsInParent().getPosition() + frame.getBottomRight() - juce::Point<int> (6, 6);
    EXPECT_TRUE (viewtest::near (viewtest::pixel (image, corner.x, corner.y), tokens::tableHeaderBackground, 10));
    EXPECT_EQ (tabs.getTabbedButtonBar().getTabBackgroundColour (1), tokens::backgroundPanel);
}

// A double click on a folder opens it (its entries come with their listing) and closes it
// again; the folder's arrow reads on the tree's frame, in a dark and in the light preset.
TEST_F (BrowserPanelFixture, DoubleClickOpensAFolderWhoseArrowReads)
{
    const auto tree = makeTree();
    BrowserPanel b (rig.engine, *library, nullptr);
    b.setSize (900, 320);
    b.setRootFolder (tree);
    ASSERT_TRUE (listed (b));
    // The folder's item, looked up afresh: a listing arriving again rebuilds the items.
    const auto folderItem = [&]() -> juce::TreeViewItem* {
        auto* root = b.tree.getRootItem();
        for (int i = 0; root != nullptr && i < root->getNumSubItems(); ++i)
            if (root->getSubItem (i)->getUniqueName() == tree.getChildFile ("sub").getFullPathName())
                return root->getSubItem (i);
        return nullptr;
    };
    ASSERT_TRUE (pumpMessagesUntil ([&] { return folderItem() != nullptr; }, 10000));
    EXPECT_FALSE (folderItem()->isOpen());

    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent twice (source, {}, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &b.tree, &b.tree,
                                  juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2, false);
    folderItem()->itemDoubleClicked (twice);
    EXPECT_TRUE (folderItem()->isOpen());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return folderItem() != nullptr && folderItem()->getNumSubItems() > 0; }, 10000))
        << "the folder's listing arrives";
    EXPECT_EQ (folderItem()->getSubItem (0)->getUniqueName(), tree.getChildFile ("sub/two.wav").getFullPathName());

    // Listed again (as a second notice of the same folder does), the folder stays open.
    b.contents.sendSynchronousChangeMessage();
    EXPECT_TRUE (folderItem()->isOpen());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return folderItem()->getNumSubItems() > 0; }, 10000)) << "read again";
    folderItem()->itemDoubleClicked (twice);
    EXPECT_FALSE (folderItem()->isOpen());
    auto* sub = folderItem();

    ZelLookAndFeel lf;
    b.setLookAndFeel (&lf);
    for (const int preset : { 0, 21 })
    {
        ThemeManager::applyTheme (preset);
        lf.refreshColours();
        b.tree.setColour (juce::TreeView::backgroundColourId, tokens::tableHeaderBackground);
        const auto image = viewtest::paint (b, tokens::backgroundPanel);
        const auto row = b.getLocalArea (&b.tree, sub->getItemPosition (true));
        const juce::Rectangle<int> arrow (row.getX() - b.tree.getIndentSize(), row.getY(), b.tree.getIndentSize(), row.getHeight());
        double best = 1.0;
        for (int y = arrow.getY(); y < arrow.getBottom(); ++y)
            for (int x = arrow.getX(); x < arrow.getRight(); ++x)
                best = std::max (best, textcontrast::ratio (image.getPixelAt (x, y), tokens::tableHeaderBackground));
        EXPECT_GE (best, 3.0) << ThemeManager::themes[preset].name;
        if (preset == 21)
            viewtest::writeScreen (image, "library-files-tab-minimal-light");
    }
    b.setLookAndFeel (nullptr);
    resetStoresAndTokens();
}

// The hint under the tree reads as written in every language: a label shows "&" as it is, so
// no table may double it ("drag && drop").
TEST_F (BrowserPanelFixture, TheHintShowsNoDoubledAmpersandInAnyLanguage)
{
    auto settings = openSettings();
    for (const auto& language : i18n::Localization::all())
    {
        i18n::Localization::get().setLanguage (language.id);
        BrowserPanel b (rig.engine, *library, settings.get());
        EXPECT_FALSE (b.hintLabel.getText().contains ("&&")) << language.code << ": " << b.hintLabel.getText();
        EXPECT_TRUE (b.hintLabel.getText().isNotEmpty());
    }
    i18n::Localization::get().setLanguage (i18n::Lang::de);
    BrowserPanel german (rig.engine, *library, settings.get());
    EXPECT_TRUE (german.hintLabel.getText().contains ("Drag & Drop")) << german.hintLabel.getText();
}
