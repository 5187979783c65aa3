/*
 * Shows the library's tracks as a table with a search field, a sidebar of containers and an import
 * bar. Search text, sort order and selected container become one database query in refresh; its
 * answer comes back through applyRows, which swaps the rows in and renews what is derived from
 * them. Changes in the library and typing only mark a refresh as due, and the timer runs it, while
 * a new sort order queries at once. The timer also keeps the deck, analysis and stem displays
 * current. Row numbers and row pointers hold only until the next answer is applied.
 */
#include "ui/library/LibraryPanel.h"

#include "analysis/AnalysisEngine.h"
#include "audio/AudioEngine.h"
#include "core/DesktopOpener.h"
#include "look/Localization.h"
#include "look/Tokens.h"
#include "look/ZelLookAndFeel.h"

#include <cmath>
#include <cstring>

namespace
{
juce::String tr (const char* german) { return i18n::Localization::get().translate (german); }

struct ColumnSpec
{
    // The click and sort code knows a column by this id, not by its place, so the order below can
    // change freely while the ids must stay.
    int id;
    const char* header;
    bool translated;
    int width, minWidth, maxWidth;
    bool resizable, sortable;
};

// Column order as the header lays them out; -1: no maximum.
const ColumnSpec columnSpecs[] = {
    { 1, "#", false, 34, 28, 46, false, false },
    { 5, "BPM", false, 54, 46, 72, true, true },
    { 6, "KEY", false, 44, 38, 60, true, true },
    { 14, "POWER", false, 70, 56, 96, true, true },
    { 15, i18n::mark ("STEMS"), true, 56, 48, 72, false, false },
    { 2, "COVER", false, 46, 40, 56, false, false },
    { 3, i18n::mark ("TITEL"), true, 230, 120, -1, true, true },
    { 4, i18n::mark ("INTERPRET"), true, 150, 90, -1, true, true },
    { 12, i18n::mark ("VORSCHAU"), true, 190, 110, -1, true, false },
    { 8, i18n::mark ("DAUER"), true, 54, 48, 70, true, true },
    { 7, i18n::mark ("BEWERTUNG"), true, 88, 78, 100, true, true },
    { 9, i18n::mark ("GENRE"), true, 110, 70, -1, true, true },
    { 10, i18n::mark ("HINZUGEFÜGT"), true, 100, 84, 120, true, true },
    { 11, i18n::mark ("NAME"), true, 170, 90, -1, true, false },
    { 13, i18n::mark ("GESPIELT"), true, 68, 54, 90, true, false },
};

// Gives the database's sort key, or an empty string for a column that cannot be sorted. The ids
// here are the same ones marked sortable above; a new sortable column needs an entry in both
// places, or clicking its header changes nothing.
juce::String sortKeyForColumn (int columnId)
{
    static const std::map<int, juce::String> columns { { 3, "title" },    { 4, "artist" },      { 5, "bpm" },
                                                       { 6, "key" },      { 7, "rating" },      { 8, "duration" },
                                                       { 9, "genre" },    { 10, "date_added" }, { 14, "power_score" } };
    const auto found = columns.find (columnId);
    return found != columns.end() ? found->second : juce::String();
}

} // namespace

