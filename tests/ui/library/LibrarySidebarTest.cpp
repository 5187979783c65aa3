// The sidebar of collections and playlists: its lines, selection, painting, container
// commands and drops.
#include "tests/ui/library/LibraryPanelRig.h"

#include "look/Tokens.h"
#include "ui/library/ContainerColourSelector.h"

using namespace librarypaneltest;
using viewtest::countPixels;
using viewtest::near;

namespace
{
// Reads the panel from both ends: the helpers look at the lines the panel holds in sidebarRows, or
// query the library file behind it. Tests write through `direct` or the library service, then call
// reload() or settle() before they compare, since the panel's lines are a snapshot that a write
// alone does not change. An index into sidebarRows is also the row number in the list, so lineOf()
// can feed selection, painting, drops and menu calls alike.
struct LibrarySidebar : PanelRig
{
    using Row = LibraryPanel::SidebarRow;

    /** The sidebar's lines as "type:label" (headers and all tracks by their text). */
    juce::StringArray lines() const
    {
        juce::StringArray out;
        // The type is printed as its number: 0 for all tracks, 1 for a header, 2 for a container,
        // so a playlist "Beta" reads "2:Beta".
        for (const auto& r : panel->sidebarRows)
            out.add (juce::String ((int) r.type) + ":" + r.label);
        return out;
    }

    // The first line with exactly this label, -1 when none. Collections come before playlists, so
    // with a collection and a playlist both named "Crate" this finds the collection.
    int lineOf (const juce::String& label) const
    {
        for (size_t i = 0; i < panel->sidebarRows.size(); ++i)
            if (panel->sidebarRows[i].label == label)
                return (int) i;
        return -1;
    }

    // Takes the id from the panel's lines, not the database: a container created since the last
    // reload gives -1.
    long long containerId (const juce::String& name) const
    {
        const int i = lineOf (name);
        return i >= 0 ? panel->sidebarRows[(size_t) i].id : -1;
    }

    // Paints one line off screen through the list model, without the list box. The selected state
    // is the caller's argument, so the list's real selection does not matter here.
    juce::Image line (int row, bool selected = false, int width = 176)
    {
        juce::Image image (juce::Image::ARGB, width, 24, true);
        juce::Graphics g (image);
        g.fillAll (tokens::backgroundPanel);
        panel->sidebar.paintListBoxItem (row, g, width, 24, selected);
        return image;
    }

    // Titles are sorted in the inner query, so the result does not depend on the order in which
    // tracks were added. An empty container gives an empty string.
    juce::String tracksIn (long long container)
    {
        return q ("SELECT group_concat(t.title, ',') FROM (SELECT tr.title FROM playlist_tracks pt JOIN tracks tr ON tr.id = pt.track_id "
                  "WHERE pt.playlist_id = " + juce::String (container) + " ORDER BY tr.title) t");
    }

    void selectAllRows()
    {
        // The last argument keeps the rows already selected; with its default of true each call
        // would drop the one before and leave just the last row.
        for (int i = 0; i < (int) panel->rows.size(); ++i)
            panel->table.selectRow (i, false, false);
    }

    // Holds the global modifier state for one scope. The destructor clears all modifiers instead
    // of restoring earlier ones, so a failed check cannot leave shift down for later tests.
    struct Shift
    {
        explicit Shift (bool down)
        {
            juce::ModifierKeys::currentModifiers = down ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys();
        }
        ~Shift() { juce::ModifierKeys::currentModifiers = juce::ModifierKeys(); }
    };
};
} // namespace

