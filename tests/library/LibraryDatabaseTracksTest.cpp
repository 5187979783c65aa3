/*
 * Runs LibraryDatabase against a real SQLite file in a temporary folder and checks what its track
 * queries and edits give back. The fixture opens a fresh library for each test, and small helpers
 * add tracks and turn query results into lists that can be compared. The larger tests put the same
 * question to SQLite itself, through a reference statement on the same connection, and demand the
 * same rows in the same order. The rest use fixed expectations for searching, folders, limits on
 * edits, flags for missing files and a full disk. Tracks are often named by literal ids, which
 * works because a new library numbers them from 1 in the order they are added.
 */
#include "library/LibraryDatabase.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

using librarytest::scalar;

namespace
{
// GoogleTest builds a new Library for each test, so no rows or ids carry over. The order of the
// members matters: file is made from temp, and db, declared last, is destroyed first, before the
// folder its file lies in.
struct Library : ::testing::Test
{
    TempFolder temp;
    juce::File file = temp.file ("library.db");
    LibraryDatabase db;

    // open reports an error as text and success as an empty string. A fatal failure here keeps
    // GoogleTest from running the test body on a database that did not open.
    void SetUp() override { ASSERT_EQ (db.open (file), ""); }

    // The callback runs only when the path is new to the library, so adding a known path again
    // returns its id and ignores the title and artist given. With an empty title the track is
    // named after its file.
    long long add (const juce::String& path, const juce::String& title = {}, const juce::String& artist = {})
    {
        return db.upsertTrack (juce::File (path), [=] {
            LibraryDatabase::FileMetadata m;
            m.title = title;
            m.artist = artist;
            return m;
        });
    }

    // Keeps the order of the query and any repeated titles, so comparing the result checks order
    // and number of rows as well as the names.
    juce::StringArray titles (const LibraryDatabase::Query& query)
    {
        juce::StringArray result;
        for (const auto& row : db.queryTracks (query))
            result.add (row.title);
        return result;
    }

    // Leaves search, folder and playlist at their defaults, so the whole library is shown.
    LibraryDatabase::Query sortedBy (const juce::String& column, bool ascending)
    {
        LibraryDatabase::Query q;
        q.sortColumn = column;
        q.ascending = ascending;
        return q;
    }
};
} // namespace

TEST_F (Library, UpsertReadsMetadataOnlyForNewFiles)
{
    int reads = 0;
    // Counts its calls through the captured reference; the second upsert of the same path must not
    // call it, as it stands for the reading of a file's tags.
    auto reader = [&] {
        ++reads;
        LibraryDatabase::FileMetadata m;
        m.artist = "Someone";
        m.duration = 181.5;
        m.sampleRate = 48000.0;
        m.bitrateKbps = 256;
        return m;
    };
    bool created = false;
    const auto id = db.upsertTrack (juce::File ("/music/Deep Cut.mp3"), reader, &created);
    EXPECT_GT (id, 0);
    EXPECT_TRUE (created);
    EXPECT_EQ (db.upsertTrack (juce::File ("/music/Deep Cut.mp3"), reader, &created), id);
    EXPECT_FALSE (created);
    EXPECT_EQ (reads, 1);

    // Two upserts of one path must leave a single row. The default query has no filter, so a
    // duplicate would show up here.
    const auto rows = db.queryTracks ({});
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].title, "Deep Cut"); // empty title tag: the file name
    EXPECT_EQ (rows[0].artist, "Someone");
    // The reader supplies no format; with this path the row must say MP3 in capitals.
    EXPECT_EQ (rows[0].fileFormat, "MP3");
    EXPECT_EQ (rows[0].bitrateKbps, 256);
    EXPECT_EQ (rows[0].duration, 181.5);
    // -1 stands for a track that has no beat grid yet, which keeps it apart from a grid stored
    // with confidence 0.
    EXPECT_EQ (rows[0].gridConfidence, -1.0);
    EXPECT_FALSE (rows[0].gridLocked);
    // Both times are in milliseconds, so the tolerance of 60000 allows one minute between the
    // insert and this check.
    EXPECT_NEAR ((double) rows[0].dateAdded, (double) juce::Time::currentTimeMillis(), 60000.0);
    // Read from the file with SQL, which shows that the value was stored and not merely kept in
    // memory.
    EXPECT_EQ (scalar (file, "SELECT sample_rate FROM tracks;"), "48000.0");

    // Paths are compared byte for byte.
    EXPECT_NE (db.upsertTrack (juce::File ("/music/deep cut.mp3"), {}), id);
    EXPECT_EQ (db.getTrackCount(), 2);
    EXPECT_EQ (db.getTrackPath (id), "/music/Deep Cut.mp3");
    // An unknown id is no error: it gives an empty path.
    EXPECT_EQ (db.getTrackPath (999), "");
}

