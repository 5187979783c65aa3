/*
 * Edits playlists, cover thumbnails and the play history. Each writer opens a TrackEdit first,
 * whose destructor passes the new change count to the rows kept for queryTracks, so a write here
 * does not force a read of the whole tracks table. Only recordPlay names a track, because it alone
 * changes a tracks row; playlist membership is asked afresh by each query that needs it.
 */
#include "library/LibraryDatabase.h"

long long LibraryDatabase::createPlaylist (const juce::String& name, int kind)
{
    const TrackEdit edit (*this);
    // Any kind other than 1 is stored as 0.
    const int storedKind = kind == 1 ? 1 : 0;
    const auto storedName = name.isNotEmpty() ? name : juce::String (storedKind == 1 ? "Neue Sammlung" : "Neue Playlist");
    db.prepare ("INSERT INTO playlists (name, kind) VALUES (?1, ?2);").bind (1, storedName).bind (2, storedKind).execute();
    // Read right after the insert: a further insert on this connection would replace the id.
    return db.lastInsertRowId();
}

void LibraryDatabase::deletePlaylist (long long playlistId)
{
    const TrackEdit edit (*this);
    db.prepare ("DELETE FROM playlists WHERE id = ?1;").bind (1, playlistId).execute();
}

void LibraryDatabase::renamePlaylist (long long playlistId, const juce::String& name)
{
    const TrackEdit edit (*this);
    // A name of nothing but spaces leaves the old one in place.
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return;
    db.prepare ("UPDATE playlists SET name = ?2 WHERE id = ?1;").bind (1, playlistId).bind (2, trimmed).execute();
}

void LibraryDatabase::setPlaylistColour (long long playlistId, juce::uint32 argb)
{
    const TrackEdit edit (*this);
    db.prepare ("UPDATE playlists SET color = ?2 WHERE id = ?1;").bind (1, playlistId).bind (2, argb).execute();
}

void LibraryDatabase::setPlaylistIcon (long long playlistId, int icon)
{
    const TrackEdit edit (*this);
    db.prepare ("UPDATE playlists SET icon = ?2 WHERE id = ?1;").bind (1, playlistId).bind (2, juce::jmax (0, icon)).execute();
}

std::vector<LibraryDatabase::PlaylistInfo> LibraryDatabase::listPlaylists()
{
    // Counting pt.track_id gives an empty playlist 0, where COUNT(*) would count its joined NULL
    // row as 1. The column order must match the reads below. Kind 1 comes first.
    auto select = db.prepare ("SELECT p.id, p.name, COUNT(pt.track_id), p.kind, p.color, p.icon\n"
                              "FROM playlists p\n"
                              "LEFT JOIN playlist_tracks pt ON pt.playlist_id = p.id\n"
                              "GROUP BY p.id\n"
                              "ORDER BY p.kind DESC, p.name COLLATE NOCASE;");
    std::vector<PlaylistInfo> result;
    while (select.step())
        result.push_back ({ select.getInt (0), select.getText (1), (int) select.getInt (2), (int) select.getInt (3),
                            (juce::uint32) select.getInt (4), (int) select.getInt (5) });
    return result;
}

void LibraryDatabase::addTrackToPlaylist (long long playlistId, long long trackId)
{
    const TrackEdit edit (*this);
    // A track already in the playlist keeps its position.
    auto present = db.prepare ("SELECT 1 FROM playlist_tracks WHERE playlist_id = ?1 AND track_id = ?2;");
    present.bind (1, playlistId).bind (2, trackId);
    if (present.step())
        return;

    // Appends after the highest position: 1, 2 and 5 are followed by 6, an empty playlist starts
    // at 1. Gaps left by removals are not closed.
    db.prepare ("INSERT INTO playlist_tracks (playlist_id, track_id, position) "
                "VALUES (?1, ?2, (SELECT COALESCE(MAX(position), 0) + 1 FROM playlist_tracks WHERE playlist_id = ?1));")
        .bind (1, playlistId)
        .bind (2, trackId)
        .execute();
}

void LibraryDatabase::removeTrackFromPlaylist (long long playlistId, long long trackId)
{
    const TrackEdit edit (*this);
    db.prepare ("DELETE FROM playlist_tracks WHERE playlist_id = ?1 AND track_id = ?2;").bind (1, playlistId).bind (2, trackId).execute();
}

// An empty image is stored as NULL instead of being skipped: the row itself keeps the track out of
// listTracksWithoutCover.
void LibraryDatabase::saveCoverThumbnail (long long trackId, const juce::MemoryBlock& jpeg)
{
    const TrackEdit edit (*this);
    auto upsert = db.prepare ("INSERT INTO covers (track_id, thumbnail) VALUES (?1, ?2) ON CONFLICT (track_id) DO UPDATE SET thumbnail = ?2;");
    upsert.bind (1, trackId);
    if (jpeg.isEmpty())
        upsert.bindNull (2);
    else
        upsert.bindBlob (2, jpeg.getData(), jpeg.getSize());
    upsert.execute();
}

juce::MemoryBlock LibraryDatabase::loadCoverThumbnail (long long trackId)
{
    auto select = db.prepare ("SELECT thumbnail FROM covers WHERE track_id = ?1;");
    select.bind (1, trackId);
    return select.step() ? select.getBlob (0) : juce::MemoryBlock();
}

// True for a row with a NULL thumbnail too, so it tells "already stored without a picture" from
// "no entry yet".
bool LibraryDatabase::hasCoverEntry (long long trackId)
{
    auto select = db.prepare ("SELECT 1 FROM covers WHERE track_id = ?1;");
    select.bind (1, trackId);
    return select.step();
}

std::vector<LibraryDatabase::TrackFile> LibraryDatabase::listTracksWithoutCover (int limit)
{
    // The join finds no covers row for these tracks, so a NULL thumbnail does not bring one back.
    auto select = db.prepare ("SELECT tracks.id, file_path FROM tracks LEFT JOIN covers c ON c.track_id = tracks.id "
                              "WHERE missing = 0 AND c.track_id IS NULL ORDER BY date_added DESC LIMIT ?1;");
    select.bind (1, limit);
    std::vector<TrackFile> result;
    while (select.step())
        result.emplace_back (select.getInt (0), select.getText (1));
    return result;
}

void LibraryDatabase::recordPlay (long long trackId)
{
    // Names the track, since the kept rows hold its play_count.
    const TrackEdit edit (*this, trackId);
    // One time for both writes, so last_played equals the played_at of this history entry; the
    // transaction keeps count and history in step.
    const auto now = (long long) juce::Time::currentTimeMillis();
    sqlite::Database::Transaction transaction (db);
    db.prepare ("INSERT INTO play_history (track_id, played_at) VALUES (?1, ?2);").bind (1, trackId).bind (2, now).execute();
    db.prepare ("UPDATE tracks SET play_count = play_count + 1, last_played = ?2 WHERE id = ?1;").bind (1, trackId).bind (2, now).execute();
    transaction.commit();
}
