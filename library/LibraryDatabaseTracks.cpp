/*
 * Adds, edits and deletes rows of the tracks table and keeps them in step with the files on disk.
 * To check a file, the row as last read (StoredFile) and the file as it is now (FileSeen::at) go
 * to compareFile, which tells nothing to do, something to note and changed audio apart;
 * noteStoredFile then writes the outcome. Updates and deletes of a track run while a TrackEdit for
 * its id is in scope.
 */
#include "library/LibraryDatabase.h"

#include "core/AsciiCase.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <map>

namespace
{
// Drops the leading dot and upper-cases the rest, so "song.flac" gives "FLAC"; a name without an
// extension gives an empty string.
juce::String extensionFormat (const juce::File& file) { return asciicase::upper (file.getFileExtension().trimCharactersAtStart (".")); }
} // namespace

// Returns the id of the row for this path, inserting one if there is none. An existing row comes
// back untouched, and readMetadata is not called for it. created may be null.
long long LibraryDatabase::upsertTrack (const juce::File& file, const std::function<FileMetadata()>& readMetadata, bool* created)
{
    if (created != nullptr)
        *created = false;

    const auto path = file.getFullPathName();
    auto findId = [&]() -> long long {
        auto select = db.prepare ("SELECT id FROM tracks WHERE file_path = ?1;");
        select.bind (1, path);
        return select.step() ? select.getInt (0) : 0;
    };

    if (const auto existing = findId(); existing > 0)
        return existing;

    if (created != nullptr)
        *created = true;

    TrackEdit edit (*this);

    const auto metadata = readMetadata ? readMetadata() : FileMetadata {};
    const auto seen = FileSeen::at (path);
    // Should a row with the same path have appeared since the first lookup, for instance while
    // readMetadata ran, the conflict clause drops this insert and the second findId returns that
    // row's id.
    auto insert = db.prepare ("INSERT INTO tracks (file_path, title, artist, duration, sample_rate, bitrate_kbps, file_format, date_added, missing, "
                              "file_size, file_modified) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?9, ?10) ON CONFLICT (file_path) DO NOTHING;");
    insert.bind (1, path)
        .bind (2, metadata.title.isNotEmpty() ? metadata.title : file.getFileNameWithoutExtension())
        .bind (3, metadata.artist)
        .bind (4, metadata.duration)
        .bind (5, metadata.sampleRate)
        .bind (6, metadata.bitrateKbps)
        .bind (7, metadata.format.isNotEmpty() ? metadata.format : extensionFormat (file))
        .bind (8, (long long) juce::Time::currentTimeMillis())
        .bind (9, (long long) seen.size)
        .bind (10, (long long) seen.modifiedMs);
    insert.execute();

    const auto id = findId();
    edit.add (id);
    return id;
}

// Ratings are held within 0 to 5: 7 is stored as 5 and -2 as 0.
void LibraryDatabase::setRating (long long trackId, int rating)
{
    const TrackEdit edit (*this, trackId);
    db.prepare ("UPDATE tracks SET rating = ?2 WHERE id = ?1;").bind (1, trackId).bind (2, juce::jlimit (0, 5, rating)).execute();
}

void LibraryDatabase::setGenre (long long trackId, const juce::String& genre)
{
    const TrackEdit edit (*this, trackId);
    db.prepare ("UPDATE tracks SET genre = ?2 WHERE id = ?1;").bind (1, trackId).bind (2, genre).execute();
}

void LibraryDatabase::setTrackColour (long long trackId, juce::uint32 argb)
{
    const TrackEdit edit (*this, trackId);
    db.prepare ("UPDATE tracks SET color = ?2 WHERE id = ?1;").bind (1, trackId).bind (2, argb).execute();
}

// Overwrites all six columns, so a caller that changes one field must pass the current values of
// the others; an empty string does not keep the old text.
void LibraryDatabase::updateTrackMetadata (long long trackId, const juce::String& title, const juce::String& artist,
                                           const juce::String& album, const juce::String& genre, const juce::String& comment,
                                           const juce::String& key)
{
    const TrackEdit edit (*this, trackId);
    db.prepare ("UPDATE tracks SET title = ?2, artist = ?3, album = ?4, genre = ?5, comment = ?6, key = ?7 WHERE id = ?1;")
        .bind (1, trackId)
        .bind (2, title)
        .bind (3, artist)
        .bind (4, album)
        .bind (5, genre)
        .bind (6, comment)
        .bind (7, key)
        .execute();
}

// Returns false and writes nothing when another row already has newPath; the row's own path does
// not count as taken. On success missing is cleared without looking at the disk. The recorded size
// and time stay, so that a different file at the new path can show up as changed audio later.
bool LibraryDatabase::updateTrackPath (long long trackId, const juce::String& newPath)
{
    const TrackEdit edit (*this, trackId);
    auto taken = db.prepare ("SELECT id FROM tracks WHERE file_path = ?1 AND id != ?2;");
    taken.bind (1, newPath).bind (2, trackId);
    if (taken.step())
        return false;

    db.prepare ("UPDATE tracks SET file_path = ?2, missing = 0 WHERE id = ?1;").bind (1, trackId).bind (2, newPath).execute();
    return true;
}