TEST_F (LibrarySidebar, HeadersAppearOnlyForKindsPresentAndSelectingTheSourceAgainSendsNoQuery)
{
    auto& p = makePanel();
    EXPECT_EQ (lines().joinIntoString ("|"), "0:ALLE TRACKS");
    EXPECT_EQ (p.allTracksCount, 0);

    // Created in the opposite of the expected order: the lines are sorted by name without regard
    // to case.
    direct.createPlaylist ("Beta", 0);
    direct.createPlaylist ("alpha", 0);
    reload();
    EXPECT_EQ (lines().joinIntoString ("|"), "0:ALLE TRACKS|1:PLAYLISTS|2:alpha|2:Beta");
    // Kind 1 is a collection and kind 0 a playlist; collections are listed first.
    direct.createPlaylist ("Crate", 1);
    reload();
    EXPECT_EQ (lines().joinIntoString ("|"), "0:ALLE TRACKS|1:SAMMLUNGEN|2:Crate|1:PLAYLISTS|2:alpha|2:Beta");
    EXPECT_EQ (p.sidebarList.getSelectedRow(), 0);

    // Choosing a line queries its tracks at once; choosing it again, or a header, sends nothing.
    const int beta = lineOf ("Beta");
    const int before = p.queriesSent;
    p.sidebarList.selectRow (beta);
    EXPECT_EQ (p.selectedContainerId, containerId ("Beta"));
    EXPECT_EQ (p.queriesSent, before + 1);
    // Calls the model directly because the list box sends no change for a row that is already
    // selected.
    p.sidebar.selectedRowsChanged (beta);
    p.sidebarList.selectRow (lineOf ("PLAYLISTS"));
    EXPECT_EQ (p.sidebarList.getSelectedRow(), beta) << "the header gives the selection back";
    EXPECT_EQ (p.queriesSent, before + 1);
    settle();

    // The shown container deleted: the next answer falls back to all tracks, queried 250 ms later.
    p.handleContainerMenuResult (2, p.sidebarRows[(size_t) beta]);
    // Lets the deletion and its notices finish first, so that the flag cleared next is not set
    // again by them.
    settle();
    p.refreshPending = false; // the library's own change notice armed it already
    const auto asked = juce::Time::getMillisecondCounter();
    p.refreshPlaylists();
    settle();
    EXPECT_EQ (p.selectedContainerId, 0);
    EXPECT_EQ (p.sidebarList.getSelectedRow(), 0);
    ASSERT_TRUE (p.refreshPending);
    // The due time is bracketed by clock readings before and after: if asked is 1000 and the
    // answer arrives at 1040, it must lie from 1250 to 1290.
    EXPECT_GE (p.refreshDueMs, asked + 250);
    EXPECT_LE (p.refreshDueMs, juce::Time::getMillisecondCounter() + 250);
    EXPECT_EQ (lineOf ("Beta"), -1);
}

// Files imported during a set while a playlist is shown: the count beside "ALLE TRACKS"
// follows at the refresh the import brings, not only at the next start.
TEST_F (LibrarySidebar, TheAllTracksCountFollowsAnImportWhileAPlaylistIsShown)
{
    for (int i = 0; i < 18; ++i)
        addTrack ({ "Track " + juce::String (i) });
    direct.createPlaylist ("Set", 0);
    auto& p = makePanel();
    ASSERT_EQ (p.allTracksCount, 18);
    // Finds the row's component by position in the scrolled content: row number times row height,
    // plus 12 to land inside the line. The selection then comes from a real click.
    auto* setLine = p.sidebarList.getViewport()->getViewedComponent()->getComponentAt (60, lineOf ("Set") * p.sidebarList.getRowHeight() + 12);
    ASSERT_NE (setLine, nullptr);
    viewtest::press (*setLine, { 60.0f, 12.0f });
    viewtest::release (*setLine, { 60.0f, 12.0f }, { 60.0f, 12.0f });
    settle();
    ASSERT_EQ (p.selectedContainerId, containerId ("Set"));
    // Painted unselected, as is the later image, so the moved selection cannot account for a
    // difference between the two.
    const auto eighteen = line (0);

    std::vector<juce::File> incoming;
    for (const char* name : { "late 1.wav", "late 2.wav" })
    {
        incoming.push_back (folder.file (juce::String ("incoming/") + name));
        incoming.back().getParentDirectory().createDirectory();
        signals::writeFile (incoming.back(), signals::sine (440.0, 44100.0, 4410), 44100.0, signals::Format::wav);
    }
    library->scanFiles (incoming, {}, {});
    // The rig stopped the panel's timer, so the wait ticks it by hand on each pass; a pending
    // refresh gets its chance to run there. The target is 18 tracks plus the 2 imported.
    EXPECT_TRUE (pumpMessagesUntil ([&] {
        p.timerCallback();
        return p.allTracksCount == 20;
    }, 30000)) << p.allTracksCount;
    EXPECT_EQ (p.selectedContainerId, containerId ("Set"));
    EXPECT_FALSE (viewtest::sameImage (eighteen, line (0))) << "the line shows the new count";
}

