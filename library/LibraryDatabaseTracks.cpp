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

/** A column value as SQLite holds it: its storage class, its number, or where its bytes lie
    in the byte store of the query. Ordered by compareSqlValues exactly as SQL's ORDER BY
    orders values: NULL, then numbers by value, then text by the collation, then blobs. */
struct SqlValue
{
    int type = SQLITE_NULL;
    bool hasNul = false; // text with a NUL byte inside
    long long integer = 0;
    double real = 0.0;
    size_t offset = 0, length = 0;
};

/** Reads a value before any other accessor touches the column (asking for text would
    convert a number in place). Text that will be compared ignoring case is stored with its
    ASCII letters lowered, which is all SQLite's NOCASE folds, so a byte comparison does. */
SqlValue readSqlValue (sqlite3_stmt* statement, int column, bool noCase, std::string& store)
{
    SqlValue value;
    value.type = sqlite3_column_type (statement, column);
    if (value.type == SQLITE_INTEGER)
    {
        value.integer = sqlite3_column_int64 (statement, column);
    }
    else if (value.type == SQLITE_FLOAT)
    {
        value.real = sqlite3_column_double (statement, column);
    }
    else if (value.type == SQLITE_TEXT || value.type == SQLITE_BLOB)
    {
        const bool text = value.type == SQLITE_TEXT;
        const auto* bytes = text ? reinterpret_cast<const char*> (sqlite3_column_text (statement, column))
                                 : static_cast<const char*> (sqlite3_column_blob (statement, column));
        value.length = bytes != nullptr ? (size_t) sqlite3_column_bytes (statement, column) : 0;
        value.offset = store.size();
        store.append (bytes != nullptr ? bytes : "", value.length);
        if (text)
        {
            value.hasNul = std::memchr (store.data() + value.offset, 0, value.length) != nullptr;
            if (noCase)
                for (auto i = value.offset; i < store.size(); ++i)
                    if (store[i] >= 'A' && store[i] <= 'Z')
                        store[i] = (char) (store[i] + ('a' - 'A'));
        }
    }
    return value;
}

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

int compareBytes (const char* a, size_t aLength, const char* b, size_t bLength, bool stopAtNul)
{
    const auto shorter = std::min (aLength, bLength);
    // SQLite's NOCASE stops at a NUL inside the text; its own routine does exactly that.
    const int common = stopAtNul ? sqlite3_strnicmp (a, b, (int) shorter) : (shorter == 0 ? 0 : std::memcmp (a, b, shorter));
    if (common != 0)
        return common;
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

int compareSqlValues (const SqlValue& a, const SqlValue& b, bool noCase, const std::string& store)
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

    const auto* bytes = store.data();
    const bool aText = a.type == SQLITE_TEXT, bText = b.type == SQLITE_TEXT;
    if (aText || bText)
    {
        if (! aText)
            return 1;
        if (! bText)
            return -1;
        return compareBytes (bytes + a.offset, a.length, bytes + b.offset, b.length, noCase && (a.hasNul || b.hasNul));
    }
    return compareBytes (bytes + a.offset, a.length, bytes + b.offset, b.length, false);
}

/** A row of a filtered query with the two values it is sorted by. */
struct Match
{
    TrackRow row;
    SqlValue key, title;
};
} // namespace

// Matches are gathered in chunks small enough for the heap (a growing array of several MB
// goes to and comes back from the system on every query, a page fault per 4 KiB touched),
// and the chunks of a typical result are kept for the next query.
struct LibraryDatabase::MatchPool
{
    static constexpr size_t chunkSize = 256;
    static constexpr size_t chunksKept = 64;     // 16384 rows, about 4 MB
    static constexpr size_t bytesKept = 8 << 20; // key bytes of about 200000 rows

    std::vector<std::vector<Match>> chunks;
    size_t count = 0;
    std::string bytes; // the text and blob values of the sort keys

    Match& add()
    {
        if (count / chunkSize == chunks.size())
            chunks.emplace_back().reserve (chunkSize);
        ++count;
        return chunks[(count - 1) / chunkSize].emplace_back();
    }

    Match& operator[] (size_t index) { return chunks[index / chunkSize][index % chunkSize]; }

    void clear()
    {
        for (auto& chunk : chunks)
            chunk.clear();
        if (chunks.size() > chunksKept)
            chunks.resize (chunksKept);
        count = 0;
        if (bytes.capacity() > bytesKept)
            std::string().swap (bytes);
        bytes.clear();
    }
};

LibraryDatabase::LibraryDatabase() : matchPool (std::make_unique<MatchPool>()) {}

LibraryDatabase::~LibraryDatabase() = default;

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

    auto& matches = *matchPool;
    matches.clear();
    while (select.step())
    {
        auto& match = matches.add();
        match.key = readSqlValue (select.getHandle(), sort.selectIndex, sort.noCase, matches.bytes);
        match.title = readSqlValue (select.getHandle(), titleSelectIndex, true, matches.bytes);
        match.row = readTrackRow (select);
    }

    const auto count = matches.count;
    std::vector<std::uint32_t> order (count);
    for (std::uint32_t i = 0; i < (std::uint32_t) count; ++i)
        order[i] = i;

    // ORDER BY column [COLLATE NOCASE] ASC|DESC, title COLLATE NOCASE ASC. Stable, so rows
    // equal in both keep the order of the table, as they do in SQLite's sorter.
    const bool ascending = query.ascending;
    std::stable_sort (order.begin(), order.end(), [&] (std::uint32_t x, std::uint32_t y) {
        const auto& a = matches[x];
        const auto& b = matches[y];
        if (const int byColumn = compareSqlValues (a.key, b.key, sort.noCase, matches.bytes); byColumn != 0)
            return ascending ? byColumn < 0 : byColumn > 0;
        return compareSqlValues (a.title, b.title, true, matches.bytes) < 0;
    });

    rows.reserve (count);
    for (const auto index : order)
        rows.push_back (std::move (matches[index].row));
    matches.clear();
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
