#include "KXContentDatabase.h"
#include "sql/RecordSet.h"
#include "sql/Statement.h"

#include <string>

namespace
{
    // True when a write reaches the database: one write is made in a write
    // transaction and rolled back, which leaves the file's bytes as they were.
    // A file this process may write in a folder where it may not create files
    // opens read-write and reads like any other, yet every write fails, since
    // SQLite cannot create its rollback journal beside it; only a write finds
    // that out, and the run must not begin (or report success) on such a file.
    bool acceptsWrites (sqlite3* handle)
    {
        if (sqlite3_exec (handle, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;

        int userVersion = 0;
        bool read = false;
        {
            sql::Statement version (handle, "PRAGMA user_version");
            read = version.step() == SQLITE_ROW;

            if (read)
                userVersion = sqlite3_column_int (version.get(), 0);
        }

        // Writing the value it already holds still writes the first page.
        const auto write = "PRAGMA user_version = " + std::to_string (userVersion);
        const bool written = read && sqlite3_exec (handle, write.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;

        (void) sqlite3_exec (handle, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
        return written;
    }
}

bool openContentDatabase (sql::Database& database, const juce::String& path)
{
    if (! database.open (path.toStdString()))
        return false;

    if (sqlite3_db_readonly (database.getHandle(), "main") != 0)
        return false;

    // Reading the schema is what finds a file that is not a database.
    sql::RecordSet schema (database.getHandle());

    if (! schema.query ("select count(*) from sqlite_master"))
        return false;

    return acceptsWrites (database.getHandle());
}
