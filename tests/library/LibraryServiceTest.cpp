/*
 * Drives the library service against database files and generated audio in a temporary folder, and
 * checks what its callbacks, its tables and the disk show afterwards. A call queues a job, the
 * library thread runs it, and the answer comes back as a posted message, so a test pumps messages
 * until the answer is in before it reads a result. ImportLog gathers the reports of one import,
 * and Service adds a query that waits and a wait for the background analysis to the shared
 * fixture. Where a test needs a certain interleaving, it holds the library thread, the analysis or
 * the database's write lock, queues its calls and then lets go.
 */
#include "audio/AudioEngine.h"
#include "library/LibraryService.h"
#include "tests/library/LibraryServiceRig.h"
#include "tests/library/LibraryTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Signals.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TurkicLocales.h"

#include <sqlite3.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using librarytest::scalar;

namespace
{
/** Records every report of one import. */
struct ImportLog
{
    // In order of arrival. The last report carries the totals, so tests read back() once the
    // import has ended.
    std::vector<LibraryService::ScanProgress> reports;
    // Follows the order of the files handed in, repeats included: in the import of 24 files below,
    // entry 23 equals entry 4 because both name the same file.
    std::vector<long long> doneIds;
    // Kept apart from the ids because an empty list is an answer too, for instance from a refused
    // import or a locked database.
    bool done = false;

    // The returned function keeps a pointer to this log, so the log has to outlive the import that
    // reports to it.
    std::function<void (LibraryService::ScanProgress)> progress()
    {
        return [this] (LibraryService::ScanProgress p) { reports.push_back (std::move (p)); };
    }
    // Bound to this log like progress(). It is called even when the import was refused or could
    // not write, so a wait on done ends in those cases as well.
    std::function<void (std::vector<long long>)> onDone()
    {
        // The ids are stored before done is set, so a wait that sees done finds them in place.
        return [this] (std::vector<long long> ids) {
            doneIds = std::move (ids);
            done = true;
        };
    }
    // Polled before the first report has arrived, when back() on the empty vector would be
    // undefined; the empty check has to come first.
    bool finished() const { return ! reports.empty() && reports.back().finished; }
};

// Fixture of all tests here. Some tests replace the inherited service and call SetUp() again,
// which plays the program's next start on the same library file.
struct Service : librarytest::RunningService
{
    // Makes the asynchronous query read like a plain call: it pumps messages until the callback
    // has copied the rows. Without an answer in time the test is marked failed and the result is
    // empty.
    std::vector<TrackRow> query (const LibraryDatabase::Query& q = {})
    {
        std::vector<TrackRow> rows;
        // An empty result is a valid answer, so the rows alone cannot tell whether the callback
        // has run.
        bool answered = false;
        service->queryTracks (q, [&] (TrackList r) {
            rows = r.toVector();
            answered = true;
        });
        // An ASSERT macro returns without a value and would not compile in a function that returns
        // rows.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return answered; }));
        return rows;
    }

    /** The engine analyses every imported track in the background; its results change
        rows and announce changes, so tests that count those wait for it first. */
    void waitForAnalysis()
    {
        // Status 0 is a track still waiting. Analysed tracks show 1 and files without audio 2 in
        // the tests below, so both count as finished here. A timeout leaves only this helper; the
        // calling test goes on with the failure recorded.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return q ("SELECT COUNT(*) FROM tracks WHERE analysis_status = 0;") == "0"; }, 30000));
        // Announcements of the last results can still be on their way when the row is written;
        // they have to be through before a test resets its counter.
        settle();
    }
};
} // namespace

// The second argument of enqueue() marks a job as the user's. Jobs 1 and 2 wait in the background
// queue when 3 and 4 join the user's queue, so the thread takes 3, 4 and then 1, 2.
TEST_F (Service, UserJobsRunBeforeWaitingBackgroundJobsAndEachQueueKeepsItsOrder)
{
    // With the thread free, job 1 could start before job 3 is queued, and the order would depend
    // on timing.
    auto release = blockThread();
    std::vector<int> order;
    juce::CriticalSection lock;
    // n is copied into the job because the parameter is gone by the time the job runs. The list
    // and its lock are taken by reference and live until settle() has let the jobs finish.
    auto record = [&] (int n) { return [&, n] { const juce::ScopedLock l (lock); order.push_back (n); }; };
    service->enqueue (record (1), false);
    service->enqueue (record (2), false);
    service->enqueue (record (3), true);
    service->enqueue (record (4), true);
    // Has to be asked before the release, while 3 and 4 are certain to be waiting.
    EXPECT_TRUE (service->hasPendingUserWork());
    release->signal();
    settle();
    EXPECT_EQ (order, (std::vector<int> { 3, 4, 1, 2 }));
    EXPECT_FALSE (service->hasPendingUserWork());
}

// An exception may end the job that threw it but not the thread. The second job sits behind it in
// the same queue, so it can run only if the thread survived.
TEST_F (Service, ThrowingJobIsDroppedAndTheThreadGoesOn)
{
    bool ran = false;
    service->enqueue ([] { throw std::runtime_error ("boom"); }, false);
    service->enqueue ([&ran] { ran = true; }, false);
    settle();
    EXPECT_TRUE (ran);
}

// At destruction one job is running and an announcement, a plain job and a deck save are
// outstanding. Only the running job gets to finish.
TEST_F (Service, DestroyedServiceRunsNoQueuedJobAndDropsItsPostedCalls)
{
    // The running job holds the library thread until the destructor asks it to end.
    auto started = std::make_shared<juce::WaitableEvent>();
    // The job holds its own share of the event, so the event stays valid even if the test returns
    // early at a failed assertion.
    service->enqueue ([started] {
        started->signal();
        while (! juce::Thread::currentThreadShouldExit())
            juce::Thread::sleep (1);
    }, true);
    // Without this wait the destructor could find the job still queued, and the test would say
    // nothing about a running one.
    ASSERT_TRUE (started->wait (60000));
    bool queuedRan = false;
    // No message is pumped between here and the reset, so the announcement is still undelivered
    // when the service goes.
    service->notifyLibraryChanged();
    service->enqueue ([&queuedRan] { queuedRan = true; }, false);
    service->saveDeckState (1, {});
    service.reset();
    // Gives leftover calls their chance to run. Without it changes would be 0 whether or not the
    // destructor had dropped them.
    runPostedMessages();
    EXPECT_FALSE (queuedRan);
    EXPECT_EQ (changes, 0);
}

