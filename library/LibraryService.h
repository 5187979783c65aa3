#pragma once

#include "analysis/AnalysisEngine.h"
#include "core/DeckLoadInfo.h"
#include "library/LibraryDatabase.h"
#include "library/PowerScore.h"
#include "library/TrackRow.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class AudioEngine;

/** The library's worker: the only user of the library database, and the owner of the
    track analysis engine.

    Every public operation is called on the message thread and returns at once: it copies
    its arguments into a job and queues it on the "Library Service" thread, which runs one
    job at a time, the user queue (deck loads, queries) before the background queue
    (everything else). Answers and change notifications come back to the message thread as
    posted calls. A posted call that acts on the service itself holds a weak reference and
    does nothing once the service is gone; an answer for a caller's callback holds none, so
    that callback guards its own receiver.
*/
class LibraryService : private juce::Thread
{
public:
    /** Why the library could not store something. */
    enum class WriteProblem
    {
        none,
        diskFull, ///< SQLITE_FULL: no space left on the library's disk
        locked,   ///< SQLITE_BUSY or SQLITE_LOCKED: another program held its lock past the busy time-out
        readOnly, ///< the file or its folder cannot be written; the library was opened for reading
        ioError,  ///< any other failure of the disk (SQLITE_IOERR, SQLITE_CANTOPEN)
        other     ///< a failure that is no fault of the disk
    };

    /** The problem behind an exception of the database (other for any that is not SQLite's). */
    static WriteProblem problemOf (const std::exception& e) noexcept;

    /** The user's text for a problem ("Datenträger voll" ...), translated. */
    static juce::String describe (WriteProblem problem);

    /** Progress of an import, passed by value to the progress callback. */
    struct ScanProgress
    {
        int processed = 0;            ///< files handled so far, failed ones included
        int total = 0;                ///< files in the import list; 0 when the database is closed
        juce::String currentFile;     ///< name of the file of the last report
        bool finished = false;        ///< true only in the last report
        int added = 0;                ///< last report: track rows after minus before
        int missing = 0;              ///< last report: tracks missing after the refresh
        int leftOut = 0;              ///< audio files of the folder whose names are not UTF-8
        std::vector<juce::File> newFiles; ///< last report: files whose row this import created and that hold audio
        /** Last report: why the import stopped before its end; none when it ran through (or was
            cancelled). added and newFiles then count only what was committed before it. */
        WriteProblem failure = WriteProblem::none;
    };

    /** Called on the message thread after an analysis result was applied to the decks. */
    std::function<void (long long)> onTrackAnalysed;
    /** Called on the message thread after every change to the library. */
    std::function<void()> onLibraryChanged;
    /** Called on the message thread for every edit the library refused or could not store
        (a rating, colour, cue, grid, tag or playlist change), and for an import that stopped
        at one, with the reason; the import's last progress report says what it kept. */
    std::function<void (WriteProblem)> onEditFailed;
    /** Called on the message thread when a write succeeds after one that failed. */
    std::function<void()> onWritesRestored;

    /** Creates the analysis engine with the track loader's formats and starts the thread;
        the database stays closed until start() has run. Message thread. */
    explicit LibraryService (AudioEngine& engine);

    /** Stops and joins the library thread first, then destroys the analysis engine, the
        waiting jobs and the database. Message thread. */
    ~LibraryService() override;

    //==============================================================================
    /** Opens the database file on the library thread (safety copy, migrations), then
        queues the cover and power backlogs and the analysis backlog. onOpened (may be empty)
        gets the error text, empty on success, on the message thread; a job queued once it
        has arrived runs after the backlog jobs of the start.

        A guest (a capture run beside the running program) opens the file without the safety
        copy and queues no background work (analysis, cover and power backlogs), so the
        backup and the analyses stay the running program's. */
    void start (const juce::File& databaseFile, std::function<void (juce::String)> onOpened, bool asGuest = false);

    /** True once the start found the library file unwritable and opened it for reading:
        the tracks can be browsed and loaded, every edit is refused. Any thread. */
    bool isReadOnly() const noexcept { return openedReadOnly.load(); }

    /** How long a statement of the library waits for another program's lock; takes effect
        at the next start(). Message thread, before start(). */
    void setBusyTimeout (int milliseconds);

