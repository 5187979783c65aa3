// Loading rows onto decks, play counts, drags, stems, import, the row menu and the editors.
#include "tests/ui/library/LibraryPanelRig.h"

#include "analysis/StemEngine.h"
#include "look/GeneralOptions.h"
#include "look/Tokens.h"
#include "tests/support/PopupMenus.h"
#include "tests/support/RecordingOpener.h"
#include "tests/support/RepaintCounter.h"
#include "tests/support/Screenshot.h"

#include <sqlite3.h>

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>


using namespace librarypaneltest;

namespace
{
// Drives a LibraryPanel from two sides: some tests call its handlers directly (cellDoubleClicked,
// buildRowMenu, handleRowMenuResult, onScanProgress), others show the panel and send mouse clicks
// and menu choices. Loads, database writes and dialogs finish later, so a test pumps messages or
// settles before it checks decks, rows, the status line or the database. Row indexes change with
// each sort or reload, so tests look rows up by title and keep ids or row copies. The helpers here
// wait for decks, flatten menus, show the panel and click rows.
struct LibraryPanelCommands : PanelRig
{
    /** Waits until the deck holds the file (or failed). */
    bool waitForDeck (int deck, const juce::String& path)
    {
        // Both conditions are needed: the path tells the new track from one the deck held before,
        // and the Loaded state rejects a deck that is still loading or already playing that file.
        return pumpMessagesUntil ([&] {
            const auto t = rig.deck (deck).getLoadedTrack();
            return t != nullptr && t->file.getFullPathName() == path && rig.deck (deck).getState() == Deck::State::Loaded;
        }, 20000);
    }

    /** The items of a menu and its submenus by id. */
    static std::map<int, juce::PopupMenu::Item> itemsOf (const juce::PopupMenu& menu)
    {
        // The iterator descends into submenus, so rating and colour entries land in the same map
        // as the top level. Id 0 is skipped because separators and other entries without a result
        // share it and would overwrite each other.
        std::map<int, juce::PopupMenu::Item> items;
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID != 0)
                items[it.getItem().itemID] = it.getItem();
        return items;
    }

    /** Puts the panel in a window of its own with the keyboard focus, as menus need. */
    void show (LibraryPanel& p)
    {
        // A component on the desktop gets a native window of its own, which is what lets
        // isShowing() become true. A panel that was not shown this way stays off screen, and one
        // test relies on that.
        p.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        p.setVisible (true);
        p.toFront (true);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return p.isShowing(); }, 30000));
    }

    /** A click on the row's title cell with the buttons and keys of mods. */
    void clickRow (LibraryPanel& p, int row, juce::ModifierKeys mods = viewtest::left)
    {
        // The table holds components just for rows in view, so a row scrolled out gives null here.
        // Tests that click therefore build a panel tall enough for all their rows.
        auto* cell = p.table.getComponentForRowNumber (row);
        ASSERT_NE (cell, nullptr) << "row " << row << " is on screen";
        auto& header = p.table.getHeader();
        // The x position comes from the title column's current place in the header (id 3, counted
        // among visible columns), so the click still hits the title if columns move.
        const juce::Point<float> at ((float) header.getColumnPosition (header.getIndexOfColumnId (3, true)).getCentreX(), 10.0f);
        viewtest::press (*cell, at, mods);
        viewtest::release (*cell, at, at, mods);
    }

    static juce::StringArray submenuNames (const juce::PopupMenu& menu)
    {
        // Unlike itemsOf this stays on the top level and keeps the menu's order, so one joined
        // string can check the names, the order and the enabled state of the submenus.
        juce::StringArray names;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().subMenu != nullptr)
                names.add (it.getItem().text + (it.getItem().isEnabled ? "" : " (off)"));
        return names;
    }
};
} // namespace

TEST_F (LibraryPanelCommands, FreeDeckIsTheFirstVisibleOneNeitherPlayingNorHeld)
{
    using S = Deck::State;
    // One row of the table: the states of all four decks, how many of them are visible, and the
    // deck index expected, with -1 for none free.
    struct Case
    {
        S states[4];
        int visible;
        int expected;
    };
    // The first two cases differ in the visible count alone: with decks 0 and 1 busy, two visible
    // decks give -1, while four let the search reach deck 2. Loading and LoadFailed count as free,
    // so a deck stuck there can take a new track.
    const Case cases[] = {
        { { S::Playing, S::CueHeld, S::Empty, S::Empty }, 2, -1 },
        { { S::Playing, S::CueHeld, S::Empty, S::Empty }, 4, 2 },
        { { S::Playing, S::Paused, S::Empty, S::Empty }, 2, 1 },
        { { S::Loading, S::Empty, S::Empty, S::Empty }, 2, 0 },
        { { S::LoadFailed, S::Empty, S::Empty, S::Empty }, 2, 0 },
        { { S::Playing, S::Playing, S::Playing, S::Loaded }, 4, 3 },
    };
    auto& p = makePanel();
    for (const auto& c : cases)
    {
        // The states are written straight into the decks, without loading anything, so each
        // combination can be set up at once. All four are written each time, so nothing carries
        // over from the case before.
        for (int d = 0; d < 4; ++d)
            rig.deck (d).state.store (c.states[d]);
        p.visibleDeckCount = c.visible;
        EXPECT_EQ (p.findFreeDeck(), c.expected);
    }
    // The forced states have no tracks behind them, so the decks go back to Empty before the rig
    // is torn down.
    for (int d = 0; d < 4; ++d)
        rig.deck (d).state.store (S::Empty);
}