//==============================================================================
LibraryPanel::LibraryPanel (AudioEngine& engineIn, LibraryService& serviceIn) : engine (engineIn), service (serviceIn)
{
    auto& header = table.getHeader();
    for (const auto& c : columnSpecs)
    {
        int columnFlags = juce::TableHeaderComponent::visible;
        if (c.resizable)
            columnFlags |= juce::TableHeaderComponent::resizable;
        if (c.sortable)
            columnFlags |= juce::TableHeaderComponent::sortable;
        const auto name = c.translated ? tr (c.header) : juce::String::fromUTF8 (c.header);
        header.addColumn (name, c.id, c.width, c.minWidth, c.maxWidth, columnFlags);
    }
    header.setSortColumnId (3, true);
    // Column widths are set by autoSizeColumns, so the header must not stretch them on its own.
    header.setStretchToFitActive (false);
    header.setColour (juce::TableHeaderComponent::backgroundColourId, tokens::tableHeaderBackground);
    header.setColour (juce::TableHeaderComponent::textColourId, tokens::textSecondary);
    header.setColour (juce::TableHeaderComponent::outlineColourId, tokens::borderSubtle.withAlpha (0.5f));
    header.setColour (juce::TableHeaderComponent::highlightColourId, tokens::backgroundPanelActive);
    header.setPopupMenuActive (false);
    table.setRowHeight (26);
    table.setMultipleSelectionEnabled (true);
    table.setColour (juce::ListBox::backgroundColourId, tokens::backgroundPanel);

    searchBox.setTextToShowWhenEmpty (tr ("Suchen …"), ZelLookAndFeel::hintColour());
    searchBox.setFont (juce::Font (13.0f));
    searchBox.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    searchBox.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    searchBox.setColour (juce::TextEditor::textColourId, tokens::textPrimary);
    searchBox.setJustification (juce::Justification::centredLeft);
    searchBox.onTextChange = [this] { scheduleRefresh(); };
    // The true sends the change message, so clearing the field schedules a refresh just as typing
    // does.
    searchBox.onEscapeKey = [this] { searchBox.setText ({}, true); };

    importFolderButton.setButtonText (tr ("ORDNER IMPORTIEREN"));
    importFolderButton.onClick = [this] { startImport(); };
    importFilesButton.setButtonText (tr ("TRACK(S) IMPORTIEREN"));
    importFilesButton.onClick = [this] { startImportFiles(); };
    cancelButton.setButtonText (tr ("ABBRECHEN"));
    cancelButton.setColour (juce::TextButton::buttonColourId, tokens::accentDanger.withAlpha (0.3f));
    // One button serves both long jobs: the import and the stem batch are told to stop together.
    cancelButton.onClick = [this] {
        service.cancelImport();
        engine.stemEngine.cancelLibraryBatch();
    };
    for (auto* b : { &newCollectionButton, &newPlaylistButton })
    {
        // The button's component name doubles as the German text to translate.
        b->setButtonText (tr (b->getName().toRawUTF8()));
        b->setColour (juce::TextButton::buttonColourId, tokens::backgroundPanel);
        b->setColour (juce::TextButton::textColourOffId, tokens::textSecondary);
    }
    newCollectionButton.onClick = [this] { promptNewContainer (1); };
    newPlaylistButton.onClick = [this] { promptNewContainer (0); };
    setCreatorButton.setButtonText (tr ("SET CREATOR"));
    setCreatorButton.setColour (juce::TextButton::buttonColourId, tokens::accentPrimary.withAlpha (0.85f));
    setCreatorButton.setColour (juce::TextButton::textColourOffId, tokens::textPrimary);
    setCreatorButton.onClick = [this] { openSetCreator(); };

    statusLabel.setFont (juce::Font (12.0f));
    statusLabel.setColour (juce::Label::textColourId, tokens::textSecondary);
    statusLabel.setJustificationType (juce::Justification::centredRight);
    statusLabel.setMinimumHorizontalScale (0.7f);

    addAndMakeVisible (table);
    addAndMakeVisible (searchBox);
    addAndMakeVisible (importFolderButton);
    addAndMakeVisible (importFilesButton);
    // Added without being made visible, so the button stays hidden until it is shown explicitly.
    addChildComponent (cancelButton);
    addAndMakeVisible (statusLabel);
    addAndMakeVisible (sidebarList);
    addAndMakeVisible (newCollectionButton);
    addAndMakeVisible (newPlaylistButton);
    addAndMakeVisible (setCreatorButton);

    // The model is set here: the list asks it for its rows at once, and the lines it reads
    // are declared after the list.
    sidebarList.setModel (&sidebar);
    sidebarList.setRowHeight (24);
    sidebarList.setColour (juce::ListBox::backgroundColourId, tokens::backgroundPanel);
    sidebarList.selectRow (0);

    service.onLibraryChanged = [safe = juce::Component::SafePointer<LibraryPanel> (this)] {
        if (safe != nullptr)
            safe->scheduleRefresh();
    };
    // A fresh analysis makes the cached stripe of that track stale, so it is dropped before the
    // rows are queried again. The weak pointer turns a call after the panel's end into nothing.
    service.onTrackAnalysed = [safe = juce::Component::SafePointer<LibraryPanel> (this)] (long long trackId) {
        if (safe == nullptr)
            return;
        if (const auto found = safe->stripeCache.find (trackId); found != safe->stripeCache.end())
        {
            // The list position is stored inside the map entry, so the list node has to go first;
            // once the entry is erased, found can no longer be read.
            safe->stripeLru.erase (found->second.position);
            safe->stripeCache.erase (found);
        }
        safe->scheduleRefresh();
    };

    revealFolder = [] (const juce::File& folder) { desktopopen::open (folder.getFullPathName()); };

    rebuildCellFonts();
    // Its tick also runs the library's due refreshes and follows the analysis queue, which a
    // collapsed library or one behind the files tab still needs.
    setCalledWhileHidden (true);
    // Ten ticks a second: a refresh due after 250 ms starts at most about one tick later, as long
    // as the message thread is free.
    startTimer (100);
    refresh();
}

