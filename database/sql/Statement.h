#pragma once

#include "ResultCodes.h"

#include <functional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace sql
{

class Database;

// One prepared statement; finalized when destroyed. The connection is
// borrowed and must outlive the statement. Used by the paths that must not
// compose a statement per row or hold a whole table in memory.
class Statement
{
public:
    // Prepares `sql` on the connection; isValid() tells whether that worked.
    // A closed connection gives a statement that is not valid.
    Statement (Database& database, const std::string& sql);

    // The same on a raw connection handle, for the layer's own code and tests.
    Statement (sqlite3* handle, const std::string& sql);

    ~Statement();

    Statement (const Statement&) = delete;
    Statement& operator= (const Statement&) = delete;

    bool isValid() const { return statement != nullptr; }

    // SQLite's result code of the prepare: resultOk, resultError for a text
    // that does not compile, SQLite's busy code when the schema could not be
    // read...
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

    // One step, as SQLite's result code: its row code, its done code or an
    // error code. next() gives the same as a Step.
    int step();

    // Makes the statement ready to run again from its start; bindings stay.
    // SQLite's result code (that of the last step when it failed).
    int reset();

    // Steps through the rows, calling `onRow` at each one; `onRow` returns
    // false to stop early. True at the end of the rows or on an early stop;
    // false when a step fails.
    [[nodiscard]] bool forEachRow (const std::function<bool()>& onRow);

    int columnCount() const;

    // The storage class of a column of the current row.
    enum class Type { integer, real, text, blob, null };
    Type columnType (int column) const;

    // The column's text as sqlite3_exec would hand it over: null for SQL NULL.
    // Lives until the next step() or reset().
    const char* columnText (int column) const;

    // The column's text with its exact length (embedded NUL bytes included);
    // empty for SQL NULL. Lives until the next step() or reset().
    std::string_view columnBytes (int column) const;

    long long columnInt64 (int column) const;
    double columnDouble (int column) const;

    // Binds parameter `index` (from 1). False on failure.
    [[nodiscard]] bool bindNull (int index);
    // Binds text, never NULL: an empty view binds the empty text. SQLite
    // keeps its own copy.
    [[nodiscard]] bool bindText (int index, std::string_view text);
    // bindText() without the copy: the bytes are borrowed, and must stay
    // alive and unchanged until the parameter is bound again or the
    // statement is destroyed.
    [[nodiscard]] bool bindBorrowedText (int index, std::string_view text);
    [[nodiscard]] bool bindInt64 (int index, long long value);
    [[nodiscard]] bool bindDouble (int index, double value);

private:
    sqlite3_stmt* statement = nullptr;
    bool preparedToNothing = false;
    int prepareResult = resultError;
};

} // namespace sql
