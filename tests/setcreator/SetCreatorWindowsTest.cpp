// Tests that open real windows (the save dialog, the track picker); they run one at a time.
#include "tests/setcreator/SetCreatorRig.h"

#include "look/OptionStores.h"
#include "look/SettingsFile.h"
#include "setcreator/TrackPickerDialog.h"
#include "tests/support/Modals.h"
#include "tests/support/RunTool.h"

using setcreatortest::PageRig;

namespace
{
// SetUp readies the base rig before filling the library, and the row counts expected below (60 in
// all, 20 per search) depend on that fill. Clicks, queries and saves take effect through messages,
// so a test has to run settle, flush or a pump before it looks at the result.
struct SetCreatorWindows : PageRig
{
    void SetUp() override
    {
        PageRig::SetUp();
        fillStandard();
    }

    /** The modal component of type T once one is shown (null after 5 s). */
    template <typename T>
    static T* waitForModal() { return modals::waitFor<T>(); }

    /** The open picker of the page once its query has answered. */
    TrackPickerDialog* picker (SetCreatorPanel& page)
    {
        settle();
        // A timeout is not reported here. The window then stays null, both casts yield null and so
        // does picker, which is why callers assert on the result before using the dialog.
        pumpMessagesUntil ([&] { return page.pickerWindow != nullptr; }, 30000);
        auto* window = dynamic_cast<juce::DialogWindow*> (page.pickerWindow.getComponent());
        return window != nullptr ? dynamic_cast<TrackPickerDialog*> (window->getContentComponent()) : nullptr;
    }

    int playlistCount() { return sql ("SELECT count(*) FROM playlists;").getIntValue(); }

    /** Runs every message posted so far (button clicks and text changes arrive as messages). */
    static void flush()
    {
        // The marker is posted behind everything already in the queue, so once it has run, the
        // earlier messages have run too. Messages posted while waiting may land behind it and are
        // not waited for.
        bool done = false;
        juce::MessageManager::callAsync ([&done] { done = true; });
        pumpMessagesUntil ([&done] { return done; });
    }
};
} // namespace

