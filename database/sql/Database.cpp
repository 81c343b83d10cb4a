/*
 * Opens SQLite connections read-write or read-only, and sends every file path through an open
 * folder and the confined VFS, while ":memory:" goes straight to SQLite. Each open that succeeds
 * then sets the busy timeout and the defensive settings before it reports success. An in-memory
 * copy is filled from another open connection by SQLite's backup API. Transactions are plain
 * statements run through execute(), and a failure is sorted into a kind by its primary result
 * code.
 */
#include "Database.h"
#include "ConfinedVfs.h"
#include "Library.h"
#include "RecordSet.h"

#include "Descriptor.h"

#include <sqlite3.h>

// The layer's result constants must equal SQLite's, so that codes from SQLite can be stored and
// compared unchanged.
static_assert (sql::resultOk == SQLITE_OK && sql::resultError == SQLITE_ERROR);

namespace sql
{

Database::Database() = default;

Database::~Database()
{
    close();
}

namespace
{
    // Read-write also creates a missing file; both modes leave the connection without its own
    // mutex.
    int flagsFor (Database::Access access)
    {
        return access == Database::Access::readWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX
                                                     : SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
    }
}

bool Database::open (const std::string& path)
{
    return openPath (path, Access::readWrite);
}

bool Database::openReadOnly (const std::string& path)
{
    return openPath (path, Access::readOnly);
}

bool Database::openPath (const std::string& path, Access access)
{
    // The in-memory name skips folder confinement, so it must close here itself; openIn() does its
    // own close().
    if (path == ":memory:")
    {
        close();
        return openWithFlags (path, flagsFor (access), nullptr);
    }

    // Splits at the last slash: "data/app.db" gives folder "data" and leaf "app.db", "app.db"
    // gives "." and "app.db", and "/app.db" gives "/" and "app.db".
    const auto slash = path.rfind ('/');
    const auto folder = KXSystem::openFolder (slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr (0, slash));
    return openIn (folder.get(), slash == std::string::npos ? path : path.substr (slash + 1), access);
}

bool Database::openIn (int folder, const std::string& name, Access access)
{
    close();
    // Made before the open, because SQLite resolves the path it is given through this object's
    // folder descriptor.
    confinement = std::make_unique<ConfinedFolder> (folder, name);
    return openWithFlags (confinement->path(), flagsFor (access), ConfinedFolder::vfsName());
}

bool Database::openInMemoryCopyOf (Database& source)
{
    close();

    // The source must be open; the new in-memory connection is opened before the copy starts.
    if (source.handle == nullptr || ! openWithFlags (":memory:", flagsFor (Access::readWrite), nullptr))
        return false;

    auto* backup = sqlite3_backup_init (handle, "main", source.handle, "main");

    if (backup == nullptr)
        return false;

    // A count of -1 copies every page in one step; finish is always called to release the backup,
    // and both results must report success.
    const int stepped = sqlite3_backup_step (backup, -1);
    const int finished = sqlite3_backup_finish (backup);
    return stepped == SQLITE_DONE && finished == SQLITE_OK;
}

bool Database::openWithFlags (const std::string& path, int flags, const char* vfs)
{
    prepareLibrary();
    // SQLite may hand back a handle even when the open fails; it stays until close() so its error
    // text can be read.
    resultCode = sqlite3_open_v2 (path.c_str(), &handle, flags, vfs);

    if (resultCode == SQLITE_OK)
    {
        sqlite3_busy_timeout (handle, busyTimeoutMilliseconds);

        // Files that ordinary accounts write are read defensively, as SQLite
        // advises for files of doubtful origin: no deliberate corruption
        // through the connection, no functions with side effects run from
        // the schema, and every cell's size checked as it is read.
        (void) sqlite3_db_config (handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        (void) sqlite3_db_config (handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        if (execute ("PRAGMA cell_size_check = ON"))
            return true;

        resultCode = sqlite3_errcode (handle);
        errorMessage = sqlite3_errmsg (handle);
        return false;
    }

    // With no handle there is no connection-specific message, so SQLite's generic text for the
    // code is used.
    errorMessage = handle != nullptr ? sqlite3_errmsg (handle) : sqlite3_errstr (resultCode);
    return false;
}

void Database::close()
{
    if (handle != nullptr)
    {
        sqlite3_close (handle);
        handle = nullptr;
        errorMessage.clear();
        resultCode = resultError;
    }

    // Reset only after the handle is closed, since the connection's files live relative to the
    // folder it holds.
    confinement.reset();
}

bool Database::execute (const std::string& sql)
{
    RecordSet statement (handle);
    return statement.query (sql);
}

bool Database::isInTransaction() const
{
    return handle != nullptr && sqlite3_get_autocommit (handle) == 0;
}

bool Database::isReadOnly() const
{
    return handle == nullptr || sqlite3_db_readonly (handle, "main") != 0;
}

Database::Failure Database::lastFailure() const
{
    // Masking drops the extended part: SQLITE_CONSTRAINT_UNIQUE (2067) & 0xff is 19,
    // SQLITE_CONSTRAINT. A closed connection counts as misuse, which maps to other.
    switch (handle == nullptr ? SQLITE_MISUSE : sqlite3_errcode (handle) & 0xff)
    {
        case SQLITE_CONSTRAINT: return Failure::refused;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:    return Failure::damagedFile;
        case SQLITE_ERROR:      return Failure::statementError;
        default:                return Failure::other;
    }
}

bool Database::columnComparesTextAsBytes (const std::string& table, const std::string& column) const
{
    const char* declaredType = nullptr;
    const char* collation = nullptr;

    // Fails for a column that uses a collation other than BINARY, or when its metadata cannot be
    // read.
    if (handle == nullptr
        || sqlite3_table_column_metadata (handle, "main", table.c_str(), column.c_str(),
                                          &declaredType, &collation, nullptr, nullptr, nullptr) != SQLITE_OK
        || collation == nullptr || sqlite3_stricmp (collation, "BINARY") != 0)
        return false;

    // SQLite's rules for a column's affinity, in their order.
    std::string type (declaredType == nullptr ? "" : declaredType);

    // ASCII upper-casing, so the substring tests below also match declared types written in lower
    // case.
    for (auto& c : type)
        c = (char) (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);

    const auto contains = [&type] (const char* part) { return type.find (part) != std::string::npos; };

    // Tested first because "INT" anywhere gives integer affinity, so "POINT" is numeric even
    // though it names no number type.
    if (contains ("INT"))
        return false;

    // "VARCHAR(10)" gives TEXT affinity and returns true, an empty type gives BLOB affinity and
    // returns true, and "DOUBLE" gives REAL affinity and returns false.
    return contains ("CHAR") || contains ("CLOB") || contains ("TEXT") || contains ("BLOB") || type.empty();
}

void Database::transactionBegin()    { (void) execute ("BEGIN TRANSACTION"); }
bool Database::transactionBeginImmediate() { return execute ("BEGIN IMMEDIATE TRANSACTION"); }
bool Database::transactionCommit()   { return execute ("COMMIT TRANSACTION"); }
void Database::transactionRollback() { (void) execute ("ROLLBACK TRANSACTION"); }

} // namespace sql
