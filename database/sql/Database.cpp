#include "Database.h"
#include "RecordSet.h"

#include <sqlite3.h>

static_assert (sql::resultOk == SQLITE_OK && sql::resultError == SQLITE_ERROR);

namespace sql
{

Database::~Database()
{
    close();
}

bool Database::open (const std::string& path)
{
    return openWithFlags (path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
}

bool Database::openReadOnly (const std::string& path)
{
    return openWithFlags (path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
}

bool Database::openWithFlags (const std::string& path, int flags)
{
    close();

    resultCode = sqlite3_open_v2 (path.c_str(), &handle, flags, nullptr);

    if (resultCode == SQLITE_OK)
    {
        sqlite3_busy_timeout (handle, busyTimeoutMilliseconds);
        return true;
    }

    errorMessage = handle != nullptr ? sqlite3_errmsg (handle) : sqlite3_errstr (resultCode);
    return false;
}

void Database::close()
{
    if (handle == nullptr)
        return;

    sqlite3_close (handle);
    handle = nullptr;
    errorMessage.clear();
    resultCode = resultError;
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

    if (handle == nullptr
        || sqlite3_table_column_metadata (handle, "main", table.c_str(), column.c_str(),
                                          &declaredType, &collation, nullptr, nullptr, nullptr) != SQLITE_OK
        || collation == nullptr || sqlite3_stricmp (collation, "BINARY") != 0)
        return false;

    // SQLite's rules for a column's affinity, in their order.
    std::string type (declaredType == nullptr ? "" : declaredType);

    for (auto& c : type)
        c = (char) (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);

    const auto contains = [&type] (const char* part) { return type.find (part) != std::string::npos; };

    if (contains ("INT"))
        return false;

    return contains ("CHAR") || contains ("CLOB") || contains ("TEXT") || contains ("BLOB") || type.empty();
}

void Database::transactionBegin()    { (void) execute ("BEGIN TRANSACTION"); }
bool Database::transactionBeginImmediate() { return execute ("BEGIN IMMEDIATE TRANSACTION"); }
bool Database::transactionCommit()   { return execute ("COMMIT TRANSACTION"); }
void Database::transactionRollback() { (void) execute ("ROLLBACK TRANSACTION"); }

} // namespace sql
