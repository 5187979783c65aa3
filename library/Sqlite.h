#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

/** A thin layer over SQLite: a connection, a prepared statement and a scoped transaction.

    Every failure but those of Database::open is raised as std::runtime_error whose text is
    the failing operation ("prepare", "step", "bind text" ...), ": " and SQLite's message.
    Texts cross as juce::String and reach SQLite as UTF-8. A connection and its statements
    are used by one thread at a time; nothing here locks.
*/
namespace sqlite
{
/** A failure of SQLite: the text as described above, and SQLite's primary result code
    (SQLITE_FULL, SQLITE_BUSY, SQLITE_READONLY ...), so that a caller can tell a full disk or
    a lock from a fault of its own. */
class Error : public std::runtime_error
{
public:
    Error (const std::string& text, int resultCode) : std::runtime_error (text), code (resultCode & 0xff) {}

    /** The primary result code (the extended code's low byte). */
    int getCode() const noexcept { return code; }

private:
    int code;
};

/** The primary result code of an exception that came from SQLite, or 0 for any other. */
int codeOf (const std::exception& e) noexcept;

/** True for the codes that say the file cannot be written now (full disk, held lock,
    read-only file or folder, disk I/O error), as opposed to a fault in what was asked. */
bool isStorageFailure (int code) noexcept;

/** Returns when the code is OK, ROW or DONE; otherwise throws Error with
    "<what>: <message of the connection>" ("unbekannter Fehler" without a connection). */
void throwOnError (sqlite3* connection, int resultCode, const char* what);

/** One prepared statement. Parameter indexes are SQLite's 1-based ?N indexes, column
    indexes are 0-based. Movable, not copyable; finalised by its destructor. */
class Statement
{
public:
    /** Prepares the first statement of sql; throws "prepare: ..." on failure. */
    Statement (sqlite3* connection, const juce::String& sql);
    Statement (Statement&& other) noexcept;
    Statement& operator= (Statement&& other) noexcept;
    ~Statement();

    Statement& bind (int index, long long value);
    Statement& bind (int index, double value);
    /** Binds the text as UTF-8; an empty text binds an empty text, never NULL. */
    Statement& bind (int index, const juce::String& value);
    Statement& bindNull (int index);
    /** Copies the bytes at once; the caller's buffer may go away afterwards. */
    Statement& bindBlob (int index, const void* data, size_t size);

    /** Narrower integers (ratings, flags, colours, versions) go through the 64-bit form. */
    template <typename Int, std::enable_if_t<std::is_integral_v<Int> && ! std::is_same_v<Int, long long>, int> = 0>
    Statement& bind (int index, Int value)
    {
        return bind (index, static_cast<long long> (value));
    }

    /** True when a row is ready, false when the statement is done. */
    bool step();
    /** Steps until done, skipping rows. */
    void execute();
    /** Makes the statement ready to run again; bound values stay. */
    void reset();

    long long getInt (int column) const;
    double getDouble (int column) const;
    juce::String getText (int column) const;
    juce::MemoryBlock getBlob (int column) const;
    bool isNull (int column) const;

    /** The raw handle, for reading a column exactly as SQLite holds it; null once moved from. */
    sqlite3_stmt* getHandle() const noexcept { return statement; }

private:
    sqlite3* connection = nullptr;
    sqlite3_stmt* statement = nullptr;

    Statement& checkBind (int resultCode, const char* what);

    JUCE_DECLARE_NON_COPYABLE (Statement)
};

/** One connection to a database file. Closed until open succeeds. */
class Database
{
public:
    Database() = default;
    ~Database();

    /** How long a statement waits for a lock another connection holds before it fails
        with SQLITE_BUSY. */
    static constexpr int defaultBusyTimeoutMs = 5000;

    /** Opens (creating when missing) and configures the file: write-ahead journal,
        synchronous NORMAL, foreign keys on, the busy time-out. A file that cannot be written
        (a read-only file or folder) is opened for reading only: isReadOnly() then says so and
        every write fails with SQLITE_READONLY. Returns an empty text on success, otherwise
        the error text with the connection closed. Never throws. */
    juce::String open (const juce::File& file, int busyTimeoutMs = defaultBusyTimeoutMs);

    /** True while the open connection can only read. */
    bool isReadOnly() const noexcept { return readOnly; }

    /** Closes an open connection; nothing when closed. */
    void close();

    /** How a statement waits from now on for a lock another connection holds: up to
        `milliseconds` (0 fails at once with SQLITE_BUSY), and, when `giveUp` is set, no longer
        than until it answers true, which it is asked every few milliseconds of the wait. Nothing
        while closed. */
    void setLockWait (int milliseconds, std::function<bool()> giveUp = {});

    /** From now on no statement waits for another connection's lock: a wait under way ends
        within a few milliseconds, and every later one fails at once with SQLITE_BUSY. For the
        end of the program, which must not sit out another program's lock. Any thread. */
    void stopWaiting() noexcept { waitsStopped = true; }

    /** True once stopWaiting() was called. Any thread. */
    bool isWaitingStopped() const noexcept { return waitsStopped.load(); }

    /** The longest a statement waits now for another connection's lock (setLockWait). */
    int getLockWait() const noexcept { return lockWaitMs; }

    bool isOpen() const noexcept { return connection != nullptr; }

    /** Runs one or more statements separated by semicolons, discarding rows. Throws
        SQLite's message (or "exec fehlgeschlagen") and stops at the first failure. */
    void exec (const juce::String& sql);

    /** Prepares the first statement of sql. */
    Statement prepare (const juce::String& sql);

    /** The schema version kept in the file header ("PRAGMA user_version"). */
    int userVersion();
    void setUserVersion (int version);

    long long lastInsertRowId() const;

    /** The raw handle, for registering functions and for maintenance; null while closed. */
    sqlite3* getHandle() const noexcept { return connection; }

    /** A scoped transaction: anything but commit() rolls back. */
    class Transaction
    {
    public:
        /** How the transaction begins: immediate takes the write lock at once ("BEGIN
            IMMEDIATE"), so a writer never fails half-way for a lock; deferred ("BEGIN") takes
            no lock until the first statement, for reads that must see one state of the file. */
        enum class Begin
        {
            immediate,
            deferred
        };

        explicit Transaction (Database& database, Begin begin = Begin::immediate);
        ~Transaction();

        void commit();

    private:
        Database& database;
        bool committed = false;

        JUCE_DECLARE_NON_COPYABLE (Transaction)
    };

private:
    sqlite3* connection = nullptr;
    bool readOnly = false;
    int lockWaitMs = 0;
    std::function<bool()> giveUpWaiting;
    double waitStartedMs = 0.0;
    std::atomic<bool> waitsStopped { false };

    static int onBusy (void* database, int attempts);

    juce::String configure (int busyTimeoutMs);

    JUCE_DECLARE_NON_COPYABLE (Database)
};
} // namespace sqlite