TEST_F (LibrarySidebar, LinesPaintIconsByKindAndColourAndTheDropOutlineOnlyOnContainers)
{
    struct Case
    {
        const char* name;
        int kind, icon;
        juce::uint32 colour;
    };
    // Colour 0 means none, while opaque black is 0xff000000, so "Black" tells the two apart.
    // "Nine" has an icon number outside the 0 to 6 the menu offers.
    const Case cases[] = {
        { "Folder", 1, 0, 0 }, { "Note", 0, 0, 0 }, { "Nine", 0, 9, 0 }, { "Black", 0, 0, 0xff000000 }, { "Red", 1, 3, 0xffe74c3c },
        { "Heart", 0, 4, 0 },  { "Flame", 0, 5, 0 }, { "Box", 1, 6, 0 },
    };
    for (const auto& c : cases)
    {
        const auto id = direct.createPlaylist (c.name, c.kind);
        direct.setPlaylistIcon (id, c.icon);
        direct.setPlaylistColour (id, c.colour);
    }
    auto& p = makePanel (900, 420);

    const int h = 24;
    // Counts matching pixels in the 12 by 12 icon box, x from 20 and y from 24 / 2 - 6 = 6.
    auto iconPixels = [&] (const juce::Image& im, juce::Colour want) {
        return countPixels (im, { 20, h / 2 - 6, 12, 12 }, [want] (juce::Colour c) { return near (c, want, 24); });
    };
    const auto plain = tokens::backgroundPanel.interpolatedWith (tokens::textSecondary, 0.8f);
    // A folder fills the right half of its box at mid-height, a note leaves it empty.
    EXPECT_TRUE (near (viewtest::pixel (line (lineOf ("Folder")), 30, 12), plain, 24));
    EXPECT_FALSE (near (viewtest::pixel (line (lineOf ("Note")), 30, 12), plain, 24));
    // Compares just the 16 columns from x = 18, because the labels to the right differ.
    EXPECT_TRUE (viewtest::sameImage (line (lineOf ("Nine")).getClippedImage ({ 18, 0, 16, h }),
                                      line (lineOf ("Note")).getClippedImage ({ 18, 0, 16, h })))
        << "icon 9 is drawn like 0";
    EXPECT_GT (iconPixels (line (lineOf ("Note")), plain), 10) << "no colour: the text colour";
    EXPECT_GT (iconPixels (line (lineOf ("Black")), juce::Colours::black), 10) << "opaque black is a colour";
    EXPECT_GT (iconPixels (line (lineOf ("Red")), juce::Colour (0xffe74c3c)), 10);

    // The drop outline: only a container line under the drag shows it.
    auto outline = [&] (int row) {
        p.sidebarList.dropRow = row;
        return countPixels (line (row), { 0, 0, 4, h }, [] (juce::Colour c) { return near (c, tokens::accentPrimary, 40); });
    };
    EXPECT_GT (outline (lineOf ("Red")), 8);
    EXPECT_EQ (outline (0), 0) << "all tracks";
    EXPECT_EQ (outline (lineOf ("SAMMLUNGEN")), 0);

    juce::DragAndDropTarget::SourceDetails empty (juce::var(), nullptr, {}), track (juce::var ("/music/a.wav"), nullptr, {});
    EXPECT_FALSE (p.sidebarList.isInterestedInDragSource (empty));
    EXPECT_TRUE (p.sidebarList.isInterestedInDragSource (track));
    // The y is the line's top plus 5 pixels, so the hit falls inside that row.
    p.sidebarList.fileDragEnter ({ "/x/a.wav" }, 20, lineOf ("Flame") * h + 5);
    EXPECT_EQ (p.sidebarList.dropRow, lineOf ("Flame"));
    p.sidebarList.setSize (176, 300);
    viewtest::writeScreen (viewtest::paint (p.sidebarList, tokens::backgroundPanel), "library-sidebar-drop");
    p.sidebarList.fileDragExit ({});
    EXPECT_EQ (p.sidebarList.dropRow, -1);

    viewtest::ContactSheet sheet (2);
    for (const auto& c : cases)
        sheet.add (line (lineOf (c.name)), c.name);
    sheet.add (line (0, true), "selected");
    sheet.write ("library-sidebar-icons");
}