void LibraryDatabase::removeTrack (long long trackId)
{
    const TrackEdit edit (*this, trackId);
    db.prepare ("DELETE FROM tracks WHERE id = ?1;").bind (1, trackId).execute();
}

int LibraryDatabase::getTrackCount()
{
    auto count = db.prepare ("SELECT COUNT(*) FROM tracks;");
    return count.step() ? (int) count.getInt (0) : 0;
}

juce::String LibraryDatabase::getTrackPath (long long trackId)
{
    auto select = db.prepare ("SELECT file_path FROM tracks WHERE id = ?1;");
    select.bind (1, trackId);
    return select.step() ? select.getText (0) : juce::String();
}

int LibraryDatabase::refreshMissingFlags() { return refreshFileStates (listStoredFiles()); }

// Takes the size and time of a regular file. A folder, a failed stat or a relative path, which
// stat would resolve against the working directory, returns the default FileSeen instead.
LibraryDatabase::FileSeen LibraryDatabase::FileSeen::at (const juce::String& path)
{
    FileSeen seen;
    struct stat info {};
    if (! juce::File::isAbsolutePath (path) || ::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return seen;
    seen.present = true;
    seen.size = (std::int64_t) info.st_size;
    // Seconds and nanoseconds become whole milliseconds: 12 s and 345678901 ns give 12345.
    seen.modifiedMs = (std::int64_t) info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000;
    return seen;
}

std::vector<LibraryDatabase::StoredFile> LibraryDatabase::listStoredFiles()
{
    std::vector<StoredFile> files;
    auto select = db.prepare ("SELECT id, file_path, missing, file_size, file_modified FROM tracks ORDER BY id;");
    while (select.step())
        files.push_back ({ select.getInt (0), select.getText (1), select.getInt (2) != 0, select.getInt (3), select.getInt (4) });
    return files;
}

// Works in two passes: the first looks at the disk and compares, the second writes in one
// transaction. Returns how many files are absent now, those already flagged included. changed may
// be null; it gains only ids whose audio changed and is not cleared first.
int LibraryDatabase::refreshFileStates (const std::vector<StoredFile>& files, std::vector<long long>* changed)
{
    // Each folder is asked once: a library on an unplugged drive costs one test per folder.
    std::map<juce::String, bool> folderExists;
    std::vector<FileSeen> seen (files.size());
    int missingCount = 0;
    bool anyToWrite = false;
    for (size_t i = 0; i < files.size(); ++i)
    {
        const auto& stored = files[i];
        if (juce::File::isAbsolutePath (stored.path))
        {
            const auto folder = juce::File (stored.path).getParentDirectory().getFullPathName();
            auto known = folderExists.find (folder);
            if (known == folderExists.end())
                known = folderExists.emplace (folder, juce::File (folder).isDirectory()).first;
            if (known->second)
                seen[i] = FileSeen::at (stored.path);
        }
        if (! seen[i].present)
            ++missingCount;
        anyToWrite = anyToWrite || compareFile (stored, seen[i]) != FileChange::none;
    }

    // Files as their rows hold them take no write lock, which another program may hold.
    if (! anyToWrite)
        return missingCount;

    sqlite::Database::Transaction transaction (db);
    for (size_t i = 0; i < files.size(); ++i)
        if (noteStoredFile (files[i], seen[i]) && changed != nullptr)
            changed->push_back (files[i].id);
    transaction.commit();
    return missingCount;
}

// Size 0 together with time 0 means nothing is recorded yet. Such a row is noted, not taken for
// changed audio, so its analysis survives. With 5000 bytes and time 1000 stored, seeing 5000 and
// 2000 is audio; seeing the same pair is none, or noted if the missing flag has to be cleared.
LibraryDatabase::FileChange LibraryDatabase::compareFile (const StoredFile& stored, const FileSeen& seen) noexcept
{
    if (! seen.present)
        return stored.missing ? FileChange::none : FileChange::noted;
    const bool known = stored.size != 0 || stored.modifiedMs != 0;
    if (known && (stored.size != seen.size || stored.modifiedMs != seen.modifiedMs))
        return FileChange::audio;
    return stored.missing || ! known ? FileChange::noted : FileChange::none;
}

// Returns true only if the audio changed and the row was updated. It opens no transaction itself:
// refreshFileStates and noteFile wrap it in one, so that the new file state and the analysis reset
// are committed together.
bool LibraryDatabase::noteStoredFile (const StoredFile& stored, const FileSeen& seen)
{
    const auto change = compareFile (stored, seen);
    if (change == FileChange::none)
        return false; // most files, most of the time: nothing is written and no row named

    if (! seen.present)
    {
        const TrackEdit edit (*this, stored.id);
        db.prepare ("UPDATE tracks SET missing = 1 WHERE id = ?1;").bind (1, stored.id).execute();
        return false;
    }

    const bool changed = change == FileChange::audio;
    const TrackEdit edit (*this, stored.id);
    // The WHERE clause also demands the size and time read earlier. If the row was changed in
    // between, nothing matches and the function leaves without resetting an analysis on the
    // strength of old values.
    db.prepare ("UPDATE tracks SET missing = 0, file_size = ?2, file_modified = ?3 WHERE id = ?1 AND file_size = ?4 AND file_modified = ?5;")
        .bind (1, stored.id)
        .bind (2, (long long) seen.size)
        .bind (3, (long long) seen.modifiedMs)
        .bind (4, (long long) stored.size)
        .bind (5, (long long) stored.modifiedMs)
        .execute();
    // This counts the latest write on the connection, so read it before the next one runs.
    if (sqlite3_changes (db.getHandle()) == 0)
        return false;
    if (changed)
    {
        // A grid the user locked is kept, and with it the tempo it stands for.
        db.prepare ("UPDATE tracks SET analysis_status = 0, key = '', power_score = 0, bpm = CASE WHEN EXISTS "
                    "(SELECT 1 FROM beatgrids WHERE track_id = ?1 AND locked = 1) THEN bpm ELSE 0 END WHERE id = ?1;")
            .bind (1, stored.id)
            .execute();
        for (const char* forget : { "DELETE FROM beatgrids WHERE track_id = ?1 AND locked = 0;", "DELETE FROM analysis_cache WHERE track_id = ?1;",
                                    "DELETE FROM covers WHERE track_id = ?1;" })
            db.prepare (forget).bind (1, stored.id).execute();
    }
    return changed;
}

std::optional<LibraryDatabase::StoredFile> LibraryDatabase::storedFile (long long trackId)
{
    auto select = db.prepare ("SELECT file_path, missing, file_size, file_modified FROM tracks WHERE id = ?1;");
    select.bind (1, trackId);
    if (! select.step())
        return std::nullopt;
    return StoredFile { trackId, select.getText (0), select.getInt (1) != 0, select.getInt (2), select.getInt (3) };
}

// Returns false for an unknown id too, and for a file whose absence or return was merely noted.
bool LibraryDatabase::noteFile (long long trackId, const FileSeen& seen)
{
    const auto stored = storedFile (trackId);
    return stored.has_value() && noteFile (*stored, seen);
}

bool LibraryDatabase::noteFile (const StoredFile& stored, const FileSeen& seen)
{
    // A file as the row holds it takes no write lock: a deck load must not wait for one
    // another program holds.
    if (compareFile (stored, seen) == FileChange::none)
        return false;
    sqlite::Database::Transaction transaction (db);
    const bool changed = noteStoredFile (stored, seen);
    transaction.commit();
    return changed;
}

// Moves the recorded state along with a write the caller made, so that the next comparison does
// not take it for new audio and drop the analysis. With 5000/1000 both stored and in before, an
// after of 5200/3000 is stored. If the row holds 4000/500 instead, the file had already changed
// before the write, and leaving the row alone keeps that change detectable.
void LibraryDatabase::noteOwnWrite (long long trackId, const FileSeen& before, const FileSeen& after)
{
    if (! before.present || ! after.present)
        return;
    const TrackEdit edit (*this, trackId);
    db.prepare ("UPDATE tracks SET file_size = ?2, file_modified = ?3 WHERE id = ?1 "
                "AND ((file_size = ?4 AND file_modified = ?5) OR (file_size = 0 AND file_modified = 0));")
        .bind (1, trackId)
        .bind (2, (long long) after.size)
        .bind (3, (long long) after.modifiedMs)
        .bind (4, (long long) before.size)
        .bind (5, (long long) before.modifiedMs)
        .execute();
}

// Returns the row's id even if it was flagged already, or 0 when no row has this path.
long long LibraryDatabase::markMissing (const juce::String& path)
{
    auto select = db.prepare ("SELECT id FROM tracks WHERE file_path = ?1;");
    select.bind (1, path);
    const auto id = select.step() ? select.getInt (0) : 0;
    if (id > 0)
    {
        const TrackEdit edit (*this, id);
        db.prepare ("UPDATE tracks SET missing = 1 WHERE id = ?1 AND missing = 0;").bind (1, id).execute();
    }
    return id;
}

// Differences up to 0.01 s are left alone: with 180.0 stored, 180.005 writes nothing and returns
// false, while 180.5 is stored and returns true. An unknown id also returns false.
bool LibraryDatabase::storeDuration (long long trackId, double seconds)
{
    const TrackEdit edit (*this, trackId);
    db.prepare ("UPDATE tracks SET duration = ?2 WHERE id = ?1 AND abs (duration - ?2) > 0.01;").bind (1, trackId).bind (2, seconds).execute();
    return sqlite3_changes (db.getHandle()) > 0;
}
