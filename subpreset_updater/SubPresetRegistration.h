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
// All rows of one call are added in a single transaction. When the commit
// fails the transaction is rolled back and nothing is registered; a later
// call registers the files again. Nothing is reported: a missing folder, an
// unreadable file or a failed insert only means fewer rows.
void registerSubPresets (KXDatabaseTable& table, const juce::File& directory);