TEST_F (Library, SortsByEveryAllowedColumnAndFallsBackToTitle)
{
    static constexpr const char* columns[] = { "title", "artist", "duration", "bpm", "key", "genre", "rating", "file_format",
                                               "bitrate_kbps", "play_count", "date_added", "power_score" };
    // An empty library answers every sort with nothing, also as the first query after opening.
    for (auto column : columns)
    {
        // A new database for each column makes this sort the first query its connection answers;
        // reusing one would test that for the first column alone. The column in the file name
        // keeps the libraries apart.
        LibraryDatabase empty;
        ASSERT_EQ (empty.open (temp.file (juce::String ("empty-") + column + ".db")), "");
        EXPECT_TRUE (empty.queryTracks (sortedBy (column, false)).empty()) << column;
    }

    // The mixed capitals tell the orders apart: compared byte by byte, "Bravo" would come before
    // "alpha", since capital letters have the smaller codes. The three extensions give file_format
    // an order of its own, FLAC, MP3, WAV.
    const auto a = add ("/m/a.mp3", "alpha");
    const auto b = add ("/m/b.flac", "Bravo");
    const auto c = add ("/m/c.wav", "charlie");
    db.setRating (a, 3);
    db.setRating (b, 1);
    db.setRating (c, 5);
    db.setGenre (a, "techno");
    db.setGenre (b, "House");
    db.setGenre (c, "ambient");

    EXPECT_EQ (titles (sortedBy ("rating", true)), juce::StringArray ("Bravo", "alpha", "charlie"));
    EXPECT_EQ (titles (sortedBy ("rating", false)), juce::StringArray ("charlie", "alpha", "Bravo"));
    // By genre the order is ambient, House, techno; a comparison that minds case would put House
    // first.
    EXPECT_EQ (titles (sortedBy ("genre", true)), juce::StringArray ("charlie", "Bravo", "alpha"));
    EXPECT_EQ (titles (sortedBy ("file_format", true)), juce::StringArray ("Bravo", "alpha", "charlie"));
    EXPECT_EQ (titles (sortedBy ("title", true)), juce::StringArray ("alpha", "Bravo", "charlie"));
    // Unknown or wrongly cased names sort by title, in the direction asked.
    EXPECT_EQ (titles (sortedBy ("Title", false)), juce::StringArray ("charlie", "Bravo", "alpha"));
    EXPECT_EQ (titles (sortedBy ("id", true)), juce::StringArray ("alpha", "Bravo", "charlie"));
    // The column name reaches the query as text from outside. It has to be compared with the
    // allowed names, not pasted into the SQL, so the sort falls back to title and the table is
    // still there for the count below.
    EXPECT_EQ (titles (sortedBy ("rating; DROP TABLE tracks", true)), juce::StringArray ("alpha", "Bravo", "charlie"));
    EXPECT_EQ (db.getTrackCount(), 3);

    // Every allowed column is accepted.
    for (auto column : columns)
        EXPECT_EQ (db.queryTracks (sortedBy (column, false)).size(), 3u) << column;

    // Equal values: title ignoring case, ascending, whatever the direction.
    db.setRating (a, 2);
    // All three ratings are now 2, so the title alone decides. Although the rating is sorted
    // downwards, the titles still run upwards from alpha to charlie.
    db.setRating (b, 2);
    db.setRating (c, 2);
    EXPECT_EQ (titles (sortedBy ("rating", false)), juce::StringArray ("alpha", "Bravo", "charlie"));
}

TEST_F (Library, SearchMatchesAnyTextColumnAndTreatsInputAsAValue)
{
    add ("/music/house/one.mp3", "Night Drive", "Kollektiv Turmstrasse");
    add ("/music/techno/two.mp3", "50% More", "Someone");
    add ("/music/techno/three.mp3", "Another", "O'Brien");
    // Id 3 is the track added last. Its album now holds "50 Hz" and its genre "Techno", so the
    // searches below can match columns that add does not fill.
    db.updateTrackMetadata (3, "Another", "O'Brien", "Live at 50 Hz", "Techno", "", "");

    // No sort column is set, so the expected lists below are in ascending order of title.
    auto search = [&] (const juce::String& text) {
        LibraryDatabase::Query q;
        q.searchText = text;
        return titles (q);
    };
    EXPECT_EQ (search ("night drive"), juce::StringArray ("Night Drive"));
    EXPECT_EQ (search ("HOUSE"), juce::StringArray ("Night Drive")); // the path
    EXPECT_EQ (search ("o'brien"), juce::StringArray ("Another"));
    EXPECT_EQ (search ("50%"), juce::StringArray ("50% More", "Another")); // % is a wildcard
    // The first track found matches by its path alone, the second by both path and genre, and a
    // track that matches in two columns must still be listed once.
    EXPECT_EQ (search ("techno"), juce::StringArray ("50% More", "Another"));
    // The quote and the bracket would end a string pasted into the SQL, and OR 1=1 would then show
    // the whole library. As a bound value the text is merely searched for, and no track contains
    // it.
    EXPECT_EQ (search ("x') OR 1=1 --"), juce::StringArray());
    EXPECT_EQ (db.getTrackCount(), 3);
}

