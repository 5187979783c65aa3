#pragma once

#include "library/LibraryDatabase.h"
#include "library/LibraryService.h"
#include "library/TrackRow.h"
#include "look/FrameTimer.h"
#include "look/Localization.h"
#include "ui/library/RowColumnWidths.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <vector>

class AudioEngine;

/** The eight track colours of the row menu: a name shown untranslated and an ARGB value. */
struct TagColour
{
    const char* name;
    juce::uint32 argb;
};
extern const TagColour kTagColours[8];

/** A track's power level 1..10 from its power score, its colour and its word. */
namespace powerlevel
{
int fromScore (double score) noexcept;
juce::Colour colour (int level);
const char* word (int level) noexcept;
} // namespace powerlevel

/** The library page: search field, containers sidebar, import buttons with a status line,
    and the track table of the current library query with cover, waveform stripe, stem and
    deck marks.

    The library answers asynchronously; every answer holds the panel only through a weak
    reference and is dropped once the panel is gone. Keystrokes and library notifications
    are coalesced by a 250 ms debounce run from the panel's 100 ms timer, which also follows
    the decks, the analysis queue and the library stem batch. Message thread only.
*/
class LibraryPanel : public juce::Component,
                     public juce::TableListBoxModel,
                     public juce::FileDragAndDropTarget,
                     public FrameTimer
{
public:
    /** Takes over the service's library-changed and track-analysed callbacks and sends the
        first query. */
    LibraryPanel (AudioEngine& engine, LibraryService& service);
    ~LibraryPanel() override;

    /** The least height at which the page shows its button bar, the table's column header and
        three whole rows above the horizontal scroll bar that columns wider than a small window
        bring (margins 10, bar 28, gap 8, header 28, rows 26, scroll bar 18), and the sidebar's
        two buttons stay clear of the search field. */
    static constexpr int minimumHeight = 10 + 28 + 8 + 28 + 3 * 26 + 18 + 10;

    //==============================================================================
    // Query cycle and row model

    /** Queries the library for the current search, sort and container (and the containers);
        the answers arrive later on the message thread. */
    void refresh();
    /** Arms the 250 ms debounce; arming again moves the due time. */
    void scheduleRefresh();
    /** Whether a refresh due at dueMs fires at nowMs (millisecond counter, wrap-safe). */
    static bool isRefreshDue (juce::uint32 nowMs, juce::uint32 dueMs) noexcept;
    /** A progress 0..1 as a whole percent, clamped to 0..100. */
    static int percentOf (double progress) noexcept;
    /** Whether a progress moved enough (more than 0.4 %) to repaint its row. */
    static bool progressMoved (double shown, double now) noexcept;
    /** The row at the index, or null outside the rows. */
    const TrackRow* getRow (int row) const;
    /** Whether nothing of the row's file decoded (empty, not audio, cut before its first
        frame): it has no length, and nothing is played or separated of it. A missing file is
        only away, not unplayable. */
    static bool isUnplayable (const TrackRow& row) noexcept { return ! row.missing && row.duration <= 0.0; }
    /** Replaces the rows by a query's answer, whose texts were measured where the answer was
        made (RowColumnWidths::measure with rowWidthsTable()); unfiltered marks an answer of the
        whole library. Answers arrive here; tests and benchmarks may call it directly. */
    void applyRows (TrackList answer, RowColumnWidths widths, bool unfiltered);
    /** Sums the durations of the rows, takes each row's file name from its path and moves the
        rows generation. */
    void rebuildRowCaches();
    /** The index of the first row with the track id, -1 when none has it. */
    int rowIndexForTrack (long long trackId) const;

    //==============================================================================
    // Columns and fonts

    void rebuildCellFonts();
    void autoSizeColumns();
    /** The table of the row font's ASCII advances, shared with the library thread, which
        measures each answer's texts with it. Rebuilt when the row font's typeface changed. */
    const std::shared_ptr<const TextWidths>& rowWidthsTable();
    /** The title and name widths for the width R left over by the other columns. */
    static std::pair<int, int> flexibleWidths (int remainder) noexcept;

    //==============================================================================
    // Preview caches

    struct CachedImage
    {
        std::list<long long>::iterator position;
        juce::Image image;
    };

    const juce::Image* findCachedCover (long long id);
    const juce::Image* findCachedStripe (long long id);
    const bool* findCachedStemFlag (long long id) const;
    void storeCoverInCache (long long id, const juce::Image& image);
    void storeStripeInCache (long long id, const juce::Image& image);
    void requestCover (long long id);
    void requestStripe (long long id);
    void requestStemFlag (long long id, const juce::String& path);
    void pruneUnknownCovers();
    void pruneUnknownStripes();
    void repaintRowForTrack (long long id);
    /** The box of the turning play indicator a playing deck draws in its track's title cell, in
        the table's coordinates; empty when the deck is not playing a track of a row on screen. */
    juce::Rectangle<int> playIndicatorBox (int deck);
    /** The same box inside a title cell of the given height (cell coordinates). */
    juce::Rectangle<float> playIndicatorInCell (long long trackId, int deck, int cellHeight);
    /** Where a title cell of the given height draws the number of each deck holding the track
        and, after a playing deck's number, its turning indicator (cell coordinates). */
    struct DeckBadges
    {
        struct Badge
        {
            int deck = 0;
            juce::Rectangle<float> number;
            juce::Rectangle<float> disc; // empty while the deck is not playing
        };
        std::array<Badge, 4> badges;
        int count = 0;
        float end = 0.0f; // where the title may start, after the last box and its gap
    };
    DeckBadges deckBadgesInCell (long long trackId, int cellHeight);

    static constexpr size_t imageCacheLimit = 200;
    static constexpr int stripeWidth = 240, stripeHeight = 24;

    //==============================================================================
    // Loading rows onto decks

    /** One track a command acts on, as it stood when the command was given (the row menu
        opened, the Delete key was pressed). */
    struct TrackTarget
    {
        long long id = 0;
        juce::String path;
        bool missing = false;
    };

    void loadRowIntoDeck (int row, int deck);
    void loadRowIntoFreeDeck (int row);
    /** Loads the track's file into the deck, asking first when the deck plays; the answer
        loads that file, or nothing once the track has left the rows or is missing. */
    void loadRowIntoDeckAsking (const TrackTarget& track, int deck);
    /** The answer "Ja" of the load question: loads the file, or nothing once the track has
        left the rows or its file is missing. */
    void loadAnsweredTrack (long long trackId, const juce::String& path, int deck);
    /** The library id of the track on the deck (0..3), 0 when none. */
    long long trackIdOnDeck (int deck) const;
    /** The first visible deck that neither plays nor is held on cue, -1 when none. */
    int findFreeDeck() const;
    /** The first of the first `visibleDecks` decks of the engine that neither plays nor is held
        on cue, -1 when none. */
    static int firstFreeDeck (AudioEngine& audio, int visibleDecks);
    void updateDeckIndicators();

    //==============================================================================
    // Stems and analysis

    /** Hands the files of the tracks that are not missing to the stem batch. */
    void generateStemsForSelection (const std::vector<TrackTarget>& tracks);
    void generateStemsForAllMissing();
    void askThenGenerateStems (std::vector<juce::File> files);
    /** Hands the files to the stem engine's library batch; an empty list starts nothing. */
    void startStemBatch (const std::vector<juce::File>& files);
    void updateStemBatchStatus();
    void updateAnalysisIndicator();
    void reorderAnalysisToVisible();

    //==============================================================================
    // Import

    static bool isImportableAudioFile (const juce::File& file);
    void startImport();
    void startImportFiles();
    void beginFolderScan (const juce::File& folder);
    void importDroppedFiles (const std::vector<juce::File>& files, long long targetContainerId);
    void onScanProgress (LibraryService::ScanProgress report);
    /** The status of an import that stopped at a write failure: why, and how many of the
        files were kept. */
    static juce::String importStoppedText (const LibraryService::ScanProgress& report);

    //==============================================================================
    // Row menu, selection rule and set creator

    /** What a row menu's commands act on, fixed when the menu opens: a refresh while the
        menu is open (one follows every analysed track) must not change which tracks a
        command touches. */
    struct RowMenuContext
    {
        juce::Component::SafePointer<LibraryPanel> panel;
        std::vector<TrackTarget> selection; ///< the selection rule's tracks
        TrackTarget clicked;
        long long containerId = 0;
        int row = -1;
        juce::String label;
        bool gridLocked = false;
        int rating = 0;
        juce::uint32 colour = 0;
        std::vector<long long> playlistIds; ///< the submenu's containers, item 1000 + j
    };

    std::vector<long long> collectSelectedTrackIds (int row) const;
    void showRowContextMenu (int row);
    /** The row menu of a row and the context its commands act on (headless). */
    juce::PopupMenu buildRowMenu (int row, RowMenuContext& context) const;
    /** Carries out a chosen menu item on the context. */
    void handleRowMenuResult (int itemId, const RowMenuContext& context);
    void openSetCreator();

    //==============================================================================
    // Tag and genre editors

    void showTagEditor (int row);
    void showGenreEditor (int row);
    /** Asks for a genre of one's own and stores it (trimmed, when not empty). */
    void askForGenre (long long trackId);
    /** A dialog with one text field: onText gets the field's trimmed text when the first
        button (Return) was chosen and the panel still exists; Escape or "Abbrechen" does
        nothing. */
    void askForText (const juce::String& title, const juce::String& message, const char* field, const juce::String& initial,
                     const juce::String& confirm, std::function<void (LibraryPanel&, const juce::String&)> onText);
    /** The genres of the rows, unique case-sensitively and sorted ignoring case. */
    juce::StringArray collectGenres() const;
    /** The genre menu of a row: 1000 + j the genres, 1 own entry, 2 clear. */
    juce::PopupMenu buildGenreMenu (int row, juce::StringArray& offered) const;

    //==============================================================================
    // Sidebar, container commands and file commands

    /** One line of the sidebar: all tracks, a group header or a container. */
    struct SidebarRow
    {
        enum Type : int { allTracks = 0, header = 1, container = 2 };
        Type type = allTracks;
        long long id = 0;
        juce::String label;
        int kind = 0;
        juce::uint32 colour = 0;
        int icon = 0;
        int trackCount = 0;
    };

    class Sidebar : public juce::ListBoxModel
    {
    public:
        explicit Sidebar (LibraryPanel* ownerIn) : owner (ownerIn) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
        void selectedRowsChanged (int row) override;
        LibraryPanel* owner;
    };

    class SidebarListBox : public juce::ListBox,
                           public juce::DragAndDropTarget,
                           public juce::FileDragAndDropTarget
    {
    public:
        /** The list starts without a model; the panel sets its sidebar model once built. */
        explicit SidebarListBox (LibraryPanel& ownerIn);
        bool isInterestedInDragSource (const SourceDetails&) override;
        void itemDragEnter (const SourceDetails&) override;
        void itemDragMove (const SourceDetails&) override;
        void itemDragExit (const SourceDetails&) override;
        void itemDropped (const SourceDetails&) override;
        bool isInterestedInFileDrag (const juce::StringArray&) override;
        void fileDragEnter (const juce::StringArray&, int, int) override;
        void fileDragMove (const juce::StringArray&, int, int) override;
        void fileDragExit (const juce::StringArray&) override;
        void filesDropped (const juce::StringArray&, int, int) override;
        LibraryPanel& owner;
        int dropRow = -1;

    private:
        /** The line under the pointer becomes the drop line (repainted when it changed). */
        void followPointer (juce::Point<int> position);
        void clearDropRow();
    };

    void refreshPlaylists();
    void rebuildSidebarRows();
    void promptNewContainer (int kind);
    void showContainerContextMenu (int row);
    /** The container menu of a line: 1 rename, 3 colour, 2000 + n icon n, 2 delete. */
    static juce::PopupMenu buildContainerMenu (const SidebarRow& line);
    /** Carries out a chosen container menu item on the line as it was when the menu opened. */
    void handleContainerMenuResult (int result, const SidebarRow& line);
    void handleTracksDroppedOnSidebar (int row);
    void handleFilesDroppedOnSidebar (const juce::StringArray& files, int row);
    /** Rename, move, trash and removal of tracks fixed when the menu opened (or, for the
        Delete key, when it was pressed). */
    void renameTrackFile (const TrackTarget& track);
    void moveTrackFile (const TrackTarget& track);
    void moveSelectedFilesToTrash (const std::vector<TrackTarget>& tracks);
    void removeSelectedTracks (const std::vector<TrackTarget>& tracks);
    /** Asks whether to trash (or only remove) the tracks, then performRemoval. */
    void askThenRemove (const std::vector<TrackTarget>& tracks, bool deleteFiles);
    /** The tracks of the selection rule for the row, with their paths as they stand now. */
    std::vector<TrackTarget> collectSelectedTracks (int row) const;
    /** Moves the file without ever replacing one, then gives the track the new path; a path
        the library refuses sends the file back. */
    void performFileMove (long long trackId, const juce::File& from, const juce::File& to);
    /** Removes the tracks (trashing their files first when asked), asking first when one of
        them plays; decks are ejected only for tracks that really leave the library. */
    void performRemoval (std::vector<TrackTarget> tracks, bool deleteFiles);
    /** The last step of a removal: trashes (when asked), ejects the decks holding removed
        tracks and removes them from the library; failed trash moves keep their tracks. */
    void removeTracksNow (const std::vector<TrackTarget>& tracks, bool deleteFiles);

    //==============================================================================
    // Component, table model, file drop target, timer

    void parentHierarchyChanged() override;
    /** Styles the tabs that hold a library page (the library and the folder browser). */
    static void styleEnclosingTabs (juce::Component& page);
    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    void cellClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void deleteKeyPressed (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& currentlySelectedRows) override;
    juce::String getCellTooltip (int rowNumber, int columnId) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void timerCallback() override;

    /** The rating a click at x in a rating cell of the width gives a row rated `current`. */
    static int ratingForClick (int x, int width, int current) noexcept;

    /** A path's file name with extension: its text after the last '/'. */
    static juce::String fileNameOf (const juce::String& path);

    //==============================================================================
    AudioEngine& engine;
    LibraryService& service;

    TrackList rows;
    double totalSeconds = 0.0;
    /** Parallel to the rows: each row's file name, taken once per answer so that painting the
        NAME column never parses a path. */
    std::vector<juce::String> fileNames;
    std::set<long long> queuedAnalysisIds;
    juce::Font cellFont { 1.0f };
    juce::Font cellFontBold { 1.0f };
    juce::String sortKey { "title" };
    bool sortAscending = true;

    juce::TableListBox table { "library", this };
    Sidebar sidebar { this };
    SidebarListBox sidebarList { *this };
    juce::TextButton newCollectionButton { i18n::mark ("+ SAMMLUNG") };
    juce::TextButton newPlaylistButton { i18n::mark ("+ PLAYLIST") };
    juce::TextButton setCreatorButton { "SET CREATOR" };
    juce::Component::SafePointer<juce::Component> setCreatorWindow;
    std::vector<LibraryDatabase::PlaylistInfo> containers;
    std::vector<SidebarRow> sidebarRows;
    long long selectedContainerId = 0;
    juce::TextEditor searchBox;
    juce::TextButton importFolderButton { "IMPORT FOLDER" };
    juce::TextButton cancelButton { "CANCEL" };
    juce::TextButton importFilesButton { "IMPORT TRACKS" };
    juce::Label statusLabel;
    // What stopped the last import, shown until the next one begins; empty when it ran through.
    juce::String importFailure;
    // How many files the last import left out (names that are not UTF-8), shown beside the
    // track count until the next one begins; empty when it left none out.
    juce::String importLeftOut;
    std::unique_ptr<juce::Component> folderBrowser;
    std::unique_ptr<juce::FileFilter> folderFilter;
    bool refreshPending = false;
    juce::uint32 refreshDueMs = 0;
    /** The decks offered for loading (2..4); written by the main component. */
    int visibleDeckCount = 2;
    /** The page leaves its background to the tabs (the library pulled up over the decks, see
        through); table, sidebar and search field stay opaque, so rows read over anything.
        Written by the main component. */
    bool seeThrough = false;
    juce::Rectangle<int> searchFieldBounds;
    int allTracksCount = -1;
    int queriesSent = 0; ///< track queries sent since the panel was built

    std::list<long long> coverLru;
    std::map<long long, CachedImage> coverCache;
    std::set<long long> pendingCovers;
    std::list<long long> stripeLru;
    std::map<long long, CachedImage> stripeCache;
    std::set<long long> pendingStripes;
    std::map<long long, bool> stemFlags;
    std::set<long long> pendingStemFlags;

    long long lastDeckTrackIds[4] {};
    bool lastDeckPlaying[4] {};
    double playPulsePhase = 0.0;

    long long analysingTrackId = 0;
    double analysisProgress = 0.0;
    int analysisStage = 0;
    bool stemBatchActive = false;
    long long stemBatchTrackId = 0;
    double stemBatchProgress = 0.0;
    juce::String stemBatchPath;
    std::map<long long, int> playStartCounts;

    /** Opens the folder in the desktop's file manager (no shell involved); replaceable by
        tests. */
    std::function<void (const juce::File& folder)> revealFolder;

private:
    void paintTextCell (juce::Graphics&, const juce::String& text, juce::Colour colour, bool bold, int width, int height,
                        int leftPad = 6, int rightPad = 6) const;
    void paintTitleCell (juce::Graphics&, const TrackRow&, int width, int height, float busy, juce::Colour rowBackground);
    void paintCoverCell (juce::Graphics&, const TrackRow&, int width, int height, bool analysing, float busy);
    void paintPreviewCell (juce::Graphics&, const TrackRow&, int width, int height, bool analysing, bool stemJob);
    void paintPowerCell (juce::Graphics&, const TrackRow&, int width, int height, float busy) const;
    void paintStemsCell (juce::Graphics&, const TrackRow&, int width, int height);
    void mirrorAnalysisQueue();
    /** Shows the text in the status line; a problem (an import that stopped) in the warning colour. */
    void setStatus (const juce::String& text, bool problem = false);

    // The measured widths of the row-dependent columns, kept while the rows stay the same.
    struct MeasuredColumns
    {
        juce::uint64 rowsGeneration = ~(juce::uint64) 0;
        RowColumnWidths rows;
    };
    MeasuredColumns measured;
    std::shared_ptr<const TextWidths> rowTextWidths;
    juce::uint32 mirroredQueueGeneration = 0xffffffffu;
    juce::uint64 rowsGeneration = 0; // moves whenever rebuildRowCaches runs

    JUCE_DECLARE_NON_COPYABLE (LibraryPanel)
};