// The job reaches into the service while the destructor is already waiting for it, so the thread
// has to be joined before the analysis engine is taken down.
TEST_F (Service, JobRunningDuringDestructionFinishesBeforeTheEngineGoes)
{
    const auto file = wav ("a.wav");
    auto started = std::make_shared<juce::WaitableEvent>();
    auto finished = std::make_shared<std::atomic<bool>> (false);
    // reset() clears the smart pointer before it runs the destructor, so a job going through
    // service would find null. The plain pointer stays usable while the destructor waits for the
    // job.
    auto* raw = service.get();
    service->enqueue ([raw, started, finished, file] {
        started->signal();
        // Still running when the destructor asks the thread to end.
        while (! juce::Thread::currentThreadShouldExit())
            juce::Thread::sleep (1);
        raw->requestAnalysis (77, file, false); // reaches the analysis engine
        *finished = true;
    }, false);
    ASSERT_TRUE (started->wait (60000));
    service.reset(); // must wait for the job, then stop the analysis engine

    // The job ran to its end before the service went, and the library file is closed: SQLite
    // folds its write-ahead log back in and removes it when the last connection closes.
    EXPECT_TRUE (finished->load());
    const auto wal = dbFile.getSiblingFile (dbFile.getFileName() + "-wal");
    EXPECT_FALSE (wal.exists());
    // Nothing is written afterwards: no analysis of the queued request lands in the file.
    const auto written = dbFile.getLastModificationTime();
    runPostedMessages();
    EXPECT_FALSE (wal.exists());
    EXPECT_EQ (dbFile.getLastModificationTime(), written);
    EXPECT_EQ (q ("SELECT COUNT(*) FROM beatgrids;"), "0");
}

// A stop that times out and a later one that succeeds, on the same service: the file may be closed
// only when no job can still be using it.
TEST_F (Service, StoppingTheThreadClosesTheLibraryFileOnceNoJobRunsAnyMore)
{
    const auto wal = dbFile.getSiblingFile (dbFile.getFileName() + "-wal");
    long long id = -1;
    // Puts a write into the log file first. Its presence then means an open connection, and its
    // absence later means a finished close.
    service->createPlaylistWithTracks ("Set", {}, [&] (long long newId) { id = newId; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return id >= 0; }));
    ASSERT_GT (id, 0);

    // A job that does not look at the stop: the stop gives up waiting, and the file stays
    // open under the job.
    auto release = std::make_shared<juce::WaitableEvent>();
    auto started = std::make_shared<juce::WaitableEvent>();
    service->enqueue ([release, started] {
        started->signal();
        release->wait (60000);
    }, true);
    ASSERT_TRUE (started->wait (60000));
    // The job waits up to 60 s for its release, far beyond the 50 ms allowed here, so the stop has
    // to return false.
    EXPECT_FALSE (service->stopLibraryThread (50));
    EXPECT_TRUE (wal.exists()) << "still open";

    // Stopped from a thread of its own, as the quitting program stops it: the stop closes the
    // file (its journal folded in and removed), and the file holds what was written, read as
    // the next start reads it.
    release->signal();
    bool stopped = false;
    std::thread quitting ([&] { stopped = service->stopLibraryThread (10000); });
    // The test thread blocks here without pumping messages, so the stop has to succeed without any
    // posted call being delivered.
    quitting.join();
    EXPECT_TRUE (stopped);
    EXPECT_FALSE (wal.exists());
    LibraryDatabase next;
    // open() answers with an error text; the empty string means success.
    ASSERT_EQ (next.open (dbFile), "");
    const auto lists = next.listPlaylists();
    ASSERT_EQ (lists.size(), 1u);
    EXPECT_EQ (lists[0].name, "Set");
}

// Each kind of call has to answer even without a usable database, or its caller would wait for
// good: queries with no rows, an import with one closing report, a new playlist with id 0.
TEST_F (Service, UnusableDatabaseIsReportedAndQueriesAnswerEmpty)
{
    const auto junk = temp.file ("junk.db");
    // Real content is needed: SQLite takes an empty file for a new database and would open it
    // without complaint.
    junk.replaceWithText (juce::String::repeatedString ("junk ", 500));
    LibraryService broken (engine);
    // A marker for "not called yet". The empty string will not do, because start() reports that on
    // success.
    juce::String error = "(none)";
    broken.start (junk, [&error] (juce::String e) { error = e; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return error != "(none)"; }));
    EXPECT_EQ (error, "file is not a database");

    bool answered = false;
    // Starts with one row, so finding none afterwards shows that the callback replaced the list.
    std::vector<TrackRow> rows (1);
    broken.queryTracks ({}, [&] (TrackList r) {
        rows = r.toVector();
        answered = true;
    });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return answered; }));
    EXPECT_TRUE (rows.empty());

    ImportLog log;
    broken.scanFiles ({ wav ("x.wav") }, log.progress(), log.onDone());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return log.done; }));
    // A single report that is already finished, with a total of 0, lets a progress display close.
    // importRunning is false again too, so a later import is not turned away.
    ASSERT_EQ (log.reports.size(), 1u);
    EXPECT_TRUE (log.reports[0].finished);
    EXPECT_EQ (log.reports[0].total, 0);
    EXPECT_TRUE (log.doneIds.empty());
    EXPECT_FALSE (broken.importRunning);

    // -1 means no answer yet, 0 a playlist that could not be made, and a positive number its id.
    long long created = -1;
    broken.createPlaylistWithTracks ("x", { 1 }, [&] (long long id) { created = id; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return created >= 0; }));
    EXPECT_EQ (created, 0);
}

// The same library is opened twice, first as guest and then as owner. The guest has to come first:
// the owner leaves a safety copy behind, and the guest's check is that none exists.
TEST_F (Service, AGuestOpensWithoutASafetyCopyAndQueuesNoBackgroundWork)
{
    const auto track = wav ("waiting.wav");
    // Closes the fixture's service, so the track can be put in directly and is still waiting for
    // its analysis when the next service starts.
    service.reset();
    {
        LibraryDatabase direct;
        ASSERT_EQ (direct.open (dbFile, false), "");
        direct.upsertTrack (track, {});
    }
    const auto backup = LibraryDatabase::backupFileFor (dbFile);
    // Removes a copy left by the fixture's own start, which would otherwise be taken for the work
    // of the rounds below.
    backup.deleteFile();

    for (const bool guest : { true, false })
    {
        SCOPED_TRACE (guest ? "guest" : "owner");
        LogCapture log;
        LibraryService other (engine);
        juce::String error = "(none)";
        other.start (dbFile, [&error] (juce::String e) { error = e; }, guest);
        bool settled = false;
        // A marker at the end of the background queue. That queue keeps its order, so background
        // jobs put in by start() before it have run once settled is true.
        other.enqueue ([&settled] { juce::MessageManager::callAsync ([&settled] { settled = true; }); }, false);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return settled; }, 30000));
        EXPECT_EQ (error, "");
        EXPECT_EQ (backup.existsAsFile(), ! guest);
        // The waiting track gives the owner something to queue. The check relies on the exact
        // wording of the service's log line.
        EXPECT_EQ (log.contains ("Tracks zur Analyse eingereiht"), ! guest);
    }
}