TEST_F (LibrarySidebar, ContainerCommandsIgnoreBlankNamesAndStoreColoursOpaque)
{
    auto& p = makePanel();
    // Answers the open name dialog with result 1 and waits for the resulting database job. A
    // failed assertion in here leaves the lambda, not the test.
    auto answer = [&] (const juce::String& text, const char* screen = nullptr) {
        auto* window = waitForModal<juce::AlertWindow>();
        ASSERT_NE (window, nullptr);
        window->getTextEditor ("name")->setText (text);
        if (screen != nullptr)
            viewtest::writeScreen (viewtest::paint (*window), screen);
        window->exitModalState (1);
        settle();
    };
    p.promptNewContainer (1);
    answer ("   ");
    EXPECT_EQ (q ("SELECT COUNT(*) FROM playlists"), "0");
    p.promptNewContainer (1);
    // Surrounding spaces are cut: "  Crate " is stored as "Crate".
    answer ("  Crate ");
    p.promptNewContainer (0);
    answer ("Crate");
    // Name and kind are joined, so "Crate1,Crate0" shows that a collection and a playlist may
    // share a name.
    EXPECT_EQ (q ("SELECT group_concat(name || kind, ',') FROM (SELECT name, kind FROM playlists ORDER BY kind DESC)"), "Crate1,Crate0");
    reload();

    // A copy, so it outlives later refreshes of the lines. The icon is changed on the copy alone,
    // which is enough as the menu is built from the row passed in.
    auto crate = p.sidebarRows[(size_t) lineOf ("Crate")];
    crate.icon = 3;
    std::map<int, juce::PopupMenu::Item> items;
    juce::StringArray texts;
    const auto menu = LibraryPanel::buildContainerMenu (crate);
    // The true makes the iterator enter submenus as well.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        items[it.getItem().itemID] = it.getItem();
        texts.add (it.getItem().text + (it.getItem().isTicked ? "  [x]" : ""));
    }
    EXPECT_EQ (items.at (2).text, juce::String::fromUTF8 ("Sammlung löschen"));
    // Icon items are numbered 2000 plus the icon, so icon 3 must tick 2003 and no other.
    for (int n = 0; n < 7; ++n)
        EXPECT_EQ (items.at (2000 + n).isTicked, n == 3) << n;
    juce::Image shot (juce::Image::ARGB, 260, 20 * texts.size(), true);
    {
        juce::Graphics g (shot);
        g.fillAll (juce::Colour (0xff1a1d24));
        g.setColour (juce::Colours::white);
        for (int i = 0; i < texts.size(); ++i)
            g.drawText (texts[i], 6, 20 * i, 250, 20, juce::Justification::centredLeft);
    }
    viewtest::writeScreen (shot, "library-sidebar-container-menu");

    p.handleContainerMenuResult (1, crate);
    answer (" ", "library-sidebar-rename");
    p.handleContainerMenuResult (1, crate);
    answer ("Vinyl");
    p.handleContainerMenuResult (2004, crate);
    settle();
    EXPECT_EQ (q ("SELECT name || '|' || icon FROM playlists WHERE id = " + juce::String (crate.id)), "Vinyl|4");

    ContainerColourSelector selector (*library, crate.id);
    // Alpha 0x40 goes in and 0xff must come out. Without a notification here, the explicit
    // callback below is what stores the colour.
    selector.setCurrentColour (juce::Colour (0x403498db), juce::dontSendNotification);
    selector.changeListenerCallback (nullptr);
    settle();
    // Compared as a 64-bit number, which keeps the value positive: 0xff3498db is 4281637083.
    EXPECT_EQ (q ("SELECT color FROM playlists WHERE id = " + juce::String (crate.id)), juce::String ((juce::int64) 0xff3498db));

    // Puts a track into the collection first, so the deletion has a link to remove and a track to
    // leave alone.
    const auto track = addTrack ({ "Kept" });
    library->addTrackToPlaylist (crate.id, track);
    p.handleContainerMenuResult (2, crate);
    settle();
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "deleting asks nothing";
    EXPECT_EQ (q ("SELECT COUNT(*) FROM playlists WHERE id = " + juce::String (crate.id)), "0");
    EXPECT_EQ (q ("SELECT COUNT(*) FROM playlist_tracks"), "0");
    EXPECT_EQ (q ("SELECT COUNT(*) FROM tracks"), "1");
}

// The name field of a new playlist holds the keyboard when its dialog opens: typed keys go
// into it, Return creates the playlist.
TEST_F (LibrarySidebar, TheNewPlaylistNameTakesTheKeysAtOnce)
{
    auto& p = makePanel();
    p.promptNewContainer (0);
    auto* window = waitForModal<juce::AlertWindow>();
    ASSERT_NE (window, nullptr);
    auto* name = window->getTextEditor ("name");
    ASSERT_NE (name, nullptr);
    // The keys below go to the window's peer, which hands them to the focused component, so focus
    // must have arrived before the first one.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return name->hasKeyboardFocus (false); })) << "focused: "
        << (juce::Component::getCurrentlyFocusedComponent() != nullptr ? juce::Component::getCurrentlyFocusedComponent()->getName() : "nothing");
    for (const char c : juce::String ("Warm-up"))
        window->getPeer()->handleKeyPress (juce::KeyPress ((int) c, juce::ModifierKeys(), (juce::juce_wchar) c));
    EXPECT_EQ (name->getText(), "Warm-up");
    window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    settle();
    EXPECT_EQ (q ("SELECT group_concat(name || kind) FROM playlists"), "Warm-up0");
}

