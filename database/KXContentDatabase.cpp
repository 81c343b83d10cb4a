#include "KXContentDatabase.h"
#include "Descriptor.h"
#include "sql/Statement.h"
#include "sql/Transaction.h"

#include <string>

namespace
{
    // True when a write reaches the database: one write is made in a write
    // transaction and rolled back, which leaves the file's bytes as they were.
    // A file this process may write in a folder where it may not create files
    // opens read-write and reads like any other, yet every write fails, since
    // SQLite cannot create its rollback journal beside it; only a write finds
    // that out, and the run must not begin (or report success) on such a file.
    bool acceptsWrites (sql::Database& database)
    {
        sql::Transaction transaction (database);

        if (! transaction.hasBegun())
            return false;

        sql::Statement version (database, "PRAGMA user_version");

        if (version.next() != sql::Statement::Step::row)
            return false;

        // Writing the value it already holds still writes the first page.
        const auto write = "PRAGMA user_version = " + std::to_string (version.columnInt64 (0));
        return database.execute (write);
    }

    // True when SQLite finds the file sound: "PRAGMA quick_check(1)" answers
    // "ok". A damaged file may read fine in places, yet a write makes it
    // worse: a free list that names pages still holding rows (or pages past
    // the end of the file) hands those pages to the next table or row written,
    // and a damaged table tree hands its pages on when the table is dropped.
    // Only reads, and stops at the first problem; a sound file is read whole,
    // so the cost grows with its size. A read that fails (busy past the
    // timeout, an I/O error, a schema SQLite cannot parse) is false as well.
    bool isSound (sql::Database& database)
    {
        sql::Statement check (database, "PRAGMA quick_check(1)");

        if (check.next() != sql::Statement::Step::row || check.columnBytes (0) != "ok")
            return false;

        return check.next() == sql::Statement::Step::done;
    }
}

bool openContentDatabase (sql::Database& database, int folder, const std::string& name)
{
    // A pipe or device would make the open wait for ever, or read without end.
    const auto kind = KXSystem::entryKind (folder, name);

    if (kind != KXSystem::EntryKind::regularFile && kind != KXSystem::EntryKind::missing)
        return false;

    if (! database.openIn (folder, name, sql::Database::Access::readWrite))
        return false;

    if (database.isReadOnly())
        return false;

    // Reading the schema is what finds a file that is not a database.
    if (! database.execute ("select count(*) from sqlite_master"))
        return false;

    // Before the first write, which the write check below already is.
    if (! isSound (database))
        return false;

    return acceptsWrites (database);
}