// A search finds a word in any case of any script, as Unicode's simple case folding compares
// letters: umlauts in either case, the capital sharp s as the sharp s (which stays one letter,
// never "ss"), Greek with its final sigma, and the Turkish dotted capital İ and dotless ı as
// letters of their own, while I and i are one letter.
TEST_F (Library, SearchIgnoresCaseAsUnicodesSimpleFoldingSays)
{
    // Some literals are split, as in "\x9f" "e", because a hex escape takes in the hex digits that
    // follow it: without the split the e would become part of the escape.
    const char* const names[] = { "Die \xc3\x84rzte", "DIE \xc3\x84RZTE", "die \xc3\xa4rzte", "Stra\xc3\x9f" "e nach K\xc3\xb6ln",
                                   "STRA\xe1\xba\x9e" "E NACH K\xc3\x96LN", "Strasse", "\xc4\xb0stanbul", "ISTANBUL", "istanbul",
                                   "I\xc5\x9f\xc4\xb1k", "\xc4\xb1\xc5\x9f\xc4\xb1k", "I\xc5\x9eIK", "Absolute 0 \xe2\x84\xaa",
                                   "\xce\xa3\xce\x9f\xce\xa6\xce\x99\xce\x91\xce\xa3", "\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xce\xb1\xcf\x82" };
    // The paths hold only a number, so a match below can come from nothing but the title. The
    // index in the array is also the number in the path.
    for (int i = 0; i < (int) std::size (names); ++i)
        add ("/music/" + juce::String (i) + ".flac", juce::String::fromUTF8 (names[i]));

    // The expected tracks are given as indices to keep near-equal names apart. For example 9, 10
    // and 11 differ only in which i is dotted, and a search for one of them must not find the
    // other two. Index 12 is found by a plain k because the Kelvin sign folds to that letter.
    const struct
    {
        const char* search;
        std::vector<int> found; // indices into names
    } cases[] = {
        { "\xc3\xa4rzte", { 0, 1, 2 } },
        { "\xc3\x84RZTE", { 0, 1, 2 } },
        { "\xc3\x84rzte", { 0, 1, 2 } },
        { "k\xc3\xb6ln", { 3, 4 } },
        { "K\xc3\x96LN", { 3, 4 } },
        { "stra\xc3\x9f" "e", { 3, 4 } },
        { "STRA\xe1\xba\x9e" "E", { 3, 4 } },
        { "strasse", { 5 } },
        { "istanbul", { 7, 8 } },
        { "ISTANBUL", { 7, 8 } },
        { "\xc4\xb0stanbul", { 6 } },
        { "\xc4\xb1\xc5\x9f\xc4\xb1k", { 10 } },
        { "I\xc5\x9f\xc4\xb1k", { 9 } },
        { "I\xc5\x9eIK", { 11 } },
        { "0 k", { 12 } },
        { "\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xce\xb1\xcf\x83", { 13, 14 } },
    };
    for (const auto& c : cases)
    {
        LibraryDatabase::Query q;
        q.searchText = juce::String::fromUTF8 (c.search);
        juce::StringArray expected;
        for (const auto i : c.found)
            expected.add (juce::String::fromUTF8 (names[i]));
        // Only the set of tracks matters here, so both lists are sorted the same way. Sorting with
        // case in mind gives names such as "Die Ärzte" and "DIE ÄRZTE" a fixed order; ignoring
        // case would leave them tied.
        expected.sort (false);
        auto found = titles (q);
        found.sort (false);
        EXPECT_EQ (found, expected) << c.search;
    }
}

TEST_F (Library, FolderFilterIgnoresCaseWithUnicodeRulesOnBothSides)
{
    add ("/music/set/a.mp3", "a");
    add ("/Music/SET/b.mp3", "b");
    // Starts with the same letters as the folder /music/set but lies beside it, so a filter that
    // compares prefixes without the separator would wrongly show it.
    add ("/music/settings.mp3", "settings");
    add (juce::String::fromUTF8 ("/Musik/Ärzte/Westerland.mp3"), "Westerland");
    add (juce::String::fromUTF8 ("/Musik/ÄRZTE/Live/Schrei nach Liebe.mp3"), "Schrei nach Liebe");
    add ("/Musik/Other/x.mp3", "x");

    auto inFolder = [&] (const juce::String& folder) {
        LibraryDatabase::Query q;
        q.folder = folder;
        return titles (q);
    };
    EXPECT_EQ (inFolder ("/music/Set"), juce::StringArray ("a", "b"));
    // A closing slash in the filter must make no difference.
    EXPECT_EQ (inFolder ("/music/Set/"), juce::StringArray ("a", "b"));
    EXPECT_EQ (inFolder (juce::String::fromUTF8 ("/Musik/Ärzte/")), juce::StringArray ("Schrei nach Liebe", "Westerland"));
    EXPECT_EQ (inFolder (juce::String::fromUTF8 ("/musik/ärzte")), juce::StringArray ("Schrei nach Liebe", "Westerland"));

    // Folder, playlist and search combine.
    const auto playlist = db.createPlaylist ("p", 0);
    // The playlist holds track 4, Westerland, and track 1, a. The folder below holds tracks 4 and
    // 5, so only 4 is in both.
    db.addTrackToPlaylist (playlist, 4);
    db.addTrackToPlaylist (playlist, 1);
    LibraryDatabase::Query q;
    q.folder = juce::String::fromUTF8 ("/musik/ÄRZTE");
    q.playlistId = playlist;
    EXPECT_EQ (titles (q), juce::StringArray ("Westerland"));
    // "liebe" matches track 5 in the folder, but that track is not in the playlist. The filters
    // narrow each other, so nothing is left.
    q.searchText = "liebe";
    EXPECT_EQ (titles (q), juce::StringArray());
}

