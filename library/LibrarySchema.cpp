/*
 * Checks the structure of a library database on both sides of a migration. problemBeforeMigration
 * refuses objects that must not be there, problemAfterMigration demands the tables and columns
 * listed in libraryTables. Both only read, and both return an empty string for an accepted schema
 * or a German message for the first problem met, a failed read included.
 */
#include "library/LibrarySchema.h"

#include "core/SafeText.h"

#include <sqlite3.h>

#include <initializer_list>

namespace libraryschema
{
namespace
{
    struct Table
    {
        const char* name;
        // Refers to names stored elsewhere: copying a Table would not copy them, so entries are
        // brace-initialised in place.
        std::initializer_list<const char*> columns;
    };

    // Every table of the current schema version with the columns the code reads or writes.
    const Table libraryTables[] = {
        { "tracks",
          { "id", "file_path", "title", "artist", "album", "genre", "bpm", "key", "duration", "rating", "comment", "color", "date_added",
            "last_played", "play_count", "waveform_cache_path", "analysis_status", "sample_rate", "bitrate_kbps", "file_format", "missing",
            "power_score" } },
        { "cue_points", { "id", "track_id", "idx", "position", "label", "color" } },
        { "loops", { "id", "track_id", "start_seconds", "end_seconds", "name" } },
        { "beatgrids",
          { "track_id", "first_beat", "beat_length", "confidence", "analysis_version", "first_downbeat", "downbeat_confidence", "locked" } },
        { "analysis_cache", { "track_id", "version", "data" } },
        { "play_history", { "id", "track_id", "played_at" } },
        { "playlists", { "id", "name", "is_smart", "rule", "kind", "color", "icon" } },
        { "playlist_tracks", { "playlist_id", "track_id", "position" } },
        { "tags", { "id", "name" } },
        { "track_tags", { "track_id", "tag_id" } },
        { "settings", { "key", "value" } },
        { "covers", { "track_id", "thumbnail" } },
        { "mp3_start_pending", { "track_id" } },
    };

    /** A prepared statement finalised when it goes out of scope. */
    class Query
    {
    public:
        // A failed prepare leaves statement null, which sqlite3_finalize accepts; test ok() before
        // stepping.
        Query (sqlite3* connection, const char* sql) : db (connection) { prepared = sqlite3_prepare_v2 (db, sql, -1, &statement, nullptr) == SQLITE_OK; }
        ~Query() { sqlite3_finalize (statement); }

        bool ok() const noexcept { return prepared; }
        sqlite3_stmt* get() const noexcept { return statement; }
        juce::String text (int column) const
        {
            // Fetch the text before its byte count, since fetching may convert the value and
            // change its length. An SQL NULL gives a null pointer, as in the sql column of
            // automatic indexes.
            const auto* bytes = sqlite3_column_text (statement, column);
            return bytes == nullptr ? juce::String() : safetext::fromUtf8 (bytes, (std::size_t) sqlite3_column_bytes (statement, column));
        }
        // sqlite3_errmsg describes the connection's latest call, so ask for this right after the
        // failure.
        juce::String error() const { return "Schema nicht lesbar: " + safetext::fromUtf8 (sqlite3_errmsg (db)); }

    private:
        sqlite3* db;
        sqlite3_stmt* statement = nullptr;
        bool prepared = false;

        JUCE_DECLARE_NON_COPYABLE (Query)
    };

    // SQLite compares the names of tables and columns without regard to ASCII case.
    bool sameName (const juce::String& a, const char* b) { return a.equalsIgnoreCase (b); }

    bool isLibraryTable (const juce::String& name)
    {
        for (const auto& table : libraryTables)
            if (sameName (name, table.name))
                return true;
        return false;
    }

    // For messages only: a quote inside the name is not doubled as SQL would need.
    juce::String quoted (const juce::String& name) { return "\"" + name + "\""; }
} // namespace

// A view or trigger is refused whatever its name, a virtual table only if it bears a library
// table's name. Ordinary tables pass, and absent ones are not reported here.
juce::String problemBeforeMigration (sqlite3* connection)
{
    Query schema (connection, "SELECT type, name, sql FROM sqlite_master;");
    if (! schema.ok())
        return schema.error();

    int rc;
    while ((rc = sqlite3_step (schema.get())) == SQLITE_ROW)
    {
        const auto type = schema.text (0);
        const auto name = schema.text (1);
        if (type == "view")
            return "Unbekanntes Bibliotheksschema: Sicht " + quoted (name);
        if (type == "trigger")
            return "Unbekanntes Bibliotheksschema: Trigger " + quoted (name);
        if (type == "table" && isLibraryTable (name) && schema.text (2).trimStart().startsWithIgnoreCase ("CREATE VIRTUAL"))
            return "Unbekanntes Bibliotheksschema: virtuelle Tabelle " + quoted (name);
    }
    // The loop also ends on an error; only SQLITE_DONE proves that the whole schema was read.
    return rc == SQLITE_DONE ? juce::String() : schema.error();
}

juce::String problemAfterMigration (sqlite3* connection)
{
    Query info (connection, "SELECT name FROM pragma_table_info(?1);");
    if (! info.ok())
        return info.error();

    for (const auto& table : libraryTables)
    {
        // A stepped statement must be reset before it can be bound again. SQLITE_STATIC makes no
        // copy, which works because the names are literals that outlive the statement.
        sqlite3_reset (info.get());
        sqlite3_bind_text (info.get(), 1, table.name, -1, SQLITE_STATIC);
        juce::StringArray present;
        int rc;
        while ((rc = sqlite3_step (info.get())) == SQLITE_ROW)
            present.add (info.text (0));
        if (rc != SQLITE_DONE)
            return info.error();
        // An unknown table yields no rows rather than an error.
        if (present.isEmpty())
            return "Unbekanntes Bibliotheksschema: Tabelle " + quoted (table.name) + " fehlt";
        // Case is ignored and extra columns are accepted.
        for (const auto* column : table.columns)
            if (! present.contains (column, true))
                return "Unbekanntes Bibliotheksschema: Spalte " + quoted (juce::String (table.name) + "." + column) + " fehlt";
    }
    return {};
}
} // namespace libraryschema
