#include "library/LibraryDatabase.h"

#include "library/UnicodeCase.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace
{
juce::String extensionFormat (const juce::File& file) { return file.getFileExtension().trimCharactersAtStart (".").toUpperCase(); }

struct SortColumn
{
    const char* name;
    bool noCase;
    int selectIndex; // where the statement below reads it
};

// The only column names that ever reach the ORDER BY clause.
constexpr SortColumn sortColumns[] = {
    { "title", true, 2 },         { "artist", true, 3 },      { "duration", false, 4 },    { "bpm", false, 5 },
    { "key", true, 10 },          { "genre", true, 11 },      { "rating", false, 12 },     { "file_format", true, 6 },
    { "bitrate_kbps", false, 7 }, { "play_count", false, 8 }, { "date_added", false, 13 }, { "power_score", false, 19 },
};
constexpr int titleSelectIndex = 2;

const SortColumn& sortColumnFor (const juce::String& requested)
{
    for (const auto& column : sortColumns)
        if (requested == column.name)
            return column;
    return sortColumns[0];
}

TrackRow readTrackRow (const sqlite::Statement& select)
{
    TrackRow row;
    row.id = select.getInt (0);
    row.filePath = select.getText (1);
    row.title = select.getText (2);
    row.artist = select.getText (3);
    row.duration = select.getDouble (4);
    row.bpm = select.getDouble (5);
    row.fileFormat = select.getText (6);
    row.bitrateKbps = (int) select.getInt (7);
    row.playCount = (int) select.getInt (8);
    row.missing = select.getInt (9) != 0;
    row.key = select.getText (10);
    row.genre = select.getText (11);
    row.rating = (int) select.getInt (12);
    row.dateAdded = select.getInt (13);
    row.gridConfidence = select.getDouble (14);
    row.gridLocked = select.getInt (15) != 0;
    row.colour = (juce::uint32) select.getInt (16);
    row.album = select.getText (17);
    row.comment = select.getText (18);
    row.powerScore = select.getDouble (19);
    return row;
}

/** A column value as SQLite holds it (storage class and bytes), ordered below exactly as
    SQL's ORDER BY orders values: NULL, then numbers by value, then text by the collation,
    then blobs by their bytes. */
struct SqlValue
{
    int type = SQLITE_NULL;
    long long integer = 0;
    double real = 0.0;
    std::string bytes;

    // Before any other accessor: asking for text would convert a number in place.
    static SqlValue read (sqlite3_stmt* statement, int column)
    {
        SqlValue value;
        value.type = sqlite3_column_type (statement, column);
        if (value.type == SQLITE_INTEGER)
            value.integer = sqlite3_column_int64 (statement, column);
        else if (value.type == SQLITE_FLOAT)
            value.real = sqlite3_column_double (statement, column);
        else if (value.type == SQLITE_TEXT)
            value.bytes.assign (reinterpret_cast<const char*> (sqlite3_column_text (statement, column)),
                                (size_t) sqlite3_column_bytes (statement, column));
        else if (value.type == SQLITE_BLOB)
            if (const auto* blob = static_cast<const char*> (sqlite3_column_blob (statement, column)))
                value.bytes.assign (blob, (size_t) sqlite3_column_bytes (statement, column));
        return value;
    }
};

int compareIntegerWithReal (long long i, double r)
{
    // Exact also where the integer has more digits than a double holds.
    if (r < -9223372036854775808.0)
        return 1;
    if (r >= 9223372036854775808.0)
        return -1;
    const auto truncated = (long long) r;
    if (i != truncated)
        return i < truncated ? -1 : 1;
    const auto asReal = (double) i;
    return asReal < r ? -1 : asReal > r ? 1 : 0;
}

int compareBytes (const std::string& a, const std::string& b, bool noCase)
{
    const auto shorter = std::min (a.size(), b.size());
    // NOCASE is SQLite's own: ASCII letters folded, every other byte compared as it is.
    const int common = noCase ? sqlite3_strnicmp (a.data(), b.data(), (int) shorter) : (shorter == 0 ? 0 : std::memcmp (a.data(), b.data(), shorter));
    if (common != 0)
        return common;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int compareSqlValues (const SqlValue& a, const SqlValue& b, bool noCase)
{
    const bool aNull = a.type == SQLITE_NULL, bNull = b.type == SQLITE_NULL;
    if (aNull || bNull)
        return (int) bNull - (int) aNull;

    const bool aNumber = a.type == SQLITE_INTEGER || a.type == SQLITE_FLOAT;
    const bool bNumber = b.type == SQLITE_INTEGER || b.type == SQLITE_FLOAT;
    if (aNumber || bNumber)
    {
        if (! aNumber)
            return 1;
        if (! bNumber)
            return -1;
        if (a.type == SQLITE_INTEGER && b.type == SQLITE_INTEGER)
            return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
        if (a.type == SQLITE_FLOAT && b.type == SQLITE_FLOAT)
            return a.real < b.real ? -1 : a.real > b.real ? 1 : 0;
        return a.type == SQLITE_INTEGER ? compareIntegerWithReal (a.integer, b.real) : -compareIntegerWithReal (b.integer, a.real);
    }

    const bool aText = a.type == SQLITE_TEXT, bText = b.type == SQLITE_TEXT;
    if (aText || bText)
    {
        if (! aText)
            return 1;
        if (! bText)
            return -1;
        return compareBytes (a.bytes, b.bytes, noCase);
    }
    return compareBytes (a.bytes, b.bytes, false);
}
} // namespace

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

    const auto metadata = readMetadata ? readMetadata() : FileMetadata {};
    auto insert = db.prepare ("INSERT INTO tracks (file_path, title, artist, duration, sample_rate, bitrate_kbps, file_format, date_added, missing) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0) ON CONFLICT (file_path) DO NOTHING;");
    insert.bind (1, path)
        .bind (2, metadata.title.isNotEmpty() ? metadata.title : file.getFileNameWithoutExtension())
        .bind (3, metadata.artist)
        .bind (4, metadata.duration)
        .bind (5, metadata.sampleRate)
        .bind (6, metadata.bitrateKbps)
        .bind (7, metadata.format.isNotEmpty() ? metadata.format : extensionFormat (file))
        .bind (8, (long long) juce::Time::currentTimeMillis());
    insert.execute();

    return findId();
}

