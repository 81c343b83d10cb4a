#pragma once

#include "sql/Database.h"

#include <string>

// Opens (creating when missing) the content database `name` in the open
// folder `folder` (borrowed) for a tool's run, confined to that folder (see
// sql::Database::openIn). The file must be an SQLite database that this
// process can write: a file SQLite can read only, one whose writes fail (in a
// folder where this process cannot create SQLite's rollback journal, or
// locked by another connection past the busy timeout), one that is not a
// database at all, or a name that holds something other than a regular file
// (a folder, pipe, device or link, which is never opened), is a failed open.
// Finding out leaves the file's bytes as they were. On failure the
// connection may still hold a handle; the caller reports the failure and
// closes it.
//
// A file SQLite finds damaged ("PRAGMA quick_check") is a failed open too,
// found before anything is written: a write would take pages from a damaged
// free list that still hold rows, and lose them. The check reads the whole
// file.
[[nodiscard]] bool openContentDatabase (sql::Database& database, int folder, const std::string& name);
