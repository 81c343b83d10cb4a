#include "Database.h"
#include "RecordSet.h"

namespace sql
{

bool Database::open (const std::string& path)
{
    close();

    resultCode = sqlite3_open_v2 (path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);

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
    resultCode = SQLITE_ERROR;
}

bool Database::run (const char* sql)
{
    RecordSet statement (handle);
    return statement.query (sql);
}

void Database::transactionBegin()    { (void) run ("BEGIN TRANSACTION"); }
void Database::transactionBeginImmediate() { (void) run ("BEGIN IMMEDIATE TRANSACTION"); }
bool Database::transactionCommit()   { return run ("COMMIT TRANSACTION"); }
void Database::transactionRollback() { (void) run ("ROLLBACK TRANSACTION"); }

} // namespace sql
