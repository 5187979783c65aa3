/*
 * Exercises the SQLite wrapper on real database files in a temporary folder: connection set-up,
 * binding and reading values, error texts, transactions, moved statements and ending a lock wait.
 * Most tests share a fixture that opens a new database holding one table; the tests of closed,
 * foreign or damaged databases make their own. A statement is prepared, bound through chained
 * calls and then stepped, and columns are read only after a step. Failures arrive as
 * std::runtime_error, except from open, which returns its message, or an empty string on success.
 */
#include "library/Sqlite.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <thread>

namespace
{
struct SqliteFixture : ::testing::Test
{
    // Members are destroyed in reverse order, so db goes before the folder that holds its file.
    TempFolder temp;
    sqlite::Database db;

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // connection that did not open.
        ASSERT_EQ (db.open (temp.file ("w.db")), "");
        db.exec ("CREATE TABLE t (a INTEGER, b REAL, c TEXT, d BLOB);");
    }

    // Runs f and hands back the text of its runtime_error. Without an exception it returns a text
    // no expected message equals, so a call that wrongly succeeds fails the comparison too.
    juce::String messageOf (const std::function<void()>& f)
    {
        try
        {
            f();
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }
        return "(no exception)";
    }
};
} // namespace

TEST_F (SqliteFixture, OpenConfiguresJournalAndForeignKeys)
{
    EXPECT_EQ (db.prepare ("PRAGMA journal_mode;").step(), true);
    auto mode = db.prepare ("PRAGMA journal_mode;");
    mode.step();
    EXPECT_EQ (mode.getText (0), "wal");
    // SQLite keeps this setting per connection, not in the file, so it has to be switched on at
    // each open.
    auto keys = db.prepare ("PRAGMA foreign_keys;");
    keys.step();
    EXPECT_EQ (keys.getInt (0), 1);
    EXPECT_EQ (db.getLockWait(), 5000);
    EXPECT_EQ (db.userVersion(), 0);
}

TEST_F (SqliteFixture, NullColumnsReadAsEmptyOrZeroAndEmptyTextIsNotNull)
{
    // The first row has NULL in a, b and d, but an empty text in c.
    db.prepare ("INSERT INTO t VALUES (?1, ?2, ?3, ?4);").bindNull (1).bindNull (2).bind (3, juce::String()).bindNull (4).execute();
    // sqlite3_bind_blob binds NULL when given a null pointer, yet this row must hold a blob of
    // length zero: isNull is expected to be false for it below.
    db.prepare ("INSERT INTO t (d) VALUES (?1);").bindBlob (1, nullptr, 0).execute();

    // The fifth column lets SQLite itself say whether c is NULL, which reading back "" would not
    // prove. Ordering by rowid returns the rows as inserted.
    auto rows = db.prepare ("SELECT a, b, c, d, c IS NULL FROM t ORDER BY rowid;");
    ASSERT_TRUE (rows.step());
    EXPECT_EQ (rows.getInt (0), 0);
    EXPECT_EQ (rows.getDouble (1), 0.0);
    EXPECT_EQ (rows.getText (2), "");
    EXPECT_EQ (rows.getInt (4), 0); // the empty text is a text
    EXPECT_TRUE (rows.isNull (3));
    EXPECT_TRUE (rows.getBlob (3).isEmpty());
    ASSERT_TRUE (rows.step());
    EXPECT_FALSE (rows.isNull (3));
    EXPECT_TRUE (rows.getBlob (3).isEmpty());
    EXPECT_FALSE (rows.step());
}

TEST_F (SqliteFixture, ValuesRoundTripAsBound)
{
    // The quote and the DROP statement must be stored as plain text; if they were parsed as SQL,
    // the SELECT below would find no table.
    const juce::String text = juce::String::fromUTF8 ("Björk – Jóga '; DROP TABLE t; --");
    // The leading zero byte would end a C string at once, so the blob only survives if its length
    // is passed along.
    const unsigned char bytes[] = { 0, 255, 1, 128 };
    // 0xFFFF0000 is 4294901760, above the signed 32-bit limit of 2147483647; narrowed to 32 bits
    // on the way it would come back as -65536.
    db.prepare ("INSERT INTO t VALUES (?1, ?2, ?3, ?4);")
        .bind (1, (juce::uint32) 0xFFFF0000u)
        .bind (2, 0.1)
        .bind (3, text)
        .bindBlob (4, bytes, sizeof (bytes))
        .execute();

    auto row = db.prepare ("SELECT a, b, c, d FROM t;");
    ASSERT_TRUE (row.step());
    EXPECT_EQ (row.getInt (0), 4294901760LL);
    // A REAL is an 8-byte double, so exact equality holds even for 0.1.
    EXPECT_EQ (row.getDouble (1), 0.1);
    EXPECT_EQ (row.getText (2), text);
    EXPECT_EQ (row.getBlob (3), juce::MemoryBlock (bytes, sizeof (bytes)));
}