// 23 files and one repeat make 24 entries. The reports come at 0, 10, 20 and 24, and the closing
// one repeats 24.
TEST_F (Service, ImportReportsEveryTenFilesAndAgainAtTheEnd)
{
    std::vector<juce::File> files;
    for (int i = 0; i < 23; ++i)
        files.push_back (wav ("music/track" + juce::String (i).paddedLeft ('0', 2) + ".wav"));
    files.push_back (files[4]); // listed twice

    ImportLog log;
    service->scanFiles (files, log.progress(), log.onDone());
    // Waits for both callbacks, so the test does not depend on which of them arrives first.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return log.done && log.finished(); }));

    std::vector<int> processed;
    for (const auto& r : log.reports)
        processed.push_back (r.processed);
    EXPECT_EQ (processed, (std::vector<int> { 0, 10, 20, 24, 24 }));
    const auto& last = log.reports.back();
    EXPECT_EQ (last.total, 24);
    // The repeated file counts as processed but not as new: 24 processed, 23 added.
    EXPECT_EQ (last.added, 23);
    EXPECT_EQ (last.missing, 0);
    EXPECT_EQ (last.newFiles.size(), 23u);
    // Report 3 is the one after the last entry, and that entry is the repeated track04.
    EXPECT_EQ (log.reports[3].currentFile, "track04.wav");
    ASSERT_EQ (log.doneIds.size(), 24u);
    EXPECT_EQ (log.doneIds[24 - 1], log.doneIds[4]);
    EXPECT_FALSE (service->importRunning);
    EXPECT_GE (changes, 1);

    const auto rows = query ({ "track07", {}, true, 0, {} });
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].fileFormat, "WAV");
    EXPECT_NEAR (rows[0].duration, 0.5, 1e-9);

    // A second import of the same folder adds nothing and reads no file again.
    ImportLog again;
    // The folder holds each file once, so the total is 23 here, against 24 for the list with the
    // repeat.
    service->scanFolder (temp.file ("music"), again.progress());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return again.finished(); }));
    EXPECT_EQ (again.reports.back().added, 0);
    EXPECT_TRUE (again.reports.back().newFiles.empty());
    EXPECT_EQ (again.reports.back().total, 23);
}

// The first report queues a user job and then frees the database. The job notes how many reports
// had come in by then; if it had to wait for the whole import, that number would equal the final
// count.
TEST_F (Service, UserJobsGetThroughBetweenImportBatches)
{
    std::vector<juce::File> files;
    for (int i = 0; i < 250; ++i)
        files.push_back (wav ("many/" + juce::String (i) + ".wav", 2205));

    // Another connection holds the write lock until the user's job is queued, so the import is
    // still at its first batch then, however late the first report reaches this thread.
    sqlite3* other = nullptr;
    ASSERT_EQ (sqlite3_open (dbFile.getFullPathName().toRawUTF8(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once instead of at the first write. No write follows here,
    // so a plain BEGIN would lock nobody out.
    ASSERT_EQ (sqlite3_exec (other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    ImportLog log;
    // -1 until the job has answered, since 0 could be a real count.
    std::atomic<int> reportsWhenUserJobRan { -1 };
    int reportsSeen = 0;
    auto progress = [&] (LibraryService::ScanProgress p) {
        if (reportsSeen++ == 0)
        {
            // The job itself only posts a message. The count is read where the reports arrive, so
            // the answer and the reports fall into one message order and can be compared.
            service->enqueue ([&, seen = &reportsSeen] {
                juce::MessageManager::callAsync ([&, seen] { reportsWhenUserJobRan = *seen; });
            }, true);
            // Only after the job is queued: freed earlier, the import could run through its
            // batches before the job exists.
            sqlite3_exec (other, "COMMIT", nullptr, nullptr, nullptr);
        }
        log.reports.push_back (std::move (p));
    };
    service->scanFiles (files, progress, log.onDone());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return log.done && reportsWhenUserJobRan >= 0; }, 30000));
    sqlite3_close (other);
    // The user's job answered while the import still had reports to send.
    EXPECT_LT (reportsWhenUserJobRan.load(), (int) log.reports.size());
    // Letting the user's job in between costs the import none of its files.
    EXPECT_EQ (log.reports.back().added, 250);
}

// An import waiting out another program's write lock gives way to a job of the user's: the job
// runs while the lock is still held, and the import then writes every file once the lock is
// let go, instead of ending with "database is locked".
TEST_F (Service, AnImportThatGaveWayToAUserJobGoesOnOnceTheLockIsFree)
{
    std::vector<juce::File> files;
    for (int i = 0; i < 120; ++i)
        files.push_back (wav ("waiting/" + juce::String (i) + ".wav", 2205));

    sqlite::Database other;
    ASSERT_EQ (other.open (dbFile), "");
    // Held until after the user's job has run, so the import cannot write anything before that
    // point.
    other.exec ("BEGIN IMMEDIATE;");

    ImportLog log;
    std::atomic<bool> userJobRan { false };
    // Lets only the first report queue a job; one is enough to make the import give way.
    bool asked = false;
    auto progress = [&] (LibraryService::ScanProgress p) {
        if (! asked)
        {
            asked = true;
            service->enqueue ([&] { userJobRan = true; }, true);
        }
        log.reports.push_back (std::move (p));
    };
    service->scanFiles (files, progress, log.onDone());
    // The library thread is the import's: the job can only have run if the import gave way.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return userJobRan.load(); }, 30000));
    // The lock is still held, so an import that has ended by now would have given up.
    EXPECT_FALSE (log.done);
    other.exec ("COMMIT;");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return log.done; }, 30000));
    EXPECT_EQ (log.reports.back().added, 120);
    // Giving way and trying again is not a failure, and the final report must not show one.
    EXPECT_EQ (log.reports.back().failure, LibraryService::WriteProblem::none);
}

