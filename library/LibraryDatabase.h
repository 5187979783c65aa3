#pragma once

#include "core/DeckLoadInfo.h"
#include "library/Sqlite.h"
#include "library/TrackList.h"
#include "library/TrackRow.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

/** The music library: one SQLite file holding tracks, analysis, beat grids, cues, covers,
    playlists and play history.

    Only the library service thread uses it. Every operation but open() lets the wrapper's
    std::runtime_error pass ("step: ..." and SQLite's message); open() reports failures as
    a text. Every value reaches SQLite bound, never spliced into SQL text.
*/
class LibraryDatabase
{
public:
    /** The schema version this code writes; older files are migrated up to it. 11 marks the
        MP3 tracks stored while the decoder still left the encoder's lead in front of the music
        (see shiftTrackStart); 12 keeps each file's size and modification time, so that a file
        changed behind the library's back is told from the one it analysed. */
    static constexpr int schemaVersion = 12;

    /** What is read from an audio file when it is added. */
    struct FileMetadata
    {
        juce::String title;
        juce::String artist;
        double duration = 0.0;   // seconds, 0 when unread
        double sampleRate = 0.0; // Hz, 0 when unread
        int bitrateKbps = 0;
        juce::String format;
    };

    /** One track query of the library browser. */
    struct Query
    {
        juce::String searchText;       // searched in title, artist, album, genre and path
        juce::String sortColumn;       // one of the allowed column names; anything else sorts by title
        bool ascending = true;
        long long playlistId = 0;      // 0 or less: the whole library
        juce::String folder;           // the folder and everything below it; empty for none
    };

    /** A track's stored analysis as read back. */
    struct StoredAnalysis
    {
        bool analysed = false;
        double bpm = 0.0;
        double firstBeat = 0.0;
        double gridConfidence = -1.0;
        double firstDownbeat = -1.0;
        double downbeatConfidence = -1.0;
        int analysisVersion = 0;
        juce::String key;
        juce::MemoryBlock waveformBlob;
    };

    /** One playlist (kind 0) or collection (kind 1). */
    struct PlaylistInfo
    {
        long long id = 0;
        juce::String name;
        int trackCount = 0;
        int kind = 0;
        juce::uint32 colour = 0;
        int icon = 0;
    };

    /** A track id with its file path. */
    using TrackFile = std::pair<long long, juce::String>;

    /** What the library holds of a track's file: 0 for size and time when it never saw it
        (a track stored before the library kept them). */
    struct StoredFile
    {
        long long id = 0;
        juce::String path;
        bool missing = false;
        std::int64_t size = 0;
        std::int64_t modifiedMs = 0; // modification time, milliseconds since 1970
    };

    /** A file as it is on disk now. */
    struct FileSeen
    {
        bool present = false; // a plain file is there
        std::int64_t size = 0;
        std::int64_t modifiedMs = 0;

        /** One look at the file system; not present for a relative path. Any thread. */
        static FileSeen at (const juce::String& path);
    };

    LibraryDatabase();
    ~LibraryDatabase();

    //==============================================================================
    /** Makes the safety copy (unless withSafetyCopy is false), opens the file and migrates
        it to schemaVersion. Returns an empty text on success, otherwise the error; after any
        failure the connection is closed, so isOpen() tells whether the library can be used. */
    juce::String open (const juce::File& file, bool withSafetyCopy = true);

    /** Brings the open file to schemaVersion, one transaction per step. Throws on the
        first failing statement; steps committed before it stay. */
    void migrate();

    void close();
    bool isOpen() const noexcept { return db.isOpen(); }

    /** No wait for another program's lock from now on, also none under way, the safety copy's
        included: everything that would wait fails at once with SQLITE_BUSY. For the end of the
        program. Any thread. */
    void stopWaiting() noexcept { db.stopWaiting(); }

    /** True while the open file can only be read (a read-only file or folder). */
    bool isReadOnly() const noexcept { return db.isReadOnly(); }

    /** How long the next open() waits for another connection's lock before a statement
        fails with SQLITE_BUSY. */
    void setBusyTimeout (int milliseconds) noexcept { busyTimeoutMs = milliseconds; }

    /** The connection itself, for maintenance and tests. */
    sqlite::Database& getConnection() noexcept { return db; }