TEST_F (SqliteFixture, FailuresCarryTheStepAndSqliteMessage)
{
    EXPECT_EQ (messageOf ([&] { db.prepare ("SELECT nope FROM t;"); }), "prepare: no such column: nope");
    // The statement has one parameter, so index 7 is out of range. The literal's type picks the
    // bind overload, and each overload names itself in the message.
    EXPECT_EQ (messageOf ([&] { db.prepare ("SELECT ?1;").bind (7, 1LL); }), "bind int: column index out of range");
    EXPECT_EQ (messageOf ([&] { db.prepare ("SELECT ?1;").bind (7, 1.0); }), "bind double: column index out of range");
    EXPECT_EQ (messageOf ([&] { db.prepare ("SELECT ?1;").bind (7, juce::String ("x")); }), "bind text: column index out of range");
    EXPECT_EQ (messageOf ([&] { db.prepare ("SELECT ?1;").bindNull (7); }), "bind null: column index out of range");
    EXPECT_EQ (messageOf ([&] { db.prepare ("SELECT ?1;").bindBlob (7, "x", 1); }), "bind blob: column index out of range");

    db.exec ("CREATE TABLE u (x INTEGER NOT NULL);");
    // This statement compiles and breaks the constraint only when run, hence "step" and not
    // "prepare" in the message.
    EXPECT_EQ (messageOf ([&] { db.prepare ("INSERT INTO u VALUES (NULL);").execute(); }), "step: NOT NULL constraint failed: u.x");
    EXPECT_EQ (messageOf ([&] { db.exec ("BOGUS;"); }), "near \"BOGUS\": syntax error");
}

TEST_F (SqliteFixture, ExecStopsAtTheFirstFailingStatement)
{
    // No transaction is open, so the first insert is committed by itself and stays; the third is
    // never reached. Carrying on after the error would give "1,3" below.
    EXPECT_THROW (db.exec ("INSERT INTO t (a) VALUES (1); INSERT INTO nowhere VALUES (2); INSERT INTO t (a) VALUES (3);"), std::runtime_error);
    auto count = db.prepare ("SELECT group_concat(a) FROM t;");
    count.step();
    EXPECT_EQ (count.getText (0), "1");
}

TEST_F (SqliteFixture, TransactionRollsBackUnlessCommitted)
{
    try
    {
        // The exception destroys the transaction before the handler runs, without a commit, so the
        // insert is undone.
        sqlite::Database::Transaction transaction (db);
        db.exec ("INSERT INTO t (a) VALUES (1);");
        throw std::runtime_error ("interrupted");
    }
    catch (const std::runtime_error&)
    {
    }
    {
        sqlite::Database::Transaction transaction (db);
        db.exec ("INSERT INTO t (a) VALUES (2);");
        transaction.commit();
    }
    // Had the first insert survived, both values would be listed here, not just "2".
    auto rows = db.prepare ("SELECT group_concat(a) FROM t;");
    rows.step();
    EXPECT_EQ (rows.getText (0), "2");
}

TEST_F (SqliteFixture, MovedFromStatementIsInertAndTheMovedOneWorks)
{
    auto first = db.prepare ("SELECT 42;");
    // Both objects are destroyed at the end of the test, so the prepared statement must belong to
    // second alone or it would be finalized twice.
    sqlite::Statement second (std::move (first));
    ASSERT_TRUE (second.step());
    EXPECT_EQ (second.getInt (0), 42);
    // The query has a single row; without the reset the next step would find no more.
    second.reset();
    ASSERT_TRUE (second.step());
}

TEST (Sqlite, ClosedConnectionThrowsInsteadOfCrashing)
{
    sqlite::Database db;
    EXPECT_FALSE (db.isOpen());
    try
    {
        // Without a connection there is no SQLite message to quote, so prepare adds a fixed text
        // to its prefix, and exec below has a fixed text of its own.
        db.prepare ("SELECT 1;");
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "prepare: unbekannter Fehler");
    }
    try
    {
        db.exec ("SELECT 1;");
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "exec fehlgeschlagen");
    }
}

