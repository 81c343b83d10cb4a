#pragma once

#include <sqlite3.h>

#include <functional>
#include <string>
#include <string_view>

namespace sql
{

// One prepared statement; finalized when destroyed. The handle is borrowed
// and must outlive the statement. Used by the paths that must not compose a
// statement per row or hold a whole table in memory.
class Statement
{
public:
    // Prepares `sql`; isValid() tells whether that worked.
    Statement (sqlite3* handle, const std::string& sql);
    ~Statement() { sqlite3_finalize (statement); }

    Statement (const Statement&) = delete;
    Statement& operator= (const Statement&) = delete;

    bool isValid() const { return statement != nullptr; }

    // SQLite's result code of the prepare: SQLITE_OK, SQLITE_ERROR for a text
    // that does not compile, SQLITE_BUSY when the schema could not be read...
    int getPrepareResult() const { return prepareResult; }

    // What one step found.
    enum class Step { row, done, failed };

    // Moves to the next row. `failed` also for a statement that did not prepare;
    // `done` for a text that prepared to nothing (SQLite compiles no statement
    // for a pragma about a table that does not exist), though isValid() is false.
    [[nodiscard]] Step next();

    // Steps a statement that returns no rows once, then resets it so that it
    // can run again with new bindings. True when it ran to its end.
    [[nodiscard]] bool run();

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step()
    {
        if (statement == nullptr)
            return preparedToNothing ? SQLITE_DONE : SQLITE_MISUSE;

        return sqlite3_step (statement);
    }
    int reset() { return sqlite3_reset (statement); }

    // Steps through the rows, calling `onRow` at each one; `onRow` returns
    // false to stop early. True at the end of the rows or on an early stop;
    // false when a step fails.
    [[nodiscard]] bool forEachRow (const std::function<bool()>& onRow);

    int columnCount() const { return sqlite3_column_count (statement); }

    // The storage class of a column of the current row.
    enum class Type { integer, real, text, blob, null };
    Type columnType (int column) const;

    // The column's text as sqlite3_exec would hand it over: null for SQL NULL.
    // Lives until the next step() or reset().
    const char* columnText (int column) const
    {
        return reinterpret_cast<const char*> (sqlite3_column_text (statement, column));
    }

    // The column's text with its exact length (embedded NUL bytes included);
    // empty for SQL NULL. Lives until the next step() or reset().
    std::string_view columnBytes (int column) const;

    long long columnInt64 (int column) const { return sqlite3_column_int64 (statement, column); }
    double columnDouble (int column) const { return sqlite3_column_double (statement, column); }

    // Binds parameter `index` (from 1). False on failure.
    [[nodiscard]] bool bindNull (int index) { return sqlite3_bind_null (statement, index) == SQLITE_OK; }
    // Binds text, never NULL: an empty view binds the empty text.
    [[nodiscard]] bool bindText (int index, std::string_view text)
    {
        return sqlite3_bind_text (statement, index, text.data() != nullptr ? text.data() : "",
                                  (int) text.size(), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    [[nodiscard]] bool bindInt64 (int index, sqlite3_int64 value) { return sqlite3_bind_int64 (statement, index, value) == SQLITE_OK; }
    [[nodiscard]] bool bindDouble (int index, double value) { return sqlite3_bind_double (statement, index, value) == SQLITE_OK; }

    sqlite3_stmt* get() const { return statement; }

private:
    sqlite3_stmt* statement = nullptr;
    bool preparedToNothing = false;
    int prepareResult = SQLITE_ERROR;
};

} // namespace sql
