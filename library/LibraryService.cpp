#include "library/LibraryService.h"

#include "audio/AudioEngine.h"
#include "core/Mp3Format.h"
#include "core/SafeText.h"
#include "look/GeneralOptions.h"
#include "library/LibraryServiceDetail.h"
#include "library/PowerScore.h"
#include "library/WaveformBlob.h"
#include "look/Localization.h"

#include <sqlite3.h>

using libraryservice::logLine;

LibraryService::LibraryService (AudioEngine& audioEngine)
    : juce::Thread ("Library Service"), engine (audioEngine), selfReference (this)
{
    analysis = std::make_unique<AnalysisEngine> (engine.trackLoader.getFormatManager(),
                                                 [this] (long long trackId, const AnalysisEngine::Result& result) {
                                                     handleAnalysisResult (trackId, result);
                                                 });
    startThread (juce::Thread::Priority::low);
}

LibraryService::~LibraryService()
{
    // The thread goes first: a job still running may use the analysis engine, the queues
    // or the database, so none of them may go before it has ended.
    stopLibraryThread (10000);
    if (isThreadRunning())
    {
        logLine ("LibraryService: Bibliotheks-Thread endet nicht, warte auf den laufenden Job");
        waitForThreadToExit (-1);
    }

    analysis.reset();
    masterReference.clear();
    {
        const juce::ScopedLock lock (queueLock);
        userQueue.clear();
        backgroundQueue.clear();
    }
    database.close();
    onTrackAnalysed = nullptr;
    onLibraryChanged = nullptr;
}

void LibraryService::beginStop()
{
    importCancelRequested = true;
    // A job waiting out another program's lock (an import's next batch, a stored analysis)
    // gives up now: the quit does not sit out that program's write.
    database.stopWaiting();
    signalThreadShouldExit();
    wakeEvent.signal();
}

bool LibraryService::stopLibraryThread (int timeoutMs)
{
    beginStop();
    if (! waitForThreadToExit (timeoutMs))
        return false;
    // The thread was the database's only user. Its close folds the write-ahead journal into
    // the file, syncs it and deletes the journal: done by whoever stopped the thread (as the
    // program quits, the shutdown thread while the window still draws), not later on the
    // window thread.
    database.close();
    return true;
}

//==============================================================================
void LibraryService::enqueue (std::function<void()> job, bool toUserQueue)
{
    {
        const juce::ScopedLock lock (queueLock);
        (toUserQueue ? userQueue : backgroundQueue).push_back (std::move (job));
    }
    wakeEvent.signal();
}

bool LibraryService::hasPendingUserWork() const
{
    const juce::ScopedLock lock (queueLock);
    return ! userQueue.empty();
}

void LibraryService::notifyLibraryChanged()
{
    juce::MessageManager::callAsync ([weak = selfReference] {
        if (auto* service = weak.get())
            if (service->onLibraryChanged)
                service->onLibraryChanged();
    });
}

LibraryService::WriteProblem LibraryService::problemOf (const std::exception& e) noexcept
{
    switch (sqlite::codeOf (e))
    {
        case SQLITE_FULL: return WriteProblem::diskFull;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return WriteProblem::locked;
        case SQLITE_READONLY: return WriteProblem::readOnly;
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN: return WriteProblem::ioError;
        default: return WriteProblem::other;
    }
}

juce::String LibraryService::describe (WriteProblem problem)
{
    const auto& i18n = i18n::Localization::get();
    switch (problem)
    {
        case WriteProblem::none: return {};
        case WriteProblem::diskFull: return i18n.translate ("Datentr\xc3\xa4ger voll");
        case WriteProblem::locked: return i18n.translate ("Bibliothek von einem anderen Programm gesperrt");
        case WriteProblem::readOnly: return i18n.translate ("Bibliothek schreibgesch\xc3\xbctzt");
        case WriteProblem::ioError: return i18n.translate ("Schreibfehler des Datentr\xc3\xa4gers");
        case WriteProblem::other: break;
    }
    return i18n.translate ("Fehler der Bibliothek");
}

void LibraryService::setBusyTimeout (int milliseconds)
{
    busyTimeoutMs = milliseconds;
}

