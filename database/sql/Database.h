#pragma once

#include "ResultCodes.h"

#include <memory>
#include <string>

struct sqlite3;

namespace sql
{

class ConfinedFolder;

// One connection to one database file. Owns its handle and closes it when
// destroyed. The connection has no mutex of its own (SQLITE_OPEN_NOMUTEX): it
// may be used by one thread at a time only; other connections are independent.
// Statements, tables and record sets built over the connection borrow it and
// must not run statements after close().
// Every connection reads its file defensively, since ordinary accounts write
// it: SQLITE_DBCONFIG_DEFENSIVE, trusted_schema off and cell_size_check on.
class Database
{
public:
    Database();
    ~Database();

    Database (const Database&) = delete;
    Database& operator= (const Database&) = delete;

    // Opens, or creates when missing, the database file at `path` (UTF-8),
    // read-write; closes any connection held before. The file's folder is
    // opened by its path (links followed), and the connection is then
    // confined to it as openIn() describes; ":memory:" opens an in-memory
    // database. False on failure, with SQLite's code and text kept here; the
    // handle that SQLite returned stays until close().
    [[nodiscard]] bool open (const std::string& path);

    // Opens the existing database file at `path` (UTF-8) read-only: nothing is
    // created, and nothing can be written through the connection. False when
    // the file is missing or cannot be opened; as open() otherwise.
    [[nodiscard]] bool openReadOnly (const std::string& path);

    enum class Access { readWrite, readOnly };

    // Opens the database `name` (a bare name) in the open folder `folder`
    // (borrowed: the connection keeps its own descriptor of it): read-write,
    // created when missing, or read-only. The connection never leaves that
    // folder: the database and its journal, WAL and shared-memory files are
    // opened and deleted relative to it, only as regular files (a link, pipe
    // or device there fails the open or the transaction at once), and no
    // other file is ever opened or deleted through it (see ConfinedFolder).
    // As open() otherwise.
    [[nodiscard]] bool openIn (int folder, const std::string& name, Access access);

    // Copies the whole database of `source` into a new in-memory database
    // held by this object (closing what it held), for reads that must go on
    // once the file is closed: the schema, collations and values are kept.
    // False on failure.
    [[nodiscard]] bool openInMemoryCopyOf (Database& source);

    // Closes the connection if there is one: clears the error text and sets the
    // result code back to resultError.
    void close();

    // True while the object holds a connection: from a successful open() or
    // openReadOnly(), or a failed one that left SQLite's handle, until close().
    [[nodiscard]] bool isOpen() const { return handle != nullptr; }

    // The connection itself, null while closed: for the layer's own classes
    // and for tests that check the file directly. Code above the layer uses
    // the layer's classes instead.
    sqlite3* getHandle() const { return handle; }

    // "BEGIN TRANSACTION" and "ROLLBACK TRANSACTION"; outcomes are not reported.
    void transactionBegin();
    void transactionRollback();

    // "BEGIN IMMEDIATE TRANSACTION": takes the write lock at once, waiting up to
    // the busy timeout for another connection's write lock. A transaction that
    // reads before it writes cannot wait for that lock (SQLite reports busy at
    // once to avoid a deadlock), so every transaction that writes starts this
    // way, through sql::Transaction. False when no transaction began.
    [[nodiscard]] bool transactionBeginImmediate();

    // "COMMIT TRANSACTION". False when SQLite refused it (for example while
    // another connection holds a lock past the busy timeout): the transaction
    // is then still open, and the caller must roll it back.
    [[nodiscard]] bool transactionCommit();

    // Runs `sql` (one or more statements whose rows are not read) through a
    // record set without fields. False on failure, whose kind lastFailure()
    // then tells. The one way the layers above run a statement they do not
    // read from.
    [[nodiscard]] bool execute (const std::string& sql);

    // True while a transaction is open on the connection. SQLite ends a
    // transaction by itself after some errors (a full disk, an I/O fault).
    [[nodiscard]] bool isInTransaction() const;

    // True when the connection may not write to its main database file.
    [[nodiscard]] bool isReadOnly() const;

    // The kind of the last failure met on the connection (a statement that did
    // not prepare, a failed step). Meaningful only right after that failure.
    enum class Failure
    {
        refused,        // a constraint or a trigger refused the change: repeating it fails again
        damagedFile,    // the file is not a database, or its contents are damaged
        statementError, // SQLite's generic error: most often a text that does not fit the schema
                        // (a table or column it names is missing) or does not compile
        other           // busy past the timeout, an I/O fault, a full disk, a misuse, ...
    };
    [[nodiscard]] Failure lastFailure() const;

    // True when `column = ?` with a text bound holds exactly for the stored text
    // values of `column` that are byte-equal to that text: the column of table
    // `table` in the main database uses the BINARY collation, and its declared
    // type gives it TEXT or BLOB affinity, so no numeric conversion or case
    // folding takes part. False otherwise, and when the table or the column does
    // not exist or the schema cannot be read.
    [[nodiscard]] bool columnComparesTextAsBytes (const std::string& table, const std::string& column) const;

    // How long every connection waits for a lock held by another connection.
    static constexpr int busyTimeoutMilliseconds = 5000;

    const std::string& getErrorMessage() const { return errorMessage; }
    int getResultCode() const { return resultCode; }

private:
    bool openPath (const std::string& path, Access access);
    bool openWithFlags (const std::string& path, int flags, const char* vfs);

    std::unique_ptr<ConfinedFolder> confinement;   // the folder the connection is confined to; null for memory

    sqlite3* handle = nullptr;
    std::string errorMessage;
    int resultCode = resultError;
};

} // namespace sql