TEST_F (LibraryPanelCommands, DoubleClickLoadsAndPlayStartsAreCounted)
{
    addTrack ({ "Player", {}, {}, {}, 120.0, 0.9, 0.4, 0, false, 0, 8.0 });
    addTrack ({ "Absent", {}, {}, {}, 0.0, -1.0, 0.0, 0, true });
    auto& p = makePanel();
    const int row = rowOf ("Player");
    const auto id = p.rows[(size_t) row].id;
    // The two clicks that must do nothing come first, while deck 0 is still empty. Settling
    // afterwards gives a wrongly started load the chance to show up before the check.
    p.cellDoubleClicked (rowOf ("Absent"), 3, viewtest::mouseEvent (p.table, {}, viewtest::left, {}));
    p.cellDoubleClicked (row, 7, viewtest::mouseEvent (p.table, {}, viewtest::left, {}));
    settle();
    EXPECT_EQ (rig.deck (0).getLoadedTrack(), nullptr) << "a missing row and the rating column load nothing";

    p.cellDoubleClicked (row, 3, viewtest::mouseEvent (p.table, {}, viewtest::left, {}));
    ASSERT_TRUE (waitForDeck (0, p.rows[(size_t) row].filePath));
    rig.pumpBlocks (1);

    p.timerCallback();
    // count() is used because operator[] would insert an entry of zero for this id.
    EXPECT_EQ (p.playStartCounts.count (id), 0u) << "loaded, not playing";
    rig.togglePlay (0);
    p.timerCallback();
    EXPECT_EQ (p.playStartCounts[id], 1);
    // A second tick in the same state: the count belongs to the change into playing, not to each
    // tick that finds the deck playing.
    p.timerCallback();
    EXPECT_EQ (p.playStartCounts[id], 1) << "still the same start";
    rig.togglePlay (0);
    // This tick between the two toggles lets the panel see the deck stopped. Without it the next
    // tick would find the deck playing as before, and the resume would not count as a start.
    p.timerCallback();
    rig.togglePlay (0);
    p.timerCallback();
    EXPECT_EQ (p.playStartCounts[id], 2) << "resuming counts again";
    // The phase carries over between ticks, so the expected value depends on the calls above: five
    // ticks, three of them with deck 0 playing. Adding a tick further up can change it.
    EXPECT_NEAR (p.playPulsePhase, 1.8, 1e-9);
    rig.deck (0).ejectTrack();
    rig.pumpBlocks (2);
    p.timerCallback();
    EXPECT_EQ (p.playStartCounts[id], 2) << "ejecting counts nothing";
    // Zero stands for a deck without a library track, so the eject has to clear the remembered id
    // as well as leave the count alone.
    EXPECT_EQ (p.lastDeckTrackIds[0], 0);
}

TEST_F (LibraryPanelCommands, ALibraryOutOfSightCountsPlaysButRedrawsNoIndicator)
{
    addTrack ({ "Player", {}, {}, {}, 120.0, 0.9, 0.4, 0, false, 0, 8.0 });
    auto& p = makePanel();
    const int row = rowOf ("Player");
    const auto id = p.rows[(size_t) row].id;
    p.cellDoubleClicked (row, 3, viewtest::mouseEvent (p.table, {}, viewtest::left, {}));
    ASSERT_TRUE (waitForDeck (0, p.rows[(size_t) row].filePath));
    rig.pumpBlocks (1);
    rig.togglePlay (0);
    // These two checks keep the test meaningful. The panel must really be off screen, and the
    // playing row must have an indicator area, or a repaint count of zero would prove nothing.
    ASSERT_FALSE (p.isShowing());
    ASSERT_FALSE (p.playIndicatorBox (0).isEmpty()) << "the playing row lies in the table";

    RepaintCounter repaints (p.table);
    p.updateDeckIndicators();
    // The first update sees the deck go into play and counts it although the panel is hidden. The
    // second, after the reset, sees no change and may neither repaint nor count again.
    EXPECT_EQ (p.playStartCounts[id], 1);
    repaints.reset(); // the start itself redraws its row
    p.updateDeckIndicators();
    EXPECT_EQ (repaints.get(), 0) << repaints.getAreas().getBounds().toString();
    EXPECT_EQ (p.playStartCounts[id], 1);
}

TEST_F (LibraryPanelCommands, MenuLoadsAskAboutAPlayingDeckAndLoadTheTrackAskedAbout)
{
    addTrack ({ "Aa", {}, {}, {}, 0.0, -1.0, 0.0, 0, false, 0, 6.0 });
    addTrack ({ "Bb", {}, {}, {}, 0.0, -1.0, 0.0, 0, false, 0, 6.0 });
    auto& p = makePanel();
    // These are copies of the rows, not references: the sort further down rearranges p.rows, and
    // the paths are still needed after it.
    const auto a = p.rows[(size_t) rowOf ("Aa")], b = p.rows[(size_t) rowOf ("Bb")];

    // Item 20 loads into the first free deck, while 10 and 11 name deck 1 and deck 2 directly.
    // Deck numbers in the texts start at 1, those in the code at 0.
    choose (rowOf ("Aa"), 20);
    ASSERT_TRUE (waitForDeck (0, a.filePath)) << "the first free deck";
    rig.pumpBlocks (1);
    rig.togglePlay (0);
    ASSERT_EQ (rig.deck (0).getState(), Deck::State::Playing);
    choose (rowOf ("Bb"), 20);
    ASSERT_TRUE (waitForDeck (1, b.filePath)) << "deck 1 plays, deck 2 is free";

    // Deck 1 plays: the menu asks; the table is re-sorted meanwhile, so the row index that
    // opened the menu now holds the other track. "Ja" loads the track asked about.
    choose (rowOf ("Bb"), 10);
    auto* question = waitForModal<juce::AlertWindow>();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getName(), "Deck 1 spielt gerade");
    EXPECT_EQ (rig.deck (0).getLoadedTrack()->file.getFullPathName(), a.filePath) << "nothing loads before the answer";
    // Sorting by title in descending order turns Aa, Bb into Bb, Aa. Row 1, where the menu for Bb
    // was opened, now holds Aa, so a load by row index would bring the wrong track.
    p.sortOrderChanged (3, false);
    settle();
    ASSERT_EQ (rowOf ("Aa"), 1);
    // Result 1 is the confirming button. The wait that follows also shows that the new track has
    // replaced the playing one, because waitForDeck wants the state Loaded.
    question->exitModalState (1);
    ASSERT_TRUE (waitForDeck (0, b.filePath));

    // A deck that does not play takes the load without a question.
    choose (rowOf ("Aa"), 11);
    ASSERT_TRUE (waitForDeck (1, a.filePath));
    // Deck 1 held Bb without playing it, so the load ran straight through and no dialog may be
    // left open.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (LibraryPanelCommands, DragTextIsTheLowestSelectedRowsPath)
{
    addTrack ({ "A" });
    addTrack ({ "B", {}, {}, {}, 0.0, -1.0, 0.0, 0, true });
    addTrack ({ "C" });
    auto& p = makePanel();
    juce::SparseSet<int> sel;
    EXPECT_TRUE (p.getDragSourceDescription (sel).isVoid());
    // C is added before A on purpose. The set orders its ranges, so the lowest row decides, not
    // the order of selection.
    sel.addRange ({ rowOf ("C"), rowOf ("C") + 1 });
    sel.addRange ({ rowOf ("A"), rowOf ("A") + 1 });
    EXPECT_EQ (p.getDragSourceDescription (sel).toString(), p.rows[(size_t) rowOf ("A")].filePath);
    juce::SparseSet<int> missingFirst;
    // The range covers B and C. B is the lower row and missing, so the drag carries nothing at
    // all; it does not move on to C, whose file is present.
    missingFirst.addRange ({ rowOf ("B"), rowOf ("C") + 1 });
    EXPECT_TRUE (p.getDragSourceDescription (missingFirst).isVoid());
    juce::SparseSet<int> outside;
    // Three tracks fill rows 0 to 2, so row 3 lies just past the end. Such a stale index has to
    // give an empty description, not a read outside the rows.
    outside.addRange ({ 3, 4 });
    EXPECT_TRUE (p.getDragSourceDescription (outside).isVoid());
}