TEST_F (LibrarySidebar, TrackDropsAddAndShiftMovesOutOfTheShownContainerOnly)
{
    addTrack ({ "T1" });
    addTrack ({ "T2" });
    const auto a = direct.createPlaylist ("A", 0);
    const auto b = direct.createPlaylist ("B", 0);
    auto& p = makePanel();
    for (const auto& r : p.rows)
        direct.addTrackToPlaylist (a, r.id);

    struct Case
    {
        const char* shown; // "" = all tracks
        const char* target;
        bool shift;
        const char* inA;
        const char* inB;
        const char* status;
    };
    // The cases run in order on the same two playlists, each starting from what the last one left.
    // A copy fills B; a move from B to A empties B, though A already had both tracks; a move from
    // A onto itself loses nothing; a move from all tracks has no container to take from, so A
    // keeps its tracks.
    const Case cases[] = {
        { "A", "B", false, "T1,T2", "T1,T2", "Hinzugefügt: 2 → B" },
        { "B", "A", true, "T1,T2", "", "Verschoben: 2 → A" },
        { "A", "A", true, "T1,T2", "", "Verschoben: 2 → A" },
        { "", "B", true, "T1,T2", "T1,T2", "Verschoben: 2 → B" },
    };
    for (const auto& c : cases)
    {
        p.selectedContainerId = juce::String (c.shown).isEmpty() ? 0 : containerId (c.shown);
        reload();
        // Selected after the reload, which replaces the rows.
        selectAllRows();
        {
            // Shift is down just for the drop call itself and released before the wait.
            Shift shift (c.shift);
            p.handleTracksDroppedOnSidebar (lineOf (c.target));
        }
        settle();
        EXPECT_EQ (tracksIn (a), c.inA) << c.shown << " -> " << c.target;
        EXPECT_EQ (tracksIn (b), c.inB) << c.shown << " -> " << c.target;
        EXPECT_EQ (p.statusLabel.getText(), juce::String::fromUTF8 (c.status));
    }

    // Not a container, or nothing selected: nothing happens.
    p.statusLabel.setText ("unchanged", juce::dontSendNotification);
    // All tracks, a header, and row numbers below and beyond the list.
    for (int row : { 0, lineOf ("PLAYLISTS"), -1, 99 })
        p.handleTracksDroppedOnSidebar (row);
    p.table.deselectAllRows();
    p.handleTracksDroppedOnSidebar (lineOf ("B"));
    EXPECT_EQ (p.statusLabel.getText(), "unchanged");
}

TEST_F (LibrarySidebar, FileDropsImportOnlyAudioFilesAndAddNewAndKnownOnes)
{
    addTrack ({ "Known" });
    direct.createPlaylist ("Drop", 0);
    auto& p = makePanel();
    const auto fresh = folder.file ("incoming/fresh.wav");
    fresh.getParentDirectory().createDirectory();
    signals::writeFile (fresh, signals::sine (440.0, 44100.0, 4410), 44100.0, signals::Format::wav);
    const auto text = folder.file ("incoming/notes.txt");
    text.replaceWithText ("not audio");

    // With no audio file in the drop, no import may start.
    p.handleFilesDroppedOnSidebar ({ text.getFullPathName() }, lineOf ("Drop"));
    EXPECT_FALSE (library->importRunning.load()) << "nothing importable";
    // One known track, one text file and one new track: two of the three must end up in the
    // playlist.
    p.handleFilesDroppedOnSidebar ({ p.rows[0].filePath, text.getFullPathName(), fresh.getFullPathName() }, lineOf ("Drop"));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return p.statusLabel.getText().startsWith ("Import fertig"); }, 60000));
    settle();
    // The new track's title is its file name without the extension, and the capital K sorts before
    // the small f.
    EXPECT_EQ (tracksIn (containerId ("Drop")), "Known,fresh");
    EXPECT_EQ (q ("SELECT COUNT(*) FROM tracks WHERE file_path LIKE '%notes.txt'"), "0");
}
