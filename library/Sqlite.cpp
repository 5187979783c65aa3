/*
 * Wraps SQLite's C interface so that handles are released by destructors and failures become
 * exceptions. Statement calls pass their result codes through throwOnError(), while
 * Database::exec() throws with the message SQLite hands it; Database::open() catches what its
 * configuration throws and returns it as text. Opening falls back from read-write to read-only to
 * an immutable view, and each attempt that connects runs configure(), which installs the lock wait
 * before the first statement that may need a lock. Transaction is built on exec() alone.
 */
#include "library/Sqlite.h"

#include "core/SafeText.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace sqlite
{
int codeOf (const std::exception& e) noexcept
{
    const auto* error = dynamic_cast<const Error*> (&e);
    return error != nullptr ? error->getCode() : 0;
}

// Compares primary codes only. An extended code must be reduced first, as Error does:
// SQLITE_IOERR_READ is 266, and 266 & 0xff is 10, SQLITE_IOERR.
bool isStorageFailure (int code) noexcept
{
    return code == SQLITE_FULL || code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_READONLY || code == SQLITE_IOERR
        || code == SQLITE_CANTOPEN;
}

void throwOnError (sqlite3* connection, int resultCode, const char* what)
{
    if (resultCode == SQLITE_OK || resultCode == SQLITE_ROW || resultCode == SQLITE_DONE)
        return;

    // The message is copied at once, because SQLite reuses its buffer on the next call on the
    // connection.
    const std::string message = connection != nullptr ? sqlite3_errmsg (connection) : "unbekannter Fehler";
    throw Error (std::string (what) + ": " + message, resultCode);
}

//==============================================================================
Statement::Statement (sqlite3* db, const juce::String& sql) : connection (db)
{
    if (connection == nullptr)
        throwOnError (nullptr, SQLITE_MISUSE, "prepare");

    // -1: up to the terminator; whatever follows the first statement is ignored.
    throwOnError (connection, sqlite3_prepare_v2 (connection, sql.toRawUTF8(), -1, &statement, nullptr), "prepare");
}

Statement::Statement (Statement&& other) noexcept : connection (other.connection), statement (other.statement)
{
    // Leaves one owner of the handle, so it is finalised once.
    other.statement = nullptr;
}

Statement& Statement::operator= (Statement&& other) noexcept
{
    // Without this test, moving a statement onto itself would finalise the handle it goes on
    // using.
    if (this != &other)
    {
        sqlite3_finalize (statement);
        connection = other.connection;
        statement = other.statement;
        other.statement = nullptr;
    }
    return *this;
}

Statement::~Statement()
{
    if (statement != nullptr)
        sqlite3_finalize (statement);
}

Statement& Statement::checkBind (int resultCode, const char* what)
{
    throwOnError (connection, resultCode, what);
    return *this;
}

Statement& Statement::bind (int index, long long value)
{
    return checkBind (sqlite3_bind_int64 (statement, index, (sqlite3_int64) value), "bind int");
}

Statement& Statement::bind (int index, double value)
{
    return checkBind (sqlite3_bind_double (statement, index, value), "bind double");
}

Statement& Statement::bind (int index, const juce::String& value)
{
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so value may be a temporary.
    return checkBind (sqlite3_bind_text (statement, index, value.toRawUTF8(), -1, SQLITE_TRANSIENT), "bind text");
}

Statement& Statement::bindNull (int index)
{
    return checkBind (sqlite3_bind_null (statement, index), "bind null");
}

Statement& Statement::bindBlob (int index, const void* data, size_t size)
{
    // A zero-length blob needs a non-null pointer, or SQLite stores NULL.
    static const char empty = 0;
    return checkBind (sqlite3_bind_blob64 (statement, index, data != nullptr ? data : &empty, (sqlite3_uint64) size, SQLITE_TRANSIENT),
                      "bind blob");
}

bool Statement::step()
{
    const int rc = sqlite3_step (statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE || rc == SQLITE_OK)
        return false;
    throwOnError (connection, rc, "step");
    return false;
}

void Statement::execute()
{
    while (step())
    {
    }
}

void Statement::reset()
{
    // sqlite3_reset repeats the error of the last step, so calling this after a step that threw
    // throws again, although the statement has been reset.
    throwOnError (connection, sqlite3_reset (statement), "reset");
}

long long Statement::getInt (int column) const
{
    return (long long) sqlite3_column_int64 (statement, column);
}

double Statement::getDouble (int column) const
{
    return sqlite3_column_double (statement, column);
}

juce::String Statement::getText (int column) const
{
    // The text is fetched before its size: this call may convert the value to UTF-8, and the byte
    // count must be that of the converted form. NULL comes back as an empty text; isNull() tells
    // the two apart.
    const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, column));
    if (text == nullptr)
        return {};
    return safetext::fromUtf8 (text, (std::size_t) sqlite3_column_bytes (statement, column));
}