LibraryPanel::~LibraryPanel()
{
    service.onLibraryChanged = nullptr;
    service.onTrackAnalysed = nullptr;
    // Both lists let go of their models while the panel's members still exist; otherwise a list
    // could ask for rows halfway through the teardown.
    table.setModel (nullptr);
    sidebarList.setModel (nullptr);
}

//==============================================================================
void LibraryPanel::refresh()
{
    refreshPlaylists();

    LibraryDatabase::Query query;
    // Trimmed, so a search of blanks alone counts as no search and the answer as unfiltered.
    query.searchText = searchBox.getText().trim();
    query.sortColumn = sortKey;
    query.ascending = sortAscending;
    query.playlistId = selectedContainerId;
    const bool unfiltered = selectedContainerId == 0 && query.searchText.isEmpty();
    ++queriesSent;
    // The whole library's count beside "ALLE TRACKS" follows imports and removals also while
    // a playlist or a search is shown; an unfiltered answer counts it itself.
    if (! unfiltered)
        service.countTracks ([safe = juce::Component::SafePointer<LibraryPanel> (this)] (int count) {
            // A negative count is ignored and the last good one stays; an equal one saves the
            // repaint.
            if (safe != nullptr && count >= 0 && count != safe->allTracksCount)
            {
                safe->allTracksCount = count;
                safe->sidebarList.repaint();
            }
        });

    // The answer's texts are measured on the library thread, beside the query, so the message
    // thread only swaps the rows in. The library thread fills `widths` before it posts the
    // answer, so the two threads never touch it at once.
    auto widths = std::make_shared<RowColumnWidths>();
    service.queryTracks (
        query,
        [safe = juce::Component::SafePointer<LibraryPanel> (this), unfiltered, widths] (TrackList answer) {
            // As the program quits the rows would only be measured and cached for a view
            // about to go.
            if (safe != nullptr && ! safe->service.isStopping())
                safe->applyRows (std::move (answer), std::move (*widths), unfiltered);
        },
        [measureWith = rowWidthsTable(), widths] (const TrackList& answer) {
            *widths = RowColumnWidths::measure (answer, *measureWith);
        });
}

