#include "MigrationTool.h"
#include "MigrationRun.h"

#include "KXCommandLineArgument.h"
#include "KXContentDatabase.h"
#include "KXPaths.h"

#include "Identity.h"
#include "PathControl.h"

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

    // Both paths are reached before anything is opened, as the process was
    // started. Run as root on a database whose path an account controls, the
    // content database is handled as that account; root is taken back only
    // around the update database, which may sit in a folder of the
    // installer's and gets its own decision.
    const auto content = KXSystem::ControlledPath::reach (fileForPath (databasePath).getFullPathName().toStdString());
    const UpdateDatabaseLocation updateDatabase (updateDatabasePath);
    ContentDatabaseLocation contentDatabase { content.folderDescriptor(),
                                              content.missing().size() == 1 ? content.missing().front() : content.leaf() };
    uid_t uid = 0;
    gid_t gid = 0;

    const bool actingAsController = ! databasePath.isEmpty() && ! contentDatabase.name.empty()
                                 && content.actor (uid, gid)
                                 && KXSystem::actAs (uid, gid, KXSystem::Switch::untilRestored);

    sql::Database mainConnection;
    const bool opened = actingAsController && openContentDatabase (mainConnection, contentDatabase.folder, contentDatabase.name);

    if (! opened || databasePath.isEmpty() || updateDatabasePath.isEmpty())
    {
        out << openErrorText;
        mainConnection.close();
        return 2;
    }

    std::optional<MigrationTables> tables;
    tables.emplace (mainConnection);

    const double t0 = juce::Time::getMillisecondCounterHiRes();

    switch (runMigration (*tables, contentDatabase, updateDatabase, out))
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
