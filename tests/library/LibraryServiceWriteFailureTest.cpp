#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Signals.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ThreadNiceness.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Problem = LibraryService::WriteProblem;

/** A library service whose file lies on a small disk of its own (or, for the lock, in a
    temporary folder), with what it told the user collected. */
struct WriteFailures : ::testing::Test
{
    SmallDisk disk { std::int64_t (3) << 20 };
    TempFolder temp;
    AudioEngine engine { nullptr };
    std::unique_ptr<LibraryService> service;
    std::vector<Problem> told;
    int restored = 0;
    juce::File dbFile;

    void SetUp() override
    {
        if (! disk.available())
            GTEST_SKIP() << "a file system of its own needs root";
        dbFile = disk.file ("KavroPro/library.db");
    }

    void TearDown() override { service.reset(); }

    juce::String start (const juce::File& file, int busyTimeoutMs = 5000)
    {
        service = std::make_unique<LibraryService> (engine);
        service->onEditFailed = [this] (Problem p) { told.push_back (p); };
        service->onWritesRestored = [this] { ++restored; };
        service->setBusyTimeout (busyTimeoutMs);
        juce::String error = "(none)";
        service->start (file, [&error] (juce::String e) { error = e; });
        EXPECT_TRUE (pumpMessagesUntil ([&] { return error != "(none)"; }));
        settle();
        return error;
    }

    void settle()
    {
        bool reached = false;
        service->enqueue ([&reached] { juce::MessageManager::callAsync ([&reached] { reached = true; }); }, false);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return reached; }, 30000));
    }

    std::vector<juce::File> wavs (int count)
    {
        std::vector<juce::File> files;
        const auto signal = signals::sine (330.0, 44100.0, 2000);
        for (int i = 0; i < count; ++i)
        {
            files.push_back (temp.file ("in/t" + juce::String (i) + ".wav"));
            files.back().getParentDirectory().createDirectory();
            signals::writeFile (files.back(), signal, 44100.0, signals::Format::wav);
        }
        return files;
    }

    struct Import
    {
        LibraryService::ScanProgress last;
        std::vector<long long> ids;
    };

    Import import (const std::vector<juce::File>& files)
    {
        Import result;
        bool done = false;
        service->scanFiles (
            files, [&result] (LibraryService::ScanProgress p) { if (p.finished) result.last = std::move (p); },
            [&] (std::vector<long long> ids) {
                result.ids = std::move (ids);
                done = true;
            });
        EXPECT_TRUE (pumpMessagesUntil ([&] { return done; }, 60000));
        return result;
    }

    int trackCount() { return librarytest::scalar (dbFile, "SELECT COUNT(*) FROM tracks;").getIntValue(); }
    int ratingOf (long long id) { return librarytest::scalar (dbFile, "SELECT rating FROM tracks WHERE id = " + juce::String (id) + ";").getIntValue(); }
};

TEST_F (WriteFailures, AFullDiskStopsTheImportAndRefusesEditsUntilSpaceIsBack)
{
    ASSERT_EQ (start (dbFile), "");
    const auto files = wavs (120);
    const auto first = import ({ files[0] });
    ASSERT_EQ (first.ids.size(), 1u);

    ASSERT_TRUE (disk.fill());
    const auto full = import (files);
    EXPECT_EQ (full.last.failure, Problem::diskFull);
    EXPECT_LE (full.last.processed, 50); // stopped in the first batch, not file by file
    EXPECT_EQ (full.last.added, trackCount() - 1);
    EXPECT_EQ ((int) full.last.newFiles.size(), full.last.added); // no stems question for rows never added
    EXPECT_EQ ((int) full.ids.size(), full.last.added);

    service->setRating (first.ids[0], 4);
    settle();
    // The stopped import is told as the refused edit is.
    ASSERT_EQ (told, (std::vector<Problem> { Problem::diskFull, Problem::diskFull }));
    EXPECT_EQ (ratingOf (first.ids[0]), 0);
    EXPECT_EQ (restored, 0);

    disk.makeRoom();
    service->setRating (first.ids[0], 4);
    settle();
    EXPECT_EQ (told.size(), 2u);
    EXPECT_EQ (restored, 1);
    EXPECT_EQ (ratingOf (first.ids[0]), 4);
    const auto again = import (files);
    EXPECT_EQ (again.last.failure, Problem::none);
    EXPECT_EQ (trackCount(), 120);
}