// The refused calls differ: the second scanFiles still gets its done call, with an empty list and
// no report, while the refused scanFolder reports nothing at all.
TEST_F (Service, ASecondImportIsRefusedWhileOneRuns)
{
    // Keeps the first import from finishing before the other two are asked for, which would let
    // them start.
    auto release = blockThread();
    ImportLog first, second, third;
    service->scanFiles ({ wav ("a.wav") }, first.progress(), first.onDone());
    service->scanFiles ({ wav ("b.wav") }, second.progress(), second.onDone());
    service->scanFolder (temp.get(), third.progress());
    release->signal();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return first.done && second.done; }));
    // Leaves time for a stray report of the refused imports to arrive; checked at once, its
    // absence would mean little.
    settle();
    EXPECT_TRUE (second.doneIds.empty());
    EXPECT_TRUE (second.reports.empty());
    EXPECT_TRUE (third.reports.empty());
    EXPECT_EQ (first.doneIds.size(), 1u);
}

// One folder mixes good tracks, files that only look like audio, names that are not UTF-8 and a
// link to its own parent. The scan has to end, keep what it can address and count what it leaves
// out.
TEST_F (Service, FolderScanSurvivesBadFilesAndLinkCycles)
{
    const auto folder = temp.file ("crate");
    // The last extension decides: the format is WAV and the title keeps the rest, "song.MP3".
    wav ("crate/song.MP3.wav"); // a real WAV
    wav ("crate/Artist Name - Song Title.wav");
    wav ("crate/deeper/Song Title.wav");
    temp.file ("crate/cover.jpg").replaceWithText ("jpeg?");
    temp.file ("crate/fake.mp3").replaceWithText (juce::String::repeatedString ("not an mp3 ", 300));
    temp.file ("crate/empty.flac").create();
    // Points back to the crate, so a scan that followed it would go crate/deeper/loop/deeper/loop
    // and so on.
    symlink (folder.getFullPathName().toRawUTF8(), folder.getChildFile ("deeper/loop").getFullPathName().toRawUTF8());
    // Names that are not UTF-8, as an old Windows disk leaves them ("5\x80" is a Windows-1252
    // euro sign), each a real WAV, and a folder of such a name with a track in it.
    const char* badNames[] = { "bad\xff\xfe name.wav", "bad Preis 5\x80.wav", "bad \xc0\x80\xe0\x9a\x9b.wav", "bad Caf\xea.wav",
                               "bad \xe9t\xe9/inside.wav" };
    wav ("crate/good.wav");
    for (const auto* name : badNames)
    {
        // Built as raw bytes and handed to mkdir and rename directly. juce::String holds Unicode
        // text and cannot carry these bytes unchanged.
        const auto path = folder.getFullPathName().toStdString() + "/" + name;
        // Only the last name has a folder in it, and that folder has to exist before the rename
        // can move a file there.
        if (const auto slash = path.rfind ('/'); path.substr (slash) == "/inside.wav")
            ::mkdir (path.substr (0, slash).c_str(), 0755);
        // The copy is made under a plain name and renamed afterwards, because the file class
        // cannot address the final name.
        ASSERT_TRUE (temp.file ("crate/good.wav").copyFileTo (temp.file ("crate/copy.wav")));
        ASSERT_EQ (::rename (temp.file ("crate/copy.wav").getFullPathName().toRawUTF8(), path.c_str()), 0) << name;
    }

    LogCapture logged;
    ImportLog log;
    service->scanFolder (folder, log.progress());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return log.finished(); }, 20000));
    // Each byte that is not valid UTF-8 appears in the log as \x and two hex digits. For the last
    // name the log holds the folder, once, while the count of files left out includes the track
    // inside it.
    for (const auto* escaped : { "bad\\xff\\xfe name.wav", "bad Preis 5\\x80.wav", "bad \\xc0\\x80\\xe0\\x9a\\x9b.wav", "bad Caf\\xea.wav",
                                 "bad \\xe9t\\xe9" })
        EXPECT_EQ (logged.count (folder.getFullPathName() + "/" + escaped), 1) << escaped;

    const auto& last = log.reports.back();
    EXPECT_GE (last.total, 5);
    EXPECT_EQ (last.processed, last.total);
    EXPECT_EQ (last.leftOut, 5) << "the four unreadable names and the track in the unreadable folder, said in the summary";

    // Paths inside the scanned folder: the temporary folder's own name may hold any word.
    juce::StringArray files, summary;
    for (const auto& r : query())
    {
        files.add (juce::File (r.filePath).getRelativePathFrom (folder));
        summary.add (r.artist + "|" + r.title + "|" + r.fileFormat);
    }
    // The query's order is not part of this test, so both lists are sorted, each for itself: equal
    // positions do not mean the same track. Sorting respects case, so "|Song Title" comes before
    // "|empty".
    files.sort (false);
    summary.sort (false);
    // The picture is no track; the names that are not UTF-8 cannot be addressed (they are
    // logged and left out), and neither is the link back up the tree.
    EXPECT_EQ (files, juce::StringArray ("Artist Name - Song Title.wav", "deeper/Song Title.wav", "empty.flac", "fake.mp3", "good.wav", "song.MP3.wav"))
        << files.joinIntoString (", ");
    // A name without " - " gives a title and no artist. The two files without real audio still get
    // their format from the extension.
    EXPECT_EQ (summary, juce::StringArray ("Artist Name|Song Title|WAV", "|Song Title|WAV", "|empty|FLAC", "|fake|MP3", "|good|WAV", "|song.MP3|WAV"))
        << summary.joinIntoString (", ");
    EXPECT_EQ (last.missing, 0);
}

// A file that was there when the import was asked for and gone when its turn comes still gets a
// row and an id, with the missing flag set.
TEST_F (Service, FileThatDisappearsDuringImportIsReportedMissing)
{
    const auto keep = wav ("in/keep.wav");
    const auto vanish = wav ("in/vanish.wav");
    // Holds the import back until the file is deleted; otherwise it could be read first.
    auto release = blockThread();
    ImportLog log;
    service->scanFiles ({ keep, vanish }, log.progress(), log.onDone());
    vanish.deleteFile();
    release->signal();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return log.done && log.finished(); }));
    EXPECT_EQ (log.reports.back().processed, 2);
    EXPECT_EQ (log.reports.back().missing, 1);
    EXPECT_EQ (log.doneIds.size(), 2u);
    EXPECT_EQ (q ("SELECT missing FROM tracks WHERE file_path LIKE '%/vanish.wav';"), "1");
    EXPECT_EQ (q ("SELECT missing FROM tracks WHERE file_path LIKE '%/keep.wav';"), "0");
}

