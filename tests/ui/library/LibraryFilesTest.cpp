// File rename, move, trash and removal: files on disk, rows in the library, decks.
#include "tests/ui/library/LibraryPanelRig.h"

#include "tests/support/RunTool.h"
#include "ui/library/TrackFiles.h"

#include <sys/stat.h>

using namespace librarypaneltest;

namespace
{
// Shared steps for the file tests. A test starts an action through the panel or trackfiles,
// replies to its alerts with answer(), and then compares three places that must agree: the bytes
// on disk, the rows in the database and what the decks hold.
struct LibraryFiles : PanelRig
{
    /** Waits for the next alert, returns its title and message, and answers it. */
    juce::String answer (int result, const juce::String& text = {})
    {
        // With no alert in time the caller gets a text that matches none of the expected ones, so
        // its check fails instead of a null window being used.
        auto* window = waitForModal<juce::AlertWindow>();
        if (window == nullptr)
            return "(no question)";
        // Copied before the window is dismissed, since it may be gone afterwards. Callers look for
        // the title at the start and the message further on.
        const auto said = window->getDescription().isNotEmpty() ? window->getDescription() : window->getName();
        if (auto* editor = window->getTextEditor ("name"); editor != nullptr && text.isNotEmpty())
            editor->setText (text);
        // This only asks the dialog to close. Its result is delivered by a later message, so the
        // loop has to be pumped before anyone looks at the outcome.
        window->exitModalState (result);
        pumpMessagesUntil ([window] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 30000);
        settle();
        return said;
    }

    // Asks the database rather than the panel's rows, which keep the old path until they are
    // reloaded.
    juce::String pathOf (long long id) { return q ("SELECT file_path FROM tracks WHERE id = " + juce::String (id)); }

    // A file that can't be read gives an empty block, so a comparison means something only against
    // content known to exist.
    static juce::MemoryBlock bytes (const juce::File& f)
    {
        juce::MemoryBlock block;
        f.loadFileAsData (block);
        return block;
    }

    // The device number tells whether two paths share a file system. A failed stat gives -1.
    static dev_t deviceOf (const juce::File& f)
    {
        struct stat info {};
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_dev : (dev_t) -1;
    }

    // Loading finishes in the background, hence the wait of up to 20 seconds. It looks at the
    // deck's state and not at the path, so a deck that is already Loaded would end it at once.
    bool loadOnDeck (int deck, const juce::String& path)
    {
        library->loadIntoDeck (deck, juce::File (path));
        const bool loaded = pumpMessagesUntil ([&] { return rig.deck (deck).getState() == Deck::State::Loaded; }, 20000);
        rig.pumpBlocks (1);
        return loaded;
    }
};
} // namespace