std::vector<TrackRow> LibraryDatabase::queryTracks (const Query& query)
{
    const auto& sort = sortColumnFor (query.sortColumn);

    juce::String sql = "SELECT tracks.id, file_path, title, artist, duration, bpm, file_format, bitrate_kbps, play_count, missing, key, genre, "
                       "rating, date_added, COALESCE(bg.confidence, -1), COALESCE(bg.locked, 0), tracks.color, album, comment, "
                       "tracks.power_score FROM tracks LEFT JOIN beatgrids bg ON bg.track_id = tracks.id";

    juce::StringArray conditions;
    if (query.searchText.isNotEmpty())
        // "title LIKE ?1 OR artist LIKE ?1 OR ..." in one call that compiles the pattern once.
        conditions.add ("like_any(?1, title, artist, album, genre, file_path)");
    if (query.playlistId > 0)
        conditions.add ("id IN (SELECT track_id FROM playlist_tracks WHERE playlist_id = ?2)");

    juce::String prefix;
    if (query.folder.isNotEmpty())
    {
        prefix = query.folder;
        if (! prefix.endsWith (juce::File::getSeparatorString()))
            prefix += juce::File::getSeparatorString();
        prefix = unicodecase::toLower (prefix);
        // Both sides go through the same Unicode lower-casing; SQLite's LOWER knows ASCII only.
        conditions.add ("unicode_lower(substr(file_path, 1, ?3)) = ?4");
    }

    // Without a filter the sort index gives the order at no cost. With one, the matches are
    // sorted here: SQLite's sorter would copy all twenty columns of every match through its
    // own buffers, which costs more than the search itself on a large result.
    const bool sortHere = ! conditions.isEmpty();
    if (sortHere)
        sql << " WHERE " << conditions.joinIntoString (" AND ") << ";";
    else
        sql << " ORDER BY \"" << sort.name << "\"" << (sort.noCase ? " COLLATE NOCASE" : "") << " " << (query.ascending ? "ASC" : "DESC")
            << ", title COLLATE NOCASE ASC;";

    auto select = db.prepare (sql);
    if (query.searchText.isNotEmpty())
        select.bind (1, "%" + query.searchText + "%");
    if (query.playlistId > 0)
        select.bind (2, query.playlistId);
    if (prefix.isNotEmpty())
        select.bind (3, prefix.length()).bind (4, prefix);

    std::vector<TrackRow> rows;
    if (! sortHere)
    {
        while (select.step())
            rows.push_back (readTrackRow (select));
        return rows;
    }

    // Rows are gathered in chunks that stay small enough for the heap to hand out again on
    // the next query, instead of a growing array the allocator maps and unmaps each time.
    struct Match
    {
        TrackRow row;
        SqlValue key, title;
    };
    constexpr size_t chunkSize = 256;
    std::vector<std::vector<Match>> chunks;
    size_t count = 0;
    while (select.step())
    {
        if (chunks.empty() || chunks.back().size() == chunkSize)
            chunks.emplace_back().reserve (chunkSize);
        auto& match = chunks.back().emplace_back();
        match.key = SqlValue::read (select.getHandle(), sort.selectIndex);
        match.title = SqlValue::read (select.getHandle(), titleSelectIndex);
        match.row = readTrackRow (select);
        ++count;
    }

    auto at = [&chunks] (std::uint32_t index) -> Match& { return chunks[index / chunkSize][index % chunkSize]; };
    std::vector<std::uint32_t> order (count);
    for (std::uint32_t i = 0; i < (std::uint32_t) count; ++i)
        order[i] = i;

    // ORDER BY column [COLLATE NOCASE] ASC|DESC, title COLLATE NOCASE ASC. Stable, so rows
    // equal in both keep the order of the table, as they do in SQLite's sorter.
    const bool ascending = query.ascending;
    std::stable_sort (order.begin(), order.end(), [&] (std::uint32_t x, std::uint32_t y) {
        const auto& a = at (x);
        const auto& b = at (y);
        if (const int byColumn = compareSqlValues (a.key, b.key, sort.noCase); byColumn != 0)
            return ascending ? byColumn < 0 : byColumn > 0;
        return compareSqlValues (a.title, b.title, true) < 0;
    });

    rows.reserve (count);
    for (const auto index : order)
        rows.push_back (std::move (at (index).row));
    return rows;
}