TEST (Sqlite, OpenReportsAFileThatIsNotADatabaseAndStaysClosed)
{
    TempFolder temp;
    const auto file = temp.file ("junk.db");
    // The file must have content, since SQLite accepts an empty file as a new database.
    file.replaceWithText (juce::String::repeatedString ("this is not a database ", 200));
    const auto before = file.loadFileAsString();

    sqlite::Database db;
    EXPECT_EQ (db.open (file), "file is not a database");
    EXPECT_FALSE (db.isOpen());
    // A refused file belongs to someone else and must keep its content.
    EXPECT_EQ (file.loadFileAsString(), before);
}

TEST (Sqlite, MessagesQuotingDamagedBytesArriveAsValidText)
{
    TempFolder temp;
    const auto file = temp.file ("damaged.db");
    {
        // The inner scope closes this connection, so the open below has to read the damaged schema
        // from the file.
        sqlite::Database db;
        ASSERT_EQ (db.open (file), "");
        // The stored schema ends in a byte that starts no character and a cut-off one.
        const std::string sql = "CREATE TABLE x (a) \xcc\xe2\x82";
        // The bytes travel as a hex literal, which keeps the SQL text itself valid; group size 0
        // leaves out the spaces that X'...' does not allow.
        db.exec ("CREATE TABLE x (a); PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = CAST(X'"
                 + juce::String::toHexString (sql.data(), (int) sql.size(), 0) + "' AS TEXT) WHERE name = 'x';");
    }

    sqlite::Database db;
    const auto message = db.open (file);
    EXPECT_FALSE (db.isOpen());
    // \xcc becomes one replacement character and the cut-off \xe2\x82 together another: three bad
    // bytes, two characters.
    EXPECT_EQ (message, juce::String::fromUTF8 ("malformed database schema (x) - unknown table option: \xef\xbf\xbd\xef\xbf\xbd"));
}

// The program's end must not sit out another program's write: the stop reaches a wait under
// way (with or without a way of giving up of its own) and every wait after it, however long
// the wait was set to be.
TEST_F (SqliteFixture, StopWaitingEndsTheWaitUnderWayAndEveryLaterOne)
{
    sqlite::Database other;
    ASSERT_EQ (other.open (temp.file ("w.db")), "");
    // BEGIN IMMEDIATE takes the write lock at once, and it is held until the COMMIT at the end, so
    // each attempt by db in between meets a real lock.
    other.exec ("BEGIN IMMEDIATE; INSERT INTO t (a) VALUES (1);");

    // True only if the attempt failed with SQLITE_BUSY; success or another error gives false.
    const auto failsWithBusy = [this] {
        try
        {
            db.exec ("BEGIN IMMEDIATE;");
        }
        catch (const std::exception& e)
        {
            return sqlite::codeOf (e) == SQLITE_BUSY;
        }
        return false;
    };

    juce::WaitableEvent waiting;
    // The callback never gives up. Its signal tells the main thread that the wait has begun, so
    // the stop really hits a wait under way.
    db.setLockWait (600000, [&waiting] {
        waiting.signal();
        return false;
    });
    bool busy = false;
    std::thread writer ([&] { busy = failsWithBusy(); });
    ASSERT_TRUE (waiting.wait (60000));
    const auto stoppedAt = juce::Time::getMillisecondCounterHiRes();
    db.stopWaiting();
    // busy is written by the other thread and may be read only after this join.
    writer.join();
    EXPECT_TRUE (busy);
    // Far below the wait that was set; the bound only tells a stop that came through from one
    // that did not.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - stoppedAt, 60000.0);

    for (const bool withGiveUp : { false, true })
    {
        SCOPED_TRACE (withGiveUp ? "with a way of giving up" : "a plain wait");
        // Setting a new long wait must not undo the earlier stop, whether a callback is given or
        // the function is empty.
        db.setLockWait (600000, withGiveUp ? std::function<bool()> ([] { return false; }) : std::function<bool()>());
        const auto startedAt = juce::Time::getMillisecondCounterHiRes();
        EXPECT_TRUE (failsWithBusy());
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - startedAt, 60000.0);
    }
    other.exec ("COMMIT;");
}