// Nothing frees the lock during this import, so it has to give up by itself, answer with no ids
// and clear importRunning.
TEST_F (Service, ImportOnALockedDatabaseStillEndsWithItsReportAndAnswer)
{
    sqlite::Database other;
    ASSERT_EQ (other.open (dbFile), "");
    other.exec ("BEGIN IMMEDIATE;");

    ImportLog log;
    service->scanFiles ({ wav ("late.wav") }, log.progress(), log.onDone());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return log.done && log.finished(); }, 15000));
    EXPECT_TRUE (log.doneIds.empty());
    EXPECT_FALSE (service->importRunning);
    // Ends the other connection's transaction, which held the write lock, so the retry can write.
    other.exec ("ROLLBACK;");

    ImportLog retry;
    // The same file again: the failed attempt must not block the next import or leave the file
    // half known.
    service->scanFiles ({ wav ("late.wav") }, retry.progress(), retry.onDone());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return retry.done; }));
    EXPECT_EQ (retry.doneIds.size(), 1u);
}

// Tags win over the file name. Without them the name is split at " - ", and a file that cannot be
// read still yields a title and a format.
TEST_F (Service, MetadataComesFromTagsOrTheFileName)
{
    auto& formats = engine.trackLoader.getFormatManager();
    const auto ogg = temp.file ("tagged.ogg");
    {
        juce::OggVorbisAudioFormat format;
        auto stream = ogg.createOutputStream();
        juce::StringPairArray tags;
        tags.set (juce::OggVorbisAudioFormat::id3title, "Real Title");
        tags.set (juce::OggVorbisAudioFormat::id3artist, "Real Artist");
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, 2, 16, tags, 5));
        ASSERT_NE (writer, nullptr);
        // A writer that was created owns the stream. Letting go only after the null check avoids
        // both a double delete and a leak.
        stream.release();
        const auto buffer = signals::sine (220.0, 44100.0, 44100 * 2);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    const auto tagged = LibraryService::readFileMetadata (formats, ogg);
    EXPECT_EQ (tagged.title, "Real Title");
    EXPECT_EQ (tagged.artist, "Real Artist");
    EXPECT_EQ (tagged.format, "OGG");
    EXPECT_NEAR (tagged.duration, 2.0, 0.01);
    EXPECT_EQ (tagged.sampleRate, 44100.0);
    // Bytes times 8, over seconds, over 1000: a file of 40000 bytes and 2.0 s would give 160.
    EXPECT_EQ (tagged.bitrateKbps, juce::roundToInt (ogg.getSize() * 8.0 / tagged.duration / 1000.0));

    const auto named = LibraryService::readFileMetadata (formats, wav ("Artist Name - Song Title.wav"));
    EXPECT_EQ (named.artist, "Artist Name");
    EXPECT_EQ (named.title, "Song Title");
    EXPECT_EQ (named.bitrateKbps, 0); // half a second is too short for a bit rate

    const auto junk = temp.file ("x - y.flac");
    junk.replaceWithText ("no audio");
    // Nothing can be decoded here, so the title is what follows " - " and the format comes from
    // the extension alone.
    const auto unread = LibraryService::readFileMetadata (formats, junk);
    EXPECT_EQ (unread.title, "y");
    EXPECT_EQ (unread.duration, 0.0);
    EXPECT_EQ (unread.format, "FLAC");
}

TEST_F (Service, ImportTakesTitleAndArtistFromTheTagsOfEveryFormat)
{
    if (! signals::haveProgram ("lame") || ! signals::haveProgram ("flac") || ! signals::haveProgram ("metaflac"))
        GTEST_SKIP() << "lame, flac or metaflac missing";
    const auto source = wav ("source.wav", 44100).getFullPathName().quoted();
    // The file names contradict the tags on purpose: a title taken from the name would show in the
    // result.
    const auto mp3 = temp.file ("Wrong Artist - Wrong Title.mp3");
    const auto flac = temp.file ("Other - Name.flac");
    // The literals hold characters outside ASCII, so they go through fromUTF8; juce::String's
    // plain constructor expects ASCII.
    ASSERT_EQ (signals::run (juce::String::fromUTF8 ("lame --quiet --tt '夜明け' --ta 'Jürgen' ") + source + " "
                             + mp3.getFullPathName().quoted()),
               0);
    ASSERT_EQ (signals::run ("flac --silent -o " + flac.getFullPathName().quoted() + " " + source), 0);
    ASSERT_EQ (signals::run (juce::String::fromUTF8 ("metaflac --set-tag='TITLE=Noël' --set-tag='ARTIST=Björk' ")
                             + flac.getFullPathName().quoted()),
               0);

    ImportLog log;
    service->scanFiles ({ mp3, flac }, log.progress(), log.onDone());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return log.done; }));
    EXPECT_EQ (q ("SELECT title || ' / ' || artist FROM tracks WHERE file_format = 'MP3';"), juce::String::fromUTF8 ("夜明け / Jürgen"));
    EXPECT_EQ (q ("SELECT title || ' / ' || artist FROM tracks WHERE file_format = 'FLAC';"), juce::String::fromUTF8 ("Noël / Björk"));
}

