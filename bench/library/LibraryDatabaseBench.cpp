#include "library/LibraryDatabase.h"

#include <benchmark/benchmark.h>

#include <memory>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#endif

namespace
{
const char* const words[] = { "night", "drive", "deep", "house", "acid", "rain", "golden", "hour", "echo", "chamber", "lost",
                              "signal", "city", "lights", "warehouse", "dream", "electric", "blue", "sunrise", "tape" };
const char* const genres[] = { "House", "Techno", "Deep House", "Drum & Bass", "Ambient", "Disco", "Electro", "Trance" };
const char* const sortColumns[] = { "title", "artist", "duration", "bpm", "key", "genre", "rating", "file_format", "bitrate_kbps",
                                    "play_count", "date_added", "power_score" };
constexpr int libraryTracks = 100'000;

juce::File benchFolder()
{
    static const juce::File folder = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kavro-bench-library");
        f.deleteRecursively();
        f.createDirectory();
        return f;
    }();
    return folder;
}

std::vector<long long> addTracks (LibraryDatabase& db, int first, int count)
{
    std::vector<long long> ids;
    juce::Random random (first);
    for (int batch = 0; batch < count; batch += 50)
    {
        sqlite::Database::Transaction transaction (db.getConnection());
        for (int i = batch; i < juce::jmin (count, batch + 50); ++i)
        {
            const int n = first + i;
            const juce::String title = juce::String (words[random.nextInt (20)]) + " " + words[random.nextInt (20)] + " " + juce::String (n);
            const juce::String artist = juce::String ("Artist ") + words[random.nextInt (20)] + " " + juce::String (n % 3000);
            const juce::String genre = genres[random.nextInt (8)];
            const juce::File file ("/music/" + genre + "/" + artist + "/" + title + ".mp3");
            ids.push_back (db.upsertTrack (file, [&] {
                LibraryDatabase::FileMetadata m;
                m.title = title;
                m.artist = artist;
                m.duration = 120.0 + random.nextInt (300);
                m.sampleRate = 44100.0;
                m.bitrateKbps = 320;
                return m;
            }));
        }
        transaction.commit();
    }
    return ids;
}

/** The 100 000-track library, built once per run. */
juce::File libraryFile()
{
    static const juce::File file = [] {
        const auto f = benchFolder().getChildFile ("library.db");
        LibraryDatabase db;
        db.open (f);
        addTracks (db, 0, libraryTracks);
        // Give the numeric and text columns something to sort by.
        db.getConnection().exec ("UPDATE tracks SET bpm = 90 + (id * 7919) % 90, rating = id % 6, play_count = (id * 31) % 50,"
                                 " power_score = ((id * 104729) % 1000) / 1000.0, key = ((id % 12) + 1) || 'A',"
                                 " genre = CASE id % 4 WHEN 0 THEN 'House' WHEN 1 THEN 'Techno' WHEN 2 THEN 'Disco' ELSE 'Ambient' END;"
                                 // Most tracks of a DJ's library are analysed and have a beat grid.
                                 "INSERT INTO beatgrids (track_id, first_beat, beat_length, confidence, locked)"
                                 " SELECT id, 0.05, 0.5, (id % 100) / 100.0, id % 2 FROM tracks WHERE id % 5 != 0;");
        return f;
    }();
    return file;
}

LibraryDatabase& openLibrary()
{
    static LibraryDatabase db;
    if (! db.isOpen())
        db.open (libraryFile());
    return db;
}

// Words of a library from many countries: German with umlauts and sharp s in either case,
// Turkish, Greek, Cyrillic, Arabic and Hebrew, between plain ASCII ones.
const char* const worldWords[] = { "K\xc3\xb6ln", "STRA\xc3\x9f" "E", "\xc3\x84rzte", "\xc3\xbc" "ber", "M\xc3\xa4" "dchen", "Nacht", "Liebe",
                                   "\xc4\xb0stanbul", "Ya\xc4\x9fmur", "\xce\xa3\xce\xbf\xcf\x86\xce\xaf\xce\xb1", "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0",
                                   "\xd8\xad\xd8\xa8\xd9\x8a\xd8\xa8\xd9\x8a", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", "Caf\xc3\xa9", "deep", "house", "night",
                                   "drive", "golden", "hour" };