    /** The audio engine the service loads decks of. Message thread. */
    AudioEngine& getAudioEngine() const noexcept { return engine; }

    /** The track analysis engine (null only if it could not be created). Message thread. */
    AnalysisEngine* getAnalysisEngine() const noexcept { return analysis.get(); }

    /** Asks a running import to stop and the thread to end, and waits for it up to
        timeoutMs; true when it ended, and the database is then closed. What the staged
        shutdown calls. Any thread. */
    bool stopLibraryThread (int timeoutMs);

    /** The first half of stopLibraryThread, without the wait: a running import stops, no job
        waits for another program's lock any more, and the thread ends after its current job.
        The quit calls it at the click. Any thread. */
    void beginStop();

    /** True once the thread was asked to end: an answer still on its way to the message
        thread serves nobody any more. Any thread. */
    bool isStopping() const noexcept { return threadShouldExit(); }

    /** Queues a job: user queue when toUserQueue, background queue otherwise. Any thread. */
    void enqueue (std::function<void()> job, bool toUserQueue);

    /** True when a user job waits; long background work gives way when it is. Any thread. */
    bool hasPendingUserWork() const;

    /** Posts one call of onLibraryChanged to the message thread. Any thread. */
    void notifyLibraryChanged();

    //==============================================================================
    // Import

    /** Imports every audio file below the folder (symbolic links followed, without
        cycles). Does nothing while another import runs. */
    void scanFolder (const juce::File& folder, std::function<void (ScanProgress)> onProgress);

    /** Imports the given files (existing files with an accepted extension, in order).
        While another import runs, only posts onDone with an empty list. */
    void scanFiles (const std::vector<juce::File>& files, std::function<void (ScanProgress)> onProgress,
                    std::function<void (std::vector<long long>)> onDone);

    /** Asks the running import to stop after its current file. Any thread. */
    void cancelImport() noexcept { importCancelRequested = true; }

    /** Adds the files in transactions of 50, reports progress at most every 10 files,
        refreshes the missing flags and queues the analysis of the new tracks. Waiting user
        jobs run between batches. Always ends with a final report and onDone. Library
        thread only, inside a job. */
    void runImport (const juce::Array<juce::File>& files, std::function<void (ScanProgress)> onProgress, int leftOut,
                    std::function<void (std::vector<long long>)> onDone);

    /** Title, artist, length, rate, bit rate and format of a file; never throws, and a file
        no format reads still gives its name and extension. Any thread. */
    static LibraryDatabase::FileMetadata readFileMetadata (juce::AudioFormatManager& formats, const juce::File& file);

    /** The extensions imported from folders and file lists. */
    static constexpr const char* audioExtensions = "wav;aif;aiff;flac;ogg;mp3;m4a;aac;wma";

    /** True when the file's extension is one of audioExtensions, in any case ("LOUD.AIFF").
        Only the name is looked at. Any thread. */
    static bool isAudioFile (const juce::File& file);

    //==============================================================================
    // Decks and analysis

    /** Loads the file into deck 0..3 with everything the library knows about it, adding it
        to the library when needed; other deck numbers are ignored. */
    void loadIntoDeck (int deck, const juce::File& file);

    /** The analysis engine's result callback: queues the storage of the result.
        Called on the analysis thread. */
    void handleAnalysisResult (long long trackId, const AnalysisEngine::Result& result);

    /** Stores the length a deck found by decoding the track's file whole, when it differs
        from the stored one. Any thread. */
    void storeDecodedLength (long long trackId, double seconds);

    void saveDeckState (long long trackId, const StoredDeckState& state);
    void saveBeatgrid (long long trackId, double bpm, double firstBeat, double firstDownbeat);
    void requestAnalysis (long long trackId, const juce::File& file, bool withPriority);

    /** Asks, on the user queue, whether separated stems of the file at the path are cached;
        onResult gets the answer on the message thread. Nothing happens without a callback. */
    void queryStemAvailability (const juce::String& path, std::function<void (bool)> onResult);

    //==============================================================================
    // Covers

    /** Reads the embedded picture of a track that has no cover entry yet and stores its
        thumbnail, or an empty entry when there is no usable picture. True when a picture
        was stored. Library thread only. */
    bool extractCoverForTrack (long long trackId, const juce::File& file);