TEST_F (WriteFailures, ALockHeldByAnotherProgramIsToldAfterTheBusyTimeout)
{
    dbFile = temp.file ("KavroPro/library.db");
    ASSERT_EQ (start (dbFile, 200), "");
    const auto files = wavs (3);
    const auto first = import ({ files[0] });
    ASSERT_EQ (first.ids.size(), 1u);

    sqlite3* other = nullptr;
    ASSERT_EQ (sqlite3_open (dbFile.getFullPathName().toRawUTF8(), &other), SQLITE_OK);
    // The service may be reading right now (its backlogs after the import): the other program
    // waits for that, as a real one does, before it holds the lock.
    sqlite3_busy_timeout (other, 60000);
    ASSERT_EQ (sqlite3_exec (other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);

    service->setRating (first.ids[0], 5);
    service->setTrackColour (first.ids[0], 0xffff0000u);
    const auto locked = import (files);
    settle();
    EXPECT_EQ (told, (std::vector<Problem> { Problem::locked, Problem::locked, Problem::locked }));
    EXPECT_EQ (locked.last.failure, Problem::locked);
    EXPECT_EQ (locked.last.added, 0);
    EXPECT_TRUE (locked.last.newFiles.empty());

    ASSERT_EQ (sqlite3_exec (other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close (other);
    service->setRating (first.ids[0], 5);
    settle();
    EXPECT_EQ (restored, 1);
    EXPECT_EQ (ratingOf (first.ids[0]), 5);
    EXPECT_EQ (import (files).last.added, 2);
}

// The program quits while an import waits for another program's write lock: the wait ends
// at once, however long it was set to be, and the thread with it; the import says it stopped
// at the lock.
TEST_F (WriteFailures, TheQuitEndsAnImportWaitingForAnotherProgramsLockAtOnce)
{
    dbFile = temp.file ("KavroPro/library.db");
    ASSERT_EQ (start (dbFile, 600000), "");
    const auto files = wavs (3);
    ASSERT_EQ (import ({ files[0] }).ids.size(), 1u);
    // The imported track's analysis is stored first: that would wait for the lock as well.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return librarytest::scalar (dbFile, "SELECT analysis_status FROM tracks;") != "0"; }, 60000));

    sqlite3* other = nullptr;
    ASSERT_EQ (sqlite3_open (dbFile.getFullPathName().toRawUTF8(), &other), SQLITE_OK);
    sqlite3_busy_timeout (other, 60000);
    ASSERT_EQ (sqlite3_exec (other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);

    std::vector<LibraryService::ScanProgress> reports;
    service->scanFiles (files, [&reports] (LibraryService::ScanProgress p) { reports.push_back (std::move (p)); }, {});
    // The library thread sleeps nowhere but in a wait for a lock, again and again.
    ASSERT_TRUE (threadniceness::waitForRepeatedSleeps ("Library Service"));

    // Stopped from a thread of its own, as the quitting program stops it.
    bool stopped = false;
    std::thread quitting ([&] { stopped = service->stopLibraryThread (60000); });
    quitting.join();
    EXPECT_TRUE (stopped);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! reports.empty() && reports.back().finished; }, 60000));
    EXPECT_EQ (reports.back().failure, Problem::locked);
    EXPECT_EQ (reports.back().added, 0);

    ASSERT_EQ (sqlite3_exec (other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close (other);
    EXPECT_EQ (trackCount(), 1);
}

TEST_F (WriteFailures, AnUnwritableLibraryOpensForReadingAndRefusesEveryEdit)
{
    ASSERT_EQ (start (dbFile), "");
    const auto files = wavs (2);
    const auto first = import ({ files[0] });
    ASSERT_EQ (first.ids.size(), 1u);
    service.reset();
    ASSERT_TRUE (disk.setReadOnly (true));

    LogCapture log;
    ASSERT_EQ (start (dbFile), "");
    EXPECT_TRUE (service->isReadOnly());

    // A deck load reads what is stored and starts nothing that could only fail: no length,
    // cover or file note is tried on a file that cannot be written.
    service->loadIntoDeck (0, files[0]);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine.getDeck (0).getState() == Deck::State::Loaded; }));
    EXPECT_EQ (engine.getDeck (0).getLoadedTrack()->info.trackId, first.ids[0]);
    settle();
    for (const char* failed : { "Job fehlgeschlagen", "readonly", "Cover-Extraktion fehlgeschlagen", "DB-Fehler", "nge von Track", "Dateistand" })
        EXPECT_FALSE (log.contains (failed)) << failed << "\n" << log.lines().joinIntoString ("\n");
    TrackList rows;
    bool answered = false;
    service->queryTracks ({}, [&] (TrackList r) {
        rows = std::move (r);
        answered = true;
    });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return answered; }));
    EXPECT_EQ (rows.size(), 1u);

    service->setRating (first.ids[0], 3);
    service->createPlaylist ("Set", 0);
    const auto refused = import (files);
    // An analysis still reaches the decks, although it cannot be stored.
    long long analysed = 0;
    service->onTrackAnalysed = [&analysed] (long long id) { analysed = id; };
    AnalysisEngine::Result result;
    result.ok = true;
    result.bpm = 124.0;
    service->handleAnalysisResult (first.ids[0], result);
    settle();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return analysed == first.ids[0]; }));
    EXPECT_EQ (told, (std::vector<Problem> { Problem::readOnly, Problem::readOnly, Problem::readOnly }));
    EXPECT_EQ (refused.last.failure, Problem::readOnly);
    EXPECT_EQ (refused.last.added, 0);
    EXPECT_TRUE (refused.last.newFiles.empty());

    service.reset();
    ASSERT_TRUE (disk.setReadOnly (false));
    told.clear();
    ASSERT_EQ (start (dbFile), "");
    EXPECT_FALSE (service->isReadOnly());
    service->setRating (first.ids[0], 3);
    settle();
    EXPECT_TRUE (told.empty());
    EXPECT_EQ (ratingOf (first.ids[0]), 3);
}

