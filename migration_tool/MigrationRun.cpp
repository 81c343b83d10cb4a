#include "MigrationRun.h"

#include "KXContentSchema.h"
#include "KXFileSystem.h"
#include "KXPaths.h"

#include <cstdlib>
#include <map>

namespace
{
    bool ensureVersionEntry (KXDatabaseInfoStore& infoStore)
    {
        if (! infoStore.getTable().rowExists (kKXDatabaseInfo_DatabaseVersionKey))
            infoStore.setIntValueForKey (kKXDatabaseInfo_DatabaseVersionKey, 0);

        return true;
    }

    using Colours = juce::StringArray;

    // The colour texts of one row, in column order; empty text for a colour the
    // row does not hold as text.
    Colours coloursOf (const KXDatabaseRow& row)
    {
        Colours colours;

        for (const auto& name : kKXProductColourColumns)
        {
            juce::String colour;
            (void) row.get (name, colour);
            colours.add (colour);
        }

        return colours;
    }

    // Every uuid of the update products table with the colours of the first row
    // that holds it: what a lookup by uuid would find (a NULL uuid matches no
    // lookup). False when the table could not be read.
    bool readUpdateColours (KXDatabaseTable& source, std::map<juce::String, Colours>& colours)
    {
        return source.forEachRow ([&colours] (KXDatabaseRow& row)
        {
            juce::String uuid;

            if (row.get ("uuid", uuid))
                colours.emplace (uuid, coloursOf (row));

            return true;
        }, "uuid is not null");
    }

    struct CopyOutcome
    {
        int updated = 0;
        bool complete = false; // every matched row was written and committed
    };

    // Stores the current generation through `infoStore`; false when it could not.
    bool recordCurrentGeneration (KXDatabaseInfoStore& infoStore)
    {
        infoStore.setIntValueForKey (kKXDatabaseInfo_DatabaseVersionKey, kCurrentGeneration);
        KXDatabaseInfo info;
        return infoStore.getObject (kKXDatabaseInfo_DatabaseVersionKey, info)
            && info.value == juce::String (kCurrentGeneration);
    }

    // Records the current generation and gives every products row with an id
    // from 1 to the row count whose uuid the update database holds that uuid's
    // colours, writing each row back to itself. All or nothing: one transaction,
    // rolled back on the first failure, which leaves the stored generation as it
    // was so that a later run repeats the copy.
    CopyOutcome copyColours (sql::Database& content, KXDatabaseTable& destination,
                             const std::map<juce::String, Colours>& colours)
    {
        CopyOutcome outcome;
        const int rowCount = destination.numberOfRows();

        content.transactionBeginImmediate();
        KXDatabaseInfoStore infoStore (content);
        bool failed = ! recordCurrentGeneration (infoStore);

        for (int i = 1; i <= rowCount && ! failed; ++i)
        {
            KXDatabaseRow row;

            if (! destination.getRowFromTable (i, row))
                continue;

            juce::String uuid;
            (void) row.get ("uuid", uuid);

            const auto match = colours.find (uuid);

            if (match == colours.end())
                continue;

            for (int c = 0; c < kKXProductColourColumns.size(); ++c)
                (void) row.set (kKXProductColourColumns[c], match->second[c]);

            if (destination.updateRowWithID (i, row))
                ++outcome.updated;
            else
                failed = true;
        }

        if (! failed && content.transactionCommit())
        {
            outcome.complete = true;
            return outcome;
        }

        content.transactionRollback();
        outcome.updated = 0;
        return outcome;
    }

    // The update copy. False when it was not attempted (the two paths name one
    // file, or either database cannot be opened): the caller then records the
    // generation itself. Once attempted, the copy records the generation with
    // the colours, writes its count line and deletes the update database only
    // when every matched row was written and committed.
    bool runUpdateCopy (const juce::String& databasePath, const juce::String& updateDatabasePath, std::ostream& out)
    {
        if (isSameFileOnDisk (fileForPath (databasePath), fileForPath (updateDatabasePath)))
            return false;

        const auto updateFile = fileForPath (updateDatabasePath);
        std::map<juce::String, Colours> colours;
        bool coloursRead = false;

        // The update database is the installer's: it is read with the rights
        // of its folder's owner and never created or changed. A missing one
        // holds no colours.
        {
            const KXFileSystem::ScopedOwnerIdentity asUpdateOwner (updateFile.getParentDirectory());

            if (! asUpdateOwner.isActive())
                return false;

            if (KXFileSystem::isMissing (updateFile))
            {
                coloursRead = true;
            }
            else
            {
                sql::Database update;

                if (! KXFileSystem::isRegularFileOrMissing (updateFile) || ! update.openReadOnly (updateDatabasePath.toStdString()))
                    return false;

                KXDatabaseTable source (update, "products", KXLineStoreColumns, "uuid");
                coloursRead = readUpdateColours (source, colours);
            }
        }

        sql::Database content;

        if (! content.open (databasePath.toStdString()))
            return false;

        CopyOutcome outcome;

        {
            KXDatabaseTable destination (content, "products", KXLineStoreColumns, "uuid");

            if (coloursRead)
                outcome = copyColours (content, destination, colours);
        }

        out << "\n**Updated " << outcome.updated << " products.\n";

        content.close();

        if (outcome.complete)
        {
            const KXFileSystem::ScopedOwnerIdentity asUpdateOwner (updateFile.getParentDirectory());

            if (asUpdateOwner.isActive())
                (void) KXFileSystem::removeFile (updateFile);
        }

        return true;
    }
}

MigrationTables::MigrationTables (sql::Database& mainConnection)
    : infoStore (mainConnection),
      versionEntryEnsured (ensureVersionEntry (infoStore)),
      loops (mainConnection, "loops", KXLoopStoreColumns, "uuid"),
      kits (mainConnection, "kits", KXKitStoreColumns, "uuid"),
      products (mainConnection, "products", KXLineStoreColumns, "uuid"),
      subPresets (mainConnection, "subpresets", KXSubPresetStoreColumns, "uuid")
{
}

bool runMigration (MigrationTables& tables, const juce::String& databasePath,
                   const juce::String& updateDatabasePath, std::ostream& out)
{
    for (auto* table : { &tables.infoStore.getTable(), &tables.loops, &tables.kits, &tables.products, &tables.subPresets })
        if (! table->migrate())
            return false;

    int generation = 0;
    KXDatabaseInfo info;

    if (tables.infoStore.getObject (kKXDatabaseInfo_DatabaseVersionKey, info))
        generation = std::atoi (info.value.toRawUTF8());

    if (generation > kLastGenerationNeedingUpdate)
        return true;

    if (! runUpdateCopy (databasePath, updateDatabasePath, out))
        tables.infoStore.setIntValueForKey (kKXDatabaseInfo_DatabaseVersionKey, kCurrentGeneration);

    return true;
}
