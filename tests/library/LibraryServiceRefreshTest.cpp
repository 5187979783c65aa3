#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

using librarytest::scalar;

namespace
{
juce::String describe (const TrackRow& r)
{
    return juce::String (r.id) + " " + r.title + " bpm " + juce::String (r.bpm, 3) + " key " + r.key + " grid " + juce::String (r.gridConfidence, 3)
           + " power " + juce::String (r.powerScore, 3) + " missing " + juce::String ((int) r.missing);
}

/** The library as SQL reads it from the file right now, in the order of the query. */
juce::StringArray libraryAsStored (const juce::File& file, const LibraryDatabase::Query& query)
{
    const bool noCase = query.sortColumn == "title" || query.sortColumn == "key";
    sqlite::Database db;
    if (db.open (file).isNotEmpty())
        return { "(the file does not open)" };
    auto select = db.prepare ("SELECT tracks.id, title, bpm, key, COALESCE(bg.confidence, -1), power_score, missing FROM tracks "
                              "LEFT JOIN beatgrids bg ON bg.track_id = tracks.id ORDER BY \""
                              + query.sortColumn + "\"" + (noCase ? " COLLATE NOCASE" : "") + (query.ascending ? " ASC" : " DESC")
                              + ", title COLLATE NOCASE ASC;");
    juce::StringArray rows;
    while (select.step())
    {
        TrackRow r;
        r.id = select.getInt (0);
        r.title = select.getText (1);
        r.bpm = select.getDouble (2);
        r.key = select.getText (3);
        r.gridConfidence = select.getDouble (4);
        r.powerScore = select.getDouble (5);
        r.missing = select.getInt (6) != 0;
        rows.add (describe (r));
    }
    return rows;
}

/** What the answers of the library thread showed, compared there with the file. */
struct Checks
{
    std::mutex lock;
    int answers = 0;
    juce::StringArray faults;
};

/** The library table's query cycle: a change of the library arms a refresh 250 ms ahead
    (arming again moves it), a 100 ms timer fires it, a click on a column header asks at once.
    Each answer is compared with the file on the library thread, right after its query and
    before any other job can change the library. */
class RefreshingTable : private juce::Timer
{
public:
    RefreshingTable (LibraryService& s, const juce::File& file) : service (s), libraryFile (file)
    {
        query.sortColumn = "bpm";
        query.ascending = false;
        service.onLibraryChanged = [this] { scheduleRefresh(); };
        service.onTrackAnalysed = [this] (long long) { scheduleRefresh(); };
        refresh();
        startTimer (100);
    }

    ~RefreshingTable() override
    {
        stopTimer();
        service.onLibraryChanged = nullptr;
        service.onTrackAnalysed = nullptr;
    }

    void sortBy (const juce::String& column, bool ascending)
    {
        query.sortColumn = column;
        query.ascending = ascending;
        refresh();
    }

    /** The rows the table shows and how many answers it got. */
    struct Shown
    {
        int answers = 0;
        std::vector<TrackRow> rows;
    };

    std::shared_ptr<Checks> checks = std::make_shared<Checks>();
    std::shared_ptr<Shown> shown = std::make_shared<Shown>();
    LibraryDatabase::Query query;

private:
    void scheduleRefresh()
    {
        refreshPending = true;
        refreshDueMs = juce::Time::getMillisecondCounter() + 250;
    }

    void timerCallback() override
    {
        if (refreshPending && (juce::int32) (juce::Time::getMillisecondCounter() - refreshDueMs) >= 0)
        {
            refreshPending = false;
            refresh();
        }
    }

