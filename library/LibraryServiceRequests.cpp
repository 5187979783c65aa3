/*
 * Turns calls on the library into queued jobs that read or change the database. Reads fill a
 * result that starts out as empty or as a failure value, and post it to the caller whether or not
 * the database call worked. Simple changes go through enqueueEdit, which wraps them for runEdit;
 * changes that need an answer or touch a file queue a job of their own. Jobs run after the call
 * has returned, so they hold their arguments by value.
 */
#include "library/LibraryService.h"

#include "core/SafeText.h"
#include "library/LibraryServiceDetail.h"
#include "library/TagWriter.h"

using libraryservice::logLine;
using libraryservice::post;

void LibraryService::queryTracks (const LibraryDatabase::Query& query, std::function<void (TrackList)> onRows,
                                  std::function<void (const TrackList&)> prepare)
{
    enqueue ([this, query, onRows = std::move (onRows), prepare = std::move (prepare)] {
        TrackList rows;
        if (database.isOpen())
        {
            try
            {
                rows = database.queryTracks (query);
            }
            catch (const std::exception& e)
            {
                logLine ("LibraryService: Query fehlgeschlagen: " + safetext::fromUtf8 (e.what()));
            }
        }
        // Runs inside the job, before the rows are handed over, so the receiver gets them as
        // prepare left them or with what it derived from them. It is also called with an empty
        // list when the query failed or the database is closed.
        if (prepare)
            prepare (rows);
        post (onRows, std::move (rows));
    }, true);
}

void LibraryService::countTracks (std::function<void (int)> onCount)
{
    if (! onCount)
        return;
    enqueue ([this, onCount = std::move (onCount)] {
        // Stays -1 when nothing could be counted, which the caller can tell apart from 0 for an
        // empty library.
        int count = -1;
        if (database.isOpen())
        {
            try
            {
                count = database.getTrackCount();
            }
            catch (const std::exception& e)
            {
                logLine ("LibraryService: countTracks: " + safetext::fromUtf8 (e.what()));
            }
        }
        post (onCount, count);
    }, true);
}

void LibraryService::listPlaylists (std::function<void (std::vector<LibraryDatabase::PlaylistInfo>)> onList)
{
    enqueue ([this, onList = std::move (onList)] {
        // An empty list reaches the caller both when there are no playlists and when they could
        // not be read.
        std::vector<LibraryDatabase::PlaylistInfo> list;
        if (database.isOpen())
        {
            try
            {
                list = database.listPlaylists();
            }
            catch (const std::exception& e)
            {
                logLine ("LibraryService: listPlaylists: " + safetext::fromUtf8 (e.what()));
            }
        }
        post (onList, std::move (list));
    }, false);
}

void LibraryService::createPlaylistWithTracks (const juce::String& name, const std::vector<long long>& trackIds,
                                               std::function<void (long long)> onCreated)
{
    enqueue ([this, name, trackIds, onCreated = std::move (onCreated)] {
        long long newId = 0;
        // All or nothing: a half-filled playlist is worse than none, and the caller is
        // always answered (0 on failure).
        runEdit (
            [&] (LibraryDatabase& db) {
                // Covers the new playlist and its entries together; an exception before the commit
                // leaves neither behind.
                sqlite::Database::Transaction transaction (db.getConnection());
                const auto id = db.createPlaylist (name, 0);
                // Ids of 0 or less are passed over without failing the whole: 5, 0, 7 adds 5 and
                // then 7. If no id is usable, the playlist is still created, empty.
                for (const auto trackId : trackIds)
                    if (trackId > 0)
                        db.addTrackToPlaylist (id, trackId);
                transaction.commit();
                // Set only after the commit, so an exception in any step before leaves the 0 that
                // tells the caller of the failure.
                newId = id;
            },
            "Playlist");
        post (onCreated, newId);
    }, false);
}

void LibraryService::removeTracksFromLibrary (const std::vector<long long>& trackIds)
{
    if (trackIds.empty())
        return;
    // The whole selection is one edit job, not one job for each track; ids of 0 or less are
    // skipped.
    enqueueEdit ([trackIds] (LibraryDatabase& db) {
        for (const auto id : trackIds)
            if (id > 0)
                db.removeTrack (id);
    });
}

void LibraryService::enqueueEdit (std::function<void (LibraryDatabase&)> edit)
{
    // The edit gets the database as an argument when runEdit calls it, so edits need not capture
    // the service. Whatever else they use must be captured by value, since the caller's variables
    // may be gone by then.
    enqueue ([this, edit = std::move (edit)] { runEdit (edit, "Bearbeitung"); }, false);
}

void LibraryService::recordPlay (long long trackId)
{
    // An id of 0 or less stands for no stored track: the call ends here and no job is queued. The
    // other edits of a single track keep the same rule.
    if (trackId > 0)
        enqueueEdit ([trackId] (LibraryDatabase& db) { db.recordPlay (trackId); });
}

void LibraryService::setRating (long long trackId, int rating)
{
    if (trackId > 0)
        enqueueEdit ([trackId, rating] (LibraryDatabase& db) { db.setRating (trackId, rating); });
}