// On a Turkish or Azerbaijani desktop, whose character type pairs "i" with "İ", a folder import
// and a list of files take every audio extension in any case, read each file's audio and tags,
// and name its format in plain capitals.
TEST_F (Service, AnImportUnderATurkicCharacterTypeTakesEveryExtensionInAnyCase)
{
    juce::String whyNot;
    if (turkiclocales::folder (whyNot) == juce::File())
        GTEST_SKIP() << "no Turkish locale can be made here: " << whyNot;
    const bool tagged = signals::haveProgram ("flac") && signals::haveProgram ("metaflac");
    // Gives each locale a folder of its own. The rounds share one library, so a reused path would
    // count as known instead of added.
    int round = 0;
    for (const auto* locale : turkiclocales::names)
    {
        SCOPED_TRACE (locale);
        const auto crate = temp.file ("crate" + juce::String (round++));
        ASSERT_TRUE (crate.createDirectory());
        const auto tone = signals::sine (330.0, 44100.0, 22050);
        for (const auto* name : { "One.AIFF", "Two.aiff", "Three.AIF" })
            ASSERT_TRUE (signals::writeFile (crate.getChildFile (name), tone, 44100.0, signals::Format::aiff));
        ASSERT_TRUE (signals::writeFile (crate.getChildFile ("Four.WAV"), tone, 44100.0, signals::Format::wav));
        ASSERT_TRUE (crate.getChildFile ("notes.TXT").replaceWithText ("not audio"));
        // One entry per file, its format and whether it has a length, in sorted order. One.AIFF
        // and Two.aiff give the two equal entries, and notes.TXT must give none.
        juce::String expected ("AIF:1,AIFF:1,AIFF:1,WAV:1");
        if (tagged)
        {
            const auto flac = crate.getChildFile ("Five.FLAC");
            ASSERT_EQ (signals::run ("flac --silent -o " + flac.getFullPathName().quoted() + " " + crate.getChildFile ("Four.WAV").getFullPathName().quoted()), 0);
            ASSERT_EQ (signals::run (juce::String::fromUTF8 ("metaflac --set-tag='TITLE=I\xc5\x9f\xc4\xb1k' --set-tag='ARTIST=\xc4\xb0nci' ")
                                     + flac.getFullPathName().quoted()),
                       0);
            expected = "AIF:1,AIFF:1,AIFF:1,FLAC:1,WAV:1";
        }
        const int count = tagged ? 5 : 4;

        // Set only once the files are made, so the outside programs and the writers ran under the
        // usual character type.
        const turkiclocales::ScopedCharacterType type (locale);
        ASSERT_TRUE (type.isSet());
        // Makes sure the locale really changes the comparison. If it did not, the rest of the
        // round would pass without testing anything.
        ASSERT_FALSE (juce::String ("aiff").equalsIgnoreCase ("AIFF")) << "the framework's comparison follows the character type";

        ImportLog folderImport;
        service->scanFolder (crate, folderImport.progress());
        ASSERT_TRUE (pumpMessagesUntil ([&] { return folderImport.finished(); }, 30000));
        EXPECT_EQ (folderImport.reports.back().total, count);
        EXPECT_EQ (folderImport.reports.back().added, count);

        // Position 1 means the path begins with the folder. Unlike LIKE, instr has no wildcards,
        // so a % or _ in the temporary folder's name does no harm. Single quotes are doubled to
        // stay inside the SQL literal.
        const auto inCrate = "instr (file_path, '" + (crate.getFullPathName() + "/").replace ("'", "''") + "') = 1";
        // The inner query sorts first, so the joined text can be compared with a fixed string;
        // group_concat alone promises no order.
        EXPECT_EQ (q ("SELECT group_concat (f, ',') FROM (SELECT file_format || ':' || (duration > 0) AS f FROM tracks WHERE " + inCrate
                      + " ORDER BY f);"),
                   expected);
        if (tagged)
        {
            EXPECT_EQ (q ("SELECT title || ' / ' || artist FROM tracks WHERE file_format = 'FLAC' AND " + inCrate + ";"),
                       juce::String::fromUTF8 ("I\xc5\x9f\xc4\xb1k / \xc4\xb0nci"));
        }

        // The same files dropped as a list: every one is taken, none of them new.
        std::vector<juce::File> dropped;
        for (const auto& entry : crate.findChildFiles (juce::File::findFiles, false))
            dropped.push_back (entry);
        ImportLog listImport;
        service->scanFiles (dropped, listImport.progress(), listImport.onDone());
        ASSERT_TRUE (pumpMessagesUntil ([&] { return listImport.done; }, 30000));
        // The dropped list also holds notes.TXT, so one more file goes in than ids come out.
        EXPECT_EQ ((int) listImport.doneIds.size(), count);
        EXPECT_EQ (listImport.reports.back().added, 0);
    }
}

// A cut file is listed with the length that decodes once it is analysed, not the header's; an
// empty file, a text under an audio name and a FLAC cut before its first frame have no length
// and no analysis.
TEST_F (Service, ImportListsTheLengthThatDecodesAndNoAnalysisForFilesWithoutAudio)
{
    // Writes 40 s of clicks and cuts the file short. A keep of 0 leaves a quarter of the bytes, so
    // about 10 s decode, which is why the checks below accept 5 to 15.
    const auto cut = [&] (const juce::String& name, signals::Format format, std::size_t keep) {
        const auto file = temp.file (name);
        signals::writeFile (file, signals::clicks (126.0, 44100.0, 40 * 44100), 44100.0, format, 16);
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        // setSize() would lengthen a block smaller than keep, so the size is capped at what is
        // there.
        bytes.setSize (std::min (bytes.getSize(), keep == 0 ? bytes.getSize() / 4 : keep));
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    };
    const auto cutFlac = cut ("cut.flac", signals::Format::flac, 0);
    const auto cutOgg = cut ("cut.ogg", signals::Format::ogg, 0);
    // 4 bytes of signature, 4 of block header and 34 of stream info make 42, so the header names a
    // length but no audio frame follows.
    const auto headerOnly = cut ("header-only.flac", signals::Format::flac, 42); // the stream info alone
    const auto empty = temp.file ("empty.mp3");
    ASSERT_TRUE (empty.replaceWithData (nullptr, 0));
    const auto fake = temp.file ("fake.wav");
    ASSERT_TRUE (fake.replaceWithText ("Kein Audio, nur Text."));

    ImportLog log;
    service->scanFiles ({ cutFlac, cutOgg, headerOnly, empty, fake }, log.progress(), log.onDone());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return log.done; }));
    // The lengths checked below are those found by decoding, so the analysis has to be through
    // first.
    waitForAnalysis();

    for (const auto* name : { "cut.flac", "cut.ogg" })
    {
        SCOPED_TRACE (name);
        const auto where = " FROM tracks WHERE file_path LIKE '%/" + juce::String (name) + "';";
        const auto seconds = q ("SELECT duration" + where).getDoubleValue();
        EXPECT_GT (seconds, 5.0);
        EXPECT_LT (seconds, 15.0) << "the header claims 40 s";
        EXPECT_EQ (q ("SELECT analysis_status" + where), "1");
    }
    for (const auto* name : { "header-only.flac", "empty.mp3", "fake.wav" })
    {
        SCOPED_TRACE (name);
        const auto where = " FROM tracks WHERE file_path LIKE '%/" + juce::String (name) + "';";
        // A file of no bytes at all is not taken into the library: nothing a set could pick.
        if (juce::String (name) == "empty.mp3" && q ("SELECT COUNT(*)" + where) == "0")
            continue;
        EXPECT_EQ (q ("SELECT duration" + where).getDoubleValue(), 0.0);
        EXPECT_EQ (q ("SELECT bpm" + where).getDoubleValue(), 0.0);
        EXPECT_EQ (q ("SELECT key" + where), "");
        EXPECT_EQ (q ("SELECT power_score" + where).getDoubleValue(), 0.0);
        // A status of its own for files without audio: left at 0, they would count as waiting for
        // ever.
        EXPECT_EQ (q ("SELECT analysis_status" + where), "2");
    }
}