    /** How long a statement waits for a lock another program holds before it fails with
        SQLITE_BUSY, for the lifetime of the object; the way before comes back when it ends.
        A wait of 0 fails at once: for what can be written later (what a deck load notes about
        its file), which must never hold up what the user waits for. `giveUp`, when set, ends
        a wait early as soon as it answers true (background work giving way to the user's). */
    class LockWait
    {
    public:
        LockWait (LibraryDatabase& database, int milliseconds, std::function<bool()> giveUp = {});
        ~LockWait();

    private:
        LibraryDatabase& owner;
        int previousMs;
        std::function<bool()> previousGiveUp;
        int opensBefore;

        JUCE_DECLARE_NON_COPYABLE (LockWait)
    };

    /** The wait set with setBusyTimeout() for the next open(). */
    int getBusyTimeout() const noexcept { return busyTimeoutMs; }

    //==============================================================================
    // Tracks and queries.

    /** Adds the file as a track unless its path is known; readMetadata is called only for
        a new row. Returns the track id (0 when no row could be found afterwards). */
    long long upsertTrack (const juce::File& file, const std::function<FileMetadata()>& readMetadata, bool* created = nullptr);
    /** The tracks a query selects, in its order (ORDER BY the column, then the title ignoring
        case). The first query after a change to the file reads the whole table; the ones
        after it sort and narrow the rows already read. The answer shares those rows and stays
        as it is when the library changes afterwards. */
    TrackList queryTracks (const Query& query);
    void setRating (long long trackId, int rating);
    void setGenre (long long trackId, const juce::String& genre);
    void setTrackColour (long long trackId, juce::uint32 argb);
    void updateTrackMetadata (long long trackId, const juce::String& title, const juce::String& artist, const juce::String& album,
                              const juce::String& genre, const juce::String& comment, const juce::String& key);
    /** False when another track already has the path. */
    bool updateTrackPath (long long trackId, const juce::String& newPath);
    void removeTrack (long long trackId);
    int getTrackCount();
    juce::String getTrackPath (long long trackId);
    /** Flags every track whose file is gone and takes note of the others as
        refreshFileStates does; returns the number missing afterwards. */
    int refreshMissingFlags();

    /** Every track's file as the library holds it, in id order. */
    std::vector<StoredFile> listStoredFiles();
    /** Looks at the files of these tracks (each folder once), in one transaction: a missing
        one is flagged, a present one unflagged and noted (noteFile). Returns how many of them
        are missing; `changed`, when given, gets the ids whose audio changed. */
    int refreshFileStates (const std::vector<StoredFile>& files, std::vector<long long>* changed = nullptr);
    /** What noting a file would change in its track's row. */
    enum class FileChange
    {
        none,  ///< the row holds the file as it is: nothing to write
        noted, ///< its missing flag, or a size and time the row never held: written, the analysis stays
        audio  ///< its size or time differs from what the row held: it is no longer what was analysed
    };

    /** Compares a file on disk with what its row holds, without writing. */
    static FileChange compareFile (const StoredFile& stored, const FileSeen& seen) noexcept;

    /** The track's file as its row holds it; nothing when there is no such track. Reads only. */
    std::optional<StoredFile> storedFile (long long trackId);

    /** Compares the file on disk with the track's row: a missing file flags the track; a
        present one clears the flag and has its size and time kept. When its size or time
        differs from what the row already held, the file is no longer what was analysed: its
        analysis, waveform, power score, key and cover are forgotten (a grid the user locked
        stays) and the track waits for analysis again; returns true then, false also when
        the track does not exist. One transaction, begun only when there is something to
        write: a file as the row holds it costs one read. */
    bool noteFile (long long trackId, const FileSeen& seen);
    /** The same for a row read before with storedFile(); nothing is written when the row
        changed since. */
    bool noteFile (const StoredFile& stored, const FileSeen& seen);
    /** After the program itself rewrote a track's file (its tags): keeps the file's new size
        and time, when the row held those it had before (or none), so the change is not taken
        for other audio. */
    void noteOwnWrite (long long trackId, const FileSeen& before, const FileSeen& after);
    /** Flags the track of the path as missing; returns its id, 0 when no track has it. */
    long long markMissing (const juce::String& path);
    /** Stores a track's length as found by decoding it whole; true when it differed from
        the stored one by more than a hundredth of a second. */
    bool storeDuration (long long trackId, double seconds);

    //==============================================================================
    // Analysis, beat grids and deck state.