// Takes over a query's answer on the message thread. The order matters: the rows are swapped
// first, then their caches and widths are renewed, and only then are the table and its columns
// updated from them.
void LibraryPanel::applyRows (TrackList answer, RowColumnWidths widths, bool unfiltered)
{
    int missing = 0;
    for (const auto& r : answer)
        missing += r.missing ? 1 : 0;
    pruneUnknownCovers();
    pruneUnknownStripes();
    if (unfiltered)
    {
        allTracksCount = (int) answer.size();
        sidebarList.repaint();
    }
    // From here on answer holds the previous rows, not the new ones.
    std::swap (rows, answer);
    // The old rows are let go on the library thread: when they were the last to hold their
    // blocks, 100 000 rows hold half a million texts to free.
    if (! answer.empty())
        service.enqueue ([old = std::move (answer)] {}, false);
    rebuildRowCaches();
    widths.finish (*rowWidthsTable());
    // Tagged with the generation that rebuildRowCaches has just raised. Done before that call, the
    // widths would carry the number of the old rows.
    measured = { rowsGeneration, std::move (widths) };
    // The selection is kept by row number, and after the swap the same number can mean another
    // track.
    table.deselectAllRows();
    table.updateContent();
    autoSizeColumns();
    table.repaint();
    reorderAnalysisToVisible();

    // While an import runs the status line is left alone. Otherwise the parts are joined as
    // needed, for example "1200 Tracks · 3 fehlend · Analyse: 5 offen"; an import failure is put
    // in front and turns the line to the warning colour.
    if (! service.importRunning.load())
    {
        auto text = juce::String ((int) rows.size()) + tr (" Tracks");
        if (missing > 0)
            text << juce::String::fromUTF8 (" · ") << missing << tr (" fehlend");
        if (auto* analysis = service.getAnalysisEngine())
            if (const auto pending = analysis->getPendingJobCount(); pending > 0)
                text << tr (" · Analyse: ") << pending << tr (" offen");
        if (importLeftOut.isNotEmpty())
            text << juce::String::fromUTF8 (" · ") << importLeftOut;
        if (importFailure.isNotEmpty())
            setStatus (importFailure + juce::String::fromUTF8 (" · ") + text, true);
        else
            setStatus (text);
    }
}

// With now 100 and due 350 the difference wraps to a huge number, so it is not due yet; with now 5
// and due 0xFFFFFFF0 it is 21, so it is. Equal times count as due. The test holds while the two
// lie less than about 24 days apart.
bool LibraryPanel::isRefreshDue (juce::uint32 nowMs, juce::uint32 dueMs) noexcept
{
    // The difference is taken unsigned, so the counter's wrap after 49 days changes nothing.
    return (nowMs - dueMs) < 0x80000000u;
}

// Rounds to the nearest percent and clamps: 0.126 gives 13, -0.2 gives 0 and 1.2 gives 100.
int LibraryPanel::percentOf (double progress) noexcept
{
    return progress < 0.0 ? 0 : progress > 1.0 ? 100 : (int) std::lround (progress * 100.0);
}

// Steps of up to 0.004 are not worth a redraw: from 0.500 to 0.503 is no move, to 0.505 is one. A
// step back counts as well.
bool LibraryPanel::progressMoved (double shown, double now) noexcept { return std::abs (now - shown) > 0.004; }

void LibraryPanel::scheduleRefresh()
{
    refreshPending = true;
    // Every call pushes the due time back, so a burst ends in one query: keys at 0, 100 and 200 ms
    // give a single refresh due at 450 ms.
    refreshDueMs = juce::Time::getMillisecondCounter() + 250;
}

// The pointer leads into rows and is valid only until applyRows swaps them, so it must not be kept
// across a refresh. A row number outside the table gives null.
const TrackRow* LibraryPanel::getRow (int row) const
{
    return row >= 0 && (size_t) row < rows.size() ? &rows[(size_t) row] : nullptr;
}

int LibraryPanel::rowIndexForTrack (long long trackId) const
{
    // A linear search, so its cost grows with the table; -1 means the track is not among the rows
    // shown, though the library may still hold it.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == trackId)
            return (int) i;
    return -1;
}

void LibraryPanel::rebuildRowCaches()
{
    // The new number marks anything measured for the earlier rows as outdated. fileNames runs
    // parallel to rows, one name per index, so the two must change together.
    ++rowsGeneration;
    totalSeconds = 0.0;
    fileNames.clear();
    fileNames.reserve (rows.size());
    for (const auto& r : rows)
    {
        totalSeconds += r.duration;
        fileNames.push_back (fileNameOf (r.filePath));
    }
}

juce::String LibraryPanel::fileNameOf (const juce::String& path)
{
    // One backward pass over the bytes: '/' never occurs inside a multi-byte UTF-8 sequence.
    const auto* start = path.toRawUTF8();
    const auto* end = start + std::strlen (start);
    auto* name = end;
    while (name != start && name[-1] != '/')
        --name;
    // "/a/b.mp3" gives "b.mp3" and "/a/" an empty name. Without a slash the pass ends at the
    // start, and the path itself is returned.
    return name == start ? path : juce::String (juce::CharPointer_UTF8 (name), juce::CharPointer_UTF8 (end));
}