TEST_F (LibraryPanelCommands, StemsForASelectionSkipMissingRowsInTableOrder)
{
    addTrack ({ "S1" });
    addTrack ({ "S2", {}, {}, {}, 0.0, -1.0, 0.0, 0, true });
    addTrack ({ "S3" });
    addTrack ({ "S4" });
    auto& p = makePanel();
    // The first call clears any earlier selection by default. The next two pass false for
    // deselectOthersFirst, so they add to it.
    p.table.selectRow (rowOf ("S1"));
    p.table.selectRow (rowOf ("S2"), false, false);
    p.table.selectRow (rowOf ("S3"), false, false);
    EXPECT_EQ (p.collectSelectedTrackIds (rowOf ("S4")).size(), 1u) << "a row outside the selection acts alone";
    // The selection still counts the missing S2, giving three ids. The missing row drops out
    // later, when the batch is put together, which is why the total below is 2.
    ASSERT_EQ (p.collectSelectedTrackIds (rowOf ("S2")).size(), 3u);

    choose (rowOf ("S2"), 53);
    // The progress is read before the cancel, so the total is that of the batch as it was started.
    // Cancelling right away keeps the test from waiting for both separations.
    const auto progress = rig.engine.stemEngine.getBatchProgress();
    rig.engine.stemEngine.cancelLibraryBatch();
    EXPECT_EQ (progress.total, 2);
    EXPECT_TRUE (p.cancelButton.isVisible());
    EXPECT_EQ (p.statusLabel.getText(), juce::String::fromUTF8 ("Stems werden generiert…"));
    // The engine has to be idle before the next part, because updateStemBatchStatus must find a
    // batch that is over.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! rig.engine.stemEngine.getBatchProgress().running; }, 60000));

    // The batch's end: the summary names errors only when there were any.
    p.stemBatchActive = true;
    // The batch flag and this entry are set by hand to put the panel in the state just before a
    // batch ends. The entry is there so the later check can see that the map gets emptied.
    p.stemFlags[1] = true;
    p.updateStemBatchStatus();
    EXPECT_FALSE (p.cancelButton.isVisible());
    EXPECT_TRUE (p.statusLabel.getText().startsWith ("Stems fertig: "));
    const auto ended = rig.engine.stemEngine.getBatchProgress();
    // The numbers come from the engine, since how far the cancelled batch got depends on timing.
    // The text is compared with whatever was reached: errors appear exactly when at least one file
    // failed.
    EXPECT_EQ (p.statusLabel.getText().contains ("Fehler"), ended.failed >= 1) << p.statusLabel.getText();
    EXPECT_TRUE (p.statusLabel.getText().contains (juce::String (ended.separated) + " erzeugt, " + juce::String (ended.cached) + " gecacht"));
    EXPECT_TRUE (p.stemFlags.empty());

    // All rows missing: nothing starts, the status line stays.
    p.table.deselectAllRows();
    // With no selection the missing S2 acts alone and leaves an empty list. The marker text would
    // be overwritten if a batch were announced anyway.
    p.statusLabel.setText ("unchanged", juce::dontSendNotification);
    choose (rowOf ("S2"), 53);
    EXPECT_EQ (p.statusLabel.getText(), "unchanged");
}

TEST (LibraryPanelProgress, OnlyMovesOfMoreThanFourPerMilleRepaint)
{
    struct Case
    {
        double shown, now;
        bool moved;
    };
    // The cases lie on both sides of the threshold, upwards and downwards: from 0.5, a step of
    // 0.003 to 0.503 or 0.497 stays quiet, a step of 0.005 to 0.505 or 0.495 repaints.
    const Case cases[] = { { 0.5, 0.503, false }, { 0.5, 0.505, true }, { 0.5, 0.497, false }, { 0.5, 0.495, true }, { 0.0, 0.0, false } };
    for (const auto& c : cases)
        EXPECT_EQ (LibraryPanel::progressMoved (c.shown, c.now), c.moved) << c.now;
}