// Queries sort their rows themselves; the order must be SQL's own for every column, in
// both directions, whether the whole library, a search or a folder is shown: also for titles
// equal but for case, umlauts, text with a NUL byte inside, and values of a storage class
// the column does not expect (text or blobs in number columns, fractions in integer ones).
TEST_F (Library, SortOrdersExactlyAsSqlDoes)
{
    // Twelve titles for 24 tracks, so each entry is used twice, and "alpha" and "beta" appear
    // twice in the list as well. Such repeats leave ties that even the second sort term, the
    // title, does not settle.
    const char* titles[] = { "alpha", "Alpha", "ALPHA", "beta", "\xc3\x84rger", "\xc3\xa4rger", "Zeta", "", "10", "9", "alpha", "beta" };
    for (int i = 0; i < 24; ++i)
        add ("/m/" + juce::String (i) + ".mp3", juce::String::fromUTF8 (titles[i % 12]), i % 3 == 0 ? "Same" : "other " + juce::String (i % 5));
    // Written with SQL because the edit methods take typed values and could not store these. The
    // dates lie at the edge of 64-bit integers: 9223372036854775806 and 9223372036854775807 become
    // the same number when converted to double, and 9.3e18 is larger than both and stays a real,
    // so integers and reals have to be compared exactly. CAST AS TEXT keeps a text with its NUL
    // byte, while the bare X'616C' stays a blob in the title column.
    db.getConnection().exec (
        "UPDATE tracks SET bpm = CASE id % 8 WHEN 0 THEN 120 WHEN 1 THEN 120.5 WHEN 2 THEN 'abc' WHEN 3 THEN X'00' WHEN 4 THEN -0.0"
        " WHEN 5 THEN 1e300 ELSE 90 END,"
        " rating = CASE id % 7 WHEN 0 THEN 2.5 WHEN 1 THEN 'x' WHEN 2 THEN 3 WHEN 3 THEN 9223372036854775807 ELSE id % 6 END,"
        " date_added = CASE id % 5 WHEN 0 THEN 9223372036854775807 WHEN 1 THEN 9.3e18 WHEN 2 THEN 9223372036854775806"
        " WHEN 3 THEN -9.3e18 ELSE -9223372036854775807 END,"
        " key = CASE id % 4 WHEN 0 THEN '1A' WHEN 1 THEN '1a' WHEN 2 THEN X'3141' ELSE 12 END,"
        " genre = CASE id % 3 WHEN 0 THEN 'House' WHEN 1 THEN 'house' ELSE '\xc3\x9f' END,"
        " file_format = CASE id % 2 WHEN 0 THEN 'mp3' ELSE 'MP3' END, play_count = id % 4 - 2, bitrate_kbps = 320 - id % 3,"
        " duration = (id % 5 - 2) * 60.25, power_score = CASE id % 6 WHEN 0 THEN -0.0 ELSE (id % 6 - 3) / 5.0 END;"
        "UPDATE tracks SET title = X'616C' WHERE id = 7;"
        "UPDATE tracks SET title = CAST(X'41004243' AS TEXT) WHERE id = 8;"
        "UPDATE tracks SET title = CAST(X'61005A' AS TEXT) WHERE id = 9;");

    for (auto column : { "title", "artist", "duration", "bpm", "key", "genre", "rating", "file_format", "bitrate_kbps", "play_count",
                         "date_added", "power_score" })
    {
        // These five text columns are compared with NOCASE, which in SQLite folds only the letters
        // A to Z. Ä and ä therefore stay different when sorting, although the search treats them
        // as one letter.
        const bool noCase = juce::StringArray { "title", "artist", "key", "genre", "file_format" }.contains (column);
        // A write no edit names: the first query by this column reads the whole table again.
        db.getConnection().exec ("UPDATE tracks SET missing = missing;");
        for (bool ascending : { true, false })
        {
            // The unary plus keeps SQLite from using an index for the order, so the reference is
            // really sorted. There is no third sort term: for tracks equal in both column and
            // title, queryTracks is held to the order in which SQLite returns them.
            auto reference = db.getConnection().prepare (juce::String ("SELECT id FROM tracks WHERE file_path LIKE '%/m/%' ORDER BY +\"") + column
                                                         + "\"" + (noCase ? " COLLATE NOCASE" : "") + (ascending ? " ASC" : " DESC")
                                                         + ", title COLLATE NOCASE ASC;");
            std::vector<long long> expected;
            while (reference.step())
                expected.push_back (reference.getInt (0));

            // Three ways to show the same 24 tracks: no filter, a search that matches each path,
            // and a folder that matches once case is ignored. One expected list therefore serves
            // all three.
            for (const auto* shown : { "library", "search", "folder" })
            {
                LibraryDatabase::Query q = sortedBy (column, ascending);
                q.searchText = juce::String (shown) == "search" ? "/m/" : "";
                q.folder = juce::String (shown) == "folder" ? "/M" : "";
                std::vector<long long> ids;
                for (const auto& row : db.queryTracks (q))
                    ids.push_back (row.id);
                EXPECT_EQ (ids, expected) << column << (ascending ? " ascending, " : " descending, ") << shown;
            }
        }
    }
}

