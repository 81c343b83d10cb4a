#pragma once

#include "KXDatabaseInfoStore.h"
#include "KXDatabaseTable.h"
#include "ColourCopy.h"

#include <ostream>

// The information store "info" with a "database_version" entry: building it
// creates the table when missing and then, in a write transaction of its own,
// writes the entry (0) when "info" has none. Nothing is written when that
// transaction cannot begin (a missing entry reads as generation 0 all the same).
class VersionedInfoStore : public KXDatabaseInfoStore
{
public:
    explicit VersionedInfoStore (sql::Database& database);
};

// The tables of the content database, opened on the main connection. The
// set-up runs in the order of the members: first the information store with
// its version entry, then each other table, created when missing. The
// connection is borrowed; members are released in reverse order and never
// touch it.
struct MigrationTables
{
    explicit MigrationTables (sql::Database& mainConnection);

    VersionedInfoStore infoStore;
    KXDatabaseTable loops;
    KXDatabaseTable kits;
    KXDatabaseTable products;
    KXDatabaseTable subPresets;

    JUCE_DECLARE_NON_COPYABLE (MigrationTables)
};

// How a migration run ended.
enum class MigrationResult
{
    completed,          // every table migrated; generation 8 or more recorded
    migrationFailed,    // a table migration failed: later tables untouched, nothing else done
    updateFailed        // every table migrated, but the generation could not be read or
                        // recorded, or the colour copy could not be done: nothing of the
                        // update applied, the generation and the update database as they were
};

// Migrates the five tables in order and stops at the first failure. Then,
// when the stored generation is 7 or less, records 8 together with the
// colour copy from the update database (see runUpdateCopy), writing its count
// line to `out`. When the copy is not attempted (either database does not
// open, or both paths name one file) generation 8 is recorded by itself.
[[nodiscard]] MigrationResult runMigration (MigrationTables& tables, const ContentDatabaseLocation& contentDatabase,
                                            UpdateDatabaseLocation& updateDatabase, std::ostream& out);