TEST_F (LibraryPanelCommands, ImportReportsEveryTenFilesAndDropsLandInTheShownPlaylist)
{
    std::vector<juce::File> files;
    for (int i = 0; i < 25; ++i)
    {
        files.push_back (folder.file ("import/f" + juce::String (i).paddedLeft ('0', 2) + ".wav"));
        files.back().getParentDirectory().createDirectory();
        signals::writeFile (files.back(), signals::sine (220.0, 44100.0, 2000), 44100.0, signals::Format::wav);
        // Known already, so the import's end offers no stems (that offer has its own test)
        // and queues no analysis; the playlist still takes every file.
        direct.upsertTrack (files.back(), [] { return LibraryDatabase::FileMetadata(); });
    }
    library->createPlaylist ("Crate", 0);
    auto& p = makePanel();
    // The playlist is created through the service and reaches the panel later, so the test waits
    // for it before it takes the id that the import will fill.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return p.containers.size() == 1; }));
    p.selectedContainerId = p.containers[0].id;

    // The panel's own import, watched through the status line at each report.
    juce::StringArray texts;
    bool finished = false;
    // The library thread is held, so the import is still running when the second one asks.
    auto release = std::make_shared<juce::WaitableEvent>();
    // Both events are shared with the queued job. If an assertion ends the test early, the job may
    // still be running, and its copies keep the events alive.
    auto held = std::make_shared<juce::WaitableEvent>();
    // The job first reports that it has the thread, then blocks it. It waits in short slices and
    // also looks at the thread's exit flag, so the service can still shut down if release is never
    // signalled.
    library->enqueue ([release, held] {
        held->signal();
        while (! release->wait (20) && ! juce::Thread::currentThreadShouldExit())
        {
        }
    }, true);
    // The import may be queued once the blocking job is known to run. Otherwise it could get ahead
    // and finish before the second import is tried.
    ASSERT_TRUE (held->wait (60000));
    p.importDroppedFiles (files, p.selectedContainerId);
    EXPECT_FALSE (p.importFolderButton.isEnabled());
    EXPECT_TRUE (p.cancelButton.isVisible());
    ASSERT_TRUE (library->importRunning.load());

    // A second import while one runs opens no dialog and starts nothing.
    p.startImport();
    // All three ways in are tried while the first import is held: the folder dialog, the file
    // dialog and a drop. Each has to return without a window.
    p.startImportFiles();
    p.filesDropped ({ files[0].getFullPathName() }, 0, 0);
    EXPECT_EQ (p.folderBrowser, nullptr);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    release->signal();

    // Each pass adds the status text if it differs from the last one kept. Reports that follow
    // each other quickly can be missed, so the loop below checks which texts are allowed and does
    // not demand each of them.
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        const auto t = p.statusLabel.getText();
        if (texts.isEmpty() || texts[texts.size() - 1] != t)
            texts.add (t);
        finished = t.startsWith ("Import fertig");
        return finished;
    }, 60000));
    EXPECT_TRUE (p.importFolderButton.isEnabled());
    EXPECT_FALSE (p.cancelButton.isVisible());
    // All 25 files were put into the library beforehand, so none is new, yet each counts as
    // checked.
    EXPECT_EQ (texts[texts.size() - 1], "Import fertig: 0 neu, 25 gepr" + juce::String::fromUTF8 ("üft"));
    for (const auto& t : texts)
    {
        if (t.startsWith ("Scan: "))
        {
            EXPECT_TRUE (t.startsWith ("Scan: 0 / 25") || t.startsWith ("Scan: 10 / 25") || t.startsWith ("Scan: 20 / 25")
                         || t.startsWith ("Scan: 25 / 25")) << t;
        }
    }
    settle();
    // Being known already must not keep a file out of the playlist: the import added 0 tracks, and
    // the playlist still holds 25.
    EXPECT_EQ (q ("SELECT COUNT(*) FROM playlist_tracks WHERE playlist_id = " + juce::String (p.selectedContainerId)), "25");

    // The report texts as the service sends them: 0, 10, 20 and 25 of 25, then the summary.
    LibraryService::ScanProgress r;
    // From here the reports are made by hand, so the exact texts can be checked without depending
    // on timing. The same object is reused, and each step changes only what differs.
    r.total = 25;
    p.onScanProgress (r);
    EXPECT_EQ (p.statusLabel.getText(), "Scan: 0 / 25");
    r.processed = 10;
    r.currentFile = "f09.wav";
    p.onScanProgress (r);
    EXPECT_EQ (p.statusLabel.getText(), "Scan: 10 / 25" + juce::String::fromUTF8 ("  ·  ") + "f09.wav");
    // Once finished is set the summary replaces the scan text. It takes the processed count, 10,
    // not the total of 25, and names missing files because there are two.
    r.finished = true;
    r.added = 3;
    r.missing = 2;
    p.onScanProgress (r);
    EXPECT_EQ (p.statusLabel.getText(), juce::String::fromUTF8 ("Import fertig: 3 neu, 10 geprüft, 2 fehlend"));
}

TEST_F (LibraryPanelCommands, DropsKeepOnlyAudioFiles)
{
    auto& p = makePanel();
    // One audio file is enough for the drag to be accepted, whatever lies beside it, and the case
    // of the extension does not matter.
    EXPECT_TRUE (p.isInterestedInFileDrag ({ "/x/notes.txt", "/x/a.MP3" }));
    EXPECT_FALSE (p.isInterestedInFileDrag ({ "/x/notes.txt", "/x/cover.jpg" }));
    struct Case
    {
        const char* path;
        bool audio;
    };
    // The last extension decides, so a.mp3.txt is refused, and a file called just wav has no
    // extension at all.
    const Case cases[] = { { "a.wav", true }, { "a.AIFF", true }, { "a.Flac", true }, { "a.ogg", true }, { "a.m4a", true },
                           { "a.aac", true }, { "a.wma", true },  { "a.mp3.txt", false }, { "wav", false }, { "a.opus", false } };
    for (const auto& c : cases)
        EXPECT_EQ (LibraryPanel::isImportableAudioFile (juce::File ("/x").getChildFile (c.path)), c.audio) << c.path;
}

TEST_F (LibraryPanelCommands, RowMenuCountsTheSelectionAndDisablesWhatAMissingRowCannotDo)
{
    addTrack ({ "M1", "Artist" });
    addTrack ({ "M2", {}, {}, {}, 0.0, -1.0, 0.0, 3, true, 0xff3498db });
    addTrack ({ "M3" });
    addTrack ({ "M4" });
    auto& p = makePanel();
    // The number of visible decks decides which load items the menu gets, so it is set before the
    // menu is built.
    p.visibleDeckCount = 2;
    for (auto* t : { "M1", "M2", "M3" })
        p.table.selectRow (rowOf (t), false, false);

    LibraryPanel::RowMenuContext context;
    // buildRowMenu returns the menu and also fills the context with the tracks the commands will
    // act on. handleRowMenuResult later works from that context.
    const auto menu = p.buildRowMenu (rowOf ("M2"), context);
    const auto items = itemsOf (menu);
    EXPECT_EQ (context.selection.size(), 3u);
    // The texts count all three selected rows, including the missing M2, although stems will be
    // made for the present ones alone.
    EXPECT_EQ (items.at (53).text, "Stems generieren (3 Tracks)");
    EXPECT_EQ (items.at (4).text, "Aus Bibliothek entfernen (3 Tracks, Dateien bleiben)");
    EXPECT_EQ (items.at (40).text, juce::String::fromUTF8 ("Dateien in den Papierkorb (3)…"));
    EXPECT_EQ (items.count (12), 0u) << "two visible decks: items 10 and 11";
    EXPECT_EQ (items.at (2).text, "Tracks neu analysieren (3)");
    EXPECT_EQ (items.at (50).text, "Beatgrid sperren (3 Tracks)");
    EXPECT_EQ (items.at (51).text, juce::String::fromUTF8 ("BPM/Beatgrid zurücksetzen (3 Tracks)"));
    EXPECT_EQ (items.count (12), 0u) << "two visible decks: items 10 and 11";
    EXPECT_EQ (items.count (1), 0u) << "no container selected";
    // The clicked row is missing: what needs its file is off; what acts on the selection
    // acts on the two present tracks beside it.
    for (int id : { 10, 11, 20, 30, 53, 80, 52, 90, 91 })
        EXPECT_FALSE (items.at (id).isEnabled) << id;
    // Re-analysis and the grid commands (2, 50, 51) stay on here thanks to M1 and M3. The next
    // menu, for M2 alone, has them off.
    for (int id : { 31, 32, 2, 3, 50, 51, 54, 4, 40, 60, 61, 70, 71 })
        EXPECT_TRUE (items.at (id).isEnabled) << id;
    // Rating items are 60 plus the number of stars, so M2's three stars tick 63. The colour tick
    // follows from the colour M2 was added with.
    EXPECT_TRUE (items.at (63).isTicked);
    EXPECT_TRUE (items.at (76).isTicked) << "Blau";
    // This test creates no playlist, so the playlist submenu is listed but switched off.
    EXPECT_EQ (submenuNames (menu).joinIntoString (", "),
               juce::String::fromUTF8 ("Zu Playlist hinzufügen (3 Tracks) (off), Bewertung (3 Tracks), Farbe (3 Tracks)"));

    p.table.deselectAllRows();
    LibraryPanel::RowMenuContext missing;
    const auto gone = itemsOf (p.buildRowMenu (rowOf ("M2"), missing));
    for (int id : { 2, 50, 51 })
        EXPECT_FALSE (gone.at (id).isEnabled) << id;
    EXPECT_EQ (gone.at (2).text, "Track neu analysieren");

    LibraryPanel::RowMenuContext single;
    const auto alone = itemsOf (p.buildRowMenu (rowOf ("M4"), single));
    EXPECT_EQ (alone.at (53).text, "Stems generieren");
    EXPECT_EQ (alone.at (4).text, "Aus Bibliothek entfernen (Datei bleibt)");
    EXPECT_EQ (alone.at (40).text, juce::String::fromUTF8 ("Datei in den Papierkorb…"));
    EXPECT_TRUE (alone.at (10).isEnabled);
    EXPECT_TRUE (alone.at (32).isEnabled) << "M4 has a title";

    viewtest::ContactSheet sheet (1);
    // The picture has one line of 20 pixels per item. The map sorts by id, so the lines follow the
    // ids and not the order in the menu.
    juce::Image shot (juce::Image::ARGB, 360, 20 * (int) items.size(), true);
    {
        juce::Graphics g (shot);
        g.fillAll (juce::Colour (0xff1a1d24));
        int y = 0;
        for (const auto& [id, item] : items)
        {
            g.setColour (item.isEnabled ? juce::Colours::white : juce::Colours::grey);
            g.drawText (juce::String (id) + "  " + item.text + (item.isTicked ? "  [x]" : ""), 6, y, 350, 20, juce::Justification::centredLeft);
            y += 20;
        }
    }
    viewtest::writeScreen (shot, "library-table-row-menu");
}