TEST_F (Service, AStartFlagsFilesGoneAndAnalysesChangedOnesAgain)
{
    // Imported into an empty library in this order, so they get the ids 1 to 4, and files[id - 1]
    // below is the file of a row.
    const juce::File files[] = { wav ("kept.wav"), wav ("changed.wav"), wav ("gone.wav"), wav ("older.wav") };
    ImportLog log;
    service->scanFiles ({ std::begin (files), std::end (files) }, log.progress(), log.onDone());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return log.done; }));
    // A result arriving later would overwrite the values stored by hand below.
    waitForAnalysis();
    service.reset();
    {
        LibraryDatabase db;
        ASSERT_EQ (db.open (dbFile, false), "");
        // Gives all four rows the same known values, under the current analysisVersion. A row that
        // still shows 128.0 and 8A after the restart was left alone, and one that differs was
        // analysed again.
        for (long long id = 1; id <= 4; ++id)
            db.saveAnalysis (id, 128.0, 0.1, {}, "8A", 0.9, -1.0, -1.0, LibraryService::analysisVersion, 0.5);
        // A row from before the library kept sizes and times: taken as it is found.
        db.getConnection().exec ("UPDATE tracks SET file_size = 0, file_modified = 0 WHERE id = 4;");
    }
    ASSERT_TRUE (files[2].deleteFile());
    // New content under the old name, written while no service runs, so only the next start can
    // notice it.
    ASSERT_TRUE (signals::writeFile (files[1], signals::sine (550.0, 44100.0, 30000), 44100.0));

    service = std::make_unique<LibraryService> (engine);
    SetUp();
    waitForAnalysis();
    EXPECT_EQ (q ("SELECT group_concat(missing) FROM (SELECT missing FROM tracks ORDER BY id);"), "0,0,1,0");
    // The changed file was analysed afresh; the others keep what was stored for them.
    EXPECT_EQ (q ("SELECT group_concat(bpm || key) FROM (SELECT bpm, key FROM tracks WHERE id != 2 ORDER BY id);"), "128.08A,128.08A,128.08A");
    EXPECT_NE (q ("SELECT bpm || key FROM tracks WHERE id = 2;"), "128.08A");
    // Row 2 was read again and row 4 had no size or time stored. Both end up with what the file
    // shows now, so the next start finds them unchanged.
    for (long long id : { 2, 4 })
    {
        const auto seen = LibraryDatabase::FileSeen::at (files[id - 1].getFullPathName());
        EXPECT_EQ (q ("SELECT file_size || ' ' || file_modified FROM tracks WHERE id = " + juce::String (id) + ";"),
                   juce::String (seen.size) + " " + juce::String (seen.modifiedMs));
    }
}

// The folder of an import is moved away while its tracks wait for their analysis, and back
// before the next start: none of them is taken for a file without audio. They keep the
// length the import read, show as missing while away, and are analysed at the start that
// finds them again.
TEST_F (Service, AFolderAwayDuringTheAnalysisLeavesNoTrackUnplayable)
{
    const auto crate = temp.file ("crate");
    // 44100 * 3 samples are 3.0 s and each step of 4410 adds 0.1 s, so the lengths run from 3.0 to
    // 3.5 and tell the tracks apart.
    for (int i = 0; i < 6; ++i)
        wav ("crate/track " + juce::String (i) + ".wav", 44100 * 3 + 4410 * i);
    const auto lengths = [this] { return q ("SELECT group_concat(printf('%.1f', duration)) FROM (SELECT duration FROM tracks ORDER BY duration);"); };
    const juce::String imported = "3.0,3.1,3.2,3.3,3.4,3.5";

    auto* analysis = service->getAnalysisEngine();
    // Keeps the analysis from reading a file before the folder has been moved.
    auto release = holdAnalysis();
    ImportLog log;
    service->scanFolder (crate, log.progress());
    // Seven jobs are the six tracks and the one that holds the analysis.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return log.finished() && analysis->getPendingJobCount() == 7; }));
    const auto away = temp.file ("away");
    ASSERT_TRUE (crate.moveFileTo (away));
    release->signal();
    // Counts jobs instead of using waitForAnalysis(): these rows keep status 0 while the folder is
    // away, so that wait would time out.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return analysis->getPendingJobCount() == 0; }, 60000));
    settle();

    EXPECT_EQ (lengths(), imported);
    // Each pair is the missing flag and then the status, so "10" is a missing track still waiting
    // for its analysis.
    EXPECT_EQ (q ("SELECT group_concat(missing || analysis_status) FROM tracks;"), "10,10,10,10,10,10") << "missing, not analysed";

    ASSERT_TRUE (away.moveFileTo (crate));
    // The folder is back before the new service starts, since it is the start that looks at the
    // files again.
    service.reset();
    service = std::make_unique<LibraryService> (engine);
    SetUp();
    waitForAnalysis();
    EXPECT_EQ (lengths(), imported);
    EXPECT_EQ (q ("SELECT group_concat(missing || analysis_status) FROM tracks;"), "01,01,01,01,01,01");
}

// A playlist is made with its usable tracks or not at all; id 0 tells the caller that nothing was
// kept.
TEST_F (Service, CreatePlaylistWithTracksIsAllOrNothing)
{
    ImportLog log;
    service->scanFiles ({ wav ("a.wav"), wav ("b.wav"), wav ("c.wav") }, log.progress(), log.onDone());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return log.done; }));

    long long id = -1;
    // 0 and -2 cannot be ids and the second 3 is a repeat. Dropping them leaves 3 and 1, in the
    // order given.
    service->createPlaylistWithTracks ("Set", { 3, 0, -2, 1, 3 }, [&] (long long newId) { id = newId; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return id >= 0; }));
    EXPECT_GT (id, 0);
    EXPECT_EQ (q ("SELECT group_concat(track_id) FROM (SELECT track_id FROM playlist_tracks ORDER BY position);"), "3,1");

    long long failed = -1;
    // 999 is positive but names no track. The insert fails, and the playlist and its valid first
    // track go with it.
    service->createPlaylistWithTracks ("Broken", { 1, 999 }, [&] (long long newId) { failed = newId; });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return failed >= 0; }));
    EXPECT_EQ (failed, 0);
    EXPECT_EQ (q ("SELECT COUNT(*) FROM playlists;"), "1");

    std::vector<LibraryDatabase::PlaylistInfo> lists;
    bool listed = false;
    service->listPlaylists ([&] (auto l) {
        lists = l;
        listed = true;
    });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return listed; }));
    ASSERT_EQ (lists.size(), 1u);
    EXPECT_EQ (lists[0].trackCount, 2);
}