/** A 100 000-track library whose titles, artists and paths mix the world's scripts with ASCII,
    built once per run. */
LibraryDatabase& openWorldLibrary()
{
    static LibraryDatabase db;
    if (! db.isOpen())
    {
        const auto file = benchFolder().getChildFile ("world.db");
        db.open (file);
        juce::Random random (7);
        auto word = [&] { return juce::String::fromUTF8 (worldWords[random.nextInt (20)]); };
        for (int batch = 0; batch < libraryTracks; batch += 500)
        {
            sqlite::Database::Transaction transaction (db.getConnection());
            for (int n = batch; n < batch + 500; ++n)
            {
                const juce::String title = word() + " " + word() + " " + juce::String (n);
                const juce::String artist = word() + " " + juce::String (n % 3000);
                const juce::File path ("/music/" + word() + "/" + artist + "/" + title + ".flac");
                db.upsertTrack (path, [&] {
                    LibraryDatabase::FileMetadata m;
                    m.title = title;
                    m.artist = artist;
                    m.duration = 200.0;
                    return m;
                });
            }
            transaction.commit();
        }
    }
    return db;
}

/** Under callgrind started with --instr-atstart=no, instructions count from here on: building
    a library of 100 000 tracks under instrumentation would take many minutes, and only the
    queries after it are of interest (count_search_instructions.sh counts each search). */
void startCallgrindInstrumentation()
{
#if defined(CALLGRIND_START_INSTRUMENTATION)
    CALLGRIND_START_INSTRUMENTATION;
#endif
}
} // namespace

static void BM_ImportBareRows (benchmark::State& state)
{
    int round = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto file = benchFolder().getChildFile ("import-" + juce::String (round++) + ".db");
        LibraryDatabase db;
        db.open (file);
        state.ResumeTiming();

        addTracks (db, 0, 2000);

        state.PauseTiming();
        db.close();
        for (const auto& f : benchFolder().findChildFiles (juce::File::findFiles, false, "import-*"))
            f.deleteFile();
        state.ResumeTiming();
    }
    state.SetItemsProcessed (state.iterations() * 2000);
}
BENCHMARK (BM_ImportBareRows)->Unit (benchmark::kMillisecond);

static void BM_Open100k (benchmark::State& state)
{
    const auto file = libraryFile();
    for (auto _ : state)
    {
        LibraryDatabase db;
        benchmark::DoNotOptimize (db.open (file));
    }
}
BENCHMARK (BM_Open100k)->Unit (benchmark::kMillisecond);

static void BM_Count100k (benchmark::State& state)
{
    auto& db = openLibrary();
    for (auto _ : state)
        benchmark::DoNotOptimize (db.getTrackCount());
}
BENCHMARK (BM_Count100k)->Unit (benchmark::kMillisecond);

// A two-word search sorted by each column: what the library table does on every key stroke.
// "golden hour" is in a few hundred titles; "deep house" also names a genre folder, so it
// matches one track in eight through the path; "music" is in every path.
static void BM_SearchAndSort100k (benchmark::State& state)
{
    auto& db = openLibrary();
    startCallgrindInstrumentation();
    LibraryDatabase::Query query;
    const char* const searches[] = { "golden hour", "deep house", "music" };
    query.searchText = searches[state.range (1)];
    query.sortColumn = sortColumns[state.range (0)];
    size_t rows = 0;
    for (auto _ : state)
        rows = db.queryTracks (query).size();
    state.SetLabel (juce::String (query.sortColumn + " rows=" + juce::String ((int) rows)).toStdString());
}
BENCHMARK (BM_SearchAndSort100k)->ArgsProduct ({ benchmark::CreateDenseRange (0, 11, 1), { 0, 1, 2 } })->Unit (benchmark::kMillisecond);

