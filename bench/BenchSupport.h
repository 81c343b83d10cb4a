#pragma once

// What the bench and the floor programs share: the content tables of the
// current layout, and a few direct SQLite calls that end the program on
// failure. Both are measuring programs, not shipped tools: they talk to
// SQLite directly, and report a failure on standard output.

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench
{

// The loops columns before "path", the column the rebuild adds.
inline const char* const loopColumnsWithoutPath =
    "_ID INTEGER PRIMARY KEY, uuid TEXT, checksum TEXT, name TEXT, description TEXT, key INTEGER, bpm REAL, "
    "num_measures INTEGER, time_sig_top INTEGER, time_sig_bot INTEGER, created_at INTEGER, updated_at INTEGER, "
    "fresh INTEGER, favorite INTEGER, source INTEGER";

inline const std::string loopColumns = std::string (loopColumnsWithoutPath) + ", path TEXT";

inline const char* const kitColumns =
    "_ID INTEGER PRIMARY KEY, uuid TEXT, product_id TEXT, name TEXT, instructions TEXT, description TEXT, "
    "macro1_description TEXT, macro2_description TEXT, macro3_description TEXT, macro4_description TEXT, "
    "key INTEGER, source INTEGER, fresh INTEGER, created_at INTEGER, updated_at INTEGER, favorite INTEGER";

inline const char* const productColumns =
    "_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT, description TEXT, released INTEGER, primary_color TEXT, "
    "secondary_color TEXT, tertiary_color TEXT, created_at INTEGER, updated_at INTEGER, fresh INTEGER, "
    "has_fresh INTEGER, favorite INTEGER, main_color TEXT, macro_track_color TEXT, top_bar_bg_color TEXT, "
    "nav_bar_bg_color TEXT, nav_bar_border_color TEXT, nav_bar_accent_color TEXT, logo_accent_color TEXT";

inline const char* const subPresetColumns =
    "_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT, type TEXT, created_at INTEGER, updated_at INTEGER, source INTEGER";

inline const char* const infoColumns = "_ID INTEGER PRIMARY KEY, key TEXT, value TEXT";

// The seven colours the migration copies from the update database.
inline const char* const colourColumnNames[] = { "main_color", "macro_track_color", "top_bar_bg_color",
                                                 "nav_bar_bg_color", "nav_bar_border_color",
                                                 "nav_bar_accent_color", "logo_accent_color" };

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