// The search finds exactly the tracks SQLite's LIKE finds in the five searched columns once
// pattern and texts are case-folded by Unicode's rules, also where the stored bytes are not
// valid UTF-8, hold a NUL or are a blob, inside a playlist, and after edits that change such
// texts.
TEST_F (Library, SearchFindsWhatLikeFindsInCaseFoldedTexts)
{
    // Has to come before the reference statements are prepared, since they call folded() and
    // SQLite looks functions up per connection.
    librarytest::addFoldedFunction (db.getConnection());
    // The entries are std::string so that one can hold a NUL: the explicit length of 24 takes in
    // 10 bytes, the NUL, 12 more bytes and the closing NUL of the literal, where a plain
    // conversion would stop after "before NUL".
    const std::string texts[] = {
        "Caf\xc3\xa9 del Mar", "CAF\xc3\x89", "Die \xc3\x84rzte", "die \xc3\xa4rzte", "Stra\xc3\x9f" "e", "50% More",
        "a_c", "aXc", "stray \xa9 byte", "lone \xc3 lead", "\xff\xfe", "ab\xc0\x80" "cd", "\xed\xa0\x80 surrogate",
        std::string ("before NUL\0music behind", 24), "\xf0\x9f\x8e\xb5 Track", "", "O'Brien", "MUSIC",
        "\xc4\xb0STANBUL", "273 \xe2\x84\xaa",
        // The long s and the Kelvin sign in longer forms than the shortest, which SQLite reads as them,
        // also from a lead byte other than the shortest form's (E5 BF, F5 BF).
        "cha\xe0\x85\xbf\xf0\x80\x85\xbf" "e", "273 \xf0\x82\x84\xaa", "Cha\xe5\xbf\xf5\xbf" "e",
    };
    // Has to equal the number of texts, as it is both the number of tracks and the modulus for the
    // indices: a smaller value would leave texts out, a larger one would read past the end.
    constexpr int count = 23;
    // Goes round upsertTrack to store the bytes as they are. CAST turns the bound blob into text
    // without changing its bytes; the genre has no CAST, so it keeps whatever type is bound to it.
    auto insert = db.getConnection().prepare ("INSERT INTO tracks (file_path, title, artist, album, genre) VALUES"
                                              " (CAST(?1 AS TEXT), CAST(?2 AS TEXT), CAST(?3 AS TEXT), CAST(?4 AS TEXT), ?5);");
    for (int i = 0; i < count; ++i)
    {
        // Each column takes its text at another offset, so one track mixes several kinds. Track 1
        // (i = 0) has texts 0, 1 and 2 as title, artist and album, text 3 as genre and text 5 in
        // its path; the modulus wraps the last tracks round to the first texts.
        const auto path = "/music/" + std::to_string (i) + "/" + texts[(i + 5) % count] + ".mp3";
        insert.bindBlob (1, path.data(), path.size());
        for (int column = 2; column <= 4; ++column)
        {
            const auto& text = texts[(i + column - 2) % count];
            insert.bindBlob (column, text.data(), text.size());
        }
        // Every third genre stays a blob, as only another program could have stored it.
        const auto& genre = texts[(i + 3) % count];
        if (i % 3 == 0)
            insert.bindBlob (5, genre.data(), genre.size());
        else
            insert.bind (5, juce::String ("g") + juce::String (i));
        // The reset after each step lets the same statement run again with the next values.
        insert.step();
        insert.reset();
    }
    const auto playlist = db.createPlaylist ("Half", 0);
    // The ids start at 1, so these are the odd ones from 1 to 23, 12 tracks of the 23.
    for (long long id = 1; id <= count; id += 2)
        db.addTrackToPlaylist (playlist, id);

    // "%" and "_" act as LIKE wildcards on both sides. "absolut" occurs in no text at first and is
    // found only after the edit of track 2 below, so it shows whether that edit reached the
    // search.
    const char* const searches[] = { "music", "MUSIC", "\xc3\xa9", "\xc3\x89", "caf\xc3\xa9", "\xc3\xa4rzte", "\xc3\x84", "50%", "a_c", "_",
                                     "%", "\xc2\xa9", "\xef\xbf\xbd", "cd", "behind", "\xf0\x9f\x8e\xb5", "ss", "\xc3\x9f", "'", "g1",
                                     "istanbul", "\xc4\xb0stanbul", "273 k", "K", "absolut", "chasse" };
    auto compareAll = [&] (const char* stage) {
        for (const auto* search : searches)
        {
            for (const bool inPlaylist : { false, true })
            {
                const auto pattern = "%" + juce::String::fromUTF8 (search) + "%";
                // Both pattern and column go through folded(), because LIKE by itself ignores case
                // only for the letters A to Z. The expected rows come from the file at the moment
                // of the call, so the same lambda serves before and after the edits.
                auto reference = db.getConnection().prepare (
                    juce::String ("SELECT id FROM tracks WHERE (folded(title) LIKE folded(?1) OR folded(artist) LIKE folded(?1)"
                                  " OR folded(album) LIKE folded(?1) OR folded(genre) LIKE folded(?1) OR folded(file_path) LIKE folded(?1))")
                    + (inPlaylist ? " AND id IN (SELECT track_id FROM playlist_tracks WHERE playlist_id = ?2)" : "") + " ORDER BY id;");
                reference.bind (1, pattern);
                // The second parameter exists only in the playlist form of the statement.
                if (inPlaylist)
                    reference.bind (2, playlist);
                std::vector<long long> expected, found;
                while (reference.step())
                    expected.push_back (reference.getInt (0));

                LibraryDatabase::Query q;
                q.searchText = juce::String::fromUTF8 (search);
                // A playlist id of 0 means no playlist filter.
                q.playlistId = inPlaylist ? playlist : 0;
                for (const auto& row : db.queryTracks (q))
                    found.push_back (row.id);
                // The query returns its rows in its own sort order and the reference by id, so the
                // ids are sorted to compare which tracks were found.
                std::sort (found.begin(), found.end());
                EXPECT_EQ (found, expected) << stage << ": '" << search << "'" << (inPlaylist ? " in the playlist" : "");
            }
        }
    };
    compareAll ("as stored");

    // Edits of this program: one odd row becomes plain text, one keeps its odd title.
    db.updateTrackMetadata (9, "stray byte no more", "x", "y", "z", "", "");
    // Track 12 was made with i = 11, so its title is the text with the overlong NUL. Only the
    // genre changes here, and the row must now be found by both.
    db.setGenre (12, "music");
    // A rating is not searched. Track 14 has the text with a real NUL as its title (i = 13), which
    // must match as before once the row has been edited.
    db.setRating (14, 3);
    // A title edited to hold the long s and the Kelvin sign, and one edited to lose the latter.
    db.updateTrackMetadata (2, juce::String::fromUTF8 ("Ab\xc5\xbfolut 0 \xe2\x84\xaa"), "x", "y", "z", "", "");
    // Track 20 held the Kelvin sign in its title and, in a longer form, in its album. Both are
    // replaced, and its path has none, so "273 k" must no longer find it.
    db.updateTrackMetadata (20, "Zero", "x", "y", "z", "", "");
    compareAll ("after edits");
}