// The result tells an occupied target (targetExists) from a move that could not be done (failed).
// In both cases the source, if there was one, must still be in place.
TEST_F (LibraryFiles, MovesNeverReplaceAndCrossFileSystemMovesArriveWhole)
{
    using trackfiles::MoveResult;
    auto make = [&] (const juce::String& name, const juce::String& text) {
        const auto f = folder.file (name);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    };
    // Different texts, so that a replaced file would show in its content.
    const auto a = make ("m/a.wav", "first"), b = make ("m/b.wav", "second");
    EXPECT_EQ (trackfiles::moveNoReplace (a, b), MoveResult::targetExists);
    EXPECT_EQ (a.loadFileAsString(), "first");
    EXPECT_EQ (b.loadFileAsString(), "second");
    EXPECT_EQ (trackfiles::moveNoReplace (a, folder.file ("m/c.wav")), MoveResult::moved);
    EXPECT_FALSE (a.exists());
    EXPECT_EQ (folder.file ("m/c.wav").loadFileAsString(), "first");
    EXPECT_EQ (trackfiles::moveNoReplace (a, folder.file ("m/d.wav")), MoveResult::failed) << "the source is gone";
    // A missing target folder is not created for the move: it fails and b stays where it was.
    EXPECT_EQ (trackfiles::moveNoReplace (b, folder.file ("no/such/folder/b.wav")), MoveResult::failed);
    EXPECT_TRUE (b.existsAsFile());

    // Across file systems: a tmpfs folder, when it lies on another device than this folder.
    const juce::File shm ("/dev/shm");
    // A plain rename cannot cross file systems, so the rest needs a second device. The checks
    // above have already run when this skips.
    if (! shm.isDirectory() || deviceOf (shm) == deviceOf (folder.get()))
        GTEST_SKIP() << "no second file system here";
    // The destructor clears the folder however the test ends, and the unused name keeps it apart
    // from leftovers of another run.
    struct ShmFolder
    {
        juce::File dir = juce::File ("/dev/shm/kavro-move-test").getNonexistentSibling();
        ShmFolder() { dir.createDirectory(); }
        ~ShmFolder() { dir.deleteRecursively(); }
        juce::File file (const juce::String& name) const { return dir.getChildFile (name); }
    } other;
    const auto big = folder.file ("m/big.wav");
    signals::writeFile (big, signals::sine (220.0, 44100.0, 44100 * 4), 44100.0, signals::Format::wav);
    const auto original = bytes (big);
    // The occupied target must be refused on the other device too, and big must survive the
    // refusal because the next move needs it.
    other.file ("taken.wav").replaceWithText ("occupied");
    EXPECT_EQ (trackfiles::moveNoReplace (big, other.file ("taken.wav")), MoveResult::targetExists);
    EXPECT_EQ (other.file ("taken.wav").loadFileAsString(), "occupied");
    EXPECT_EQ (trackfiles::moveNoReplace (big, other.file ("big.wav")), MoveResult::moved);
    EXPECT_FALSE (big.exists());
    EXPECT_TRUE (bytes (other.file ("big.wav")) == original);
    // This works only if the first move really removed its source; otherwise big's old path would
    // still be occupied.
    EXPECT_EQ (trackfiles::moveNoReplace (other.file ("big.wav"), big), MoveResult::moved) << "and back";
    EXPECT_TRUE (bytes (big) == original);
}

TEST_F (LibraryFiles, RenameKeepsTheExtensionStripsIllegalCharactersAndNeverOverwrites)
{
    const auto id = addTrack ({ "Song" });
    auto& p = makePanel();
    const juce::File original (p.rows[0].filePath);
    // This file exists on disk only and has no row in the library, so the clash has to be noticed
    // in the folder itself.
    const auto taken = original.getSiblingFile ("Taken.wav");
    taken.replaceWithText ("someone else");
    const auto originalBytes = bytes (original);

    // With both expectedName and alert empty the name is ignored silently. An alert means the
    // rename is refused with that title, and otherwise the file must end up as expectedName.
    struct Case
    {
        const char* typed;
        const char* expectedName; // empty: nothing changes
        const char* alert;
    };
    // The last entry loses its outer spaces and the characters ":", "/" and "?", leaving
    // "NewName.mp3". The file's own extension is then added, giving "NewName.mp3.wav": a typed
    // extension never replaces the real one. The second entry has nothing left once stripped and
    // counts as blank. The successful rename comes last because the earlier cases expect the
    // original name.
    const Case cases[] = {
        { "   ", "", "" },
        { "?*<>|", "", "" },
        { "Taken", "", "Nicht möglich" },
        { " New:Na/me?.mp3 ", "NewName.mp3.wav", "" },
    };
    juce::File current = original;
    for (const auto& c : cases)
    {
        const auto row = p.rowIndexForTrack (id);
        ASSERT_GE (row, 0);
        choose (row, 90);
        if (juce::String (c.expectedName).isEmpty() && juce::String (c.alert).isEmpty())
        {
            // The blanks do reach the editor: answer() skips only a text of length zero, and "   "
            // has three characters.
            answer (1, c.typed);
            EXPECT_EQ (pathOf (id), current.getFullPathName()) << c.typed;
            continue;
        }
        // Handled without answer() so that the typed name can be painted before the dialog closes.
        auto* window = waitForModal<juce::AlertWindow>();
        ASSERT_NE (window, nullptr);
        window->getTextEditor ("name")->setText (c.typed);
        if (juce::String (c.typed) == "Taken")
        {
            viewtest::writeScreen (viewtest::paint (*window), "library-sidebar-rename-file");
        }
        window->exitModalState (1);
        settle();
        if (juce::String (c.alert).isNotEmpty())
        {
            // The refusal comes as a second alert, after the rename dialog has closed.
            EXPECT_TRUE (answer (0).startsWith (juce::String::fromUTF8 (c.alert)));
            EXPECT_EQ (taken.loadFileAsString(), "someone else");
            EXPECT_TRUE (bytes (current) == originalBytes);
            EXPECT_EQ (pathOf (id), current.getFullPathName());
            continue;
        }
        current = original.getSiblingFile (c.expectedName);
        EXPECT_EQ (pathOf (id), current.getFullPathName());
        EXPECT_FALSE (original.exists());
        EXPECT_TRUE (bytes (current) == originalBytes);
        reload();
    }
}