    /** Starts a chain of cover backlog steps unless one runs already. Any thread. */
    void startCoverBacklog();

    /** Queues one cover backlog step, whatever the flag says. Any thread. */
    void enqueueCoverBacklogStep();

    /** The track's stored thumbnail, or a null image, given to onImage on the message
        thread. Nothing happens without a callback. */
    void getCoverThumbnail (long long trackId, std::function<void (juce::Image)> onImage);

    /** Tracks looked at per cover backlog step, and the longer side of a thumbnail. */
    static constexpr int coverBacklogStepSize = 8;
    static constexpr int coverThumbnailSize = 256;

    //==============================================================================
    // Power score and waveform stripes

    /** The nine values behind a track's power score and true, or zeros and false, given to
        the callback on the message thread. Nothing happens without a callback. */
    void getTrackContributors (long long trackId, std::function<void (power::Contributors, bool)> callback);

    /** Queues the computation of the missing power scores of analysed tracks. Any thread. */
    void enqueuePowerBackfill();

    /** Scores up to powerBackfillStepSize tracks from start on, giving way to user jobs,
        and queues its successor. Library thread only. */
    void powerBackfillStep (std::vector<long long> ids, size_t start);

    static constexpr size_t powerBackfillStepSize = 12;

    /** Renders the track's mini waveform stripe (ARGB, width by height, at least 1 by 1)
        on the user queue; the callback gets it, or a null image when the track has no
        usable stored waveform, on the message thread. Nothing happens without a callback. */
    void getWaveformStripe (long long trackId, int width, int height, std::function<void (juce::Image)> callback);

    //==============================================================================
    // Queries, edits and playlists. Callbacks are called on the message thread.

    /** The rows of the query for onRows. `prepare`, when given, first sees the rows on the
        library thread: work a view does with every row before showing them (it must not
        touch the view, which may be gone by then). */
    void queryTracks (const LibraryDatabase::Query& query, std::function<void (TrackList)> onRows,
                      std::function<void (const TrackList&)> prepare = {});
    /** The number of tracks in the whole library for onCount, -1 when the database is closed
        or the count failed. Nothing happens without a callback. */
    void countTracks (std::function<void (int)> onCount);
    void listPlaylists (std::function<void (std::vector<LibraryDatabase::PlaylistInfo>)> onList);
    /** Creates a playlist holding the tracks in one transaction; onCreated gets its id, or 0
        when the database is closed or the creation failed. */
    void createPlaylistWithTracks (const juce::String& name, const std::vector<long long>& trackIds,
                                   std::function<void (long long)> onCreated);
    void removeTracksFromLibrary (const std::vector<long long>& trackIds);

    void recordPlay (long long trackId);
    void setRating (long long trackId, int rating);
    /** Gives the track its file's new path, unless another track holds that path already
        (logged). onAnswer, when given, learns on the message thread whether the path was
        taken (false also when the database is closed). */
    void updateTrackPath (long long trackId, const juce::String& newPath, std::function<void (bool)> onAnswer = {});
    /** Writes the tags into the file the library holds for the track (the given path when
        the library does not know it), then stores them. */
    void updateTrackMetadata (long long trackId, const juce::String& filePath, const juce::String& title, const juce::String& artist,
                              const juce::String& album, const juce::String& genre, const juce::String& comment,
                              const juce::String& key);
    void setTrackColour (long long trackId, juce::uint32 argb);
    void setBeatgridLocked (long long trackId, bool locked);
    void clearBeatgrid (long long trackId);
    void setGenre (long long trackId, const juce::String& genre);
    void createPlaylist (const juce::String& name, int kind);
    void deletePlaylist (long long playlistId);
    void renamePlaylist (long long playlistId, const juce::String& name);
    void setPlaylistColour (long long playlistId, juce::uint32 argb);
    void setPlaylistIcon (long long playlistId, int icon);
    void addTrackToPlaylist (long long playlistId, long long trackId);
    void removeTrackFromPlaylist (long long playlistId, long long trackId);

    //==============================================================================
    std::atomic<bool> importRunning { false };
    std::atomic<bool> importCancelRequested { false };
    std::atomic<bool> coverBacklogRunning { false };

