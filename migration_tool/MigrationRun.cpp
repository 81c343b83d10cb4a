#include "MigrationRun.h"
#include "ColourCopy.h"

#include "KXContentSchema.h"
#include "KXValueText.h"
#include "sql/Statement.h"
#include "sql/Transaction.h"

#include <cstdlib>
#include <optional>

namespace
{
    // The stored generation: the atoi reading of the first "database_version"
    // entry's value, 0 when there is none or its value is NULL. Nothing when
    // the read failed (busy past the timeout, an I/O fault): a failed read is
    // never taken for a missing entry.
    std::optional<int> readGeneration (KXDatabaseInfoStore& infoStore)
    {
        auto& table = infoStore.getTable();
        sql::Statement select (table.getDatabase(), "select value from " + KXValueText::toUtf8 (table.getTableName())
                                                        + " where key = ?");

        if (! select.isValid() || ! select.bindText (1, KXValueText::toUtf8 (kKXDatabaseInfo_DatabaseVersionKey)))
            return std::nullopt;

        switch (select.next())
        {
            case sql::Statement::Step::row:
            {
                const char* text = select.columnText (0);
                return text == nullptr ? 0 : std::atoi (text);
            }

            case sql::Statement::Step::done:    return 0;
            case sql::Statement::Step::failed:  return std::nullopt;
        }

        return std::nullopt;
    }

    // Records the current generation on its own, when no copy was attempted.
    bool recordGenerationAlone (sql::Database& connection, KXDatabaseInfoStore& infoStore)
    {
        sql::Transaction transaction (connection);
        return transaction.hasBegun() && recordCurrentGeneration (infoStore) && transaction.commit();
    }
}

bool recordCurrentGeneration (KXDatabaseInfoStore& infoStore)
{
    // Checked with the reading the run decides by, whatever the column's
    // affinity made of the text (a REAL "value" column gives back "8.0").
    infoStore.setIntValueForKey (kKXDatabaseInfo_DatabaseVersionKey, kCurrentGeneration);
    return readGeneration (infoStore) == kCurrentGeneration;
}

VersionedInfoStore::VersionedInfoStore (sql::Database& database)
    : KXDatabaseInfoStore (database)
{
    // Under the write lock, so that the entry's absence is not a read that
    // another writer made fail; not written at all when the lock is not had.
    sql::Transaction transaction (database);

    if (transaction.hasBegun() && ! getTable().rowExists (kKXDatabaseInfo_DatabaseVersionKey))
        setIntValueForKey (kKXDatabaseInfo_DatabaseVersionKey, 0);

    (void) transaction.commit();
}

MigrationTables::MigrationTables (sql::Database& mainConnection)
    : connection (mainConnection),
      infoStore (mainConnection),
      loops (mainConnection, "loops", KXLoopStoreColumns, "uuid"),
      kits (mainConnection, "kits", KXKitStoreColumns, "uuid"),
      products (mainConnection, "products", KXLineStoreColumns, "uuid"),
      subPresets (mainConnection, "subpresets", KXSubPresetStoreColumns, "uuid")
{
}

MigrationResult runMigration (MigrationTables& tables, const ContentDatabaseLocation& contentDatabase,
                              UpdateDatabaseLocation& updateDatabase, std::ostream& out)
{
    for (auto* table : { &tables.infoStore.getTable(), &tables.loops, &tables.kits, &tables.products, &tables.subPresets })
        if (! table->migrate())
            return MigrationResult::migrationFailed;

    const auto generation = readGeneration (tables.infoStore);

    if (! generation.has_value())
        return MigrationResult::updateFailed;

    if (*generation > kLastGenerationNeedingUpdate)
        return MigrationResult::completed;

    switch (runUpdateCopy (contentDatabase, updateDatabase, out))
    {
        case UpdateCopyOutcome::notAttempted:
            return recordGenerationAlone (tables.connection, tables.infoStore) ? MigrationResult::completed : MigrationResult::updateFailed;

        case UpdateCopyOutcome::failed:
            return MigrationResult::updateFailed;

        case UpdateCopyOutcome::applied:
        case UpdateCopyOutcome::appliedInPart:
        case UpdateCopyOutcome::nothingToRead:
            break;
    }

    return MigrationResult::completed;
}