TEST_F (LibraryFiles, AMoveToAPathAnotherTrackHoldsGoesBackAndSaysSo)
{
    const auto mover = addTrack ({ "Mover" });
    const auto holder = addTrack ({ "Holder" });
    auto& p = makePanel();
    const juce::File from (pathOf (mover)), held (pathOf (holder));
    ASSERT_TRUE (held.deleteFile()); // the other track's file is gone, its path stays taken
    const auto before = bytes (from);

    // Nothing on disk blocks this move; only the other track's row claims the path. The file
    // therefore has to end up back at its old place, with the row unchanged.
    p.performFileMove (mover, from, held);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 10000));
    EXPECT_TRUE (answer (0).startsWith ("Fehlgeschlagen"));
    EXPECT_TRUE (from.existsAsFile());
    EXPECT_TRUE (bytes (from) == before);
    EXPECT_FALSE (held.exists());
    EXPECT_EQ (pathOf (mover), from.getFullPathName());
}

TEST_F (LibraryFiles, TrashLeavesFilesTheDesktopCanRestoreAndOnlyTheirTracksLeave)
{
    // Two files of one name in two folders, and a track whose file is gone already.
    std::vector<juce::File> files { folder.file ("music/a/same.wav"), folder.file ("music/b/same.wav") };
    for (const auto& f : files)
    {
        f.getParentDirectory().createDirectory();
        signals::writeFile (f, signals::sine (330.0, 44100.0, 4410), 44100.0, signals::Format::wav);
        // Written before the panel is made, so that its first listing already holds these tracks.
        direct.upsertTrack (f, [] { return LibraryDatabase::FileMetadata(); });
    }
    addTrack ({ "Vanished", {}, {}, {}, 0.0, -1.0, 0.0, 0, true });
    auto& p = makePanel();
    ASSERT_EQ (p.rows.size(), 3u);
    for (int i = 0; i < 3; ++i)
        p.table.selectRow (i, false, false);

    // The menu is opened on one row but acts on the whole selection. The question counts three
    // although only two files exist, and the vanished track leaves the library as well.
    choose (1, 40);
    EXPECT_TRUE (answer (1).contains ("3 Dateien in den Papierkorb verschieben?"));
    EXPECT_EQ (q ("SELECT COUNT(*) FROM tracks"), "0");
    for (const auto& f : files)
        EXPECT_FALSE (f.exists());

    const auto listed = runTool ({ "trash-list" });
    if (listed.exitCode == -1)
        GTEST_SKIP() << "trash-list (trash-cli) is not installed";
    // The space before the path and the line end after it make sure that the whole path is
    // matched. The last line may come without a line break.
    for (const auto& f : files)
        EXPECT_TRUE (listed.output.contains (" " + f.getFullPathName() + "\n") || listed.output.endsWith (" " + f.getFullPathName()))
            << listed.output;
    // Two entries for three tracks: the vanished one had no file to put there, and the equal names
    // did not overwrite each other.
    EXPECT_EQ (juce::StringArray::fromLines (listed.output.trim()).size(), 2) << listed.output;
}