    void saveAnalysis (long long trackId, double bpm, double firstBeat, const juce::MemoryBlock& waveformBlob, const juce::String& key,
                       double gridConfidence, double firstDownbeat, double downbeatConfidence, int analysisVersion, double powerScore);
    StoredAnalysis loadAnalysis (long long trackId);
    /** The same into a record the caller keeps: a read that fails part-way throws with the
        fields read before it already filled in (the tempo and key before the grid, the grid
        before the waveform). */
    void loadAnalysis (long long trackId, StoredAnalysis& into);
    std::vector<TrackFile> listTracksNeedingAnalysis (int limit, int analysisVersion);
    void markAnalysisFailed (long long trackId);
    std::vector<long long> idsNeedingPowerBackfill();
    void savePowerScore (long long trackId, double score);
    void clearBeatgrid (long long trackId);
    void setBeatgridLocked (long long trackId, bool locked);
    void saveDeckState (long long trackId, const StoredDeckState& state);
    StoredDeckState loadDeckState (long long trackId);
    /** The same into a record the caller keeps: a read that fails part-way throws with the
        cues read before it already filled in. */
    void loadDeckState (long long trackId, StoredDeckState& into);

    /** The MP3 tracks whose stored positions still count the lead the decoder used to leave
        in front of the music, and whether one track is among them. */
    std::vector<TrackFile> listTracksAwaitingStartShift();
    bool awaitsStartShift (long long trackId);
    /** Moves what is stored for a marked track `seconds` earlier, with the music: its cues,
        loops, grid anchors and stored waveform; then unmarks it, so it happens once. A
        position moved before the start lands on it; a grid anchor moves to the next beat
        (a downbeat to the next bar) instead. 0 seconds only unmarks the track. */
    void shiftTrackStart (long long trackId, double seconds);

    //==============================================================================
    // Playlists, covers and play history.

    long long createPlaylist (const juce::String& name, int kind);
    void deletePlaylist (long long playlistId);
    void renamePlaylist (long long playlistId, const juce::String& name);
    void setPlaylistColour (long long playlistId, juce::uint32 argb);
    void setPlaylistIcon (long long playlistId, int icon);
    std::vector<PlaylistInfo> listPlaylists();
    void addTrackToPlaylist (long long playlistId, long long trackId);
    void removeTrackFromPlaylist (long long playlistId, long long trackId);
    /** An empty block stores NULL: looked at, no usable cover. */
    void saveCoverThumbnail (long long trackId, const juce::MemoryBlock& jpeg);
    juce::MemoryBlock loadCoverThumbnail (long long trackId);
    bool hasCoverEntry (long long trackId);
    std::vector<TrackFile> listTracksWithoutCover (int limit);
    void recordPlay (long long trackId);

    /** The name of the safety copy made beside a library file ("library.backup.db"). */
    static juce::File backupFileFor (const juce::File& file);

private:
    sqlite::Database db;
    int busyTimeoutMs = sqlite::Database::defaultBusyTimeoutMs;
    // The lock wait in force (LockWait), and its way of giving up early.
    int lockWaitMs = sqlite::Database::defaultBusyTimeoutMs;
    std::function<bool()> lockGiveUp;
    int opens = 0; // a wait set before an open() ends in the open file's own
    // The rows of the tracks table as the last track query read them, kept while the file
    // is unchanged or changed only by edits that named their tracks (LibraryDatabaseQuery.cpp).
    struct TrackSnapshot;
    std::unique_ptr<TrackSnapshot> snapshot;

    void forgetSnapshot();

    /** Taken by every operation that writes, for its whole length: it names the tracks whose
        row the operation changed, so the next query reads only those rows again. A write it
        does not cover, or an operation that ends in an exception, makes the next query read
        the whole table. */
    class TrackEdit
    {
    public:
        explicit TrackEdit (LibraryDatabase& owner, long long trackId = 0);
        ~TrackEdit();
        /** Names one more track whose row changed. */
        void add (long long trackId);

    private:
        LibraryDatabase& owner;
        long long changesBefore;
        int exceptionsBefore;
        std::vector<long long> trackIds;

        JUCE_DECLARE_NON_COPYABLE (TrackEdit)
    };

    /** noteFile for a row as read before, inside the caller's transaction; nothing happens
        when the row changed since. */
    bool noteStoredFile (const StoredFile& stored, const FileSeen& seen);

    void makeSafetyCopy (const juce::File& file);
    void registerFunctions();
    bool hasColumn (const char* table, const char* column);
    void runStep (int step);

    JUCE_DECLARE_NON_COPYABLE (LibraryDatabase)
};
