#pragma once

#include "sql/Database.h"

#include <juce_core/juce_core.h>

// Opens (creating when missing) the content database at `path` for a tool's
// run. Beyond sql::Database::open, the file must be an SQLite database that
// this process can write: a file SQLite can read only, or one that is not a
// database at all, is a failed open. On failure the connection may still hold
// a handle; the caller reports the failure and closes it.
[[nodiscard]] bool openContentDatabase (sql::Database& database, const juce::String& path);