bool LibraryService::runEdit (const std::function<void (LibraryDatabase&)>& edit, const char* what, bool announce)
{
    if (! database.isOpen())
        return false;
    if (database.isReadOnly())
    {
        reportEditFailure (WriteProblem::readOnly);
        return false;
    }
    try
    {
        edit (database);
    }
    catch (const std::exception& e)
    {
        logLine ("LibraryService: " + juce::String (what) + " nicht gespeichert: " + safetext::fromUtf8 (e.what()));
        reportEditFailure (problemOf (e));
        // What the views show is read again, so a refused change does not stay on screen.
        if (announce)
            notifyLibraryChanged();
        return false;
    }
    noteWriteSucceeded();
    if (announce)
        notifyLibraryChanged();
    return true;
}

void LibraryService::reportEditFailure (WriteProblem problem)
{
    writesFailing = true;
    juce::MessageManager::callAsync ([weak = selfReference, problem] {
        if (auto* service = weak.get())
            if (service->onEditFailed)
                service->onEditFailed (problem);
    });
}

void LibraryService::noteWriteSucceeded()
{
    if (! std::exchange (writesFailing, false))
        return;
    logLine ("LibraryService: Bibliothek wird wieder geschrieben");
    juce::MessageManager::callAsync ([weak = selfReference] {
        if (auto* service = weak.get())
            if (service->onWritesRestored)
                service->onWritesRestored();
    });
}

void LibraryService::run()
{
    while (! threadShouldExit())
    {
        std::function<void()> job;
        bool background = false;
        {
            const juce::ScopedLock lock (queueLock);
            background = userQueue.empty();
            auto& queue = background ? backgroundQueue : userQueue;
            if (! queue.empty())
            {
                job = std::move (queue.front());
                queue.pop_front();
            }
        }

        if (job)
            runJob (job, background);
        else
            wakeEvent.wait (500);
    }
}

void LibraryService::runJob (const std::function<void()>& job, bool background)
{
    // While another program holds the library's lock, background work waits for it only as
    // long as no job of the user's (a deck load, a query) waits behind it.
    const LibraryDatabase::LockWait wait (database, database.getBusyTimeout(),
                                          background ? std::function<bool()> ([this] { return hasPendingUserWork(); })
                                                     : std::function<bool()>());
    try
    {
        job();
    }
    catch (const std::exception& e)
    {
        logLine ("LibraryService: Job fehlgeschlagen: " + safetext::fromUtf8 (e.what()));
    }
}

void LibraryService::runWaitingUserJobs()
{
    while (! threadShouldExit())
    {
        std::function<void()> job;
        {
            const juce::ScopedLock lock (queueLock);
            if (userQueue.empty())
                return;
            job = std::move (userQueue.front());
            userQueue.pop_front();
        }
        runJob (job, false);
    }
}

//==============================================================================
void LibraryService::start (const juce::File& databaseFile, std::function<void (juce::String)> onOpened, bool asGuest)
{
    enqueue ([this, databaseFile, onOpened = std::move (onOpened), asGuest] { runStartJob (databaseFile, onOpened, asGuest); }, false);
}

