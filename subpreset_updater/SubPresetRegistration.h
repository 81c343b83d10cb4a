#pragma once

#include "KXDatabaseTable.h"

#include <juce_core/juce_core.h>

// Registers the sub-preset files found directly in `directory` (not in its
// sub-folders) into `table`, the "subpresets" table: every file whose name
// ends in ".pfl" in any case, in the order the file system lists them.
//
// A file is registered when readSubPresetFile() accepts it, its source is 0
// and no row holds its uuid yet (counting rows added earlier in the same
// call). Its row gets uuid, name and type from the file, source 0, and
// "created_at" and "updated_at" from two clock readings taken right after the
// file was read. Existing rows are never changed or removed.
//
// All rows of one call are added in a single write transaction of the
// table's connection. Returns true when it committed, and when `directory` is
// not a folder (nothing is then done). Returns false when nothing could be
// registered: the transaction could not begin (another writer held the lock
// past the busy timeout), SQLite ended it after an error, or its commit
// failed; it is then rolled back, and a later call registers the files
// again. A file that cannot be read, or whose insert alone fails (a
// constraint, for instance), only means one row less.
[[nodiscard]] bool registerSubPresets (KXDatabaseTable& table, const juce::File& directory);

// registerSubPresets() for the folder open as `folder` (borrowed; -1 counts
// as no folder): its files are listed and read relative to it.
[[nodiscard]] bool registerSubPresets (KXDatabaseTable& table, int folder);