TEST_F (SetCreatorWindows, SaveDialogOnScreen)
{
    auto page = makePage();
    generate (*page);
    ASSERT_FALSE (page->plan.slots.empty());
    // The page hands over every slot in play order, a repeated track as often as it is
    // planned; the library keeps a track once per playlist, at its first place.
    page->plan.slots.push_back (page->plan.slots.front());
    // Built from the plan after the repeat was added: slots with ids 3, 7, 3 give "3,7", the first
    // place of each id.
    juce::StringArray expected;
    for (const auto& s : page->plan.slots)
        expected.addIfNotAlreadyThere (juce::String (page->pool[(size_t) s.poolIndex].id));
    const int before = playlistCount();

    struct Case
    {
        int curveId;
        // Written straight into the plan, so the proposed name can be checked at a rounding edge:
        // 45.5 gives 46 min, 45.4 gives 45.
        double minutes;
        const char* proposed;
        const char* typed; // null keeps the proposal
        int key;
        bool saves;
    };
    // Escape cancels, a name of blanks is refused on return, and the last case accepts the
    // proposal. The saving case has to stay last: the count check adds at most one to the starting
    // count, and the checks after the loop read what this save left behind.
    const Case cases[] = {
        {1, 45.5, "Set – Linearer Aufbau (46 min)", nullptr, juce::KeyPress::escapeKey, false},
        {3, 45.4, "Set – Peak-Time (45 min)", "   ", juce::KeyPress::returnKey, false},
        {5, 61.6, "Set – Harmonische Reise (62 min)", nullptr, juce::KeyPress::returnKey, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.proposed);
        // Curve and minutes are set before the click because the proposed name is made from both.
        page->curveBox.setSelectedId (c.curveId);
        page->plan.minutes = c.minutes;
        page->saveButton.triggerClick();
        auto* alert = waitForModal<juce::AlertWindow>();
        ASSERT_NE (alert, nullptr);
        // The names contain an en dash, so the literals must be decoded as UTF-8 before they are
        // compared.
        EXPECT_EQ (alert->getTextEditorContents ("name"), juce::String::fromUTF8 (c.proposed));
        if (c.saves)
            viewtest::writeScreen (viewtest::paint (*alert), "set-creator-save-dialog");
        if (c.typed != nullptr)
            alert->getTextEditor ("name")->setText (c.typed);
        // AlertWindow does not expose keyPressed publicly, hence the call through the base class.
        // Handing the key over directly also makes the test independent of keyboard focus.
        static_cast<juce::Component*> (alert)->keyPressed (juce::KeyPress (c.key));
        // First the dialog has to be gone, then settle lets a save it started finish; counting
        // playlists earlier could miss the new row.
        ASSERT_TRUE (pumpMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
        settle();
        EXPECT_EQ (playlistCount(), before + (c.saves ? 1 : 0));
    }
    EXPECT_EQ (page->statusLabel.getText(), "Als Playlist gespeichert.");
    // The inner SELECT sorts by position before group_concat joins the ids, so the text shows the
    // stored play order and not just the set of tracks.
    const auto saved = sql ("SELECT group_concat(track_id, ',') FROM (SELECT track_id FROM playlist_tracks WHERE playlist_id = "
                            "(SELECT id FROM playlists WHERE name = '"
                            + juce::String::fromUTF8 ("Set – Harmonische Reise (62 min)") + "') ORDER BY position);");
    EXPECT_EQ (saved, expected.joinIntoString (","));
}

TEST_F (SetCreatorWindows, SaveOnAClosedLibraryFailsOnScreen)
{
    library = std::make_unique<LibraryService> (rig.engine); // never started: the database stays closed
    auto page = makePage();
    // One pool track and one slot are put in by hand, since no query can supply a plan while the
    // database is closed.
    page->pool.resize (1);
    page->pool[0].id = 5;
    page->plan.slots.resize (1);
    page->doSavePlaylist ("Kein Ziel");
    // The failure is reported asynchronously, so the label is read after settling.
    settle();
    EXPECT_EQ (page->statusLabel.getText(), "Speichern fehlgeschlagen.");
}

TEST_F (SetCreatorWindows, TrackPickerOnScreen)
{
    auto page = makePage();
    page->mustIds = {999999}; // no longer in the source
    page->mustButton.triggerClick();
    auto* dialog = picker (*page);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->allRows.size(), 60u); // analysed and on disk only
    // The label counts selected ids, not ticked rows: 999999 has no row in the list and still
    // counts.
    EXPECT_EQ (dialog->countLabel.getText(), "1 ausgewählt");

    // Search trims, ignores case and looks at title and artist only.
    struct Case
    {
        const char* text;
        size_t rows;
    };
    const Case cases[] = {{"  NACHTFAHRT ", 20}, {"kite engine", 3}, {"Techno", 0}, {"wav", 0}, {"", 60}};
    for (const auto& c : cases)
    {
        // The new text reaches the dialog as a message, so visibleRows is stale until flush has
        // run.
        dialog->searchBox.setText (c.text, true);
        flush();
        EXPECT_EQ (dialog->visibleRows.size(), c.rows) << c.text;
    }

    // The last search left all 60 rows visible, so rows 0 and 1 are also the first two of allRows,
    // where their ids are read.
    dialog->toggleRow (0);
    dialog->toggleRow (1);
    // Copied now because the dialog goes away with its window once the choice is applied.
    const auto firstTicked = dialog->allRows[0].id, secondTicked = dialog->allRows[1].id;
    dialog->searchBox.setText ("Lichtung", true); // hides both ticked rows
    flush();
    ASSERT_EQ (dialog->visibleRows.size(), 20u);
    ASSERT_EQ (dialog->countLabel.getText(), "3 ausgewählt");
    viewtest::writeScreen (viewtest::paint (*dialog->getTopLevelComponent()), "set-creator-picker");
    dialog->applyButton.triggerClick();
    // Waiting for the window to close also means the choice has been handed over. The result keeps
    // the two rows hidden by the search and the id without a row, which makes three.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return page->pickerWindow == nullptr; }));
    EXPECT_EQ (page->mustIds, (std::set<long long> {999999, firstTicked, secondTicked}));
    EXPECT_EQ (page->mustButton.getButtonText(), "Pflicht (3)");
    EXPECT_TRUE (page->excludeIds.empty());

    // Applying replaces the set whole; a second press replaces the open window.
    page->excludeButton.triggerClick();
    auto* first = picker (*page);
    ASSERT_NE (first, nullptr);
    // A SafePointer turns null when its component is deleted, so the old window can be watched
    // without touching freed memory.
    juce::Component::SafePointer<juce::Component> firstWindow (page->pickerWindow);
    page->mustButton.triggerClick();
    settle();
    // Both halves are needed: the old window must be gone and a new one open, as there may be a
    // moment with neither.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return firstWindow == nullptr && page->pickerWindow != nullptr; }));
    auto* second = picker (*page);
    ASSERT_NE (second, nullptr);
    second->clearButton.triggerClick();
    // The click on clear is a posted message. Without the flush it would run after toggleRow and
    // wipe the new tick.
    flush();
    second->toggleRow (5);
    const auto only = second->allRows[5].id;
    second->applyButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return page->pickerWindow == nullptr; }));
    EXPECT_EQ (page->mustIds, (std::set<long long> {only}));
    EXPECT_EQ (page->mustButton.getButtonText(), "Pflicht (1)");
}

