// The track query of the library browser: which rows, in which order.

#include "library/LibraryDatabase.h"

#include "core/SafeText.h"
#include "library/LikePattern.h"
#include "library/UnicodeCase.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace
{
struct SortColumn
{
    const char* name;
    bool noCase;
    int selectIndex; // where the statements of TrackSnapshot read it
    bool indexed;    // the schema has an index in the order of ORDER BY this column
};

// The only columns a query sorts by; the first is the tie-break of every sort.
constexpr SortColumn sortColumns[] = {
    { "title", true, 2, true },          { "artist", true, 3, true },        { "duration", false, 4, true },
    { "bpm", false, 5, true },           { "key", true, 10, true },          { "genre", true, 11, true },
    { "rating", false, 12, true },       { "file_format", true, 6, false },  { "bitrate_kbps", false, 7, false },
    { "play_count", false, 8, false },   { "date_added", false, 13, true },  { "power_score", false, 19, true },
};
constexpr size_t titleColumn = 0;

size_t sortColumnFor (const juce::String& requested)
{
    for (size_t i = 0; i < std::size (sortColumns); ++i)
        if (requested == sortColumns[i].name)
            return i;
    return titleColumn;
}

/** A column value as SQLite holds it: its storage class, its number, or where its bytes lie
    in a byte store. Ordered by compareSqlValues exactly as SQL's ORDER BY orders values:
    NULL, then numbers by value, then text by the collation, then blobs. */
struct SqlValue
{
    union
    {
        long long integer;
        double real;
        struct
        {
            std::uint32_t offset, length;
        } bytes;
    };
    unsigned char type = SQLITE_NULL;
    bool hasNul = false; // text with a NUL byte inside
};

/** Reads a value before any other accessor touches the column (asking for text would
    convert a number in place). Text that will be compared ignoring case is stored with its
    ASCII letters lowered, which is all SQLite's NOCASE folds, so a byte comparison does. */
SqlValue readSqlValue (sqlite3_stmt* statement, int columnIndex, bool noCase, std::string& store)
{
    SqlValue value;
    value.integer = 0;
    auto* column = sqlite3_column_value (statement, columnIndex);
    value.type = (unsigned char) sqlite3_value_type (column);
    if (value.type == SQLITE_INTEGER)
    {
        value.integer = sqlite3_value_int64 (column);
    }
    else if (value.type == SQLITE_FLOAT)
    {
        value.real = sqlite3_value_double (column);
    }
    else if (value.type == SQLITE_TEXT || value.type == SQLITE_BLOB)
    {
        const bool text = value.type == SQLITE_TEXT;
        const auto* bytes = text ? reinterpret_cast<const char*> (sqlite3_value_text (column)) : static_cast<const char*> (sqlite3_value_blob (column));
        const auto length = bytes != nullptr ? (size_t) sqlite3_value_bytes (column) : 0;
        const auto offset = store.size();
        value.bytes = { (std::uint32_t) offset, (std::uint32_t) length };
        store.append (bytes != nullptr ? bytes : "", length);
        if (text)
        {
            auto* stored = reinterpret_cast<unsigned char*> (store.data() + offset);
            value.hasNul = std::memchr (stored, 0, length) != nullptr;
            if (noCase)
                for (size_t i = 0; i < length; ++i)
                    stored[i] = (unsigned char) (stored[i] + ((unsigned) (stored[i] - 'A') < 26u ? 'a' - 'A' : 0));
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

int compareSqlValues (const SqlValue& a, const SqlValue& b, bool noCase, const char* store)
{
    if (a.type == SQLITE_INTEGER && b.type == SQLITE_INTEGER)
        return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
    if (a.type == SQLITE_FLOAT && b.type == SQLITE_FLOAT)
        return a.real < b.real ? -1 : a.real > b.real ? 1 : 0;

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
        return a.type == SQLITE_INTEGER ? compareIntegerWithReal (a.integer, b.real) : -compareIntegerWithReal (b.integer, a.real);
    }

    const bool aText = a.type == SQLITE_TEXT, bText = b.type == SQLITE_TEXT;
    if (aText != bText)
        return aText ? -1 : 1;
    return compareBytes (store + a.bytes.offset, a.bytes.length, store + b.bytes.offset, b.bytes.length,
                         aText && noCase && (a.hasNul || b.hasNul));
}

/** Makes the texts of the rows being read with as few new Strings as it can. A copy of a
    String costs a reference count; a new one costs an allocation when the row is read and a
    free when it is dropped, for each of 100 000 rows on every read of the table. So a text
    equal to what the same row held before is taken from there, and a text of a column whose
    values repeat across a library (artist, album, genre, key, format, comment) from a small
    table indexed by a hash of its bytes that keeps the text seen last in each slot: no node
    to allocate, and a text that does not repeat costs one comparison. */
class TextReader
{
public:
    /** The text of a column. When asStored is given, it is cleared unless the value is SQL
        text whose bytes the String holds unchanged (valid UTF-8 without a NUL inside). When
        foldsIntoAscii is given, it is set if the value's bytes hold the long s or the Kelvin
        sign (LikePattern::holdsAsciiFolding). */
    juce::String read (sqlite3_stmt* statement, int column, const juce::String& before, bool repeats, bool* asStored = nullptr,
                       bool* foldsIntoAscii = nullptr)
    {
        // One call for the column; the value's own accessors cost less than the column's.
        auto* value = sqlite3_column_value (statement, column);
        // The type first: asking for the text converts the value in place.
        if (asStored != nullptr && sqlite3_value_type (value) != SQLITE_TEXT)
            *asStored = false;
        const auto* text = reinterpret_cast<const char*> (sqlite3_value_text (value));
        const int length = text != nullptr ? sqlite3_value_bytes (value) : 0;
        if (length <= 0)
            return {};
        // SQLite ends every text it hands out with a NUL.
        if (foldsIntoAscii != nullptr && LikePattern::holdsAsciiFolding (text, (size_t) length))
            *foldsIntoAscii = true;
        if (holds (before, text, length))
            return before;
        if (! repeats)
            return makeText (text, length, asStored);

        // A slot keeps only texts held byte for byte, so its length bounds the comparison.
        const auto hash = hashOf (text, length);
        auto& slot = slots[hash % slots.size()];
        if (slot.hash == hash && slot.length == length && std::memcmp (slot.text.toRawUTF8(), text, (size_t) length) == 0)
            return slot.text;
        bool exact = true;
        auto made = makeText (text, length, &exact);
        if (exact)
            slot = { made, hash, length };
        else if (asStored != nullptr)
            *asStored = false;
        return made;
    }

private:
    struct Slot
    {
        juce::String text;
        std::uint32_t hash = 0;
        int length = 0;
    };

    static bool holds (const juce::String& s, const char* text, int length)
    {
        // Strings hold UTF-8 here, so their bytes are compared as they are; a String ends at
        // its first NUL, so a text with one inside never equals it.
        const char* bytes = s.toRawUTF8();
        for (int i = 0; i < length; ++i)
            if (bytes[i] != text[i] || bytes[i] == 0)
                return false;
        return bytes[length] == 0;
    }

    static std::uint64_t word (const char* bytes, int count)
    {
        std::uint64_t w = 0;
        std::memcpy (&w, bytes, (size_t) count);
        return w;
    }

    static std::uint32_t hashOf (const char* text, int length)
    {
        std::uint64_t h = (std::uint64_t) (unsigned) length * 0x9e3779b97f4a7c15ull;
        int i = 0;
        for (; i + 8 <= length; i += 8)
            h = (h ^ word (text + i, 8)) * 0xff51afd7ed558ccdull;
        h = (h ^ word (text + i, length - i)) * 0xc4ceb9fe1a85ec53ull;
        return (std::uint32_t) (h ^ (h >> 32));
    }

    /** Plain ASCII without a NUL, eight bytes at a time. */
    static bool isPlainAscii (const char* text, int length)
    {
        constexpr std::uint64_t highBits = 0x8080808080808080ull, lowBits = 0x0101010101010101ull;
        int i = 0;
        for (; i + 8 <= length; i += 8)
        {
            const auto w = word (text + i, 8);
            // Without high bits set, (w - 0x01..) & ~w has a high bit exactly where a byte is 0.
            if ((w & highBits) != 0 || ((w - lowBits) & ~w & highBits) != 0)
                return false;
        }
        for (; i < length; ++i)
            if ((unsigned) (unsigned char) text[i] - 1u >= 0x7fu)
                return false;
        return true;
    }

    static juce::String makeText (const char* text, int length, bool* asStored)
    {
        // Plain ASCII (most titles and paths) is the same in UTF-8: its bytes are copied into
        // the String's own new buffer without being decoded character by character.
        if (! isPlainAscii (text, length))
        {
            auto decoded = safetext::fromUtf8 (text, (std::size_t) length);
            if (asStored != nullptr && ! holds (decoded, text, length))
                *asStored = false;
            return decoded;
        }
        juce::String result;
        result.preallocateBytes ((size_t) length);
        auto* bytes = const_cast<char*> (result.toRawUTF8()); // a new buffer only this String holds
        std::memcpy (bytes, text, (size_t) length);
        bytes[length] = 0;
        return result;
    }

    std::array<Slot, 4096> slots;
};

/** Reads a row of the query's statement into `row`; its texts are those of `before` where
    they are equal. searchedAsStored tells whether the searched texts are held exactly as SQL
    sees them, searchedFoldIntoAscii whether they hold the long s or the Kelvin sign. */
void readTrackRow (const sqlite::Statement& select, TextReader& texts, const TrackRow& before, TrackRow& row, bool& searchedAsStored,
                   bool& searchedFoldIntoAscii)
{
    auto* handle = select.getHandle();
    searchedAsStored = true;
    searchedFoldIntoAscii = false;
    row.id = select.getInt (0);
    row.filePath = texts.read (handle, 1, before.filePath, false, &searchedAsStored, &searchedFoldIntoAscii);
    row.title = texts.read (handle, 2, before.title, false, &searchedAsStored, &searchedFoldIntoAscii);
    row.artist = texts.read (handle, 3, before.artist, true, &searchedAsStored, &searchedFoldIntoAscii);
    row.duration = select.getDouble (4);
    row.bpm = select.getDouble (5);
    row.fileFormat = texts.read (handle, 6, before.fileFormat, true);
    row.bitrateKbps = (int) select.getInt (7);
    row.playCount = (int) select.getInt (8);
    row.missing = select.getInt (9) != 0;
    row.key = texts.read (handle, 10, before.key, true);
    row.genre = texts.read (handle, 11, before.genre, true, &searchedAsStored, &searchedFoldIntoAscii);
    row.rating = (int) select.getInt (12);
    row.dateAdded = select.getInt (13);
    row.gridConfidence = select.getDouble (14);
    row.gridLocked = select.getInt (15) != 0;
    row.colour = (juce::uint32) select.getInt (16);
    row.album = texts.read (handle, 17, before.album, true, &searchedAsStored, &searchedFoldIntoAscii);
    row.comment = texts.read (handle, 18, before.comment, true);
    row.powerScore = select.getDouble (19);
}

/** Whether a path lies in a folder, given the folder's path ending in a separator and
    lowered with unicodecase::toLower: the path's first characters, lowered one by one by
    the same rules, are the prefix. */
bool isInFolder (const juce::String& path, const juce::String& lowerPrefix)
{
    auto p = path.getCharPointer();
    for (auto q = lowerPrefix.getCharPointer(); ! q.isEmpty();)
        if (p.isEmpty() || unicodecase::toLower (p.getAndAdvance()) != q.getAndAdvance())
            return false;
    return true;
}

/** Orders the rows by their keys; rows with equal keys keep the order they come in. A
    least-significant-digit radix sort: a few passes over 100 000 rows instead of the
    seventeen rounds of comparisons a comparison sort needs. */
void sortStablyByKey (std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>& rows)
{
    constexpr int digitBits = 11;
    constexpr std::uint64_t digitMask = (1u << digitBits) - 1;
    std::uint64_t allBits = 0;
    for (const auto key : keys)
        allBits |= key;

    std::vector<std::uint64_t> keysOut (keys.size());
    std::vector<std::uint32_t> rowsOut (rows.size());
    std::array<size_t, digitMask + 1> starts {};
    for (int shift = 0; shift < 64 && (allBits >> shift) != 0; shift += digitBits)
    {
        starts.fill (0);
        for (const auto key : keys)
            ++starts[(key >> shift) & digitMask];
        size_t sum = 0;
        for (auto& start : starts)
            sum += std::exchange (start, sum);
        for (size_t i = 0; i < keys.size(); ++i)
        {
            const auto at = starts[(keys[i] >> shift) & digitMask]++;
            keysOut[at] = keys[i];
            rowsOut[at] = rows[i];
        }
        keys.swap (keysOut);
        rows.swap (rowsOut);
    }
}

/** The kept rows, in blocks that answers share (TrackList). A block an answer still holds is
    never changed: the first change after the answer was made goes to a copy of the block, so
    an edit copies at most one block of rows instead of the answer copying all of them. */
class RowStore
{
public:
    size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    const TrackRow& operator[] (size_t i) const noexcept { return (*blocks[i / TrackList::blockRows])[i % TrackList::blockRows]; }
    const TrackRow& back() const noexcept { return (*this)[count - 1]; }

    /** The row to change in place. */
    TrackRow& edit (size_t i) { return (*own (blocks[i / TrackList::blockRows]))[i % TrackList::blockRows]; }

    /** A new last row. */
    TrackRow& emplace_back()
    {
        if (count % TrackList::blockRows == 0)
        {
            blocks.push_back (std::make_shared<TrackList::Block>());
            blocks.back()->reserve (TrackList::blockRows);
        }
        ++count;
        return own (blocks.back())->emplace_back();
    }
    void push_back (TrackRow&& row) { emplace_back() = std::move (row); }

    /** The row, moved out when no answer holds its block (the store is rebuilt after this). */
    TrackRow take (size_t i) { return blocks[i / TrackList::blockRows].use_count() == 1 ? std::move (edit (i)) : (*this)[i]; }

    /** The answer of these rows in this order. */
    TrackList share (std::vector<std::uint32_t> order) const { return { { blocks.begin(), blocks.end() }, std::move (order) }; }

private:
    std::vector<std::shared_ptr<TrackList::Block>> blocks;
    size_t count = 0;

    static TrackList::Block* own (std::shared_ptr<TrackList::Block>& block)
    {
        if (block.use_count() != 1)
        {
            auto copy = std::make_shared<TrackList::Block>();
            copy->reserve (TrackList::blockRows);
            copy->insert (copy->end(), block->begin(), block->end());
            block = std::move (copy);
        }
        // The answer that held the block last may have let go of it on another thread: what it
        // read of the block happened before the count fell to one.
        std::atomic_thread_fence (std::memory_order_acquire);
        return block.get();
    }
};
} // namespace

/** Every row of the tracks table as the browser shows it, in the order of the table, kept
    from one query to the next. Sorting 100 000 tracks by another column or narrowing them to
    a folder then places rows that are already built, instead of reading and building every
    row again (which costs several times the sort).

    The kept rows stay true while every change since they were read was made by this
    connection's own edits, each of which names the tracks it changed (TrackEdit): the next
    query reads just those rows again and moves them to their new ranks. Anything else makes
    it read the whole table: a commit by another connection ("PRAGMA data_version" moves) or a
    write no edit accounted for (sqlite3_total_changes64, which counts every row this
    connection inserted, updated or deleted, also inside a transaction that later rolled
    back, is not where the last edit left it). Rows read inside an open transaction may still
    be rolled back: a whole read there serves its one query only, and the tracks an edit
    named are read again by every query until one runs outside a transaction. */
struct LibraryDatabase::TrackSnapshot
{
    /** The order of every row by one sort column: equal values share a rank, ranks count
        up from 0 in the order of ORDER BY ... ASC. The distinct values are kept in that
        order with the number of rows that hold each, so a changed row finds its new rank
        without the column being read again. */
    struct Ranks
    {
        std::vector<std::uint32_t> ofRow;
        std::uint32_t highest = 0;
        std::vector<SqlValue> distinct;
        std::vector<std::uint32_t> uses;
        std::string bytes; // the bytes of the texts and blobs of `distinct`
    };

    /** The values of one column, row by row, while they are ranked. */
    struct Values
    {
        std::vector<SqlValue> ofRow;
        std::string bytes;
    };

    // More changed tracks than this share of the table are read faster as a whole table.
    static constexpr size_t wholeReadShare = 16;

    bool reusable = false;
    sqlite3_int64 changes = -1;
    long long dataVersion = -1;
    RowStore rows; // ordered by id
    std::array<Ranks, std::size (sortColumns)> ranks;
    std::vector<long long> changedTracks; // named by edits since the rows were last brought up to date
    // Tracks whose searched texts the rows do not hold as SQL sees them (not text, not valid
    // UTF-8, a NUL inside), ascending: a search asks SQLite about these.
    std::vector<long long> oddTexts;
    // Tracks whose searched texts hold the long s or the Kelvin sign, ascending: a search of
    // ASCII words needs more than a byte search in these alone. Found once as the rows are
    // read, instead of in every text on every key stroke.
    std::vector<long long> textsFoldingIntoAscii;

#define KAVRO_TRACK_COLUMNS(confidence, locked)                                                                   \
    "SELECT tracks.id, file_path, title, artist, duration, bpm, file_format, bitrate_kbps, play_count, "           \
    "missing, key, genre, rating, date_added, " confidence ", " locked ", tracks.color, album, comment, "          \
    "tracks.power_score FROM tracks "
    // The rows of single tracks with their grids.
    static constexpr const char* rowSelect =
        KAVRO_TRACK_COLUMNS ("COALESCE(bg.confidence, -1)", "COALESCE(bg.locked, 0)") "LEFT JOIN beatgrids bg ON bg.track_id = tracks.id ";
    // Every row, without a grid: looking up each track's grid costs more than reading all
    // grids apart, in the same order, and placing them.
    static constexpr const char* tableSelect = KAVRO_TRACK_COLUMNS ("-1", "0") "ORDER BY tracks.id;";
    static constexpr const char* gridSelect =
        "SELECT track_id, COALESCE(confidence, -1), COALESCE(locked, 0) FROM beatgrids ORDER BY track_id;";
#undef KAVRO_TRACK_COLUMNS

    bool hasRanks (size_t column) const { return ranks[column].ofRow.size() == rows.size(); }

    /** An edit of this connection moved the change count from `before` to `after` and
        changed the rows of these tracks. */
    void follow (sqlite3_int64 before, sqlite3_int64 after, const std::vector<long long>& trackIds)
    {
        if (! reusable || changes != before)
            return; // a change nobody named came first: the next query reads everything
        changes = after;
        changedTracks.insert (changedTracks.end(), trackIds.begin(), trackIds.end());
    }

    /** Brings the rows up to date, reading only the tracks edits named when it can, and
        ranks the rows by the title and by the column a query sorts by. */
    void refresh (sqlite::Database& db, size_t column)
    {
        auto version = db.prepare ("PRAGMA data_version;");
        const long long nowDataVersion = version.step() ? version.getInt (0) : -1;
        const auto nowChanges = sqlite3_total_changes64 (db.getHandle());
        if (reusable && changes == nowChanges && dataVersion == nowDataVersion)
        {
            std::sort (changedTracks.begin(), changedTracks.end());
            changedTracks.erase (std::unique (changedTracks.begin(), changedTracks.end()), changedTracks.end());
            if (changedTracks.size() <= rows.size() / wholeReadShare + 64)
            {
                if (! changedTracks.empty())
                    readAgain (db, changedTracks);
                // Outside a transaction what was read can no longer be rolled back.
                if (sqlite3_get_autocommit (db.getHandle()) != 0)
                    changedTracks.clear();
                return;
            }
        }
        readAll (db, column, nowChanges, nowDataVersion);
    }

    void readAll (sqlite::Database& db, size_t column, sqlite3_int64 nowChanges, long long nowDataVersion)
    {
        // The rows read last lend their texts to the new ones (see TextReader).
        RowStore previous;
        std::swap (previous, rows);
        *this = {};

        // Rows, grids and ranks come from separate statements: one read transaction makes
        // them one state of the file.
        const bool outsideTransaction = sqlite3_get_autocommit (db.getHandle()) != 0;
        std::optional<sqlite::Database::Transaction> together;
        if (outsideTransaction)
            together.emplace (db, sqlite::Database::Transaction::Begin::deferred);

        auto count = db.prepare ("SELECT COUNT(*) FROM tracks;");
        const auto expected = (size_t) (count.step() ? count.getInt (0) : 0);

        struct Grid
        {
            long long trackId;
            double confidence;
            bool locked;
        };
        std::vector<Grid> grids;
        {
            auto select = db.prepare (gridSelect);
            while (select.step())
                grids.push_back ({ select.getInt (0), select.getDouble (1), select.getInt (2) != 0 });
        }

        // A column of numbers is ranked from this read by a radix sort, faster than a walk of
        // its index; text columns walk their index afterwards.
        const bool numbers = ! sortColumns[column].noCase;
        Values values;
        if (numbers)
            values.ofRow.reserve (expected);

        // Ordered by id, so the rows come straight from the table in its own order, and
        // meet their grids in the same order.
        {
            auto select = db.prepare (tableSelect);
            auto texts = std::make_unique<TextReader>();
            const TrackRow newRow;
            size_t before = 0, grid = 0;
            while (select.step())
            {
                if (numbers)
                    values.ofRow.push_back (readSqlValue (select.getHandle(), sortColumns[column].selectIndex, false, values.bytes));
                const auto id = select.getInt (0);
                while (before < previous.size() && previous[before].id < id)
                    ++before;
                bool asStored = true, foldsIntoAscii = false;
                auto& row = rows.emplace_back();
                readTrackRow (select, *texts, before < previous.size() && previous[before].id == id ? previous[before] : newRow, row, asStored,
                              foldsIntoAscii);
                if (! asStored)
                    oddTexts.push_back (id);
                if (foldsIntoAscii)
                    textsFoldingIntoAscii.push_back (id);
                while (grid < grids.size() && grids[grid].trackId < id)
                    ++grid;
                if (grid < grids.size() && grids[grid].trackId == id)
                {
                    row.gridConfidence = grids[grid].confidence;
                    row.gridLocked = grids[grid].locked;
                }
            }
        }

        // The title orders every query; the column of this one is ranked from the same state.
        if (numbers)
            ranks[column] = rankNumbers (std::move (values));
        ranksFor (db, titleColumn);
        ranksFor (db, column);
        if (together)
            together->commit();

        reusable = outsideTransaction;
        changes = nowChanges;
        dataVersion = nowDataVersion;
    }

    /** Reads the rows of these tracks (ascending ids) again: a track may have changed, come
        or gone. Every ranked column moves the rows to the ranks of their new values; the
        ranks of the others are read again when a query asks for them. */
    void readAgain (sqlite::Database& db, const std::vector<long long>& trackIds)
    {
        std::vector<size_t> ranked;
        for (size_t c = 0; c < std::size (sortColumns); ++c)
            if (hasRanks (c))
                ranked.push_back (c);
            else
                ranks[c] = {};
        std::array<size_t, std::size (sortColumns)> bytesBefore {};
        for (const auto c : ranked)
            bytesBefore[c] = ranks[c].bytes.size();

        struct Fresh
        {
            TrackRow row;
            std::array<SqlValue, std::size (sortColumns)> values;
            bool asStored = true;
            bool foldsIntoAscii = false;
        };
        std::vector<Fresh> fresh; // the tracks that exist now, by ascending id
        {
            auto select = db.prepare (juce::String (rowSelect) + "WHERE tracks.id = ?1;");
            auto texts = std::make_unique<TextReader>();
            const TrackRow newRow;
            for (const auto id : trackIds)
            {
                select.bind (1, id);
                if (select.step())
                {
                    Fresh f;
                    for (const auto c : ranked)
                        f.values[c] = readSqlValue (select.getHandle(), sortColumns[c].selectIndex, sortColumns[c].noCase, ranks[c].bytes);
                    const int known = indexOf (id);
                    readTrackRow (select, *texts, known >= 0 ? rows[(size_t) known] : newRow, f.row, f.asStored, f.foldsIntoAscii);
                    fresh.push_back (std::move (f));
                }
                select.reset();
            }
        }

        std::vector<long long> odd, folding;
        std::set_difference (oddTexts.begin(), oddTexts.end(), trackIds.begin(), trackIds.end(), std::back_inserter (odd));
        std::set_difference (textsFoldingIntoAscii.begin(), textsFoldingIntoAscii.end(), trackIds.begin(), trackIds.end(),
                             std::back_inserter (folding));
        for (const auto& f : fresh)
        {
            if (! f.asStored)
                odd.insert (std::upper_bound (odd.begin(), odd.end(), f.row.id), f.row.id);
            if (f.foldsIntoAscii)
                folding.insert (std::upper_bound (folding.begin(), folding.end(), f.row.id), f.row.id);
        }
        oddTexts = std::move (odd);
        textsFoldingIntoAscii = std::move (folding);

        // Most changes keep every track and add new ones after the last; then the rows stay
        // where they are instead of the whole table being moved.
        bool inPlace = true;
        for (size_t named = 0, f = 0; named < trackIds.size(); ++named)
        {
            const bool now = f < fresh.size() && fresh[f].row.id == trackIds[named];
            const bool before = indexOf (trackIds[named]) >= 0;
            if ((before && ! now) || (! before && now && ! rows.empty() && trackIds[named] < rows.back().id))
                inPlace = false;
            f += now ? 1 : 0;
        }

        // The new order of the table: row i comes from old row source[i], or from fresh row
        // -1 - source[i]. Old rows of the tracks read again drop their rank.
        std::vector<std::int64_t> source;
        std::vector<size_t> freshAt; // in place: the row each fresh row went to
        auto dropRanks = [&] (size_t row) {
            for (const auto c : ranked)
                --ranks[c].uses[ranks[c].ofRow[row]];
        };
        if (inPlace)
        {
            source.resize (rows.size());
            std::iota (source.begin(), source.end(), (std::int64_t) 0);
            for (size_t f = 0; f < fresh.size(); ++f)
            {
                if (const int row = indexOf (fresh[f].row.id); row >= 0)
                {
                    dropRanks ((size_t) row);
                    source[(size_t) row] = -1 - (std::int64_t) f;
                    rows.edit ((size_t) row) = std::move (fresh[f].row);
                    freshAt.push_back ((size_t) row);
                }
                else
                {
                    source.push_back (-1 - (std::int64_t) f);
                    freshAt.push_back (rows.size());
                    rows.push_back (std::move (fresh[f].row));
                }
            }
        }
        else
        {
            source.reserve (rows.size() + fresh.size());
            RowStore merged;
            size_t next = 0, f = 0, named = 0;
            while (next < rows.size() || f < fresh.size())
            {
                const bool takeOld = next < rows.size() && (f == fresh.size() || rows[next].id < fresh[f].row.id);
                if (takeOld)
                {
                    while (named < trackIds.size() && trackIds[named] < rows[next].id)
                        ++named;
                    if (named < trackIds.size() && trackIds[named] == rows[next].id)
                    {
                        // Changed or gone: its fresh row, if any, comes with the same id next.
                        dropRanks (next++);
                        continue;
                    }
                    source.push_back ((std::int64_t) next);
                    merged.push_back (rows.take (next++));
                }
                else
                {
                    source.push_back (-1 - (std::int64_t) f);
                    merged.push_back (std::move (fresh[f++].row));
                }
            }
            rows = std::move (merged);
        }

        for (const auto c : ranked)
        {
            auto& r = ranks[c];
            const bool noCase = sortColumns[c].noCase;
            const char* store = r.bytes.data();
            auto less = [&] (const SqlValue& a, const SqlValue& b) { return compareSqlValues (a, b, noCase, store) < 0; };

            if (inPlace)
            {
                // When every new value is one the column already holds, no other row's rank
                // moves: only the fresh rows take theirs (a value left unused keeps its rank).
                std::vector<std::uint32_t> known (fresh.size());
                bool allKnown = true;
                for (size_t f = 0; f < fresh.size() && allKnown; ++f)
                {
                    const auto& value = fresh[f].values[c];
                    const auto found = std::lower_bound (r.distinct.begin(), r.distinct.end(), value, less);
                    allKnown = found != r.distinct.end() && compareSqlValues (*found, value, noCase, store) == 0;
                    known[f] = (std::uint32_t) (found - r.distinct.begin());
                }
                if (allKnown)
                {
                    r.ofRow.resize (rows.size());
                    for (size_t f = 0; f < fresh.size(); ++f)
                    {
                        r.ofRow[freshAt[f]] = known[f];
                        ++r.uses[known[f]];
                    }
                    r.bytes.resize (bytesBefore[c]); // the fresh values' own bytes are not needed
                    continue;
                }
            }

            std::vector<std::uint32_t> order (fresh.size());
            std::iota (order.begin(), order.end(), 0u);
            std::sort (order.begin(), order.end(), [&] (std::uint32_t a, std::uint32_t b) { return less (fresh[a].values[c], fresh[b].values[c]); });

            // Merge the values still in use with the new ones, in order.
            std::vector<SqlValue> distinct;
            std::vector<std::uint32_t> uses, oldToNew (r.distinct.size()), freshRank (fresh.size());
            distinct.reserve (r.distinct.size() + fresh.size());
            uses.reserve (r.distinct.size() + fresh.size());
            size_t o = 0, n = 0;
            while (o < r.distinct.size() || n < order.size())
            {
                const auto* value = n < order.size() ? &fresh[order[n]].values[c] : nullptr;
                const int cmp = o == r.distinct.size() ? 1 : value == nullptr ? -1 : compareSqlValues (r.distinct[o], *value, noCase, store);
                if (cmp <= 0)
                {
                    if (r.uses[o] > 0 || cmp == 0)
                    {
                        distinct.push_back (r.distinct[o]);
                        uses.push_back (r.uses[o]);
                    }
                    oldToNew[o] = (std::uint32_t) distinct.size() - 1; // only read for values still in use
                    ++o;
                    if (cmp < 0)
                        continue;
                }
                else if (distinct.empty() || compareSqlValues (distinct.back(), *value, noCase, store) != 0)
                {
                    distinct.push_back (*value);
                    uses.push_back (0);
                }
                freshRank[order[n++]] = (std::uint32_t) distinct.size() - 1;
                ++uses.back();
            }

            // In place, row i comes from row i or from a fresh row, so it may be overwritten.
            std::vector<std::uint32_t> moved;
            auto& ofRow = inPlace ? r.ofRow : moved;
            ofRow.resize (source.size());
            for (size_t i = 0; i < source.size(); ++i)
                ofRow[i] = source[i] >= 0 ? oldToNew[r.ofRow[(size_t) source[i]]] : freshRank[(size_t) (-1 - source[i])];
            if (! inPlace)
                r.ofRow = std::move (moved);
            r.distinct = std::move (distinct);
            r.uses = std::move (uses);
            r.highest = r.distinct.empty() ? 0 : (std::uint32_t) r.distinct.size() - 1;
        }
    }

    /** The ranks of a column; the first query that sorts by it reads it from the file. */
    const Ranks& ranksFor (sqlite::Database& db, size_t column)
    {
        auto& result = ranks[column];
        if (hasRanks (column))
            return result;

        const auto& sortColumn = sortColumns[column];
        if (sortColumn.indexed)
            if (auto inOrder = rankInSqlOrder (db, sortColumn); inOrder.ofRow.size() == rows.size())
                return result = std::move (inOrder);

        // Read in the order of the rows, so that value i belongs to row i.
        auto select = db.prepare (juce::String ("SELECT id, \"") + sortColumn.name + "\" FROM tracks ORDER BY id;");
        Values values;
        values.ofRow.reserve (rows.size());
        while (select.step())
        {
            if (values.ofRow.size() == rows.size() || select.getInt (0) != rows[values.ofRow.size()].id)
                break;
            values.ofRow.push_back (readSqlValue (select.getHandle(), 1, sortColumn.noCase, values.bytes));
        }
        if (values.ofRow.size() != rows.size())
            throw std::runtime_error ("step: the tracks changed while they were sorted");
        return result = rank (std::move (values), sortColumn.noCase);
    }

    /** Ranks a column from its values in the order of ORDER BY, which the column's index
        gives without a sort: equal neighbours share a rank. Empty ranks when the values did
        not come in that order after all. */
    Ranks rankInSqlOrder (sqlite::Database& db, const SortColumn& sortColumn) const
    {
        // Where each id's row lies: a table by id while the ids are dense, else a search.
        std::vector<std::uint32_t> rowOfId;
        constexpr auto none = std::numeric_limits<std::uint32_t>::max();
        if (! rows.empty() && rows.back().id > 0 && (size_t) rows.back().id <= 4 * rows.size() + 1024)
        {
            rowOfId.assign ((size_t) rows.back().id + 1, none);
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i].id >= 0)
                    rowOfId[(size_t) rows[i].id] = (std::uint32_t) i;
        }
        auto find = [&] (long long id) -> std::uint32_t {
            if (! rowOfId.empty())
                return id >= 0 && (size_t) id < rowOfId.size() ? rowOfId[(size_t) id] : none;
            const int index = indexOf (id);
            return index >= 0 ? (std::uint32_t) index : none;
        };

        auto select = db.prepare (juce::String ("SELECT id, \"") + sortColumn.name + "\" FROM tracks ORDER BY \"" + sortColumn.name + "\""
                                  + (sortColumn.noCase ? " COLLATE NOCASE;" : ";"));
        Ranks result;
        result.ofRow.assign (rows.size(), none);
        size_t seen = 0;
        while (select.step())
        {
            const auto row = find (select.getInt (0));
            if (row == none || result.ofRow[row] != none)
                throw std::runtime_error ("step: the tracks changed while they were sorted");
            const auto offset = result.bytes.size();
            const auto value = readSqlValue (select.getHandle(), 1, sortColumn.noCase, result.bytes);
            const int order = result.distinct.empty() ? -1 : compareSqlValues (result.distinct.back(), value, sortColumn.noCase, result.bytes.data());
            if (order > 0)
                return {};
            if (order < 0)
            {
                result.distinct.push_back (value);
                result.uses.push_back (0);
            }
            else
            {
                result.bytes.resize (offset); // kept once, with the first row of the value
            }
            ++result.uses.back();
            result.ofRow[row] = (std::uint32_t) result.distinct.size() - 1;
            ++seen;
        }
        if (seen != rows.size())
            throw std::runtime_error ("step: the tracks changed while they were sorted");
        result.highest = result.distinct.empty() ? 0 : (std::uint32_t) result.distinct.size() - 1;
        return result;
    }

    /** Ranks values that are all integers or all reals by a radix sort of their order as
        unsigned numbers; any other mix by the comparison sort of rank(). */
    static Ranks rankNumbers (Values&& values)
    {
        const auto n = values.ofRow.size();
        if (n == 0)
            return {};
        const auto type = values.ofRow.front().type;
        if (type != SQLITE_INTEGER && type != SQLITE_FLOAT)
            return rank (std::move (values), false);

        constexpr std::uint64_t signBit = std::uint64_t { 1 } << 63;
        std::vector<std::uint64_t> keys (n);
        for (size_t i = 0; i < n; ++i)
        {
            const auto& value = values.ofRow[i];
            if (value.type != type)
                return rank (std::move (values), false);
            if (type == SQLITE_INTEGER)
            {
                keys[i] = (std::uint64_t) value.integer ^ signBit;
            }
            else
            {
                // -0.0 equals 0.0; a negative number's bits count down, a positive one's up.
                std::uint64_t bits;
                const double real = value.real == 0.0 ? 0.0 : value.real;
                std::memcpy (&bits, &real, sizeof bits);
                keys[i] = (bits & signBit) != 0 ? ~bits : bits | signBit;
            }
        }
        const auto lowest = *std::min_element (keys.begin(), keys.end());
        for (auto& key : keys)
            key -= lowest; // fewer digits to sort by
        std::vector<std::uint32_t> order (n);
        std::iota (order.begin(), order.end(), 0u);
        sortStablyByKey (keys, order);

        Ranks result;
        result.ofRow.resize (n);
        for (size_t i = 0; i < n; ++i)
        {
            if (i == 0 || keys[i] != keys[i - 1])
            {
                result.distinct.push_back (values.ofRow[order[i]]);
                result.uses.push_back (0);
            }
            ++result.uses.back();
            result.ofRow[order[i]] = (std::uint32_t) result.distinct.size() - 1;
        }
        result.highest = result.distinct.empty() ? 0 : (std::uint32_t) result.distinct.size() - 1;
        return result;
    }

    static Ranks rank (Values&& values, bool noCase)
    {
        // Texts and blobs carry their first eight bytes as a number, so most comparisons
        // are one of numbers. NOCASE stops at a NUL inside a text, so the number does too.
        struct Entry
        {
            std::uint64_t prefix;
            SqlValue value;
            std::uint32_t row;
        };
        const char* const store = values.bytes.data();
        std::vector<Entry> entries;
        entries.reserve (values.ofRow.size());
        for (const auto& value : values.ofRow)
        {
            std::uint64_t prefix = 0;
            if (value.type == SQLITE_TEXT || value.type == SQLITE_BLOB)
            {
                const auto* bytes = reinterpret_cast<const unsigned char*> (store + value.bytes.offset);
                const bool stopAtNul = value.type == SQLITE_TEXT && noCase;
                for (std::uint32_t i = 0; i < 8; ++i)
                {
                    const std::uint64_t byte = i < value.bytes.length ? bytes[i] : 0;
                    if (stopAtNul && byte == 0)
                    {
                        prefix = i == 0 ? 0 : prefix << (8 * (8 - i));
                        break;
                    }
                    prefix = (prefix << 8) | byte;
                }
            }
            entries.push_back ({ prefix, value, (std::uint32_t) entries.size() });
        }

        std::sort (entries.begin(), entries.end(), [&] (const Entry& a, const Entry& b) {
            if (a.prefix != b.prefix && a.value.type == b.value.type)
                return a.prefix < b.prefix;
            return compareSqlValues (a.value, b.value, noCase, store) < 0;
        });

        Ranks result;
        result.ofRow.resize (entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
        {
            const auto& a = entries[i - (i > 0 ? 1 : 0)];
            const auto& b = entries[i];
            if (i == 0 || (a.prefix != b.prefix && a.value.type == b.value.type) || compareSqlValues (a.value, b.value, noCase, store) != 0)
            {
                result.distinct.push_back (entries[i].value);
                result.uses.push_back (0);
            }
            ++result.uses.back();
            result.ofRow[entries[i].row] = (std::uint32_t) result.distinct.size() - 1;
        }
        result.highest = result.distinct.empty() ? 0 : (std::uint32_t) result.distinct.size() - 1;
        result.bytes = std::move (values.bytes);
        return result;
    }

    /** Keeps the rows whose title, artist, album, genre or path is LIKE the pattern, as
        "title LIKE ?1 OR artist LIKE ?1 OR ..." would find them. The rows' own texts are
        matched where they hold what SQL sees; SQLite is asked about the few others. */
    void keepMatches (sqlite::Database& db, const juce::String& pattern, std::vector<std::uint32_t>& chosen) const
    {
        std::vector<long long> oddMatches;
        if (! oddTexts.empty())
        {
            auto select = db.prepare ("SELECT like_any(?1, title, artist, album, genre, file_path) FROM tracks WHERE id = ?2;");
            select.bind (1, pattern);
            for (const auto id : oddTexts)
            {
                select.bind (2, id);
                if (select.step() && select.getInt (0) != 0)
                    oddMatches.push_back (id);
                select.reset();
            }
        }

        const LikePattern like (pattern.toRawUTF8());
        const bool someRowsApart = ! oddTexts.empty() || ! textsFoldingIntoAscii.empty();
        auto matches = [&] (std::uint32_t index)
        {
            const auto& row = rows[index];
            bool mayFoldIntoAscii = false;
            if (someRowsApart)
            {
                if (std::binary_search (oddTexts.begin(), oddTexts.end(), row.id))
                    return std::binary_search (oddMatches.begin(), oddMatches.end(), row.id);
                mayFoldIntoAscii = std::binary_search (textsFoldingIntoAscii.begin(), textsFoldingIntoAscii.end(), row.id);
            }
            for (const auto* text : { &row.title, &row.artist, &row.album, &row.genre, &row.filePath })
            {
                const char* bytes = text->toRawUTF8();
                if (like.matches (bytes, std::strlen (bytes), mayFoldIntoAscii))
                    return true;
            }
            return false;
        };
        chosen.erase (std::remove_if (chosen.begin(), chosen.end(), [&] (std::uint32_t index) { return ! matches (index); }), chosen.end());
    }

    /** The rows the search and the playlist of a query select, asked of SQLite. */
    std::vector<std::uint32_t> selectWithSql (sqlite::Database& db, const Query& query, const juce::String& pattern) const
    {
        juce::StringArray conditions;
        if (query.searchText.isNotEmpty())
            // "title LIKE ?1 OR artist LIKE ?1 OR ..." in one call that compiles the pattern once.
            conditions.add ("like_any(?1, title, artist, album, genre, file_path)");
        if (query.playlistId > 0)
            conditions.add ("id IN (SELECT track_id FROM playlist_tracks WHERE playlist_id = ?2)");
        auto select = db.prepare ("SELECT id FROM tracks WHERE " + conditions.joinIntoString (" AND ") + ";");
        if (query.searchText.isNotEmpty())
            select.bind (1, pattern);
        if (query.playlistId > 0)
            select.bind (2, query.playlistId);
        std::vector<std::uint32_t> chosen;
        while (select.step())
            if (const int index = indexOf (select.getInt (0)); index >= 0)
                chosen.push_back ((std::uint32_t) index);
        std::sort (chosen.begin(), chosen.end());
        return chosen;
    }

    /** The index of the row with this id, or -1. */
    int indexOf (long long id) const
    {
        size_t low = 0, high = rows.size();
        while (low < high)
        {
            const auto middle = low + (high - low) / 2;
            if (rows[middle].id < id)
                low = middle + 1;
            else
                high = middle;
        }
        return low < rows.size() && rows[low].id == id ? (int) low : -1;
    }
};

LibraryDatabase::LibraryDatabase() : snapshot (std::make_unique<TrackSnapshot>()) {}

LibraryDatabase::~LibraryDatabase() = default;

void LibraryDatabase::forgetSnapshot() { *snapshot = {}; }

LibraryDatabase::TrackEdit::TrackEdit (LibraryDatabase& o, long long trackId)
    : owner (o), changesBefore (o.db.isOpen() ? sqlite3_total_changes64 (o.db.getHandle()) : -1), exceptionsBefore (std::uncaught_exceptions())
{
    add (trackId);
}

LibraryDatabase::TrackEdit::~TrackEdit()
{
    // An edit that failed half-way may have changed rows it never got to name.
    if (std::uncaught_exceptions() == exceptionsBefore && owner.db.isOpen())
        owner.snapshot->follow (changesBefore, sqlite3_total_changes64 (owner.db.getHandle()), trackIds);
}

void LibraryDatabase::TrackEdit::add (long long trackId)
{
    if (trackId > 0)
        trackIds.push_back (trackId);
}

TrackList LibraryDatabase::queryTracks (const Query& query)
{
    const auto column = sortColumnFor (query.sortColumn);
    auto& table = *snapshot;
    table.refresh (db, column);

    // The rows asked for: all of them, or those the playlist and the search select.
    const juce::String pattern = "%" + query.searchText + "%";
    const bool search = query.searchText.isNotEmpty();
    std::vector<std::uint32_t> chosen;
    if (search && pattern.getNumBytesAsUTF8() > (size_t) sqlite3_limit (db.getHandle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1))
    {
        // SQLite refuses such a pattern with its own error; let it say so.
        chosen = table.selectWithSql (db, query, pattern);
    }
    else
    {
        if (query.playlistId > 0)
        {
            auto select = db.prepare ("SELECT track_id FROM playlist_tracks WHERE playlist_id = ?1;");
            select.bind (1, query.playlistId);
            while (select.step())
                if (const int index = table.indexOf (select.getInt (0)); index >= 0)
                    chosen.push_back ((std::uint32_t) index);
            std::sort (chosen.begin(), chosen.end());
            chosen.erase (std::unique (chosen.begin(), chosen.end()), chosen.end());
        }
        else
        {
            chosen.resize (table.rows.size());
            std::iota (chosen.begin(), chosen.end(), 0u);
        }
        if (search)
            table.keepMatches (db, pattern, chosen);
    }

    if (query.folder.isNotEmpty())
    {
        // The folder and everything below it: a separator ends the prefix, so /music/Set
        // does not take /music/settings.mp3. Both sides are lowered by Unicode's rules.
        auto prefix = query.folder;
        if (! prefix.endsWith (juce::File::getSeparatorString()))
            prefix += juce::File::getSeparatorString();
        prefix = unicodecase::toLower (prefix);
        chosen.erase (std::remove_if (chosen.begin(), chosen.end(), [&] (std::uint32_t row) { return ! isInFolder (table.rows[row].filePath, prefix); }),
                      chosen.end());
    }

    // ORDER BY column [COLLATE NOCASE] ASC|DESC, title COLLATE NOCASE ASC, as ranks.
    const auto& byValue = table.ranksFor (db, column);
    const auto& byTitle = table.ranksFor (db, titleColumn);

    // Where a row goes: the rank of its sort value, then the rank of its title, as one
    // number. Rows equal in both keep the order of the table, as SQLite's sorter keeps them.
    // chosen is ascending here: every path above builds it sorted and only removes from it.
    const std::uint64_t titles = (std::uint64_t) byTitle.highest + 1;
    std::vector<std::uint64_t> keys;
    keys.reserve (chosen.size());
    for (const auto row : chosen)
    {
        const auto rank = byValue.ofRow[row];
        keys.push_back ((query.ascending ? rank : byValue.highest - rank) * titles + byTitle.ofRow[row]);
    }
    sortStablyByKey (keys, chosen);

    auto answer = table.rows.share (std::move (chosen));
    if (! table.reusable)
        forgetSnapshot();
    return answer;
}