juce::MemoryBlock Statement::getBlob (int column) const
{
    const void* bytes = sqlite3_column_blob (statement, column);
    const int size = sqlite3_column_bytes (statement, column);
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both give an
    // empty block.
    if (bytes == nullptr || size <= 0)
        return {};
    return juce::MemoryBlock (bytes, (size_t) size);
}

// Ask this before reading the column in another form: after a conversion SQLite leaves the
// reported type undefined.
bool Statement::isNull (int column) const
{
    return sqlite3_column_type (statement, column) == SQLITE_NULL;
}

//==============================================================================
Database::~Database() { close(); }

juce::String Database::open (const juce::File& file, int busyTimeoutMs)
{
    close();

    // A connection is used by one thread at a time (see the header): SQLite's own mutex
    // around every call would only cost, for instance on each of the two million column
    // reads of a whole table.
    const auto path = file.getFullPathName();
    auto openWith = [] (const juce::String& name, int flags, juce::String& error) -> sqlite3* {
        sqlite3* handle = nullptr;
        if (sqlite3_open_v2 (name.toRawUTF8(), &handle, flags | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK)
            return handle;
        // A failed open usually still yields a handle, which carries the message and has to be
        // closed; the text is therefore taken before the close.
        error = handle != nullptr ? safetext::fromUtf8 (sqlite3_errmsg (handle)) : juce::String ("sqlite3_open fehlgeschlagen");
        sqlite3_close (handle);
        return nullptr;
    };

    juce::String error;
    connection = openWith (path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
    if (connection == nullptr && file.existsAsFile())
        connection = openWith (path, SQLITE_OPEN_READONLY, error);
    if (connection == nullptr)
        return error;

    // configure() sets readOnly even when it fails, and the condition below depends on that.
    error = configure (busyTimeoutMs);
    if (error.isNotEmpty() && readOnly && file.existsAsFile())
    {
        // A write-ahead file in a folder that cannot be written has nowhere to put its shared
        // index; nothing can change the file there, so it is read as it lies.
        close();
        // Escaping keeps characters such as ? and # in the path from ending it early: "/a b/c?.db"
        // becomes "/a%20b/c%3F.db", with its slashes restored.
        auto uri = juce::URL::addEscapeChars (path, false).replace ("%2F", "/");
        connection = openWith ("file:" + uri + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, error);
        if (connection == nullptr)
            return error;
        error = configure (busyTimeoutMs);
    }
    if (error.isNotEmpty())
        close();
    return error;
}

void Database::setLockWait (int milliseconds, std::function<bool()> giveUp)
{
    if (connection == nullptr)
        return;
    // A negative wait becomes 0, which makes onBusy() give up on its first call.
    lockWaitMs = juce::jmax (0, milliseconds);
    giveUpWaiting = std::move (giveUp);
    // Always the own handler, never SQLite's sleeping one: a stop must reach a wait under way.
    sqlite3_busy_handler (connection, &Database::onBusy, this);
}

// SQLite calls this repeatedly while a lock is held, with attempts counting from 0 for each new
// wait. Returning 0 ends the wait with SQLITE_BUSY, 1 tries the lock again.
int Database::onBusy (void* context, int attempts)
{
    auto& self = *static_cast<Database*> (context);
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (attempts == 0)
        self.waitStartedMs = now;
    if (now - self.waitStartedMs >= self.lockWaitMs || self.waitsStopped.load() || (self.giveUpWaiting && self.giveUpWaiting()))
        return 0;
    // Short sleeps first catch a lock that is soon released; from the eleventh call on, longer
    // ones spare the processor.
    juce::Thread::sleep (attempts < 10 ? 1 : 5);
    return 1;
}

juce::String Database::configure (int busyTimeoutMs)
{
    // Asks the connection itself, since SQLite may open a write-protected file for reading
    // although read-write was requested.
    readOnly = sqlite3_db_readonly (connection, "main") == 1;
    try
    {
        // The wait comes first: switching to (or confirming) WAL needs a lock that another
        // connection writing or checkpointing at that moment holds for a while.
        setLockWait (busyTimeoutMs);
        if (readOnly)
            userVersion(); // reads the header: a file that cannot even be read fails here
        else
            exec ("PRAGMA journal_mode = WAL;");
        exec ("PRAGMA synchronous = NORMAL;");
        exec ("PRAGMA foreign_keys = ON;");
    }
    catch (const std::exception& e)
    {
        return safetext::fromUtf8 (e.what());
    }
    return {};
}

void Database::close()
{
    if (connection != nullptr)
    {
        // With statements still alive, close_v2 postpones freeing the connection until the last is
        // finalised, so a Statement may outlive this call. waitsStopped is not cleared, so a stop
        // also holds after reopening.
        sqlite3_close_v2 (connection);
        connection = nullptr;
        readOnly = false;
    }
}

void Database::exec (const juce::String& sql)
{
    if (connection == nullptr)
        throw Error ("exec fehlgeschlagen", SQLITE_MISUSE);

    char* error = nullptr;
    const int rc = sqlite3_exec (connection, sql.toRawUTF8(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK)
    {
        // Copied before sqlite3_free releases the message, which SQLite allocated for this call.
        const std::string text = error != nullptr ? error : "exec fehlgeschlagen";
        sqlite3_free (error);
        throw Error (text, rc);
    }
    sqlite3_free (error);
}

Statement Database::prepare (const juce::String& sql) { return Statement (connection, sql); }

int Database::userVersion()
{
    Statement statement (connection, "PRAGMA user_version;");
    return statement.step() ? (int) statement.getInt (0) : 0;
}

void Database::setUserVersion (int version) { exec ("PRAGMA user_version = " + juce::String (version) + ";"); }

long long Database::lastInsertRowId() const
{
    return connection != nullptr ? (long long) sqlite3_last_insert_rowid (connection) : 0;
}

//==============================================================================
Database::Transaction::Transaction (Database& db, Begin begin) : database (db)
{
    // If BEGIN fails, the constructor throws and the destructor does not run, so no ROLLBACK is
    // sent for a transaction that never started.
    database.exec (begin == Begin::immediate ? "BEGIN IMMEDIATE;" : "BEGIN;");
}

Database::Transaction::~Transaction()
{
    if (committed)
        return;
    // A destructor must not throw, least of all while another exception unwinds. ROLLBACK can fail
    // here because SQLite has already rolled back by itself, as it may after a full disk or an I/O
    // error.
    try
    {
        database.exec ("ROLLBACK;");
    }
    catch (...)
    {
    }
}

void Database::Transaction::commit()
{
    database.exec ("COMMIT;");
    // Set only once COMMIT has succeeded; if it throws, for instance with SQLITE_BUSY, the
    // destructor still rolls back.
    committed = true;
}
} // namespace sqlite