// Thirteen rows selected with the mouse and a right click on one of them: the playlist chosen
// in the menu gets the thirteen, as the items beside it that say "(13 Tracks)" act on them.
// A right click on a row outside the selection adds that row alone.
TEST_F (LibraryPanelCommands, APlaylistChosenInTheRowMenuGetsTheSelectionOnScreen)
{
    // The numbers are padded to two digits so that sorting by title matches counting. Unpadded,
    // Row 10 would come before Row 2, and the shift click would cover other rows.
    for (int i = 0; i < 15; ++i)
        addTrack ({ "Row " + juce::String (i).paddedLeft ('0', 2) });
    const auto set = direct.createPlaylist ("Warm-up", 0);
    auto& p = makePanel (1400, 900);
    show (p);
    // The inner query sorts by title before the names are joined, so the comparison does not
    // depend on the order in which the tracks were added.
    const auto inSet = [&] { return q ("SELECT group_concat(t.title, ',') FROM (SELECT tr.title FROM playlist_tracks pt JOIN tracks tr "
                                       "ON tr.id = pt.track_id WHERE pt.playlist_id = " + juce::String (set) + " ORDER BY tr.title) t"); };
    // The playlist entry sits in a submenu, so two presses are needed: one opens the submenu by
    // its exact text, the next picks the playlist. The first press thereby also checks the count
    // shown.
    const auto addToSet = [&] (int row, const char* item) {
        clickRow (p, row, viewtest::right);
        EXPECT_TRUE (popupmenus::press (juce::String::fromUTF8 (item)));
        EXPECT_TRUE (popupmenus::press ("Warm-up"));
        settle();
    };

    clickRow (p, rowOf ("Row 00"));
    // The shift click extends the selection from Row 00 to Row 12, both included, which makes 13
    // rows.
    clickRow (p, rowOf ("Row 12"), juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier));
    ASSERT_EQ (p.table.getNumSelectedRows(), 13);
    addToSet (rowOf ("Row 05"), "Zu Playlist hinzufügen (13 Tracks)");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return inSet().contains ("Row 12"); }));
    EXPECT_EQ (inSet(), "Row 00,Row 01,Row 02,Row 03,Row 04,Row 05,Row 06,Row 07,Row 08,Row 09,Row 10,Row 11,Row 12");

    // Row 14 lies outside the selection, so the right click moves the selection to it and the text
    // carries no count. The thirteen from before stay in the playlist.
    addToSet (rowOf ("Row 14"), "Zu Playlist hinzufügen");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return inSet().contains ("Row 14"); }));
    EXPECT_EQ (inSet(), "Row 00,Row 01,Row 02,Row 03,Row 04,Row 05,Row 06,Row 07,Row 08,Row 09,Row 10,Row 11,Row 12,Row 14");
}