// Calls with nothing to do must stay silent, and the rest must each show in the counter. The
// analysis also announces changes, so it has to be finished before the counter is reset.
TEST_F (Service, EditsChangeRowsAndAnnounceEachChange)
{
    ImportLog log;
    service->scanFiles ({ wav ("a.wav"), wav ("b.wav"), wav ("c.wav") }, log.progress(), log.onDone());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return log.done; }));
    waitForAnalysis();

    changes = 0;
    service->setRating (0, 3);                  // guarded: nothing queued
    service->addTrackToPlaylist (4, 0);         // guarded
    service->removeTracksFromLibrary ({});      // nothing
    service->setRating (1, 4);
    service->setGenre (1, "House");
    service->setTrackColour (1, 0xFF00FF00u);
    // The 0 is passed over and track 3 is removed; one unusable id does not stop the rest.
    service->removeTracksFromLibrary ({ 0, 3 });
    service->updateTrackPath (2, temp.file ("a.wav").getFullPathName()); // taken by track 1
    service->recordPlay (2);
    // An empty name is replaced by a default, and the 1 is stored as the kind, which is why the
    // name and kind read "Neue Sammlung1" below.
    service->createPlaylist ("", 1);
    service->deletePlaylist (0);
    settle();
    // Matches the eight calls after the three that do nothing. They include the path change that
    // leaves its row as it was and the deletion of playlist 0.
    EXPECT_EQ (changes, 8);
    // 4278255360 is 0xFF00FF00 in decimal: the colour is stored as a positive number, not as a
    // negative 32-bit one.
    EXPECT_EQ (q ("SELECT rating || genre || color FROM tracks WHERE id = 1;"), "4House4278255360");
    EXPECT_EQ (q ("SELECT COUNT(*) FROM tracks;"), "2");
    EXPECT_TRUE (q ("SELECT file_path FROM tracks WHERE id = 2;").endsWith ("b.wav"));
    EXPECT_EQ (q ("SELECT play_count FROM tracks WHERE id = 2;"), "1");
    EXPECT_EQ (q ("SELECT name || kind FROM playlists;"), "Neue Sammlung1");
}

// The row decides which file is written. The call passes a different path, and that second file
// has to stay untouched.
TEST_F (Service, MetadataEditWritesTheStoredFileThenTheRow)
{
    const auto stored = temp.file ("stored.flac");
    const auto elsewhere = temp.file ("elsewhere.flac");
    for (const auto& f : { stored, elsewhere })
        signals::writeFile (f, signals::sine (440.0, 44100.0, 22050), 44100.0, signals::Format::flac);
    ImportLog log;
    service->scanFiles ({ stored }, log.progress(), log.onDone());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return log.done; }));
    // at() throws on an empty list, so a failed import ends the test here instead of reading past
    // the end.
    const auto id = log.doneIds.at (0);
    waitForAnalysis();

    changes = 0;
    service->updateTrackMetadata (id, elsewhere.getFullPathName(), "New Title", "New Artist", "Album", "Genre", "", "8A");
    settle();
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (q ("SELECT title || '/' || artist || '/' || key FROM tracks;"), "New Title/New Artist/8A");
    // The tags are read back by an outside program, so this part runs only where it is installed;
    // the checks on the row do not need it.
    if (signals::haveProgram ("metaflac"))
    {
        juce::ChildProcess p;
        p.start (juce::StringArray { "metaflac", "--export-tags-to=-", stored.getFullPathName() });
        EXPECT_TRUE (p.readAllProcessOutput().contains ("TITLE=New Title"));
        juce::ChildProcess other;
        other.start (juce::StringArray { "metaflac", "--export-tags-to=-", elsewhere.getFullPathName() });
        EXPECT_FALSE (other.readAllProcessOutput().contains ("New Title"));
    }
    // New only by the tags written here: the next look at the file finds the audio it analysed.
    const auto seen = LibraryDatabase::FileSeen::at (stored.getFullPathName());
    EXPECT_EQ (q ("SELECT file_size || ' ' || file_modified FROM tracks;"), juce::String (seen.size) + " " + juce::String (seen.modifiedMs));

    // A read-only audio file: the tag write fails, the row is still updated.
    librarytest::ReadOnly readOnly (stored);
    service->updateTrackMetadata (id, stored.getFullPathName(), "Second", "New Artist", "Album", "Genre", "", "8A");
    settle();
    EXPECT_EQ (q ("SELECT title FROM tracks;"), "Second");
}

// This service is never started, so it has no database. With no row to look up, the tags go to the
// path in the call, and no change is announced because no row changed.
TEST_F (Service, ClosedDatabaseStillWritesTagsButAnnouncesNothing)
{
    LibraryService closed (engine);
    int closedChanges = 0;
    closed.onLibraryChanged = [&] { ++closedChanges; };
    const auto flac = temp.file ("loose.flac");
    signals::writeFile (flac, signals::sine (440.0, 44100.0, 22050), 44100.0, signals::Format::flac);

    closed.updateTrackMetadata (5, flac.getFullPathName(), "Loose", "", "", "", "", "");
    bool reached = false;
    // Queued after the tag edit, so its message shows that the library thread has got past it.
    // settle() belongs to the fixture's own service and could not tell.
    closed.enqueue ([&reached] { juce::MessageManager::callAsync ([&reached] { reached = true; }); }, false);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return reached; }));
    EXPECT_EQ (closedChanges, 0);
    if (signals::haveProgram ("metaflac"))
    {
        juce::ChildProcess p;
        p.start (juce::StringArray { "metaflac", "--export-tags-to=-", flac.getFullPathName() });
        EXPECT_TRUE (p.readAllProcessOutput().contains ("TITLE=Loose"));
    }
}

// Three calls name the same file, and one row, one analysis result and one loaded deck come of
// them. The calls with 4 and -1 must have no effect of their own.
TEST_F (Service, DeckLoadAddsTheFileAndQueuesItsAnalysis)
{
    std::vector<long long> analysed;
    service->onTrackAnalysed = [&] (long long id) { analysed.push_back (id); };
    const auto file = wav ("deck.wav", 44100);
    service->loadIntoDeck (4, file);
    service->loadIntoDeck (-1, file);
    service->loadIntoDeck (1, file);
    settle();
    EXPECT_EQ (q ("SELECT COUNT(*) FROM tracks;"), "1");
    // A one-second file can be analysed before the queue settles: pending until then.
    EXPECT_TRUE (engine.getDeck (1).analysisPending || ! analysed.empty());
    // Equality asks for one result and for track 1; a second analysis of the same file by then
    // would break it.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return analysed == std::vector<long long> { 1 }; }));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return engine.getDeck (1).getLoadedTrack() != nullptr; }));
    // The loaded track carries the id of its row, which ties what the deck plays to the library.
    EXPECT_EQ (engine.getDeck (1).getLoadedTrack()->info.trackId, 1);
    EXPECT_EQ (engine.getDeck (0).getLoadedTrack(), nullptr);
}
