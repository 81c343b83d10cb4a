#include "Statement.h"

namespace sql
{

Statement::Statement (sqlite3* handle, const std::string& sql)
{
    if (sqlite3_prepare_v2 (handle, sql.c_str(), (int) sql.size(), &statement, nullptr) != SQLITE_OK)
    {
        sqlite3_finalize (statement);
        statement = nullptr;
    }
}

bool Statement::forEachRow (const std::function<bool()>& onRow)
{
    for (;;)
    {
        const int rc = step();

        if (rc == SQLITE_DONE)
            return true;

        if (rc != SQLITE_ROW)
            return false;

        if (! onRow())
            return true;
    }
}

} // namespace sql