// In a playlist, four rows selected with the mouse and a right click on one of them: the
// rating, the colour, the grid lock and "Aus dieser Playlist entfernen" act on the four, as
// their menu texts say; the rows beside them keep what they had.
TEST_F (LibraryPanelCommands, EveryRowMenuCommandActsOnTheSelectionItCountsOnScreen)
{
    const auto set = direct.createPlaylist ("Peak", 0);
    for (int i = 0; i < 6; ++i)
        direct.addTrackToPlaylist (set, addTrack ({ "Peak " + juce::String (i) }));
    auto& p = makePanel (1400, 900);
    // The container is set directly, so a reload is needed before the table shows the playlist.
    // The item for removing tracks from a playlist depends on a container being selected.
    p.selectedContainerId = set;
    reload();
    show (p);
    ASSERT_EQ (p.rows.size(), 6u);
    // The name goes into the SQL as it stands, so a whole expression works as well as a column.
    // The result has one value per track in title order, Peak 0 to Peak 5.
    const auto column = [&] (const char* name) {
        return q (juce::String ("SELECT group_concat(v, ',') FROM (SELECT ") + name + " AS v FROM tracks ORDER BY title)");
    };
    // This local choose hides the rig's function of the same name. It goes through a real right
    // click on Peak 2, inside the selection, and presses the texts along the path.
    const auto choose = [&] (const juce::StringArray& path) {
        clickRow (p, rowOf ("Peak 2"), viewtest::right);
        for (const auto& item : path)
            EXPECT_TRUE (popupmenus::press (item)) << item;
        settle();
    };

    clickRow (p, rowOf ("Peak 1"));
    clickRow (p, rowOf ("Peak 4"), juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier));
    ASSERT_EQ (p.table.getNumSelectedRows(), 4);

    choose ({ "Bewertung (4 Tracks)", "4 Sterne" });
    EXPECT_EQ (column ("rating"), "0,4,4,4,4,0");
    choose ({ "Farbe (4 Tracks)", "Rot" });
    // 4293348412 is 0xffe74c3c, the red's ARGB value, as an unsigned decimal. The comparison
    // yields 1 for each red track and 0 for the others.
    EXPECT_EQ (column ("color = 4293348412"), "0,1,1,1,1,0");
    choose ({ "Beatgrid sperren (4 Tracks)" });
    // A track without a beatgrid row would give NULL, and group_concat leaves NULL out, so the
    // list would be shorter than six. COALESCE turns it into 0.
    EXPECT_EQ (column ("(SELECT COALESCE (MAX (locked), 0) FROM beatgrids b WHERE b.track_id = tracks.id)"), "0,1,1,1,1,0");
    // Removal comes last because it takes the four rows out of the table that the commands above
    // needed.
    choose ({ "Aus dieser Playlist entfernen (4 Tracks)" });
    EXPECT_EQ (q ("SELECT group_concat(t.title, ',') FROM (SELECT tr.title FROM playlist_tracks pt JOIN tracks tr ON tr.id = pt.track_id "
                  "WHERE pt.playlist_id = " + juce::String (set) + " ORDER BY tr.title) t"),
               "Peak 0,Peak 5");
}

// The stems question after an import and after "Alle Tracks neu analysieren" counts the files
// stems can be made of: not those without audio, not missing ones.
TEST_F (LibraryPanelCommands, TheStemsQuestionCountsOnlyFilesThatHoldAudioOnScreen)
{
    // With this option on, stems are made during analysis and the panel does not ask, so it has to
    // be off for the question to appear.
    stemopts::generateOnAnalysis = false;
    auto& p = makePanel();
    // The text is copied before closeModals(), as the window may be gone afterwards. If no window
    // comes, the placeholder text makes the caller's check fail readably.
    const auto question = [] {
        auto* window = waitForModal<juce::AlertWindow>();
        const auto said = window != nullptr ? window->getDescription() : juce::String ("(no question)");
        closeModals();
        return said;
    };

    std::vector<juce::File> files;
    for (const char* name : { "one.wav", "two.wav", "three.wav" })
    {
        files.push_back (folder.file (juce::String ("incoming/") + name));
        files.back().getParentDirectory().createDirectory();
        signals::writeFile (files.back(), signals::sine (440.0, 44100.0, 44100), 44100.0, signals::Format::wav);
    }
    // Two files have an audio extension but hold no audio: one contains plain text, the other is
    // empty. Both pass the extension filter, so it is their content that must keep them out of the
    // count.
    files.push_back (folder.file ("incoming/fake.wav"));
    files.back().replaceWithText ("Kein Audio, nur Text.");
    files.push_back (folder.file ("incoming/empty.mp3"));
    ASSERT_TRUE (files.back().create());
    juce::StringArray dropped;
    for (const auto& f : files)
        dropped.add (f.getFullPathName());
    p.filesDropped (dropped, 10, 10);
    // Five files were dropped, and three can be separated.
    EXPECT_TRUE (question().contains (juce::String::fromUTF8 ("Für 3 Track(s)")));

    addTrack ({ "Gone", {}, {}, {}, 0.0, -1.0, 0.0, 0, true });
    reload();
    // The text file is still in the library as a row, marked as unplayable. That makes the second
    // count meaningful: it has to pass over this row and over the missing one.
    ASSERT_GE (rowOf ("fake"), 0);
    ASSERT_TRUE (LibraryPanel::isUnplayable (p.rows[(size_t) rowOf ("fake")]));
    // Item 3 covers the whole library, so the row given here is just where the menu opens.
    choose (0, 3);
    EXPECT_TRUE (question().contains (juce::String::fromUTF8 ("Für 3 Track(s)")));
}

TEST_F (LibraryPanelCommands, MenuCommandsActOnTheTracksOfTheMomentTheMenuOpened)
{
    const auto a = addTrack ({ "Keep A" });
    const auto b = addTrack ({ "Keep B" });
    auto& p = makePanel();
    p.table.selectRow (rowOf ("Keep A"));
    p.table.selectRow (rowOf ("Keep B"), false, false);
    LibraryPanel::RowMenuContext context;
    p.buildRowMenu (rowOf ("Keep A"), context);
    // A refresh reorders the rows (and clears the selection) while the menu is open.
    p.sortOrderChanged (3, false);
    settle();
    p.handleRowMenuResult (71, context);
    p.handleRowMenuResult (62, context);
    settle();
    // The colour is kept as a positive number. The cast to 64 bits keeps 0xffe74c3c from turning
    // negative when it is made into text.
    EXPECT_EQ (q ("SELECT color FROM tracks WHERE id = " + juce::String (a)), juce::String ((juce::int64) 0xffe74c3c));
    EXPECT_EQ (q ("SELECT color FROM tracks WHERE id = " + juce::String (b)), juce::String ((juce::int64) 0xffe74c3c));
    EXPECT_EQ (q ("SELECT rating FROM tracks WHERE id = " + juce::String (a)), "2");
    EXPECT_EQ (q ("SELECT rating FROM tracks WHERE id = " + juce::String (b)), "2");
}

TEST_F (LibraryPanelCommands, RevealStartsTheFileManagerWithTheFolderAsOneArgument)
{
    RecordingOpener opener;
    // This file would appear if a shell ever read the folder's name, since the name contains
    // commands that create it.
    const auto marker = opener.work.file ("ran");
    // The name combines command substitution, backticks, both kinds of quotes and spaces. Spaces
    // alone would split the path into several arguments if it were passed as a command line.
    const auto hostile = folder.file ("music/$(touch " + marker.getFullPathName() + ") `touch " + marker.getFullPathName() + "` \"q\" 's'");
    hostile.createDirectory();
    const auto file = hostile.getChildFile ("song.wav");
    signals::writeFile (file, signals::sine (330.0, 44100.0, 4410), 44100.0, signals::Format::wav);
    direct.upsertTrack (file, [] { return LibraryDatabase::FileMetadata(); });
    auto& p = makePanel();
    ASSERT_EQ (p.rows.size(), 1u);
    LibraryPanel::RowMenuContext context;
    p.buildRowMenu (0, context);
    p.handleRowMenuResult (30, context);
    const auto args = opener.waitForArguments();
    ASSERT_EQ (args.size(), 1);
    // The file manager gets the folder that holds the track, unchanged to the last character, and
    // not the path of the file.
    EXPECT_EQ (args[0], hostile.getFullPathName());
    EXPECT_FALSE (marker.exists());
}