// Queries keep the rows they read while the file is unchanged; every kind of change, by this
// connection or another one, shows in the next query, and a change rolled back does not.
TEST_F (Library, QueriesShowEveryChangeAndNoRolledBackOne)
{
    const auto a = add ("/m/a.mp3", "alpha");
    const auto b = add ("/m/b.mp3", "bravo");
    // Joins title, rating, grid confidence and genre into one string per row, sorted by rating
    // downwards and then by title. A stale value and a stale position both show up as a
    // difference.
    auto shown = [&] {
        juce::StringArray result;
        for (const auto& row : db.queryTracks (sortedBy ("rating", false)))
            result.add (row.title + ":" + juce::String (row.rating) + ":" + juce::String (row.gridConfidence, 1) + ":" + row.genre);
        return result;
    };
    EXPECT_EQ (shown(), juce::StringArray ("alpha:0:-1.0:", "bravo:0:-1.0:"));

    db.setRating (b, 4);
    EXPECT_EQ (shown(), juce::StringArray ("bravo:4:-1.0:", "alpha:0:-1.0:"));
    // The confidence of 0.5 is stored with the beat grid, not in the tracks table, so a change in
    // that other table has to reach the rows too.
    db.saveAnalysis (a, 120.0, 0.1, {}, "1A", 0.5, -1.0, -1.0, 1, 0.3);
    EXPECT_EQ (shown(), juce::StringArray ("bravo:4:-1.0:", "alpha:0:0.5:"));
    db.updateTrackMetadata (a, "alpha", "", "", "House", "", "1A");
    EXPECT_EQ (shown(), juce::StringArray ("bravo:4:-1.0:", "alpha:0:0.5:House"));

    {
        // A second connection, closed again at the end of the block. None of db's own methods sees
        // this write, so the next query has to notice it from the file.
        sqlite::Database other;
        ASSERT_EQ (other.open (file), "");
        other.exec ("UPDATE tracks SET rating = 5 WHERE title = 'alpha';");
    }
    EXPECT_EQ (shown(), juce::StringArray ("alpha:5:0.5:House", "bravo:4:-1.0:"));

    {
        // Destroying a Transaction without calling commit rolls it back. After the block, the row
        // read inside it with rating 1 must give way to the stored rating of 5.
        sqlite::Database::Transaction transaction (db.getConnection());
        db.setRating (a, 1);
        EXPECT_EQ (shown(), juce::StringArray ("bravo:4:-1.0:", "alpha:1:0.5:House")); // seen inside the transaction
    } // rolled back
    EXPECT_EQ (shown(), juce::StringArray ("alpha:5:0.5:House", "bravo:4:-1.0:"));

    db.removeTrack (a);
    add ("/m/c.mp3", "charlie");
    EXPECT_EQ (shown(), juce::StringArray ("bravo:4:-1.0:", "charlie:0:-1.0:"));
}

