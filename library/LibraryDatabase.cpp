/*
 * Opens the library's SQLite file and brings its tables up to the current schema. open() runs in a
 * fixed order: copy the file, connect, check that it is a library, register like_any, run the
 * missing migration steps, check the schema again; a problem found after connecting closes the
 * connection. The safety copy works through raw SQLite handles of its own, while migration goes
 * through the member connection. LockWait objects change the lock wait of that connection for a
 * while, and a count of open() calls tells them whether their saved values still apply.
 */
#include "library/LibraryDatabase.h"

#include "core/SafeText.h"
#include "library/LibrarySchema.h"
#include "library/LikePattern.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace
{
// The tables of the first schema version. tracks.color is part of it; older builds that
// lacked it get it from step 9.
const char* const baseSchema = R"sql(
CREATE TABLE IF NOT EXISTS tracks (
    id INTEGER PRIMARY KEY,
    file_path TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL DEFAULT '',
    artist TEXT NOT NULL DEFAULT '',
    album TEXT NOT NULL DEFAULT '',
    genre TEXT NOT NULL DEFAULT '',
    bpm REAL NOT NULL DEFAULT 0,
    key TEXT NOT NULL DEFAULT '',
    duration REAL NOT NULL DEFAULT 0,
    rating INTEGER NOT NULL DEFAULT 0,
    comment TEXT NOT NULL DEFAULT '',
    color INTEGER NOT NULL DEFAULT 0,
    date_added INTEGER NOT NULL DEFAULT 0,
    last_played INTEGER NOT NULL DEFAULT 0,
    play_count INTEGER NOT NULL DEFAULT 0,
    waveform_cache_path TEXT NOT NULL DEFAULT '',
    analysis_status INTEGER NOT NULL DEFAULT 0,
    sample_rate REAL NOT NULL DEFAULT 0,
    bitrate_kbps INTEGER NOT NULL DEFAULT 0,
    file_format TEXT NOT NULL DEFAULT '',
    missing INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_tracks_title ON tracks (title);
CREATE INDEX IF NOT EXISTS idx_tracks_artist ON tracks (artist);
CREATE TABLE IF NOT EXISTS cue_points (
    id INTEGER PRIMARY KEY,
    track_id INTEGER NOT NULL REFERENCES tracks (id) ON DELETE CASCADE,
    idx INTEGER NOT NULL, -- 0 = Haupt-Cue, 1..8 = Hotcues
    position REAL NOT NULL,
    label TEXT NOT NULL DEFAULT '',
    color INTEGER NOT NULL DEFAULT 0,
    UNIQUE (track_id, idx)
);
CREATE TABLE IF NOT EXISTS loops (
    id INTEGER PRIMARY KEY,
    track_id INTEGER NOT NULL REFERENCES tracks (id) ON DELETE CASCADE,
    start_seconds REAL NOT NULL,
    end_seconds REAL NOT NULL,
    name TEXT NOT NULL DEFAULT '',
    UNIQUE (track_id, name)
);
CREATE TABLE IF NOT EXISTS beatgrids (
    track_id INTEGER PRIMARY KEY REFERENCES tracks (id) ON DELETE CASCADE,
    first_beat REAL NOT NULL DEFAULT 0,
    beat_length REAL NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS analysis_cache (
    track_id INTEGER PRIMARY KEY REFERENCES tracks (id) ON DELETE CASCADE,
    version INTEGER NOT NULL DEFAULT 0,
    data BLOB
);
CREATE TABLE IF NOT EXISTS play_history (
    id INTEGER PRIMARY KEY,
    track_id INTEGER NOT NULL REFERENCES tracks (id) ON DELETE CASCADE,
    played_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS playlists (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    is_smart INTEGER NOT NULL DEFAULT 0,
    rule TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS playlist_tracks (
    playlist_id INTEGER NOT NULL REFERENCES playlists (id) ON DELETE CASCADE,
    track_id INTEGER NOT NULL REFERENCES tracks (id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    PRIMARY KEY (playlist_id, position)
);
CREATE TABLE IF NOT EXISTS tags (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS track_tags (
    track_id INTEGER NOT NULL REFERENCES tracks (id) ON DELETE CASCADE,
    tag_id INTEGER NOT NULL REFERENCES tags (id) ON DELETE CASCADE,
    PRIMARY KEY (track_id, tag_id)
);
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL DEFAULT ''
);
)sql";

void logLine (const juce::String& line) { juce::Logger::writeToLog (line); }

// like_any(pattern, a, b, ...) is "a LIKE pattern OR b LIKE pattern OR ...", operand by
// operand with the results SQLite's LIKE gives (blobs, NULLs, the pattern length limit),
// but with the pattern compiled once per statement instead of walked afresh per column.
void likeAny (sqlite3_context* context, int argc, sqlite3_value** values)
{
    // Asked once per process, because it depends on how SQLite was built. In such a build LIKE
    // answers 0 for a blob operand instead of reading its bytes as text, and this function has to
    // agree with it.
    static const bool blobsNeverMatch = sqlite3_compileoption_used ("LIKE_DOESNT_MATCH_BLOBS") != 0;

    sqlite3_value* const patternValue = values[0];
    const bool patternIsBlob = blobsNeverMatch && sqlite3_value_type (patternValue) == SQLITE_BLOB;
    // SQLite keeps this object between rows while the pattern argument is constant in the
    // statement. It is null on the first row, and on later rows when SQLite did not keep it; the
    // pattern is then compiled again below.
    auto* pattern = static_cast<LikePattern*> (sqlite3_get_auxdata (context, 0));
    std::unique_ptr<LikePattern> compiled;
    const char* patternText = nullptr;
    bool patternChecked = false;
    bool anyNull = false;
    bool matched = false;
    try
    {
        for (int i = 1; i < argc && ! matched; ++i)
        {
            // A skipped operand counts as 0, not as NULL. With a blob pattern all operands are
            // skipped, so the result is 0 even when a column is NULL.
            if (patternIsBlob || (blobsNeverMatch && sqlite3_value_type (values[i]) == SQLITE_BLOB))
                continue;
            if (! patternChecked)
            {
                // Tested when the first operand needs the pattern, as a LIKE chain would do, and
                // before compiling, so an overlong pattern costs nothing. The -1 reads the
                // connection's limit without changing it.
                if (sqlite3_value_bytes (patternValue) > sqlite3_limit (sqlite3_context_db_handle (context), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1))
                {
                    sqlite3_result_error (context, "LIKE or GLOB pattern too complex", -1);
                    return;
                }
                patternText = reinterpret_cast<const char*> (sqlite3_value_text (patternValue));
                patternChecked = true;
            }
            const auto* text = reinterpret_cast<const char*> (sqlite3_value_text (values[i]));
            if (patternText == nullptr || text == nullptr)
            {
                // A NULL does not end the search, since OR still yields 1 when a later operand
                // matches. For the pattern '%a%', the operands NULL and 'abc' give 1, while NULL
                // and 'xyz' give NULL. A NULL pattern makes each operand that is not skipped count
                // as NULL.
                anyNull = true;
                continue;
            }
            if (pattern == nullptr)
            {
                // Owned here until the end of the function, so an exception or an early return
                // frees it. A pattern taken from SQLite's store stays SQLite's and must not be
                // deleted here.
                compiled = std::make_unique<LikePattern> (patternText);
                pattern = compiled.get();
            }
            // The text was fetched before its size is asked for: the fetch may convert the value,
            // and the byte count must belong to the converted UTF-8.
            matched = pattern->matches (text, (size_t) sqlite3_value_bytes (values[i]));
        }
    }
    catch (const std::bad_alloc&)
    {
        // SQLite calls this function from C, so the exception must end here and is handed on as an
        // out-of-memory result.
        sqlite3_result_error_nomem (context);
        return;
    }

    if (matched)
        sqlite3_result_int (context, 1);
    else if (anyNull)
        sqlite3_result_null (context);
    else
        sqlite3_result_int (context, 0);

    // Last: SQLite may delete the pattern at once when it cannot keep it.
    if (compiled != nullptr)
        sqlite3_set_auxdata (context, 0, compiled.release(), [] (void* p) { delete static_cast<LikePattern*> (p); });
}

/** Closes a raw handle when it goes out of scope. */
struct ScopedHandle
{
    sqlite3* handle = nullptr;
    // A failed sqlite3_open_v2 usually leaves a handle that still needs closing, so this runs
    // whether the open worked or not. Closing a null handle does nothing.
    ~ScopedHandle() { sqlite3_close_v2 (handle); }
};

// A sound file answers with a single row "ok"; otherwise the rows describe problems. Reading the
// first row is therefore enough, and a statement that cannot be prepared or stepped counts as a
// failed check.
bool passesIntegrityCheck (sqlite3* handle)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2 (handle, "PRAGMA integrity_check;", -1, &statement, nullptr) != SQLITE_OK)
        return false;
    bool ok = false;
    if (sqlite3_step (statement) == SQLITE_ROW)
    {
        const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, 0));
        ok = text != nullptr && std::strcmp (text, "ok") == 0;
    }
    sqlite3_finalize (statement);
    return ok;
}

// Returns 0 when the version cannot be read, which is also what SQLite reports for a file that
// never had one set.
int userVersionOf (sqlite3* handle)
{
    sqlite3_stmt* statement = nullptr;
    int version = 0;
    if (sqlite3_prepare_v2 (handle, "PRAGMA user_version;", -1, &statement, nullptr) == SQLITE_OK && sqlite3_step (statement) == SQLITE_ROW)
        version = sqlite3_column_int (statement, 0);
    sqlite3_finalize (statement);
    return version;
}

/** What open() would accept; a file of an older version is not complete before migration. */
bool isSoundLibrary (sqlite3* handle)
{
    // The order matters: the schema is looked at after the pages proved readable. A file at
    // version 9 passes with the first two checks, while one at version 12 must also have the
    // complete current schema.
    return passesIntegrityCheck (handle) && libraryschema::problemBeforeMigration (handle).isEmpty()
           && (userVersionOf (handle) < LibraryDatabase::schemaVersion || libraryschema::problemAfterMigration (handle).isEmpty());
}
} // namespace