void LibraryPanel::setStatus (const juce::String& text, bool problem)
{
    // The colour is set on every call, so the next ordinary text clears an earlier warning.
    statusLabel.setColour (juce::Label::textColourId, problem ? tokens::accentWarning : tokens::textSecondary);
    statusLabel.setText (text, juce::dontSendNotification);
}

//==============================================================================
void LibraryPanel::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    const auto key = sortKeyForColumn (newSortColumnId);
    // A column without a sort key leaves the current order as it is. Otherwise the database sorts,
    // so a new order needs a new query.
    if (key.isEmpty())
        return;
    sortKey = key;
    sortAscending = isForwards;
    refresh();
}

int LibraryPanel::ratingForClick (int x, int width, int current) noexcept
{
    // Each star takes a fifth of the cell. At width 100, x 45 gives 2.25, cut to 2, plus 1, so
    // three stars; x 100 would give six and is held at five. A width of 0 is taken as 1 to avoid
    // dividing by zero. Clicking the rating already set clears it to 0.
    const int stars = juce::jlimit (1, 5, (int) ((double) x * 5.0 / (double) juce::jmax (1, width)) + 1);
    return stars == current ? 0 : stars;
}

void LibraryPanel::cellClicked (int rowNumber, int columnId, const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        showRowContextMenu (rowNumber);
        return;
    }
    const auto* row = getRow (rowNumber);
    if (columnId != 7 || row == nullptr)
        return;
    auto& header = table.getHeader();
    const auto cell = header.getColumnPosition (header.getIndexOfColumnId (columnId, true));
    // The column position counts from the unscrolled header, so the scroll offset is added back: a
    // click at table x 450, a column at 600 and a scroll of 200 give 50 inside the cell.
    const int x = e.getEventRelativeTo (&table).x - cell.getX() + table.getViewport()->getViewPositionX();
    service.setRating (row->id, ratingForClick (x, cell.getWidth(), row->rating));
}

void LibraryPanel::cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&)
{
    if (columnId == 9)
        showGenreEditor (rowNumber);
    else if (columnId != 7)
        loadRowIntoFreeDeck (rowNumber);
}

int LibraryPanel::getNumRows() { return (int) rows.size(); }

//==============================================================================
void LibraryPanel::timerCallback()
{
    if (refreshPending && isRefreshDue (juce::Time::getMillisecondCounter(), refreshDueMs))
    {
        // Cleared before the call, so a request raised while refresh runs is kept for a later
        // tick.
        refreshPending = false;
        refresh();
    }
    updateDeckIndicators();
    updateAnalysisIndicator();
    updateStemBatchStatus();
    mirrorAnalysisQueue();
}

void LibraryPanel::mirrorAnalysisQueue()
{
    auto* analysis = service.getAnalysisEngine();
    if (analysis == nullptr)
    {
        // Without an engine the marks are cleared once; later ticks find the set empty and do not
        // repaint.
        if (! queuedAnalysisIds.empty())
        {
            queuedAnalysisIds.clear();
            table.repaint();
        }
        return;
    }
    // The snapshot is only taken when the queue moved: an unchanged backlog of many
    // thousand tracks costs no copy per tick.
    const auto generation = analysis->getQueueGeneration();
    if (generation == mirroredQueueGeneration)
        return;
    // The number was read before the snapshot is taken. If the queue moves in between, the next
    // tick sees a newer number and compares again, so no change is missed.
    mirroredQueueGeneration = generation;
    auto snapshot = analysis->snapshotQueued();
    // The queue can move and still hold the same tracks; then the table needs no repaint.
    if (snapshot == queuedAnalysisIds)
        return;
    queuedAnalysisIds = std::move (snapshot);
    table.repaint();
}