void LibraryService::updateTrackPath (long long trackId, const juce::String& newPath, std::function<void (bool)> onAnswer)
{
    if (trackId <= 0)
    {
        // Even a call without a usable id is answered, through post like the answers from the job,
        // so the caller needs no separate path for it.
        libraryservice::post (onAnswer, false);
        return;
    }
    enqueue ([this, trackId, newPath, onAnswer = std::move (onAnswer)] {
        bool taken = false;
        if (database.isOpen())
        {
            try
            {
                // False means the path was refused, which is only logged; an exception is also
                // reported as a failed edit. The caller sees false in both cases.
                taken = database.updateTrackPath (trackId, newPath);
                if (! taken)
                    logLine ("updateTrackPath: Zielpfad bereits in der Bibliothek: " + newPath);
            }
            catch (const std::exception& e)
            {
                logLine ("LibraryService: updateTrackPath: " + safetext::fromUtf8 (e.what()));
                reportEditFailure (problemOf (e));
            }
            // Reached after success, refusal and exception alike, but not when the database is
            // closed.
            notifyLibraryChanged();
        }
        // The caller is always answered: a refused path sends its file back.
        libraryservice::post (onAnswer, taken);
    }, false);
}

void LibraryService::updateTrackMetadata (long long trackId, const juce::String& filePath, const juce::String& title,
                                          const juce::String& artist, const juce::String& album, const juce::String& genre,
                                          const juce::String& comment, const juce::String& key)
{
    if (trackId <= 0)
        return;
    // The tags are bundled once because the job uses them twice, for the file and for the database
    // entry.
    enqueue ([this, trackId, filePath, tags = tagwriter::Tags { title, artist, album, genre, comment, key }] {
        // The tags go into the file the library holds for this track, whatever path the
        // caller had in hand; the caller's path serves only a track the library lacks.
        juce::String path = filePath;
        if (database.isOpen())
        {
            try
            {
                // The caller's path stays in use when the stored one is empty, the lookup throws
                // or the database is closed.
                if (const auto stored = database.getTrackPath (trackId); stored.isNotEmpty())
                    path = stored;
            }
            catch (const std::exception& e)
            {
                logLine ("LibraryService: Job fehlgeschlagen: " + safetext::fromUtf8 (e.what()));
            }
        }

        // Has to be taken before the tags are written: together with the state taken afterwards it
        // lets the database recognise the change to the file as the library's own.
        const auto before = LibraryDatabase::FileSeen::at (path);
        // The path is tested first because juce::File expects an absolute one. A failed write is
        // only logged, and the database edit below still runs, so the library can hold tags that
        // the file lacks.
        if (! juce::File::isAbsolutePath (path) || ! tagwriter::writeTags (juce::File (path), tags))
            logLine ("TagWriter: Datei-Tags konnten nicht geschrieben werden: " + path);

        // The file is new only by the tags written here: its audio is still what was analysed.
        runEdit (
            [&] (LibraryDatabase& db) {
                // The second state is read here, after the write; reading it earlier would record
                // the file as it was before its tags changed.
                db.noteOwnWrite (trackId, before, LibraryDatabase::FileSeen::at (path));
                db.updateTrackMetadata (trackId, tags.title, tags.artist, tags.album, tags.genre, tags.comment, tags.key);
            },
            "Tags");
    }, false);
}

void LibraryService::setTrackColour (long long trackId, juce::uint32 argb)
{
    if (trackId > 0)
        enqueueEdit ([trackId, argb] (LibraryDatabase& db) { db.setTrackColour (trackId, argb); });
}

void LibraryService::setBeatgridLocked (long long trackId, bool locked)
{
    if (trackId > 0)
        enqueueEdit ([trackId, locked] (LibraryDatabase& db) { db.setBeatgridLocked (trackId, locked); });
}

void LibraryService::clearBeatgrid (long long trackId)
{
    if (trackId > 0)
        enqueueEdit ([trackId] (LibraryDatabase& db) { db.clearBeatgrid (trackId); });
}

void LibraryService::setGenre (long long trackId, const juce::String& genre)
{
    // Changes the library entry only; unlike updateTrackMetadata, this job writes no tags into the
    // file.
    if (trackId > 0)
        enqueueEdit ([trackId, genre] (LibraryDatabase& db) { db.setGenre (trackId, genre); });
}

void LibraryService::createPlaylist (const juce::String& name, int kind)
{
    // The new id is not passed back; a caller that needs it uses createPlaylistWithTracks, which
    // always creates kind 0.
    enqueueEdit ([name, kind] (LibraryDatabase& db) { db.createPlaylist (name, kind); });
}

void LibraryService::deletePlaylist (long long playlistId)
{
    enqueueEdit ([playlistId] (LibraryDatabase& db) { db.deletePlaylist (playlistId); });
}

void LibraryService::renamePlaylist (long long playlistId, const juce::String& name)
{
    enqueueEdit ([playlistId, name] (LibraryDatabase& db) { db.renamePlaylist (playlistId, name); });
}

void LibraryService::setPlaylistColour (long long playlistId, juce::uint32 argb)
{
    enqueueEdit ([playlistId, argb] (LibraryDatabase& db) { db.setPlaylistColour (playlistId, argb); });
}

void LibraryService::setPlaylistIcon (long long playlistId, int icon)
{
    enqueueEdit ([playlistId, icon] (LibraryDatabase& db) { db.setPlaylistIcon (playlistId, icon); });
}

void LibraryService::addTrackToPlaylist (long long playlistId, long long trackId)
{
    // Both ids must be above 0: playlist 3 with track 0 queues nothing.
    if (playlistId > 0 && trackId > 0)
        enqueueEdit ([playlistId, trackId] (LibraryDatabase& db) { db.addTrackToPlaylist (playlistId, trackId); });
}

void LibraryService::removeTrackFromPlaylist (long long playlistId, long long trackId)
{
    if (playlistId > 0 && trackId > 0)
        enqueueEdit ([playlistId, trackId] (LibraryDatabase& db) { db.removeTrackFromPlaylist (playlistId, trackId); });
}
