/*
 * Sets up the content database's tables and runs the migration. VersionedInfoStore makes sure a
 * version entry exists, and MigrationTables opens the five tables on one borrowed connection.
 * runMigration migrates those tables in order and reads the stored generation. Only for old
 * generations does it run the update copy, and it maps that copy's outcome to a MigrationResult.
 */
#include "MigrationRun.h"
#include "Generation.h"

#include "KXContentSchema.h"
#include "sql/Transaction.h"

VersionedInfoStore::VersionedInfoStore (sql::Database& database)
    : KXDatabaseInfoStore (database)
{
    // Under the write lock, so that the entry's absence is not a read that
    // another writer made fail; not written at all when the lock is not had.
    sql::Transaction transaction (database);

    // An entry that already exists, whatever its value, is left alone; only a missing one is set
    // to 0.
    if (transaction.hasBegun() && ! getTable().rowExists (kKXDatabaseInfo_DatabaseVersionKey))
        setIntValueForKey (kKXDatabaseInfo_DatabaseVersionKey, 0);

    (void) transaction.commit();
}

MigrationTables::MigrationTables (sql::Database& mainConnection)
    : infoStore (mainConnection),
      loops (mainConnection, kKXLoopsTableName, KXLoopStoreColumns, kKXUuidColumnName),
      kits (mainConnection, kKXKitsTableName, KXKitStoreColumns, kKXUuidColumnName),
      products (mainConnection, kKXProductsTableName, KXLineStoreColumns, kKXUuidColumnName),
      subPresets (mainConnection, kKXSubPresetsTableName, KXSubPresetStoreColumns, kKXUuidColumnName)
{
}

MigrationResult runMigration (MigrationTables& tables, const ContentDatabaseLocation& contentDatabase,
                              UpdateDatabaseLocation& updateDatabase, std::ostream& out)
{
    // The info table goes first, then loops, kits, products and subPresets; the first false return
    // stops the loop, leaving later tables unmigrated.
    for (auto* table : { &tables.infoStore.getTable(), &tables.loops, &tables.kits, &tables.products, &tables.subPresets })
        if (! table->migrate())
            return MigrationResult::migrationFailed;

    const auto generation = readGeneration (tables.infoStore);

    // This is updateFailed, not migrationFailed, because every table has already migrated by now.
    if (! generation.has_value())
        return MigrationResult::updateFailed;

    // Only generations at or below kLastGenerationNeedingUpdate go on to the update copy.
    if (*generation > kLastGenerationNeedingUpdate)
        return MigrationResult::completed;

    switch (runUpdateCopy (contentDatabase, updateDatabase, out))
    {
        case UpdateCopyOutcome::notAttempted:
            // Even with no copy attempted, the generation is recorded on its own, and failing to
            // record it counts as updateFailed.
            return recordCurrentGenerationAlone (tables.infoStore) ? MigrationResult::completed : MigrationResult::updateFailed;

        case UpdateCopyOutcome::failed:
            return MigrationResult::updateFailed;

        // These three outcomes record nothing further here and end as completed.
        case UpdateCopyOutcome::applied:
        case UpdateCopyOutcome::appliedInPart:
        case UpdateCopyOutcome::nothingToRead:
            break;
    }

    return MigrationResult::completed;
}