//==============================================================================
void LibraryPanel::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    if (! seeThrough)
    {
        g.setColour (tokens::backgroundPanel);
        g.fillRoundedRectangle (r, tokens::cornerRadius);
    }
    g.setColour (tokens::borderSubtle);
    // Inset by half a pixel so the one-pixel line falls on whole pixels; the floor of 0 keeps a
    // tiny panel from giving a negative size.
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f),
                            juce::jmax (0.0f, r.getHeight() - 1.0f), tokens::cornerRadius, 1.0f);
    g.setColour (tokens::accentPrimary.withAlpha (0.55f));
    g.fillRect (r.getX() + 2.0f, r.getY(), juce::jmax (0.0f, r.getWidth() - 4.0f), 2.0f);

    // The field's frame and magnifier are drawn here, behind the transparent search box; the
    // bounds come from resized and are empty until it has run.
    if (searchFieldBounds.getWidth() > 0 && searchFieldBounds.getHeight() > 0)
    {
        const auto s = searchFieldBounds.toFloat();
        g.setColour (tokens::searchFieldBackground);
        g.fillRoundedRectangle (s, 4.0f);
        g.setColour (tokens::borderSubtle);
        g.drawRoundedRectangle (s.getX() + 0.5f, s.getY() + 0.5f, s.getWidth() - 1.0f, s.getHeight() - 1.0f, 4.0f, 1.0f);
        const float ix = s.getX() + 7.5f, iy = s.getY() + s.getHeight() / 2.0f - 4.5f;
        juce::Path icon;
        icon.addEllipse (ix, iy, 6.12f, 6.12f);
        // The handle starts on the lens's lower right rim, 0.85 of its diameter of 6.12 from the
        // icon's corner.
        icon.startNewSubPath (ix + 5.202f, iy + 5.202f);
        icon.lineTo (ix + 9.0f, iy + 9.0f);
        g.setColour (tokens::textSecondary);
        g.strokePath (icon, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void LibraryPanel::resized()
{
    rebuildCellFonts();
    auto area = getLocalBounds().reduced (10);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));

    auto left = area.removeFromLeft (176);
    searchFieldBounds = left.removeFromTop (26);
    // The text begins 24 pixels into the field, which leaves room for the magnifier that paint
    // draws there.
    searchBox.setBounds (searchFieldBounds.withTrimmedLeft (22).reduced (2));
    left.removeFromTop (8);
    newPlaylistButton.setBounds (left.removeFromBottom (24));
    left.removeFromBottom (2);
    newCollectionButton.setBounds (left.removeFromBottom (24));
    left.removeFromBottom (4);
    sidebarList.setBounds (left);

    area.removeFromLeft (8);
    auto bar = area.removeFromTop (28);
    importFolderButton.setBounds (bar.removeFromLeft (150));
    bar.removeFromLeft (8);
    importFilesButton.setBounds (bar.removeFromLeft (150));
    bar.removeFromLeft (8);
    setCreatorButton.setBounds (bar.removeFromLeft (120));
    bar.removeFromLeft (8);
    // The cancel button's place is reserved even while it is hidden, so the status text does not
    // jump when it appears. The bar's fixed parts take 532 pixels, and the status label gets what
    // is left.
    cancelButton.setBounds (bar.removeFromLeft (80));
    bar.removeFromLeft (8);
    statusLabel.setBounds (bar);
    area.removeFromTop (8);
    table.setBounds (area);

    // Runs last, once the table has its new bounds.
    autoSizeColumns();
}

void LibraryPanel::parentHierarchyChanged() { styleEnclosingTabs (*this); }

// Works for any page inside a tabbed component and does nothing for one outside. It runs on each
// change of parent, because the tabs can only be found once the page has been put into them.
void LibraryPanel::styleEnclosingTabs (juce::Component& page)
{
    auto* tabs = page.findParentComponentOfClass<juce::TabbedComponent>();
    if (tabs == nullptr)
        return;
    tabs->setColour (juce::TabbedComponent::outlineColourId, juce::Colours::transparentBlack);
    auto& bar = tabs->getTabbedButtonBar();
    bar.setColour (juce::TabbedButtonBar::tabOutlineColourId, juce::Colours::transparentBlack);
    bar.setColour (juce::TabbedButtonBar::tabTextColourId, tokens::textSecondary.withAlpha (0.75f));
    bar.setColour (juce::TabbedButtonBar::frontTextColourId, tokens::textPrimary);
    // The background is held per tab, so the loop reaches just the tabs that exist at the time of
    // the call.
    for (int i = 0; i < bar.getNumTabs(); ++i)
        bar.setTabBackgroundColour (i, tokens::backgroundPanel);
}