// Each case starts something on a page, destroys the page while that is still pending or open,
// then lets it finish. A late answer must not touch the dead page, store an unexpected playlist or
// leave a window behind.
TEST_F (SetCreatorWindows, NothingReachesADestroyedPageOnScreen)
{
    int expected = playlistCount();
    struct Case
    {
        const char* name;
        std::function<void (SetCreatorPanel&)> start;
        int saved = 0; // a save already on its way still stores the playlist
    };
    const Case cases[] = {
        {"query", [] (SetCreatorPanel& p) { p.generate(); }},
        {"save", [] (SetCreatorPanel& p) { p.doSavePlaylist ("Unterwegs"); }, 1},
        {"picker query", [] (SetCreatorPanel& p) { p.openTrackPicker (false); }},
        {"alert",
         [] (SetCreatorPanel& p) {
             p.saveAsPlaylist();
             // Waiting here makes sure the dialog is really on screen when the page dies. A failed
             // ASSERT leaves just this lambda; the loop goes on.
             auto* alert = waitForModal<juce::AlertWindow>();
             ASSERT_NE (alert, nullptr);
         }},
        {"open picker",
         [this] (SetCreatorPanel& p) {
             p.openTrackPicker (true);
             ASSERT_NE (picker (p), nullptr);
         }},
    };
    // Planned once and copied into each page, so the save cases have tracks to store without a new
    // query per case.
    auto planned = makePage();
    generate (*planned);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto page = makePage();
        page->plan = planned->plan;
        page->pool = planned->pool;
        c.start (*page);
        // Taken before the page dies. It is null unless the case has opened a picker, and then the
        // wait below ends at once.
        juce::Component::SafePointer<juce::Component> window (page->pickerWindow);
        page.reset();
        // Whatever was pending answers now; the alert saves when confirmed.
        if (auto* alert = juce::ModalComponentManager::getInstance()->getModalComponent (0))
            alert->exitModalState (1);
        settle();
        pumpMessagesUntil ([&] { return window == nullptr; }, 30000);
        EXPECT_EQ (window, nullptr);
        // The cases share one library, so the expected count carries over: after "save" it stays
        // one higher for the rest.
        expected += c.saved;
        EXPECT_EQ (playlistCount(), expected);
    }
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (SetCreatorWindows, RealProgramCapturesThePageOnScreen)
{
    // The program finds the library beside its settings file in the temporary home.
    direct.close();
    const auto settingsFile = optionstores::userSettingsOptions().getDefaultFile();
    ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (dbFile.copyFileTo (settingsFile.getSiblingFile ("library.db")));
    {
        // The inner scope ends this object before the program starts, so it cannot write the
        // settings file again behind the program's back.
        juce::PropertiesFile seeded (optionstores::userSettingsOptions());
        seeded.setValue ("firstRunComplete", true);
        seeded.setValue ("gpuAcceleration", false);
        ASSERT_TRUE (settingsfile::write (seeded));
    }
    // ALSA reads this file from the home folder. The null device takes the place of the default
    // one, so the program runs without a sound card.
    ASSERT_TRUE (home.get().getChildFile (".asoundrc").replaceWithText ("pcm.!default {\n    type null\n}\n"));
    const auto database = settingsFile.getSiblingFile ("library.db");
    // Track and playlist counts are compared as plain text before and after, to show that taking
    // pictures leaves the library's contents in number unchanged.
    const auto tracksBefore = runTool ({"sqlite3", database.getFullPathName(), "SELECT count(*) FROM tracks; SELECT count(*) FROM playlists;"}).output;

    struct Case
    {
        const char* name;
        juce::StringArray extra;
    };
    const Case cases[] = {{"set-creator-app", {}}, {"set-creator-app-empty", {"--empty"}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto picture = viewtest::screensFolder().getChildFile (juce::String (c.name) + ".png");
        // A picture left by an earlier run would otherwise pass the size check even if the program
        // wrote none.
        picture.deleteFile();
        juce::StringArray command {KAVRO_APP_BINARY, "--snapshot-set=" + picture.getFullPathName(), "--size=1920x1080"};
        command.addArray (c.extra);
        const auto run = runTool (command, 120000);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (runTool ({"identify", "-format", "%wx%h", picture.getFullPathName()}).output.trim(), "1920x1080");
    }
    EXPECT_EQ (runTool ({"sqlite3", database.getFullPathName(), "SELECT count(*) FROM tracks; SELECT count(*) FROM playlists;"}).output,
               tracksBefore);
}