    /** The analysis version written with every analysis and every user grid. 16: beat grids
        sit on the attacks (15 and older placed them 10 to 30 ms early), so analysed grids of an
        older version are analysed again in the background. 17: MP3s are decoded without the
        encoder's lead, so their music starts about 25 ms earlier. */
    static constexpr int analysisVersion = 17;

private:
    void run() override;
    /** Runs one job with the run loop's error handling; a background job gives up waiting for
        another program's lock once a user job is queued. */
    void runJob (const std::function<void()>& job, bool background);
    /** Runs the user jobs waiting right now; long background jobs call it between steps. */
    void runWaitingUserJobs();
    void enqueueUnanalyzedBacklog();
    /** Moves what is stored for an MP3 track that still counts the decoder's old lead by the
        lead its file declares (see LibraryDatabase::shiftTrackStart), when the file can be
        read; otherwise it stays marked for a later try. Library thread. */
    void applyStartShift (long long trackId, const juce::String& path);
    /** The same for every marked track, letting user jobs run in between. */
    void applyStartShifts();
    void runStartJob (const juce::File& databaseFile, std::function<void (juce::String)> onOpened, bool asGuest);
    /** Looks at every track's file: flags the missing ones and forgets the analysis of those
        changed since the library last saw them. Library thread. */
    void checkLibraryFiles();
    void runLoadJob (int deck, const juce::File& file);
    void runResultJob (long long trackId, const AnalysisEngine::Result& result);
    /** Stores an analysis result (or its failure); throws what the database throws. */
    void storeAnalysisResult (long long trackId, const AnalysisEngine::Result& result);
    /** Gives the result to the decks of the mask (bit d: deck d) that hold the track. */
    void applyAnalysisToDecks (long long trackId, const AnalysisEngine::Result& result, unsigned int decks = 0b1111);
    /** False while the deck still decodes the track the result belongs to. */
    bool applyAnalysisToDeck (int deck, long long trackId, const AnalysisEngine::Result& result);
    void runCoverBacklogStep();
    /** What one cover extraction did; Failed means an error left the track without entry. */
    enum class CoverOutcome { Skipped, StoredPicture, StoredEmpty, Failed };
    CoverOutcome extractCover (long long trackId, const juce::File& file);
    /** The importable files under the folder; leftOut counts those whose names (or whose
        folders' names) are not UTF-8 and so cannot be imported. */
    juce::Array<juce::File> collectFolder (const juce::File& folder, int& leftOut);

    /** Queues a background job that runs the edit when the database is open and then
        announces the change; an edit refused or failed is reported (onEditFailed). */
    void enqueueEdit (std::function<void (LibraryDatabase&)> edit);

    /** Runs a write on the library thread: refused at once while read-only, reported when
        it throws; true when it went through. With announce, every path announces the change,
        so a view shows what is stored. Library thread. */
    bool runEdit (const std::function<void (LibraryDatabase&)>& edit, const char* what, bool announce = true);
    /** Tells the message thread about a failed write, and remembers it. Library thread. */
    void reportEditFailure (WriteProblem problem);
    /** Tells the message thread once that writes go through again. Library thread. */
    void noteWriteSucceeded();

    AudioEngine& engine;
    LibraryDatabase database;
    std::unique_ptr<AnalysisEngine> analysis;

    mutable juce::CriticalSection queueLock;
    std::deque<std::function<void()>> userQueue, backgroundQueue;
    juce::WaitableEvent wakeEvent;

    juce::WeakReference<LibraryService>::Master masterReference;
    friend class juce::WeakReference<LibraryService>;
    // Made once on the message thread, so that library-thread jobs only ever copy it.
    juce::WeakReference<LibraryService> selfReference;
    std::atomic<bool> openedReadOnly { false };
    int busyTimeoutMs = sqlite::Database::defaultBusyTimeoutMs;
    // True after a write failed until one succeeds. Library thread only.
    bool writesFailing = false;
    // The track each deck was last asked to load. Message thread only.
    long long requestedTrack[4] {};
    // Tracks whose stored cues a load could not read: a deck's cues are not stored over them
    // until a load reads them. Library thread only.
    std::set<long long> unreadDeckStates;

    JUCE_DECLARE_NON_COPYABLE (LibraryService)
};
