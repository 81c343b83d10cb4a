#pragma once

#include "KXDatabaseInfoStore.h"
#include "KXDatabaseTable.h"

#include <ostream>

// The tables of the content database, opened on the main connection. Building
// it creates every missing table and makes sure "info" holds a
// "database_version" entry (0 when it had none). The connection is borrowed;
// members are released in reverse order and never touch it.
struct MigrationTables
{
    explicit MigrationTables (sql::Database& mainConnection);

    KXDatabaseInfoStore infoStore;

private:
    bool versionEntryEnsured; // built between infoStore and the tables

public:
    KXDatabaseTable loops;
    KXDatabaseTable kits;
    KXDatabaseTable products;
    KXDatabaseTable subPresets;

    JUCE_DECLARE_NON_COPYABLE (MigrationTables)
};

// Migrates the five tables in order and stops at the first failure (false;
// later tables untouched). Then, when the stored generation is 7 or less,
// records 8 and copies the product colours from the update database, writing
// its count line to `out`. Generation 8 is committed together with the
// colours: a copy that fails or is interrupted leaves the stored generation
// and the update database as they were, so a later run repeats it. When the
// copy cannot start (either database does not open, or both paths name one
// file) generation 8 is recorded all the same. The update database is only
// read (a missing one, in a folder that exists, holds no colours: the count
// line then shows 0) and is deleted with the rights of its folder's owner.
// Only a failed migration makes the result false.
[[nodiscard]] bool runMigration (MigrationTables& tables, const juce::String& databasePath,
                                 const juce::String& updateDatabasePath, std::ostream& out);

// The generation above which no update copy is made, and the one recorded.
constexpr int kLastGenerationNeedingUpdate = 7;
constexpr int kCurrentGeneration = 8;
