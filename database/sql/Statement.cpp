/*
 * Wraps one sqlite3_stmt. The constructor prepares it and keeps the prepare code; next(), run()
 * and forEachRow() drive step() and map SQLite's codes to Step; the column and bind methods pass
 * straight to SQLite for the current row or parameters. A null statement means either a failed
 * prepare or a text that compiled to nothing, told apart by preparedToNothing.
 */
#include "Statement.h"
#include "Database.h"

#include <sqlite3.h>

namespace sql
{

Statement::Statement (Database& database, const std::string& sql)
    : Statement (database.getHandle(), sql)
{
}

Statement::Statement (sqlite3* handle, const std::string& sql)
{
    // The byte length lets SQLite read the text without relying on its terminator; no tail pointer
    // is asked for, so only the first statement in the text is compiled.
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

Statement::~Statement()
{
    sqlite3_finalize (statement);
}

int Statement::step()
{
    if (statement == nullptr)
        return preparedToNothing ? SQLITE_DONE : SQLITE_MISUSE;

    return sqlite3_step (statement);
}

int Statement::reset()
{
    return sqlite3_reset (statement);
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
    // The reset runs after a failure too, so the next run starts from the top; its own code is
    // ignored because the step already decided the result.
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

        // An early stop leaves the statement between rows, and nothing resets it here, so the
        // caller resets before running it again.
        if (! onRow())
            return true;
    }
}

int Statement::columnCount() const
{
    return sqlite3_column_count (statement);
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

const char* Statement::columnText (int column) const
{
    return reinterpret_cast<const char*> (sqlite3_column_text (statement, column));
}

std::string_view Statement::columnBytes (int column) const
{
    const char* text = columnText (column);

    if (text == nullptr)
        return {};

    // The length is read after the text call, so it counts the bytes of the UTF-8 text just
    // returned.
    return { text, (size_t) sqlite3_column_bytes (statement, column) };
}

long long Statement::columnInt64 (int column) const
{
    return sqlite3_column_int64 (statement, column);
}

double Statement::columnDouble (int column) const
{
    return sqlite3_column_double (statement, column);
}

bool Statement::bindNull (int index)
{
    return sqlite3_bind_null (statement, index) == SQLITE_OK;
}

bool Statement::bindText (int index, std::string_view text)
{
    // A null data pointer would bind SQL NULL, so an empty view points at a literal empty string
    // instead; SQLITE_TRANSIENT makes SQLite copy the bytes before returning.
    return sqlite3_bind_text (statement, index, text.data() != nullptr ? text.data() : "",
                              (int) text.size(), SQLITE_TRANSIENT) == SQLITE_OK;
}

bool Statement::bindBorrowedText (int index, std::string_view text)
{
    return sqlite3_bind_text (statement, index, text.data() != nullptr ? text.data() : "",
                              (int) text.size(), SQLITE_STATIC) == SQLITE_OK;
}

bool Statement::bindInt64 (int index, long long value)
{
    return sqlite3_bind_int64 (statement, index, value) == SQLITE_OK;
}

bool Statement::bindDouble (int index, double value)
{
    return sqlite3_bind_double (statement, index, value) == SQLITE_OK;
}

} // namespace sql