void LibraryService::runStartJob (const juce::File& databaseFile, std::function<void (juce::String)> onOpened, bool asGuest)
{
    database.setBusyTimeout (busyTimeoutMs);
    const auto error = database.open (databaseFile, ! asGuest);
    openedReadOnly = error.isEmpty() && database.isReadOnly();
    if (error.isNotEmpty())
        logLine ("LibraryService: DB-Fehler: " + error);
    else
        logLine (juce::String (juce::CharPointer_UTF8 ("LibraryService: Bibliothek ge\xc3\xb6" "ffnet (")) + juce::String (database.getTrackCount())
                 + " Tracks)" + (openedReadOnly ? juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 nur lesbar")) : juce::String()));

    // The background work of a start is queued before the start is announced, so that a job
    // queued in answer to it runs after that work (and, say, a track added after the answer
    // is never taken up by the start's own backfill half-way through an edit). A library
    // opened for reading does none of it: every step of it writes.
    const bool backgroundWork = error.isEmpty() && ! asGuest && ! openedReadOnly;
    if (backgroundWork)
    {
        enqueue ([this] { applyStartShifts(); }, false);
        startCoverBacklog();
        enqueuePowerBackfill();
    }
    libraryservice::post (onOpened, error);

    // Hands tracks to the analysis engine, which runs on its own threads; reading the
    // backlog can take a while on a large library and need not hold up the answer. The files
    // are looked at first, so that one changed since its analysis is among them.
    if (backgroundWork)
    {
        checkLibraryFiles();
        enqueueUnanalyzedBacklog();
    }
}

void LibraryService::checkLibraryFiles()
{
    try
    {
        const auto files = database.listStoredFiles();
        int missing = 0;
        std::vector<long long> changed;
        // In slices, with the user's jobs (the restored decks' loads) let through in between.
        constexpr std::size_t slice = 256;
        for (std::size_t start = 0; start < files.size() && ! threadShouldExit(); start += slice)
        {
            const std::vector<LibraryDatabase::StoredFile> part (files.begin() + (std::ptrdiff_t) start,
                                                                 files.begin() + (std::ptrdiff_t) std::min (files.size(), start + slice));
            {
                // What is noted here is noted again at the next start: it waits for no
                // other program's lock.
                const LibraryDatabase::LockWait noWait (database, 0);
                missing += database.refreshFileStates (part, &changed);
            }
            runWaitingUserJobs();
        }
        if (missing > 0 || ! changed.empty())
        {
            logLine (juce::String (juce::CharPointer_UTF8 ("LibraryService: Dateien gepr\xc3\xbc" "ft \xe2\x80\x94 ")) + juce::String (missing)
                     + " fehlend, " + juce::String ((int) changed.size()) + juce::String (juce::CharPointer_UTF8 (" ge\xc3\xa4ndert")));
            notifyLibraryChanged();
        }
    }
    catch (const std::exception& e)
    {
        logLine ("LibraryService: Datei-Check fehlgeschlagen: " + safetext::fromUtf8 (e.what()));
    }
}

void LibraryService::enqueueUnanalyzedBacklog()
{
    try
    {
        const auto backlog = database.listTracksNeedingAnalysis (10000, analysisVersion);
        for (const auto& [trackId, path] : backlog)
            if (juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
                analysis->enqueue (trackId, juce::File (path), false);
        if (! backlog.empty())
            logLine ("LibraryService: " + juce::String ((int) backlog.size()) + " Tracks zur Analyse eingereiht");
    }
    catch (const std::exception& e)
    {
        logLine ("LibraryService: Analyse-Backlog fehlgeschlagen: " + safetext::fromUtf8 (e.what()));
    }
}

void LibraryService::applyStartShift (long long trackId, const juce::String& path)
{
    if (! database.awaitsStartShift (trackId) || ! juce::File::isAbsolutePath (path))
        return;
    const juce::File file (path);
    std::unique_ptr<juce::AudioFormatReader> reader (file.existsAsFile() ? engine.trackLoader.getFormatManager().createReaderFor (file)
                                                                          : nullptr);
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return;
    const auto lead = Mp3Format::removedLeadOf (*reader);
    database.shiftTrackStart (trackId, lead / reader->sampleRate);
    logLine ("LibraryService: MP3-Start von Track " + juce::String (trackId) + " um " + juce::String (lead) + " Samples verschoben");
}

void LibraryService::applyStartShifts()
{
    // A track left unshifted is shifted at its next load or start.
    const LibraryDatabase::LockWait noWait (database, 0);
    try
    {
        for (const auto& [trackId, path] : database.listTracksAwaitingStartShift())
        {
            if (threadShouldExit())
                return;
            applyStartShift (trackId, path);
            runWaitingUserJobs();
        }
    }
    catch (const std::exception& e)
    {
        logLine ("LibraryService: MP3-Start fehlgeschlagen: " + safetext::fromUtf8 (e.what()));
    }
}

//==============================================================================
void LibraryService::loadIntoDeck (int deck, const juce::File& file)
{
    if (deck < 0 || deck > 3)
        return;
    enqueue ([this, deck, file] { runLoadJob (deck, file); }, true);
}

void LibraryService::runLoadJob (int deck, const juce::File& file)
{
    DeckLoadInfo info;
    bool needsAnalysis = false, analysisUnread = false, cuesUnread = false;
    const auto path = file.getFullPathName();

    // A deck load reads. What it notes on the way (a file found missing or changed, a new
    // track, the MP3 lead moved) is written only where that costs no wait: while another
    // program holds the library's lock, or the library is read-only, it is left for a later
    // load or start, with a log line. A read that fails keeps what was read before it.
    if (database.isOpen())
    {
        const auto seen = LibraryDatabase::FileSeen::at (path);
        const bool writable = ! database.isReadOnly();
        try
        {
            if (! seen.present)
            {
                // A file that is gone is flagged in its row, never added as a new one.
                if (writable)
                {
                    const LibraryDatabase::LockWait noWait (database, 0);
                    if (database.markMissing (path) > 0)
                        logLine ("LibraryService: Datei fehlt: " + path);
                }
            }
            else
            {
                const LibraryDatabase::LockWait noWait (database, 0);
                info.trackId = database.upsertTrack (file, [this, file] { return readFileMetadata (engine.trackLoader.getFormatManager(), file); });
            }
        }
        catch (const std::exception& e)
        {
            logLine ("LibraryService: loadIntoDeck DB-Fehler: " + safetext::fromUtf8 (e.what()));
            info.trackId = 0;
        }

        if (info.trackId > 0)
        {
            // A file changed since the library looked at it loses the analysis of what it was,
            // also where that loss cannot be written now.
            bool otherAudio = false;
            try
            {
                if (const auto stored = database.storedFile (info.trackId))
                {
                    const auto change = LibraryDatabase::compareFile (*stored, seen);
                    otherAudio = change == LibraryDatabase::FileChange::audio;
                    if (change != LibraryDatabase::FileChange::none && writable)
                    {
                        const LibraryDatabase::LockWait noWait (database, 0);
                        if (database.noteFile (*stored, seen))
                            logLine (juce::String (juce::CharPointer_UTF8 ("LibraryService: Datei ge\xc3\xa4ndert, wird neu analysiert: ")) + path);
                    }
                }
            }
            catch (const std::exception& e)
            {
                logLine ("LibraryService: Dateistand von Track " + juce::String (info.trackId) + " nicht gespeichert: " + safetext::fromUtf8 (e.what()));
            }

            if (writable)
            {
                try
                {
                    const LibraryDatabase::LockWait noWait (database, 0);
                    applyStartShift (info.trackId, path);
                }
                catch (const std::exception& e)
                {
                    logLine ("LibraryService: MP3-Start von Track " + juce::String (info.trackId) + " nicht verschoben: " + safetext::fromUtf8 (e.what()));
                }
            }

            StoredDeckState state;
            try
            {
                database.loadDeckState (info.trackId, state);
                unreadDeckStates.erase (info.trackId);
            }
            catch (const std::exception& e)
            {
                logLine ("LibraryService: Cues von Track " + juce::String (info.trackId) + " nicht lesbar: " + safetext::fromUtf8 (e.what()));
                cuesUnread = true;
                // The deck starts without some of them; what it stores would replace the ones unread.
                unreadDeckStates.insert (info.trackId);
            }
            info.cueSeconds = state.cueSeconds;
            for (int i = 0; i < 8; ++i)
                info.hotcueSeconds[i] = state.hotcueSeconds[i];
            info.loopInSeconds = state.loopInSeconds;
            info.loopOutSeconds = state.loopOutSeconds;

            if (otherAudio)
            {
                needsAnalysis = true;
            }
            else
            {
                LibraryDatabase::StoredAnalysis stored;
                try
                {
                    database.loadAnalysis (info.trackId, stored);
                    needsAnalysis = ! stored.analysed;
                }
                catch (const std::exception& e)
                {
                    logLine ("LibraryService: Analyse von Track " + juce::String (info.trackId) + " nicht lesbar: " + safetext::fromUtf8 (e.what()));
                    analysisUnread = true;
                }
                info.key = stored.key;
                if (stored.bpm > 0.0)
                {
                    info.bpm = stored.bpm;
                    info.gridAnchorSeconds = stored.firstBeat;
                    info.gridConfidence = stored.gridConfidence;
                    if (stored.firstDownbeat >= 0.0 && stored.downbeatConfidence >= 0.5)
                        info.downbeatSeconds = stored.firstDownbeat;
                }
                info.waveform = WaveformData::deserialize (stored.waveformBlob.getData(), stored.waveformBlob.getSize());
            }
        }
    }

    juce::MessageManager::callAsync ([weak = selfReference, deck, file, info, needsAnalysis, analysisUnread, cuesUnread] {
        if (auto* service = weak.get())
        {
            auto& target = service->engine.getDeck (deck);
            service->requestedTrack[deck] = info.trackId;
            // The length the deck finds by decoding the file whole is the file's real one,
            // also where its header claimed another (a file cut short).
            target.loadTrack (file, service->engine.trackLoader, info, [weak, trackId = info.trackId] (const LoadedTrack& track) {
                if (auto* loaded = weak.get())
                    loaded->storeDecodedLength (trackId, track.lengthSeconds);
            });
            target.analysisPending = needsAnalysis;
            target.analysisUnreadable = analysisUnread;
            target.cuesUnreadable = cuesUnread;
        }
    });

    if (needsAnalysis && info.trackId > 0)
        analysis->enqueue (info.trackId, file, true);

    // After the post: the deck decodes while the picture is read here. Storing it waits for
    // no lock either; the cover backlog takes a track left without one.
    if (! database.isReadOnly())
    {
        const LibraryDatabase::LockWait noWait (database, 0);
        extractCoverForTrack (info.trackId, file);
    }

    notifyLibraryChanged();
}

void LibraryService::storeDecodedLength (long long trackId, double seconds)
{
    if (trackId <= 0 || seconds <= 0.0 || openedReadOnly.load())
        return;
    enqueue ([this, trackId, seconds] {
        if (! database.isOpen() || database.isReadOnly())
            return;
        // A length is a note the next load makes again: it waits for no other program's lock.
        try
        {
            const LibraryDatabase::LockWait noWait (database, 0);
            if (database.storeDuration (trackId, seconds))
                notifyLibraryChanged();
        }
        catch (const std::exception& e)
        {
            logLine (juce::String (juce::CharPointer_UTF8 ("LibraryService: L\xc3\xa4nge von Track ")) + juce::String (trackId)
                     + " nicht gespeichert: " + safetext::fromUtf8 (e.what()));
        }
    }, false);
}

void LibraryService::handleAnalysisResult (long long trackId, const AnalysisEngine::Result& result)
{
    enqueue ([this, trackId, result] { runResultJob (trackId, result); }, false);
}

void LibraryService::storeAnalysisResult (long long trackId, const AnalysisEngine::Result& result)
{
    if (database.isReadOnly())
        throw sqlite::Error ("Bibliothek nur lesbar", SQLITE_READONLY);
    if (result.away)
    {
        // A file away for a moment is not one without audio: the track keeps its length and
        // all that is stored for it, shows as missing, and is analysed again once it is seen
        // back (at a start, a deck load or an import).
        const auto path = database.getTrackPath (trackId);
        if (database.markMissing (path) > 0)
            logLine ("LibraryService: Datei fehlt: " + path);
        return;
    }
    if (result.notReadable)
    {
        // A file that is there is not missing, whatever keeps it from being read here; it
        // keeps all that is stored for it and is analysed again at the next start.
        logLine ("LibraryService: " + result.error + ": " + database.getTrackPath (trackId));
        return;
    }
    // The length is what decoded, not what the file's header claimed: a cut file is as long
    // as its audio, and a file that decodes to nothing has no length at all.
    if (result.seconds >= 0.0)
        database.storeDuration (trackId, result.seconds);
    if (result.ok)
    {
        // What the user set moves with the music before the new grid is stored.
        if (database.awaitsStartShift (trackId))
            applyStartShift (trackId, database.getTrackPath (trackId));

        juce::MemoryBlock blob;
        double powerScore = -1.0;
        if (result.waveform != nullptr)
        {
            blob = waveformblob::write (*result.waveform);
            if (result.waveform->size() > 0)
                powerScore = power::analyze (*result.waveform, result.bpm, power::durationOf (*result.waveform)).score;
        }

        database.saveAnalysis (trackId, result.bpm, result.firstBeat, blob, result.key, result.confidence, result.firstDownbeat,
                               result.downbeatConfidence, analysisVersion, powerScore);

        if (result.bpm > 0.0)
            logLine ("Analyse: Track " + juce::String (trackId) + " -> " + juce::String (result.bpm, 2) + " BPM");
        else
            logLine ("Analyse: Track " + juce::String (trackId) + " -> kein Beatgrid (" + result.error + ")");

        if (stemopts::generateOnAnalysis.load())
        {
            const juce::File file (database.getTrackPath (trackId));
            if (file.existsAsFile())
                engine.stemEngine.enqueueLibraryStems ({ file });
        }
    }
    else
    {
        database.markAnalysisFailed (trackId);
        logLine ("Analyse fehlgeschlagen: Track " + juce::String (trackId) + " (" + result.error + ")");
    }
}

void LibraryService::runResultJob (long long trackId, const AnalysisEngine::Result& result)
{
    if (! database.isOpen())
        return;

    // A result that cannot be stored (a full disk, a lock, a library opened for reading) still
    // reaches the decks that hold the track; the track is analysed again at a later start.
    try
    {
        storeAnalysisResult (trackId, result);
    }
    catch (const std::exception& e)
    {
        logLine ("LibraryService: Analyse von Track " + juce::String (trackId) + " nicht gespeichert: " + safetext::fromUtf8 (e.what()));
    }

    juce::MessageManager::callAsync ([weak = selfReference, trackId, result] {
        if (auto* service = weak.get())
            service->applyAnalysisToDecks (trackId, result);
    });
    notifyLibraryChanged();
}

void LibraryService::applyAnalysisToDecks (long long trackId, const AnalysisEngine::Result& result, unsigned int decks)
{
    unsigned int waiting = 0;
    for (int d = 0; d < 4; ++d)
        if ((decks & (1u << d)) != 0 && ! applyAnalysisToDeck (d, trackId, result))
            waiting |= 1u << d;

    // A short track's analysis can finish before a deck has decoded the same file; the track
    // the deck then publishes carries what the database held before. The result waits for
    // that load rather than being lost (another load or a failed one ends the wait), and the
    // track counts as analysed once every deck that waited has it.
    if (waiting != 0)
    {
        juce::Timer::callAfterDelay (20, [weak = selfReference, trackId, result, waiting] {
            if (auto* service = weak.get())
                service->applyAnalysisToDecks (trackId, result, waiting);
        });
        return;
    }
    if (onTrackAnalysed)
        onTrackAnalysed (trackId);
}

bool LibraryService::applyAnalysisToDeck (int d, long long trackId, const AnalysisEngine::Result& result)
{
    auto& deck = engine.getDeck (d);
    const auto track = deck.getLoadedTrack();
    if ((track != nullptr ? (long long) track->info.trackId : 0LL) != trackId)
        return ! (requestedTrack[d] == trackId && deck.getState() == Deck::State::Loading);

    deck.analysisPending = false;
    if (result.ok)
        deck.analysisUnreadable = false; // the deck holds an analysis of its own now
    if (result.bpm > 0.0)
        deck.applyBeatgrid (result.bpm, result.firstBeat, result.downbeatConfidence >= 0.5 ? result.firstDownbeat : -1.0);
    if (result.waveform != nullptr)
        deck.setWaveform (result.waveform);
    if (result.key.isNotEmpty())
        deck.keyText = result.key;
    return true;
}

void LibraryService::saveDeckState (long long trackId, const StoredDeckState& state)
{
    if (trackId <= 0)
        return;
    enqueue ([this, trackId, state] {
        if (unreadDeckStates.count (trackId) != 0)
        {
            // The deck began without the stored cues: what it holds would replace them unseen.
            logLine ("LibraryService: Cues und Loop von Track " + juce::String (trackId)
                     + " nicht gespeichert: die gespeicherten waren beim Laden nicht lesbar");
            reportEditFailure (WriteProblem::other);
            return;
        }
        runEdit ([trackId, &state] (LibraryDatabase& db) { db.saveDeckState (trackId, state); }, "Cues und Loop", false);
    }, false);
}

void LibraryService::saveBeatgrid (long long trackId, double bpm, double firstBeat, double firstDownbeat)
{
    if (trackId <= 0)
        return;
    enqueue ([this, trackId, bpm, firstBeat, firstDownbeat] {
        runEdit (
            [=] (LibraryDatabase& db) {
                db.saveAnalysis (trackId, bpm, firstBeat, {}, {}, 1.0, firstDownbeat, firstDownbeat >= 0.0 ? 1.0 : -1.0, analysisVersion, -1.0);
            },
            "Beatgrid");
    }, false);
}

void LibraryService::requestAnalysis (long long trackId, const juce::File& file, bool withPriority)
{
    if (trackId > 0 && file.existsAsFile())
        analysis->enqueue (trackId, file, withPriority);
}