TEST_F (LibraryPanelCommands, GenresAreUniqueCaseSensitivelyFromTheVisibleRows)
{
    addTrack ({ "G1", {}, "techno" });
    addTrack ({ "G2", {}, "Techno" });
    addTrack ({ "G3", {}, "Ambient" });
    addTrack ({ "G4", {}, "" });
    addTrack ({ "G5", {}, "techno" });
    addTrack ({ "Other", {}, "Zouk" });
    auto& p = makePanel();
    // The text is set without a notification, so the reload applies the search. "Other" with its
    // genre Zouk contains no G and disappears from the rows.
    p.searchBox.setText ("G", false);
    reload();
    const auto genres = p.collectGenres();
    ASSERT_EQ (genres.size(), 3) << genres.joinIntoString (",");
    EXPECT_EQ (genres[0], "Ambient");
    // Ambient comes first, but the order of the two spellings is left open. The check asks that
    // both are there and differ.
    EXPECT_TRUE (genres[1].equalsIgnoreCase ("techno") && genres[2].equalsIgnoreCase ("techno") && genres[1] != genres[2]);

    juce::StringArray offered;
    // buildGenreMenu fills offered, and a genre's item id is 1000 plus its index in that list. The
    // list has to be the one from the same call, or the ids point at other genres.
    const auto menu = p.buildGenreMenu (rowOf ("G2"), offered);
    const auto items = itemsOf (menu);
    EXPECT_TRUE (items.at (1000 + offered.indexOf ("Techno")).isTicked);
    EXPECT_FALSE (items.at (1000 + offered.indexOf ("techno")).isTicked);
    EXPECT_EQ (items.count (2), 1u);
    EXPECT_EQ (itemsOf (p.buildGenreMenu (rowOf ("G4"), offered)).count (2), 0u) << "no genre, nothing to clear";
}

TEST_F (LibraryPanelCommands, TagEditorWritesTheTrimmedFieldsIntoFileAndLibraryOnScreen)
{
    const auto id = addTrack ({ "Old Title", "Old Artist" });
    auto& p = makePanel();
    p.showTagEditor (0);
    auto* window = waitForModal<juce::AlertWindow>();
    ASSERT_NE (window, nullptr);
    // The texts carry spaces and a tab at the front, at the end or both, so trimming is tested on
    // either side. The empty comment has to stay empty.
    const std::pair<const char*, const char*> fields[] = { { "title", "  New Title " }, { "artist", "\tNew Artist  " }, { "album", " Album " },
                                                           { "genre", "House " },       { "comment", "" },                 { "key", " 8A" } };
    for (const auto& [name, text] : fields)
        window->getTextEditor (name)->setText (text);
    window->setSize (520, 480);
    viewtest::writeScreen (viewtest::paint (*window), "library-table-tag-editor");
    window->exitModalState (1);
    // Settling twice gives work that was queued during the first round a round of its own before
    // the database and the file are read.
    settle();
    settle();
    // In SQL, joining with NULL gives NULL for the whole text. The expected result thus also shows
    // that the empty comment is stored as an empty string.
    EXPECT_EQ (q ("SELECT title || '|' || artist || '|' || album || '|' || genre || '|' || comment || '|' || key FROM tracks WHERE id = "
                  + juce::String (id)),
               "New Title|New Artist|Album|House||8A");
    // The file's own tags.
    TagLib::FileRef ref (p.rows[0].filePath.toRawUTF8());
    ASSERT_FALSE (ref.isNull());
    const auto tags = ref.file()->properties();
    EXPECT_EQ (juce::String::fromUTF8 (tags["TITLE"].toString().toCString (true)), "New Title");
    EXPECT_EQ (juce::String::fromUTF8 (tags["ARTIST"].toString().toCString (true)), "New Artist");
    // The key goes into the file under the property name INITIALKEY, not under the editor's field
    // name.
    EXPECT_EQ (juce::String::fromUTF8 (tags["INITIALKEY"].toString().toCString (true)), "8A");
}

TEST_F (LibraryPanelCommands, SetCreatorOpensAtMostFullHdAndASecondPressRaisesItOnScreen)
{
    auto& p = makePanel();
    p.openSetCreator();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return p.setCreatorWindow != nullptr && p.setCreatorWindow->isShowing(); }));
    auto* first = p.setCreatorWindow.getComponent();
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // The size is the usable screen area, capped at 1920 by 1080. A usable area of 2560 by 1400
    // gives 1920 by 1080, one of 1366 by 728 is taken as it is.
    const int w = juce::jmin (area.getWidth(), 1920), h = juce::jmin (area.getHeight(), 1080);
    EXPECT_EQ (first->getWidth(), w);
    EXPECT_EQ (first->getHeight(), h);
    auto* resizable = dynamic_cast<juce::ResizableWindow*> (first);
    ASSERT_NE (resizable, nullptr);
    ASSERT_NE (resizable->getConstrainer(), nullptr);
    // The opening size is also the smallest the window can be dragged to.
    EXPECT_EQ (resizable->getConstrainer()->getMinimumWidth(), w);
    EXPECT_EQ (resizable->getConstrainer()->getMinimumHeight(), h);

    p.openSetCreator();
    EXPECT_EQ (p.setCreatorWindow.getComponent(), first) << "raised, not opened again";
    // Deleting the window stands for closing it. The panel's pointer turns null by itself, and the
    // next press has to open a new window.
    delete first;
    EXPECT_EQ (p.setCreatorWindow, nullptr);
    p.openSetCreator();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return p.setCreatorWindow != nullptr; }));
    // The panel does not get to close this window here, so the test deletes it to leave nothing on
    // the desktop for the tests that follow.
    delete p.setCreatorWindow.getComponent();
}