// Queries keep the rows they read and read again only the tracks an edit changed: after every
// kind of edit, and after writes no edit accounts for, each sort shows exactly the rows and the
// order SQL gives for the file as it is.
TEST_F (Library, KeptRowsFollowEveryChangeExactly)
{
    // The words repeat in different case so that many titles tie. Where both the word and the
    // number are empty, as for i = 6, the track gets its file name, "6", as title.
    const char* words[] = { "alpha", "Bravo", "charlie", "alpha", "DELTA", "echo", "", "bravo" };
    std::vector<long long> ids;
    for (int i = 0; i < 40; ++i)
        ids.push_back (add ("/m/" + juce::String (i % 4) + "/" + juce::String (i) + ".mp3", juce::String (words[i % 8]) + (i % 3 == 0 ? "" : " " + juce::String (i % 5)),
                            "artist " + juce::String (i % 6)));
    // Small moduli give the number columns many equal values, so the tie-break by title is tested
    // for them as well.
    db.getConnection().exec ("UPDATE tracks SET bpm = 100 + id % 7, rating = id % 3, play_count = id % 4, date_added = 1000 + id % 9,"
                             " duration = 60 * (id % 5), power_score = (id % 4) / 4.0, key = (id % 3) || 'A', genre = CASE id % 3"
                             " WHEN 0 THEN 'House' WHEN 1 THEN 'house' ELSE '' END;");

    const char* columns[] = { "title", "artist", "duration", "bpm", "key", "genre", "rating", "file_format", "bitrate_kbps",
                              "play_count", "date_added", "power_score" };
    // Puts the fields of a row into one string, so that a single comparison covers them and a
    // failure prints what differs.
    auto text = [] (const TrackRow& r) {
        return juce::String (r.id) + "|" + r.filePath + "|" + r.title + "|" + r.artist + "|" + r.album + "|" + r.comment + "|"
               + juce::String (r.duration) + "|" + juce::String (r.bpm) + "|" + r.key + "|" + r.genre + "|" + juce::String (r.rating) + "|"
               + juce::String (r.dateAdded) + "|" + r.fileFormat + "|" + juce::String (r.bitrateKbps) + "|" + juce::String (r.playCount) + "|"
               + juce::String ((int) r.missing) + "|" + juce::String (r.gridConfidence) + "|" + juce::String ((int) r.gridLocked) + "|"
               + juce::String (r.colour) + "|" + juce::String (r.powerScore);
    };
    // Compares queryTracks with SQL for 12 columns in both directions, 24 queries per call. The
    // full rows are read once into a map, and each reference statement then supplies only the
    // order of the ids.
    auto checkEverySort = [&] (const juce::String& after) {
        // Every row as SQL reads it now (on this connection, so inside a transaction too).
        std::map<long long, TrackRow> stored;
        {
            // The LEFT JOIN keeps tracks without a beat grid, and COALESCE gives them confidence
            // -1 and an unlocked grid, as the rows from queryTracks have.
            auto all = db.getConnection().prepare (
                "SELECT tracks.id, file_path, title, artist, album, comment, duration, bpm, key, genre, rating, date_added, file_format,"
                " bitrate_kbps, play_count, missing, COALESCE(bg.confidence, -1), COALESCE(bg.locked, 0), tracks.color, tracks.power_score"
                " FROM tracks LEFT JOIN beatgrids bg ON bg.track_id = tracks.id;");
            while (all.step())
            {
                TrackRow r;
                r.id = all.getInt (0);
                r.filePath = all.getText (1);
                r.title = all.getText (2);
                r.artist = all.getText (3);
                r.album = all.getText (4);
                r.comment = all.getText (5);
                r.duration = all.getDouble (6);
                r.bpm = all.getDouble (7);
                r.key = all.getText (8);
                r.genre = all.getText (9);
                r.rating = (int) all.getInt (10);
                r.dateAdded = all.getInt (11);
                r.fileFormat = all.getText (12);
                r.bitrateKbps = (int) all.getInt (13);
                r.playCount = (int) all.getInt (14);
                r.missing = all.getInt (15) != 0;
                r.gridConfidence = all.getDouble (16);
                r.gridLocked = all.getInt (17) != 0;
                r.colour = (juce::uint32) all.getInt (18);
                r.powerScore = all.getDouble (19);
                stored[r.id] = r;
            }
        }
        for (auto column : columns)
        {
            const bool noCase = juce::StringArray { "title", "artist", "key", "genre", "file_format" }.contains (column);
            for (bool ascending : { true, false })
            {
                auto reference = db.getConnection().prepare (juce::String ("SELECT id FROM tracks ORDER BY +\"") + column + "\""
                                                             + (noCase ? " COLLATE NOCASE" : "") + (ascending ? " ASC" : " DESC")
                                                             + ", title COLLATE NOCASE ASC;");
                juce::StringArray expected, shown;
                while (reference.step())
                    expected.add (text (stored[reference.getInt (0)]));
                for (const auto& row : db.queryTracks (sortedBy (column, ascending)))
                    shown.add (text (row));
                // A failed ASSERT leaves only this lambda. The remaining sorts are skipped, but
                // the calling test goes on with its next step.
                ASSERT_EQ (shown, expected) << "after " << after << ", by " << column << (ascending ? " ascending" : " descending");
            }
        }
    };

    // Fills the kept rows before the first change; without it the first edit would be followed by
    // a full read and would prove nothing.
    checkEverySort ("opening");
    // The entries run in order on one library and build on each other: the grid cleared for ids[8]
    // is the one its analysis stored, and the path given to ids[12] is the one a later entry tries
    // to use again. Moving or removing an entry can take the point from another.
    const struct
    {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        { "a rating", [&] { db.setRating (ids[3], 5); } },
        { "a genre", [&] { db.setGenre (ids[4], "Techno"); } },
        { "a colour", [&] { db.setTrackColour (ids[5], 0xff102030); } },
        { "a tag edit to a title no track has", [&] { db.updateTrackMetadata (ids[6], "zulu", "nobody", "LP", "Jazz", "note", "12B"); } },
        { "a tag edit to a title another track has", [&] { db.updateTrackMetadata (ids[7], "ALPHA", "", "", "", "", ""); } },
        { "an analysis result", [&] { db.saveAnalysis (ids[8], 174.0, 0.1, {}, "3A", 0.75, -1.0, -1.0, 1, 0.9); } },
        { "a locked grid", [&] { db.setBeatgridLocked (ids[9], true); } },
        { "a cleared grid", [&] { db.clearBeatgrid (ids[8]); } },
        { "a power score", [&] { db.savePowerScore (ids[10], 0.0); } },
        { "a play", [&] { db.recordPlay (ids[11]); } },
        { "a new path", [&] { db.updateTrackPath (ids[12], "/m/9/moved.mp3"); } },
        { "the missing flags", [&] { db.refreshMissingFlags(); } },
        { "a removed track", [&] { db.removeTrack (ids[0]); } },
        { "the last value of a title removed", [&] { db.updateTrackMetadata (ids[13], "echo 9", "", "", "", "", ""); } },
        { "writes that change no row", [&] {
             db.addTrackToPlaylist (db.createPlaylist ("Set", 0), ids[1]);
             db.saveDeckState (ids[1], {});
             db.markAnalysisFailed (ids[2]);
         } },
        { "an import batch", [&] {
             // Without the commit below, the five tracks would be rolled back at the end of the
             // block. Three are titled "alpha" like existing tracks and two have new titles, so
             // rows are put both among equal titles and in places of their own.
             sqlite::Database::Transaction batch (db.getConnection());
             for (int i = 0; i < 5; ++i)
                 add ("/m/new/" + juce::String (i) + ".mp3", i % 2 == 0 ? "alpha" : "omega " + juce::String (i));
             batch.commit();
         } },
        { "many edits at once", [&] {
             // Sixteen edits with no query in between, so they pile up before the rows are read
             // again.
             for (size_t i = 14; i < 30; ++i)
                 db.setRating (ids[i], (int) i % 6);
         } },
        { "a write no edit accounts for", [&] { db.getConnection().exec ("UPDATE tracks SET bpm = 1 WHERE id % 5 = 0;"); } },
        { "an edit after it", [&] { db.setRating (ids[30], 1); } },
        { "another connection's write", [&] {
             sqlite::Database other;
             ASSERT_EQ (other.open (file), "");
             other.exec ("UPDATE tracks SET title = 'kilo' WHERE id % 7 = 0;");
         } },
        { "an edit that failed", [&] {
             // ids[12] already has this path, so the update is refused. In the statement below,
             // the second row repeats the path of the first; SQLite then undoes the whole
             // statement, and neither row may appear.
             EXPECT_FALSE (db.updateTrackPath (ids[31], "/m/9/moved.mp3"));
             EXPECT_ANY_THROW (db.getConnection().exec ("INSERT INTO tracks (file_path, title) VALUES ('/m/x.mp3', 'x'), ('/m/x.mp3', 'y');"));
         } },
    };
    for (const auto& c : changes)
    {
        // An answer already given stays as it was: the change goes to rows it does not share.
        const auto before = db.queryTracks (sortedBy ("title", true));
        // The texts are taken before the change runs, because the rows in before are the very
        // thing that might be altered.
        juce::StringArray shownBefore;
        for (const auto& row : before)
            shownBefore.add (text (row));
        c.change();
        checkEverySort (c.name);
        juce::StringArray shownAfter;
        for (const auto& row : before)
            shownAfter.add (text (row));
        ASSERT_EQ (shownAfter, shownBefore) << "an earlier answer after " << c.name;
    }

    // Inside a transaction the edits show; after it is rolled back, they are gone again.
    {
        // Covers an edit, a removal and an insert, with no commit. The kept rows follow all three
        // inside the block, so after the rollback they have to go back to the stored state,
        // including the removed track.
        sqlite::Database::Transaction transaction (db.getConnection());
        db.setRating (ids[32], 4);
        db.removeTrack (ids[33]);
        add ("/m/rolled-back.mp3", "alpha");
        checkEverySort ("edits inside a transaction");
    }
    checkEverySort ("a rollback");
}