// Searches in a library of many scripts, by title: words with umlauts and sharp s typed in
// either case, a Turkish and a Greek word, ASCII words between texts of other scripts, and a
// word in every path.
static void BM_SearchWorldLibrary100k (benchmark::State& state)
{
    auto& db = openWorldLibrary();
    startCallgrindInstrumentation();
    const char* const searches[] = { "\xc3\xa4rzte", "K\xc3\x96LN", "stra\xc3\x9f" "e", "istanbul", "\xcf\x83\xce\xbf\xcf\x86", "deep house", "night k", "music" };
    LibraryDatabase::Query query;
    query.searchText = juce::String::fromUTF8 (searches[state.range (0)]);
    query.sortColumn = "title";
    size_t rows = 0;
    for (auto _ : state)
        rows = db.queryTracks (query).size();
    state.SetLabel ((query.searchText + " rows=" + juce::String ((int) rows)).toStdString());
}
BENCHMARK (BM_SearchWorldLibrary100k)->DenseRange (0, 7)->Unit (benchmark::kMillisecond);

// The whole library sorted by each column in both directions, every row read into
// TrackRows: what a click on a column header of the library table costs.
static void BM_SortAll100k (benchmark::State& state)
{
    auto& db = openLibrary();
    LibraryDatabase::Query query;
    query.sortColumn = sortColumns[state.range (0)];
    query.ascending = state.range (1) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (db.queryTracks (query).size());
    state.SetLabel ((query.sortColumn + (query.ascending ? " asc" : " desc")).toStdString());
}
BENCHMARK (BM_SortAll100k)->ArgsProduct ({ benchmark::CreateDenseRange (0, 11, 1), { 1, 0 } })->Unit (benchmark::kMillisecond);

// The first query after an edit: the rows are read from the file again, and the title and
// the sort column ranked again (what a sort costs while an analysis batch stores results).
static void BM_SortAll100kAfterEdit (benchmark::State& state)
{
    auto& db = openLibrary();
    LibraryDatabase::Query query;
    query.sortColumn = sortColumns[state.range (0)];
    int rating = 0;
    for (auto _ : state)
    {
        db.setRating (1, ++rating % 6);
        benchmark::DoNotOptimize (db.queryTracks (query).size());
    }
    state.SetLabel (query.sortColumn.toStdString());
}
BENCHMARK (BM_SortAll100kAfterEdit)->Arg (0)->Arg (3)->Unit (benchmark::kMillisecond);

// The first query right after one change, as the library table asks for it while an
// analysis backlog or an import runs: after one track's analysis result, after a rating, and
// after an import batch of 50 new tracks; by title, BPM and date added, each direction.
// Only the query is timed.
static void BM_QueryAfterChange100k (benchmark::State& state)
{
    auto& db = openLibrary();
    const char* const changes[] = { "analysis result", "rating", "import of 50" };
    const char* const columns[] = { "title", "bpm", "date_added" };
    const auto change = state.range (0);
    LibraryDatabase::Query query;
    query.sortColumn = columns[state.range (1)];
    query.ascending = state.range (2) != 0;
    db.queryTracks (query);

    static int round = 0; // new files for every import batch of the run
    juce::Random random (change);
    for (auto _ : state)
    {
        state.PauseTiming();
        const long long track = 1 + random.nextInt (libraryTracks);
        std::vector<long long> imported;
        if (change == 0)
            db.saveAnalysis (track, 80.0 + random.nextInt (100), 0.1, {}, "4A", 0.8, -1.0, -1.0, 1, random.nextDouble());
        else if (change == 1)
            db.setRating (track, random.nextInt (6));
        else
            imported = addTracks (db, 1'000'000 + 50 * round++, 50);
        state.ResumeTiming();

        benchmark::DoNotOptimize (db.queryTracks (query).size());

        if (! imported.empty())
        {
            // Back to the 100 000 tracks, so that every batch meets the same library.
            state.PauseTiming();
            for (const auto id : imported)
                db.removeTrack (id);
            db.queryTracks (query);
            state.ResumeTiming();
        }
    }
    state.SetLabel ((juce::String (changes[change]) + ", " + query.sortColumn + (query.ascending ? " asc" : " desc")).toStdString());
}
BENCHMARK (BM_QueryAfterChange100k)->ArgsProduct ({ { 0, 1, 2 }, { 0, 1, 2 }, { 1, 0 } })->Unit (benchmark::kMillisecond);