    void refresh()
    {
        service.queryTracks (
            query,
            [shown = shown] (TrackList answer) {
                shown->rows = answer.toVector();
                ++shown->answers;
            },
            [checks = checks, file = libraryFile, q = query] (const TrackList& answer) {
                juce::StringArray got;
                for (const auto& row : answer)
                    got.add (describe (row));
                const auto expected = libraryAsStored (file, q);
                const std::scoped_lock hold (checks->lock);
                ++checks->answers;
                if (got != expected)
                    checks->faults.add ("by " + q.sortColumn + ": shown\n  " + got.joinIntoString ("\n  ") + "\nstored\n  "
                                        + expected.joinIntoString ("\n  "));
            });
    }

    LibraryService& service;
    juce::File libraryFile;
    bool refreshPending = false;
    juce::uint32 refreshDueMs = 0;
};

struct ServiceRefresh : ::testing::Test
{
    TempFolder temp;
    juce::File dbFile = temp.file ("KavroPro/library.db");
    AudioEngine engine { nullptr };

    /** A short WAV of clicks at the given tempo. */
    juce::File clickTrack (const juce::String& name, double bpm)
    {
        const auto file = temp.file ("music/" + name + ".wav");
        file.getParentDirectory().createDirectory();
        signals::writeFile (file, signals::clicks (bpm, 44100.0, 44100 * 4), 44100.0, signals::Format::wav);
        return file;
    }
};
} // namespace

// The analysis backlog of a library and an import run while the library table refreshes as
// it does in the program; every answer shows the library exactly as it was at its query (no
// result lost, none stale), with the writer and the queries on their real threads.
TEST_F (ServiceRefresh, EveryAnswerIsTheLibraryAsItWasAtItsQuery)
{
    {
        LibraryDatabase seed;
        ASSERT_EQ (seed.open (dbFile), "");
        for (int i = 0; i < 24; ++i)
            seed.upsertTrack (clickTrack ("backlog " + juce::String (i), 90.0 + 2 * i), {});
    }
    juce::Array<juce::File> imported;
    for (int i = 0; i < 60; ++i)
        imported.add (clickTrack ("import " + juce::String (i), 100.0 + i));

    auto service = std::make_unique<LibraryService> (engine);
    juce::String error = "(none)";
    service->start (dbFile, [&error] (juce::String e) { error = e; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return error != "(none)"; }));
    ASSERT_EQ (error, "");

    auto table = std::make_unique<RefreshingTable> (*service, dbFile);
    bool importDone = false;
    service->scanFiles (std::vector<juce::File> (imported.begin(), imported.end()), [] (LibraryService::ScanProgress) {},
                        [&importDone] (std::vector<long long>) { importDone = true; });

    auto answers = [&] {
        const std::scoped_lock hold (table->checks->lock);
        return table->checks->answers;
    };
    auto backlogDone = [&] {
        return importDone && scalar (dbFile, "SELECT COUNT(*) FROM tracks WHERE analysis_status = 0;") == "0"
               && service->getAnalysisEngine()->snapshotQueued().empty();
    };
    // Clicks on the column headers between the refreshes the changes arm, until the backlog is
    // done and at least ten answers were compared.
    const char* columns[] = { "title", "bpm", "date_added", "key", "power_score" };
    int clicks = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    while (! (backlogDone() && answers() >= 10) && juce::Time::getMillisecondCounter() < deadline)
    {
        pumpMessages (300);
        ++clicks;
        table->sortBy (columns[clicks % 5], clicks % 2 == 0);
    }
    ASSERT_TRUE (backlogDone());

    // The last answer, asked for after every result was stored, shows every track with its
    // tempo (later background work, such as power scores, may still change rows).
    const int before = table->shown->answers;
    table->sortBy ("bpm", true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return table->shown->answers > before; }, 30000));
    EXPECT_EQ (table->shown->rows.size(), 84u);
    for (const auto& row : table->shown->rows)
        EXPECT_GT (row.bpm, 0.0) << describe (row);

    const auto checks = table->checks;
    table.reset();
    service.reset();
    EXPECT_GE (checks->answers, 10);
    EXPECT_TRUE (checks->faults.isEmpty()) << checks->faults.joinIntoString ("\n");
}