TEST_F (LibraryFiles, ATrashThatCannotTakeTheFilesKeepsTheirTracks)
{
    addTrack ({ "Stay1" });
    addTrack ({ "Stay2" });
    auto& p = makePanel();
    // An unusable trash, also for root: a plain file where the trash folder belongs.
    const auto trash = trackfiles::homeTrash();
    trash.getParentDirectory().createDirectory();
    trash.replaceWithText ("not a folder");
    p.table.selectRow (0);
    // The last argument keeps the earlier selection, so both rows are selected.
    p.table.selectRow (1, false, false);
    choose (0, 40);
    EXPECT_TRUE (answer (1).contains ("2 Dateien"));
    // The first answer confirmed the question; this one closes the failure report that follows it.
    const auto failure = answer (0);
    EXPECT_TRUE (failure.startsWith ("Fehlgeschlagen") && failure.contains ("2 Dateien konnten nicht")) << failure;
    EXPECT_EQ (q ("SELECT COUNT(*) FROM tracks"), "2");
    for (const auto& r : p.rows)
        EXPECT_TRUE (juce::File (r.filePath).existsAsFile());
}

TEST_F (LibraryFiles, RemovalAsksAboutPlayingDecksAndEjectsOnlyRemovedTracks)
{
    addTrack ({ "Playing", {}, {}, {}, 0.0, -1.0, 0.0, 0, false, 0, 6.0 });
    addTrack ({ "Paused", {}, {}, {}, 0.0, -1.0, 0.0, 0, false, 0, 6.0 });
    addTrack ({ "Third", {}, {}, {}, 0.0, -1.0, 0.0, 0, false, 0, 6.0 });
    auto& p = makePanel();
    // Copies, not references: the paths are still needed after the removal has changed the panel's
    // rows.
    const auto playing = p.rows[(size_t) rowOf ("Playing")], paused = p.rows[(size_t) rowOf ("Paused")];
    ASSERT_TRUE (loadOnDeck (0, playing.filePath));
    ASSERT_TRUE (loadOnDeck (1, paused.filePath));
    rig.togglePlay (0);
    ASSERT_EQ (rig.deck (0).getState(), Deck::State::Playing);

    // The Delete key on two selected rows: "Nein" to the playing one removes only the other.
    p.table.selectRow (rowOf ("Playing"));
    p.table.selectRow (rowOf ("Paused"), false, false);
    p.deleteKeyPressed (rowOf ("Paused"));
    // Two questions in a row: yes to removing both tracks, then no for the one that is playing.
    // The no spares that track alone and does not cancel the whole removal.
    EXPECT_TRUE (answer (1).contains ("2 Tracks aus der Bibliothek entfernen?"));
    EXPECT_TRUE (answer (0).contains ("Ein Track läuft gerade auf einem Deck."));
    EXPECT_EQ (rig.deck (0).getState(), Deck::State::Playing);
    EXPECT_EQ (rig.deck (1).getLoadedTrack(), nullptr) << "the paused deck held a removed track";
    EXPECT_EQ (q ("SELECT group_concat(title) FROM (SELECT title FROM tracks ORDER BY title)"), "Playing,Third");
    EXPECT_TRUE (juce::File (paused.filePath).existsAsFile()) << "removal keeps the file";
    rig.pumpBlocks (2); // the audio thread takes the eject over

    // The same track on two decks counts twice; "Ja" ejects both and removes it.
    ASSERT_TRUE (loadOnDeck (1, playing.filePath));
    rig.togglePlay (1);
    reload();
    choose (rowOf ("Playing"), 4);
    EXPECT_TRUE (answer (1).startsWith ("Aus Bibliothek entfernen"));
    const auto twice = answer (1);
    EXPECT_TRUE (twice.contains ("2 der Tracks laufen gerade auf einem Deck.")) << twice;
    EXPECT_EQ (rig.deck (0).getLoadedTrack(), nullptr);
    EXPECT_EQ (rig.deck (1).getLoadedTrack(), nullptr);
    EXPECT_EQ (q ("SELECT group_concat(title) FROM tracks"), "Third");

    // "Nein" to the first question changes nothing.
    reload();
    choose (0, 4);
    // The row and its track must survive a refusal at the first step.
    answer (0);
    EXPECT_EQ (q ("SELECT COUNT(*) FROM tracks"), "1");
}