TEST_F (Library, EditsAreStoredWithTheirLimits)
{
    const auto id = add ("/m/a.mp3", "a");
    const auto other = add ("/m/b.mp3", "b");

    // Ratings are limited to 0 to 5: 9 is stored as 5, and -2 below as 0. Row 0 is this track
    // because "a" sorts before "b".
    db.setRating (id, 9);
    EXPECT_EQ (db.queryTracks ({})[0].rating, 5);
    db.setRating (id, -2);
    EXPECT_EQ (db.queryTracks ({})[0].rating, 0);

    db.setTrackColour (id, 0xFFFF8800u);
    // The colour is stored as an unsigned number. Taken as a signed 32-bit value, 0xFFFF8800 would
    // be -30720 in the file.
    EXPECT_EQ (scalar (file, "SELECT color FROM tracks WHERE id = 1;"), "4294936576");
    EXPECT_EQ (db.queryTracks ({})[0].colour, 0xFFFF8800u);

    db.updateTrackMetadata (id, juce::String::fromUTF8 ("Tïtle"), "Artist", "Album", "Genre", "", "8A");
    // The values follow the order of Query's members, with the search text first. The search is
    // needed to get this track as row 0, since after the new title "b" comes first.
    const auto row = db.queryTracks ({ "Album", {}, true, 0, {} })[0];
    EXPECT_EQ (row.title, juce::String::fromUTF8 ("Tïtle"));
    EXPECT_EQ (row.album, "Album");
    EXPECT_EQ (row.comment, "");
    EXPECT_EQ (row.key, "8A");

    // The path belongs to the other track, so the call returns false and changes nothing. Setting
    // a track's own present path, as below, counts as success.
    EXPECT_FALSE (db.updateTrackPath (id, "/m/b.mp3"));
    EXPECT_EQ (db.getTrackPath (id), "/m/a.mp3");
    EXPECT_TRUE (db.updateTrackPath (id, "/m/a.mp3"));
    EXPECT_TRUE (db.updateTrackPath (id, "/m/moved.mp3"));
    EXPECT_EQ (db.getTrackPath (id), "/m/moved.mp3");

    db.removeTrack (other);
    EXPECT_EQ (db.getTrackCount(), 1);
}

TEST_F (Library, MissingFlagsFollowTheFiles)
{
    // With no tracks there is nothing to check, and the result is 0.
    EXPECT_EQ (db.refreshMissingFlags(), 0);

    const auto present = temp.file ("music/present.wav");
    const auto gone = temp.file ("music/gone.wav");
    present.create();
    gone.create();
    db.upsertTrack (present, {});
    const auto goneId = db.upsertTrack (gone, {});
    db.upsertTrack (juce::File ("/unplugged/drive/x.mp3"), {});
    gone.deleteFile();

    EXPECT_EQ (db.refreshMissingFlags(), 2);
    // The inner query fixes the order by id before the flags are joined: present is 0, the deleted
    // file and the one on the drive that is not there are 1.
    EXPECT_EQ (scalar (file, "SELECT group_concat(missing) FROM (SELECT missing FROM tracks ORDER BY id);"), "0,1,1");

    gone.create();
    // The flag is also cleared when a file comes back; only the track on the absent drive remains.
    EXPECT_EQ (db.refreshMissingFlags(), 1);
    EXPECT_FALSE (db.queryTracks ({ "gone", {}, true, 0, {} })[0].missing);

    db.updateTrackPath (goneId, "/elsewhere/gone.wav");
    // The result is 2 although the flag of the absent drive's track does not change, so the number
    // counts the missing tracks and not the changes made.
    EXPECT_EQ (db.refreshMissingFlags(), 2);
}

TEST_F (Library, FullDiskFailsTheOperationAndKeepsWhatWasStored)
{
    const auto kept = add ("/m/kept.mp3", "kept");
    // The values stored here differ from those of the failing call below in bpm, key, confidence
    // and waveform, so a write that got only partly through would show.
    db.saveAnalysis (kept, 120.0, 0.5, juce::MemoryBlock ("wave", 4), "1A", 0.9, -1.0, -1.0, 15, 0.3);
    auto& connection = db.getConnection();
    auto pages = connection.prepare ("PRAGMA page_count;");
    pages.step();
    // The limit holds only for the connection that sets it, so it has to be set on db's own. Two
    // more pages leave room for small changes but not for the blob: even with SQLite's largest
    // page of 65536 bytes, 1 << 20 bytes need 16 pages.
    connection.exec ("PRAGMA max_page_count = " + juce::String (pages.getInt (0) + 2) + ";");

    juce::MemoryBlock big (1 << 20);
    big.fillWith (0x5A);
    try
    {
        db.saveAnalysis (kept, 99.0, 0.1, big, "9B", 0.1, -1.0, -1.0, 15, 0.1);
        FAIL() << "a full disk must fail the operation";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ (juce::String (e.what()), "step: database or disk is full");
    }

    const auto analysis = db.loadAnalysis (kept);
    EXPECT_EQ (analysis.bpm, 120.0);
    EXPECT_EQ (analysis.key, "1A");
    EXPECT_EQ (analysis.waveformBlob, juce::MemoryBlock ("wave", 4));

    // Still usable once there is room again.
    connection.exec ("PRAGMA max_page_count = 1073741823;");
    // The same call as the one that failed. Its success also shows that the failure left nothing
    // behind on the connection that blocks later writes.
    db.saveAnalysis (kept, 99.0, 0.1, big, "9B", 0.1, -1.0, -1.0, 15, 0.1);
    EXPECT_EQ (db.loadAnalysis (kept).waveformBlob, big);
}
