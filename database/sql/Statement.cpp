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

} // namespace sql