// The first query of a library just opened (its file in the page cache, as after any start
// but the first of the day), by title, BPM and date added.
static void BM_FirstQueryAfterOpen100k (benchmark::State& state)
{
    const auto file = libraryFile();
    const char* const columns[] = { "title", "bpm", "date_added" };
    LibraryDatabase::Query query;
    query.sortColumn = columns[state.range (0)];
    for (auto _ : state)
    {
        state.PauseTiming();
        auto db = std::make_unique<LibraryDatabase>();
        db->open (file, false);
        state.ResumeTiming();

        benchmark::DoNotOptimize (db->queryTracks (query).size());

        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetLabel (query.sortColumn.toStdString());
}
BENCHMARK (BM_FirstQueryAfterOpen100k)->DenseRange (0, 2)->Unit (benchmark::kMillisecond);

// Every query the library table can ask, each the first after one track's rating changed:
// every sort column, both directions, over the whole library, with a search that matches every
// track, inside a collection of 10 000 tracks, and in one genre folder.
static void BM_EveryQueryAfterRating100k (benchmark::State& state)
{
    auto& db = openLibrary();
    static const long long collection = [&db] {
        const auto id = db.createPlaylist ("Bench collection", 1);
        auto& connection = db.getConnection();
        auto fill = connection.prepare ("INSERT INTO playlist_tracks (playlist_id, track_id, position) SELECT ?1, id, id FROM tracks WHERE id % 10 = 3;");
        fill.bind (1, id);
        fill.execute();
        return id;
    }();
    const char* const shown[] = { "library", "search", "collection", "folder" };
    LibraryDatabase::Query query;
    query.sortColumn = sortColumns[state.range (0)];
    query.ascending = state.range (1) != 0;
    const auto kind = state.range (2);
    query.searchText = kind == 1 ? "music" : "";
    query.playlistId = kind == 2 ? collection : 0;
    query.folder = kind == 3 ? "/music/Techno" : "";
    db.queryTracks (query);

    juce::Random random (state.range (0));
    size_t rows = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        db.setRating (1 + random.nextInt (libraryTracks), random.nextInt (6));
        state.ResumeTiming();
        rows = db.queryTracks (query).size();
    }
    state.SetLabel ((query.sortColumn + (query.ascending ? " asc, " : " desc, ") + shown[kind] + " rows=" + juce::String ((int) rows)).toStdString());
}
BENCHMARK (BM_EveryQueryAfterRating100k)
    ->ArgsProduct ({ benchmark::CreateDenseRange (0, 11, 1), { 1, 0 }, { 0, 1, 2, 3 } })
    ->Unit (benchmark::kMillisecond)
    ->MinTime (0.2);

// One genre folder of the tree (one track in eight), sorted by title, by BPM and by date.
static void BM_FolderFilter100k (benchmark::State& state)
{
    auto& db = openLibrary();
    LibraryDatabase::Query query;
    query.folder = "/MUSIC/techno";
    query.sortColumn = sortColumns[state.range (0)];
    size_t rows = 0;
    for (auto _ : state)
        rows = db.queryTracks (query).size();
    state.SetLabel ((query.sortColumn + " rows=" + juce::String ((int) rows)).toStdString());
}
BENCHMARK (BM_FolderFilter100k)->Arg (0)->Arg (3)->Arg (10)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