void LibraryDatabase::setRating (long long trackId, int rating)
{
    db.prepare ("UPDATE tracks SET rating = ?2 WHERE id = ?1;").bind (1, trackId).bind (2, juce::jlimit (0, 5, rating)).execute();
}

void LibraryDatabase::setGenre (long long trackId, const juce::String& genre)
{
    db.prepare ("UPDATE tracks SET genre = ?2 WHERE id = ?1;").bind (1, trackId).bind (2, genre).execute();
}

void LibraryDatabase::setTrackColour (long long trackId, juce::uint32 argb)
{
    db.prepare ("UPDATE tracks SET color = ?2 WHERE id = ?1;").bind (1, trackId).bind (2, argb).execute();
}

void LibraryDatabase::updateTrackMetadata (long long trackId, const juce::String& title, const juce::String& artist,
                                           const juce::String& album, const juce::String& genre, const juce::String& comment,
                                           const juce::String& key)
{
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

bool LibraryDatabase::updateTrackPath (long long trackId, const juce::String& newPath)
{
    auto taken = db.prepare ("SELECT id FROM tracks WHERE file_path = ?1 AND id != ?2;");
    taken.bind (1, newPath).bind (2, trackId);
    if (taken.step())
        return false;

    db.prepare ("UPDATE tracks SET file_path = ?2, missing = 0 WHERE id = ?1;").bind (1, trackId).bind (2, newPath).execute();
    return true;
}

void LibraryDatabase::removeTrack (long long trackId)
{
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

int LibraryDatabase::refreshMissingFlags()
{
    struct Entry
    {
        long long id;
        juce::String path;
        bool storedMissing;
    };
    std::vector<Entry> entries;
    {
        auto select = db.prepare ("SELECT id, file_path, missing FROM tracks;");
        while (select.step())
            entries.push_back ({ select.getInt (0), select.getText (1), select.getInt (2) != 0 });
    }

    sqlite::Database::Transaction transaction (db);
    auto update = db.prepare ("UPDATE tracks SET missing = ?2 WHERE id = ?1;");

    // Each folder is asked once: a library on an unplugged drive costs one test per folder.
    std::map<juce::String, bool> folderExists;
    int missingCount = 0;
    for (const auto& entry : entries)
    {
        bool present = false;
        if (juce::File::isAbsolutePath (entry.path))
        {
            const juce::File file (entry.path);
            const auto folder = file.getParentDirectory().getFullPathName();
            auto known = folderExists.find (folder);
            if (known == folderExists.end())
                known = folderExists.emplace (folder, juce::File (folder).isDirectory()).first;
            present = known->second && file.existsAsFile();
        }

        if (! present)
            ++missingCount;
        if (present == entry.storedMissing)
        {
            update.bind (1, entry.id).bind (2, present ? 0 : 1);
            update.execute();
            update.reset();
        }
    }

    transaction.commit();
    return missingCount;
}