juce::File LibraryDatabase::backupFileFor (const juce::File& file)
{
    // Just the last extension is dropped, so "my.library.db" gives "my.library.backup.db" in the
    // same folder.
    return file.getSiblingFile (file.getFileNameWithoutExtension() + ".backup.db");
}

// The copy is taken through SQLite's online backup, so pages still in the write-ahead log
// are included, and it replaces the previous copy only after it passed an integrity check and
// the schema check that open() makes: a damaged library never overwrites the last good backup.
void LibraryDatabase::makeSafetyCopy (const juce::File& file)
{
    // On a first start there is nothing to copy, and that is not reported as a failure.
    if (! file.existsAsFile())
        return;

    const auto backup = backupFileFor (file);
    const auto fresh = backup.getSiblingFile (backup.getFileName() + ".new");
    auto removeFresh = [&fresh] {
        // Journal files go together with the database file, because SQLite could apply a leftover
        // one to a new file of the same name.
        for (const char* suffix : { "", "-wal", "-shm", "-journal" })
            fresh.getSiblingFile (fresh.getFileName() + suffix).deleteFile();
    };
    // Clears what an interrupted earlier run may have left, so the copy starts from an empty file.
    removeFresh();

    bool copied = false;
    {
        // The block ends before the move below, so both handles are closed by then. Windows may
        // refuse to move a file that is still open.
        ScopedHandle source, target;
        if (sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &source.handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
            && sqlite3_open_v2 (fresh.getFullPathName().toRawUTF8(), &target.handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
                   == SQLITE_OK)
        {
            // Up to five seconds, as long as the program is not ending (stopWaiting).
            sqlite3_busy_handler (
                source.handle,
                [] (void* connection, int attempts) -> int {
                    // SQLite passes how often it has already called the handler for this lock:
                    // 1000 calls with 5 ms of sleep each make the five seconds. Returning 0 gives
                    // up with SQLITE_BUSY, returning 1 tries again.
                    if (attempts >= 1000 || static_cast<const sqlite::Database*> (connection)->isWaitingStopped())
                        return 0;
                    juce::Thread::sleep (5);
                    return 1;
                },
                &db);
            if (auto* copy = sqlite3_backup_init (target.handle, "main", source.handle, "main"))
            {
                // -1 copies all pages in one step, so the copy shows a single state of the library
                // and no partial progress has to be resumed.
                const int stepResult = sqlite3_backup_step (copy, -1);
                const int finishResult = sqlite3_backup_finish (copy);
                // The backup must be finished even after a failed step, since that releases it and
                // ends its transaction on the target. The soundness check follows because it reads
                // the copy through the same handle.
                copied = stepResult == SQLITE_DONE && finishResult == SQLITE_OK && isSoundLibrary (target.handle);
            }
        }
    }

    if (copied && fresh.moveFileTo (backup))
        return;

    // Failing to make a copy does not stop open(): the partial file is removed, the failure is
    // logged and the library is opened anyway.
    removeFresh();
    logLine ("LibraryDatabase: Backup konnte nicht angelegt werden: " + backup.getFullPathName());
}

// Functions belong to one connection, so this must run again after each open, before any statement
// uses like_any. The -1 accepts any number of arguments, and the deterministic flag promises the
// same result for the same input. Throws when SQLite refuses.
void LibraryDatabase::registerFunctions()
{
    const int rc = sqlite3_create_function_v2 (db.getHandle(), "like_any", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &likeAny,
                                                   nullptr, nullptr, nullptr);
    sqlite::throwOnError (db.getHandle(), rc, "create function");
}

juce::String LibraryDatabase::open (const juce::File& file, bool withSafetyCopy)
{
    // Rows remembered from the file opened before must not answer queries on this one.
    forgetSnapshot();
    // Taken before the connection is opened and migrated, so the backup holds the library as it
    // was before any migration step.
    if (withSafetyCopy)
        makeSafetyCopy (file);
    // SQLite can create the database file but not the folder it lies in.
    file.getParentDirectory().createDirectory();

    const auto error = db.open (file, busyTimeoutMs);
    // Counted even when opening failed, so that a LockWait created earlier does not bring back a
    // wait from before this call.
    ++opens;
    lockWaitMs = busyTimeoutMs;
    lockGiveUp = nullptr;
    if (error.isNotEmpty())
        return error;

    // An open connection means "usable" to the service: a library that is not one of ours
    // or could not be brought to the current schema must not be used at all.
    auto refuse = [this] (const juce::String& problem) {
        db.close();
        return problem;
    };
    // Must come before migrate(), which would otherwise create its tables in a database that
    // belongs to something else.
    if (const auto problem = libraryschema::problemBeforeMigration (db.getHandle()); problem.isNotEmpty())
        return refuse (problem);
    try
    {
        registerFunctions();
        migrate();
    }
    catch (const std::exception& e)
    {
        return refuse ("Migration fehlgeschlagen: " + safetext::fromUtf8 (e.what()));
    }
    // Steps skip tables and columns that already exist under the expected name, so finishing them
    // all does not prove that the schema is right; this check does.
    if (const auto problem = libraryschema::problemAfterMigration (db.getHandle()); problem.isNotEmpty())
        return refuse (problem);
    return {};
}

void LibraryDatabase::close()
{
    forgetSnapshot();
    db.close();
}

bool LibraryDatabase::hasColumn (const char* table, const char* column)
{
    auto info = db.prepare ("PRAGMA table_info(" + juce::String (table) + ");");
    while (info.step())
        if (info.getText (1) == column)
            return true;
    return false;
}

void LibraryDatabase::runStep (int step)
{
    // The changes and the new version number are committed together. An interrupted step thus
    // leaves the old number behind and is run again in full at the next open.
    sqlite::Database::Transaction transaction (db);

    // SQLite's ADD COLUMN has no IF NOT EXISTS, and adding a column twice is an error that would
    // stop the migration.
    auto addColumnUnlessPresent = [this] (const char* table, const char* column, const char* alter) {
        if (! hasColumn (table, column))
            db.exec (alter);
    };

    switch (step)
    {
        case 1:
            db.exec (baseSchema);
            break;
        case 2:
            db.exec ("CREATE TABLE IF NOT EXISTS covers ("
                     " track_id INTEGER PRIMARY KEY REFERENCES tracks (id) ON DELETE CASCADE,"
                     " thumbnail BLOB);");
            break;
        case 3:
            db.exec ("CREATE INDEX IF NOT EXISTS idx_tracks_bpm ON tracks (bpm);"
                     "CREATE INDEX IF NOT EXISTS idx_tracks_genre ON tracks (genre);"
                     "CREATE INDEX IF NOT EXISTS idx_tracks_duration ON tracks (duration);"
                     "CREATE INDEX IF NOT EXISTS idx_tracks_rating ON tracks (rating);"
                     "CREATE INDEX IF NOT EXISTS idx_tracks_date_added ON tracks (date_added);"
                     "CREATE INDEX IF NOT EXISTS idx_tracks_key ON tracks (key);"
                     "CREATE INDEX IF NOT EXISTS idx_playlist_tracks_playlist ON playlist_tracks (playlist_id);");
            break;
        case 4:
            // -1 marks a grid without a known confidence, the same value StoredAnalysis starts
            // with, so old rows read as unknown rather than as 0.
            addColumnUnlessPresent ("beatgrids", "confidence", "ALTER TABLE beatgrids ADD COLUMN confidence REAL NOT NULL DEFAULT -1;");
            break;
        case 5:
            addColumnUnlessPresent ("beatgrids", "analysis_version",
                                    "ALTER TABLE beatgrids ADD COLUMN analysis_version INTEGER NOT NULL DEFAULT 0;");
            addColumnUnlessPresent ("beatgrids", "first_downbeat", "ALTER TABLE beatgrids ADD COLUMN first_downbeat REAL NOT NULL DEFAULT -1;");
            addColumnUnlessPresent ("beatgrids", "downbeat_confidence",
                                    "ALTER TABLE beatgrids ADD COLUMN downbeat_confidence REAL NOT NULL DEFAULT -1;");
            break;
        case 6:
            addColumnUnlessPresent ("playlists", "kind", "ALTER TABLE playlists ADD COLUMN kind INTEGER NOT NULL DEFAULT 0;");
            addColumnUnlessPresent ("playlists", "color", "ALTER TABLE playlists ADD COLUMN color INTEGER NOT NULL DEFAULT 0;");
            addColumnUnlessPresent ("playlists", "icon", "ALTER TABLE playlists ADD COLUMN icon INTEGER NOT NULL DEFAULT 0;");
            break;
        case 7:
            // An index in plain byte order cannot serve sorting or comparing that ignores case, so
            // NOCASE indexes take the place of those from steps 1 and 3. A new file creates the
            // old ones first and drops them here.
            db.exec ("DROP INDEX IF EXISTS idx_tracks_title;"
                     "DROP INDEX IF EXISTS idx_tracks_artist;"
                     "DROP INDEX IF EXISTS idx_tracks_genre;"
                     "DROP INDEX IF EXISTS idx_tracks_key;"
                     "CREATE INDEX IF NOT EXISTS idx_tracks_title_nc ON tracks (title COLLATE NOCASE);"
                     "CREATE INDEX IF NOT EXISTS idx_tracks_artist_nc ON tracks (artist COLLATE NOCASE);"
                     "CREATE INDEX IF NOT EXISTS idx_tracks_genre_nc ON tracks (genre COLLATE NOCASE);"
                     "CREATE INDEX IF NOT EXISTS idx_tracks_key_nc ON tracks (key COLLATE NOCASE);");
            break;
        case 8:
            addColumnUnlessPresent ("beatgrids", "locked", "ALTER TABLE beatgrids ADD COLUMN locked INTEGER NOT NULL DEFAULT 0;");
            break;
        case 9:
            // A new file already has this column from step 1, so the statement runs just for files
            // whose tracks table was created without it.
            addColumnUnlessPresent ("tracks", "color", "ALTER TABLE tracks ADD COLUMN color INTEGER NOT NULL DEFAULT 0;");
            break;
        case 10:
            addColumnUnlessPresent ("tracks", "power_score", "ALTER TABLE tracks ADD COLUMN power_score REAL NOT NULL DEFAULT 0;");
            // Has to follow the column above, since the index names it.
            db.exec ("CREATE INDEX IF NOT EXISTS idx_tracks_power ON tracks (power_score);");
            break;
        case 11:
            // MP3s used to be decoded with the encoder's and the decoder's lead in front of the
            // music. Every MP3 stored until now is marked; the library service moves what was
            // stored for it once its file can be read, since the lead is written in the file.
            db.exec ("CREATE TABLE IF NOT EXISTS mp3_start_pending ("
                     " track_id INTEGER PRIMARY KEY REFERENCES tracks (id) ON DELETE CASCADE);"
                     "INSERT OR IGNORE INTO mp3_start_pending (track_id) SELECT id FROM tracks WHERE lower (file_path) LIKE '%.mp3';");
            break;
        case 12:
            // Filled in for each track the next time its file is looked at.
            addColumnUnlessPresent ("tracks", "file_size", "ALTER TABLE tracks ADD COLUMN file_size INTEGER NOT NULL DEFAULT 0;");
            addColumnUnlessPresent ("tracks", "file_modified", "ALTER TABLE tracks ADD COLUMN file_modified INTEGER NOT NULL DEFAULT 0;");
            break;
        default:
            break;
    }

    // Also reached for a step without a case, so raising schemaVersion without adding one would
    // mark files as migrated with nothing changed. Released steps should stay as they are: files
    // past them never run them again.
    db.setUserVersion (step);
    transaction.commit();
}

void LibraryDatabase::migrate()
{
    const int current = db.userVersion();
    // A file at version 9 runs steps 10, 11 and 12; a new one at 0 runs all twelve, and a negative
    // version is treated as 0. At 12 or above nothing runs.
    for (int step = juce::jmax (current, 0) + 1; step <= schemaVersion; ++step)
        runStep (step);
}

//==============================================================================
LibraryDatabase::LockWait::LockWait (LibraryDatabase& database, int milliseconds, std::function<bool()> giveUp)
    : owner (database), previousMs (database.lockWaitMs), previousGiveUp (database.lockGiveUp), opensBefore (database.opens)
{
    owner.lockWaitMs = milliseconds;
    owner.lockGiveUp = std::move (giveUp);
    // Takes effect on the connection at once; the two members keep a copy so that a nested
    // LockWait can save and restore it.
    owner.db.setLockWait (owner.lockWaitMs, owner.lockGiveUp);
}

LibraryDatabase::LockWait::~LockWait()
{
    // Nested objects must end in reverse order, since each restores what it found. With 200 ms in
    // force, a LockWait of 0 goes back to 200 at its end. If open() ran in between, the 200
    // belonged to the earlier connection, so busyTimeoutMs applies and no give-up function is set.
    const bool reopened = owner.opens != opensBefore;
    owner.lockWaitMs = reopened ? owner.busyTimeoutMs : previousMs;
    owner.lockGiveUp = reopened ? nullptr : std::move (previousGiveUp);
    owner.db.setLockWait (owner.lockWaitMs, owner.lockGiveUp);
}