TEST_F (LibraryPanelCommands, StemsAreOfferedAfterAnImportOnlyWhenNotGeneratedAnywayOnScreen)
{
    auto& p = makePanel();
    auto* mm = juce::ModalComponentManager::getInstance();
    LibraryService::ScanProgress done;
    done.finished = true;
    done.newFiles = { folder.file ("x.wav") };
    stemopts::generateOnAnalysis = true;
    p.onScanProgress (done);
    // The condition is never true, so this simply runs messages for the given time. A dialog that
    // should not come would get its chance to open.
    pumpMessagesUntil ([] { return false; }, 50);
    EXPECT_EQ (mm->getNumModalComponents(), 0);
    stemopts::generateOnAnalysis = false;
    done.newFiles.clear();
    p.onScanProgress (done);
    pumpMessagesUntil ([] { return false; }, 50);
    EXPECT_EQ (mm->getNumModalComponents(), 0) << "no new files";
    // The same report with a new file and the option off is the one combination that asks. It
    // shows that the two silent cases above were not silent for some other reason.
    done.newFiles = { folder.file ("x.wav") };
    p.onScanProgress (done);
    EXPECT_NE (waitForModal<juce::AlertWindow>(), nullptr);
    closeModals();
}

TEST_F (LibraryPanelCommands, AnImportStoppedByTheDiskSaysWhyAndHowManyFilesItKept)
{
    auto& p = makePanel();
    LibraryService::ScanProgress stopped;
    stopped.finished = true;
    stopped.total = 300;
    stopped.processed = 50;
    stopped.added = 0;
    stopped.failure = LibraryService::WriteProblem::diskFull;
    p.onScanProgress (stopped);
    const auto& i18n = i18n::Localization::get();
    // The text uses added and total, giving 0 of 300. The 50 files already processed do not
    // appear, as none of them was kept.
    EXPECT_EQ (p.statusLabel.getText(), i18n.translate ("Import abgebrochen") + " ("
                                             + i18n.translate (juce::String::fromUTF8 ("Datenträger voll")) + "): 0"
                                             + i18n.translate (" von ") + "300" + i18n.translate (juce::String::fromUTF8 (" Dateien übernommen.")));
    EXPECT_TRUE (p.importFilesButton.isEnabled());
}

// An import that another program's lock stops is said in the status line, in the warning
// colour, and stays said when the refresh it asks for brings the track count: on screen,
// not only in the log.
TEST_F (LibraryPanelCommands, AnImportThatFailedIsStillOnScreenAfterTheRefresh)
{
    // The library again, waiting a short while for locks, so the import fails soon.
    library.reset();
    // The rig's service is destroyed before this one is created, so two services never have the
    // same database open. The timeout is set before start().
    library = std::make_unique<LibraryService> (rig.engine);
    library->setBusyTimeout (300);
    juce::String error = "(none)";
    // The start text differs from whatever the callback delivers, so a change shows that the start
    // is over, with or without an error.
    library->start (dbFile, [&error] (juce::String e) { error = e; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return error != "(none)"; }, 30000));
    std::vector<LibraryService::WriteProblem> told;
    library->onEditFailed = [&told] (LibraryService::WriteProblem problem) { told.push_back (problem); };
    addTrack ({ "kept" });
    auto& p = makePanel();

    std::vector<juce::File> files;
    for (int i = 0; i < 3; ++i)
    {
        files.push_back (folder.file ("in/new" + juce::String (i) + ".wav"));
        files.back().getParentDirectory().createDirectory();
        signals::writeFile (files.back(), signals::sine (330.0, 44100.0, 4410), 44100.0, signals::Format::wav);
    }
    sqlite3* other = nullptr;
    ASSERT_EQ (sqlite3_open (dbFile.getFullPathName().toRawUTF8(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without changing anything. Until the
    // rollback, writes from the service's connection run into its 300 ms timeout.
    ASSERT_EQ (sqlite3_exec (other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    p.importDroppedFiles (files, 0);
    // The flag and the button are both checked: the first says the library's job is over, the
    // second that the panel has handled the final report.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! library->importRunning.load() && p.importFilesButton.isEnabled(); }, 30000));
    sqlite3_exec (other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close (other);

    // The import's end queues the library's unanalysed track for analysis, and the status
    // says so beside the count ("· Analyse: 1 offen") until it is done: the count alone is
    // read once the job that queued it has ended and the analysis has run out.
    settle();
    auto* analysis = library->getAnalysisEngine();
    ASSERT_TRUE (pumpMessagesUntil ([analysis] { return analysis == nullptr || analysis->getPendingJobCount() == 0; }, 60000));

    // The refresh the import's end asks for, as the panel's timer runs it.
    reload();
    const auto& i18n = i18n::Localization::get();
    const auto stopped = i18n.translate ("Import abgebrochen") + " (" + LibraryService::describe (LibraryService::WriteProblem::locked) + "): 0";
    // The line must begin with the failure and end with the track count. That shows the refresh
    // added to the message and did not replace it.
    EXPECT_TRUE (p.statusLabel.getText().startsWith (stopped)) << p.statusLabel.getText();
    EXPECT_TRUE (p.statusLabel.getText().endsWith ("1" + i18n.translate (" Tracks"))) << p.statusLabel.getText();
    // Three files could not be written, but the problem is reported once for the whole import.
    EXPECT_EQ (told, std::vector<LibraryService::WriteProblem> { LibraryService::WriteProblem::locked });

    // On screen: the status line is painted in the warning colour, the count beside it.
    const auto warningPixels = [&p] (juce::Image& image) {
        // The snapshot goes into the caller's image, so the picture that was counted can also be
        // saved. Counting is limited to the part of the status label that lies inside it.
        image = p.createComponentSnapshot (p.getLocalBounds(), true, 1.0f);
        const auto area = p.statusLabel.getBounds().getIntersection (image.getBounds());
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // Smoothed letter edges mix the text colour with the background, so a pixel counts
                // if each channel is within 24 of the warning colour.
                const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= 24; };
                const auto w = tokens::accentWarning;
                count += near (c.getRed(), w.getRed()) && near (c.getGreen(), w.getGreen()) && near (c.getBlue(), w.getBlue()) ? 1 : 0;
            }
        return count;
    };
    juce::Image image;
    EXPECT_GT (warningPixels (image), 50);
    writeScreenshot (image, "library_import_failed");

    // The next import that runs through says its own summary in the usual colour.
    p.importDroppedFiles (files, 0);
    // The other connection has let go of the lock, so the same three files go through now. That
    // has to clear the message and the colour of the failed run.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! library->importRunning.load() && p.importFilesButton.isEnabled(); }, 30000));
    reload();
    EXPECT_FALSE (p.statusLabel.getText().contains (i18n.translate ("Import abgebrochen"))) << p.statusLabel.getText();
    EXPECT_EQ (p.statusLabel.findColour (juce::Label::textColourId), tokens::textSecondary);
    EXPECT_EQ (warningPixels (image), 0);
}
