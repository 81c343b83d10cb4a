#pragma once

// What the bench and the floor programs share: the content tables of the
// current layout (defined once, in testing/ContentTables.h, for the tests and
// the bench alike), and a few direct SQLite calls that end the program on
// failure. Both are measuring programs, not shipped tools: they talk to
// SQLite directly, and report a failure on standard output.

#include "ContentTables.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench
{

// The loops columns before "path", the last one, which the rebuild adds.
inline const std::string loopsColumnsWithoutPath =
    content_tables::leadingColumns (content_tables::loopsColumns, content_tables::loopsNewCount - 1);

// The column names of a list of columns ("_ID INTEGER PRIMARY KEY, uuid TEXT"
// or "main_color, logo_accent_color").
inline std::vector<std::string> columnNames (const std::string& columns)
{
    std::vector<std::string> names;

    for (size_t start = 0; start < columns.size();)
    {
        const auto comma = std::min (columns.find (", ", start), columns.size());
        const auto definition = columns.substr (start, comma - start);
        names.push_back (definition.substr (0, definition.find (' ')));
        start = comma + 2;
    }

    return names;
}

// Prints `what` on standard output and ends the program with status 1.
[[noreturn]] inline void fail (const std::string& what)
{
    std::printf ("bench: %s\n", what.c_str());
    std::fflush (stdout);
    std::exit (1);
}

inline void exec (sqlite3* db, const std::string& sql)
{
    char* error = nullptr;

    if (sqlite3_exec (db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
        fail (sql.substr (0, 80) + ": " + (error != nullptr ? error : ""));
}

// A read-write connection on `path` (created when missing); the caller closes it.
inline sqlite3* openDatabase (const std::string& path)
{
    sqlite3* db = nullptr;

    if (sqlite3_open_v2 (path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK)
        fail ("cannot open " + path);

    return db;
}

// A statement of `db`, failing the program when it does not compile; the
// caller finalizes it.
inline sqlite3_stmt* prepare (sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;

    if (sqlite3_prepare_v2 (db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        fail (sql.substr (0, 80) + ": " + sqlite3_errmsg (db));

    return statement;
}

// Steps an INSERT or UPDATE to its end and resets it for the next binds.
inline void stepToDone (sqlite3* db, sqlite3_stmt* statement)
{
    if (sqlite3_step (statement) != SQLITE_DONE)
        fail (std::string ("step: ") + sqlite3_errmsg (db));

    sqlite3_reset (statement);
}

} // namespace bench
