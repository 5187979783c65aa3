#include "library/Sqlite.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
struct SqliteFixture : ::testing::Test
{
    TempFolder temp;
    sqlite::Database db;

    void SetUp() override
    {
        ASSERT_EQ (db.open (temp.file ("w.db")), "");
        db.exec ("CREATE TABLE t (a INTEGER, b REAL, c TEXT, d BLOB);");
    }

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
    auto keys = db.prepare ("PRAGMA foreign_keys;");
    keys.step();
    EXPECT_EQ (keys.getInt (0), 1);
    auto busy = db.prepare ("PRAGMA busy_timeout;");
    busy.step();
    EXPECT_EQ (busy.getInt (0), 5000);
    EXPECT_EQ (db.userVersion(), 0);
}

TEST_F (SqliteFixture, NullColumnsReadAsEmptyOrZeroAndEmptyTextIsNotNull)
{
    db.prepare ("INSERT INTO t VALUES (?1, ?2, ?3, ?4);").bindNull (1).bindNull (2).bind (3, juce::String()).bindNull (4).execute();
    db.prepare ("INSERT INTO t (d) VALUES (?1);").bindBlob (1, nullptr, 0).execute();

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
    const juce::String text = juce::String::fromUTF8 ("Björk – Jóga '; DROP TABLE t; --");
    const unsigned char bytes[] = { 0, 255, 1, 128 };
    db.prepare ("INSERT INTO t VALUES (?1, ?2, ?3, ?4);")
        .bind (1, (juce::uint32) 0xFFFF0000u)
        .bind (2, 0.1)
        .bind (3, text)
        .bindBlob (4, bytes, sizeof (bytes))
        .execute();

    auto row = db.prepare ("SELECT a, b, c, d FROM t;");
    ASSERT_TRUE (row.step());
    EXPECT_EQ (row.getInt (0), 4294901760LL);
    EXPECT_EQ (row.getDouble (1), 0.1);
    EXPECT_EQ (row.getText (2), text);
    EXPECT_EQ (row.getBlob (3), juce::MemoryBlock (bytes, sizeof (bytes)));
}

TEST_F (SqliteFixture, FailuresCarryTheStepAndSqliteMessage)
{
    EXPECT_EQ (messageOf ([&] { db.prepare ("SELECT nope FROM t;"); }), "prepare: no such column: nope");
    EXPECT_EQ (messageOf ([&] { db.prepare ("SELECT ?1;").bind (7, 1LL); }), "bind int: column index out of range");
    EXPECT_EQ (messageOf ([&] { db.prepare ("SELECT ?1;").bind (7, 1.0); }), "bind double: column index out of range");
    EXPECT_EQ (messageOf ([&] { db.prepare ("SELECT ?1;").bind (7, juce::String ("x")); }), "bind text: column index out of range");
    EXPECT_EQ (messageOf ([&] { db.prepare ("SELECT ?1;").bindNull (7); }), "bind null: column index out of range");
    EXPECT_EQ (messageOf ([&] { db.prepare ("SELECT ?1;").bindBlob (7, "x", 1); }), "bind blob: column index out of range");

    db.exec ("CREATE TABLE u (x INTEGER NOT NULL);");
    EXPECT_EQ (messageOf ([&] { db.prepare ("INSERT INTO u VALUES (NULL);").execute(); }), "step: NOT NULL constraint failed: u.x");
    EXPECT_EQ (messageOf ([&] { db.exec ("BOGUS;"); }), "near \"BOGUS\": syntax error");
}

TEST_F (SqliteFixture, ExecStopsAtTheFirstFailingStatement)
{
    EXPECT_THROW (db.exec ("INSERT INTO t (a) VALUES (1); INSERT INTO nowhere VALUES (2); INSERT INTO t (a) VALUES (3);"), std::runtime_error);
    auto count = db.prepare ("SELECT group_concat(a) FROM t;");
    count.step();
    EXPECT_EQ (count.getText (0), "1");
}

TEST_F (SqliteFixture, TransactionRollsBackUnlessCommitted)
{
    try
    {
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
    auto rows = db.prepare ("SELECT group_concat(a) FROM t;");
    rows.step();
    EXPECT_EQ (rows.getText (0), "2");
}

TEST_F (SqliteFixture, MovedFromStatementIsInertAndTheMovedOneWorks)
{
    auto first = db.prepare ("SELECT 42;");
    sqlite::Statement second (std::move (first));
    ASSERT_TRUE (second.step());
    EXPECT_EQ (second.getInt (0), 42);
    second.reset();
    ASSERT_TRUE (second.step());
}

TEST (Sqlite, ClosedConnectionThrowsInsteadOfCrashing)
{
    sqlite::Database db;
    EXPECT_FALSE (db.isOpen());
    try
    {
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
    file.replaceWithText (juce::String::repeatedString ("this is not a database ", 200));
    const auto before = file.loadFileAsString();

    sqlite::Database db;
    EXPECT_EQ (db.open (file), "file is not a database");
    EXPECT_FALSE (db.isOpen());
    EXPECT_EQ (file.loadFileAsString(), before);
}

TEST (Sqlite, MessagesQuotingDamagedBytesArriveAsValidText)
{
    TempFolder temp;
    const auto file = temp.file ("damaged.db");
    {
        sqlite::Database db;
        ASSERT_EQ (db.open (file), "");
        // The stored schema ends in a byte that starts no character and a cut-off one.
        const std::string sql = "CREATE TABLE x (a) \xcc\xe2\x82";
        db.exec ("CREATE TABLE x (a); PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = CAST(X'"
                 + juce::String::toHexString (sql.data(), (int) sql.size(), 0) + "' AS TEXT) WHERE name = 'x';");
    }

    sqlite::Database db;
    const auto message = db.open (file);
    EXPECT_FALSE (db.isOpen());
    EXPECT_EQ (message, juce::String::fromUTF8 ("malformed database schema (x) - unknown table option: \xef\xbf\xbd\xef\xbf\xbd"));
}