TEST_F (WriteFailures, AnImmutableLibraryFileOpensForReadingUntilItMayBeWrittenAgain)
{
    dbFile = temp.file ("KavroPro/library.db");
    ASSERT_EQ (start (dbFile), "");
    const auto first = import (wavs (1));
    ASSERT_EQ (first.ids.size(), 1u);
    service.reset();
    {
        librarytest::ReadOnly immutable (dbFile);
        if (! immutable.isEffective())
            GTEST_SKIP() << "no immutable attribute here";
        ASSERT_EQ (start (dbFile), "");
        EXPECT_TRUE (service->isReadOnly());
        service->setRating (first.ids[0], 2);
        settle();
        EXPECT_EQ (told, std::vector<Problem> { Problem::readOnly });
        service.reset();
    }
    EXPECT_EQ (ratingOf (first.ids[0]), 0);
    ASSERT_EQ (start (dbFile), "");
    EXPECT_FALSE (service->isReadOnly());
    service->setRating (first.ids[0], 2);
    settle();
    EXPECT_EQ (ratingOf (first.ids[0]), 2);
}

TEST (WriteProblemText, EveryProblemHasItsOwnText)
{
    juce::StringArray texts;
    for (auto p : { Problem::diskFull, Problem::locked, Problem::readOnly, Problem::ioError, Problem::other })
        texts.addIfNotAlreadyThere (LibraryService::describe (p));
    EXPECT_EQ (texts.size(), 5);
    EXPECT_TRUE (LibraryService::describe (Problem::none).isEmpty());
}
} // namespace
