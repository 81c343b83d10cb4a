#include "MigrationTool.h"
#include "MigrationRun.h"

#include "KXCommandLineArgument.h"
#include "KXContentDatabase.h"
#include "KXFileSystem.h"
#include "KXPaths.h"

#include <optional>

int runMigrationTool (int argc, char* argv[], std::ostream& out)
{
    if (argc < 3)
    {
        out << "\n**Error: Invalid number of arguments. Please provide path to database. "
            << "\n**Usage: [Path To OrvaneDatabaseMigrationTool][Path to Database] [Path to Update Database]\n";
        return 1;
    }

    const char* const openErrorText = "\n**Error: unable to open database. terminating.";
    juce::String databasePath, updateDatabasePath;

    // A path whose bytes are not UTF-8 is refused before anything is opened.
    if (! commandLineArgument (argv[1], databasePath) || ! commandLineArgument (argv[2], updateDatabasePath))
    {
        out << openErrorText;
        return 2;
    }

    // Run as root on a database in an account's folder, the content database
    // is handled as that account; root is taken back only around the update
    // database, which may sit in a folder of the installer's.
    const bool actingAsOwner = databasePath.isEmpty()
        || KXFileSystem::actAsOwnerOf (fileForPath (databasePath).getParentDirectory(),
                                       KXFileSystem::Switch::untilRestored);

    sql::Database mainConnection;
    const bool opened = actingAsOwner && openContentDatabase (mainConnection, databasePath);

    if (! opened || databasePath.isEmpty() || updateDatabasePath.isEmpty())
    {
        out << openErrorText;
        mainConnection.close();
        return 2;
    }

    std::optional<MigrationTables> tables;
    tables.emplace (mainConnection);

    const double t0 = juce::Time::getMillisecondCounterHiRes();

    switch (runMigration (*tables, databasePath, updateDatabasePath, out))
    {
        case MigrationResult::completed:
            break;

        case MigrationResult::migrationFailed:
            mainConnection.close();
            tables.reset();
            return 3;

        case MigrationResult::updateFailed:
            out << "\n**Error: unable to update products. terminating.";
            mainConnection.close();
            tables.reset();
            return 4;
    }

    out << "\n**Success: database migration completed in ";
    const double t1 = juce::Time::getMillisecondCounterHiRes();
    out << (t1 - t0) << "ms. terminating.";

    mainConnection.close();
    tables.reset();
    return 0;
}
