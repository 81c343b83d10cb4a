#include "Statement.h"

namespace sql
{

Statement::Statement (sqlite3* handle, const std::string& sql)
{
    prepareResult = sqlite3_prepare_v2 (handle, sql.c_str(), (int) sql.size(), &statement, nullptr);

    if (prepareResult != SQLITE_OK)
    {
        sqlite3_finalize (statement);
        statement = nullptr;
    }
    else
    {
        preparedToNothing = statement == nullptr;
    }
}

Statement::Step Statement::next()
{
    switch (step())
    {
        case SQLITE_ROW:  return Step::row;
        case SQLITE_DONE: return Step::done;
        default:          return Step::failed;
    }
}

bool Statement::run()
{
    const bool ran = next() == Step::done;
    reset();
    return ran;
}

bool Statement::forEachRow (const std::function<bool()>& onRow)
{
    for (;;)
    {
        switch (next())
        {
            case Step::done:   return true;
            case Step::failed: return false;
            case Step::row:    break;
        }

        if (! onRow())
            return true;
    }
}

Statement::Type Statement::columnType (int column) const
{
    switch (sqlite3_column_type (statement, column))
    {
        case SQLITE_INTEGER: return Type::integer;
        case SQLITE_FLOAT:   return Type::real;
        case SQLITE_TEXT:    return Type::text;
        case SQLITE_BLOB:    return Type::blob;
        default:             return Type::null;
    }
}

std::string_view Statement::columnBytes (int column) const
{
    const char* text = columnText (column);

    if (text == nullptr)
        return {};

    return { text, (size_t) sqlite3_column_bytes (statement, column) };
}

} // namespace sql
