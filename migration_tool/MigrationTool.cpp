#include "MigrationTool.h"
#include "MigrationRun.h"

#include "KXCommandLineArgument.h"
#include "KXContentDatabase.h"
#include "KXPaths.h"

#include "Identity.h"
#include "PathControl.h"
#include "Worker.h"

#include <optional>

namespace
{
    const char* const openErrorText = "\n**Error: unable to open database. terminating.";

    // The run once who acts is decided: opens the content database, migrates
    // its tables and copies the colours, writing the run's messages. Returns
    // the exit status.
    int migrateContentDatabase (const ContentDatabaseLocation& contentDatabase,
                                UpdateDatabaseLocation& updateDatabase, std::ostream& out)
    {
        sql::Database mainConnection;
        std::optional<MigrationTables> tables;

        const auto status = [&]
        {
            if (! openContentDatabase (mainConnection, contentDatabase.folder, contentDatabase.name)
                || updateDatabase.name().empty())
            {
                out << openErrorText;
                return 2;
            }

            tables.emplace (mainConnection);
            const double t0 = juce::Time::getMillisecondCounterHiRes();

            switch (runMigration (*tables, contentDatabase, updateDatabase, out))
            {
                case MigrationResult::completed:
                    break;

                case MigrationResult::migrationFailed:
                    return 3;

                case MigrationResult::updateFailed:
                    out << "\n**Error: unable to update products. terminating.";
                    return 4;
            }

            out << "\n**Success: database migration completed in ";
            const double t1 = juce::Time::getMillisecondCounterHiRes();
            out << (t1 - t0) << "ms. terminating.";
            return 0;
        }();

        // The connection goes before the tables built on it.
        mainConnection.close();
        tables.reset();
        return status;
    }
}

int runMigrationTool (int argc, char* argv[], std::ostream& out)
{
    if (argc < 3)
    {
        out << "\n**Error: Invalid number of arguments. Please provide path to database. "
            << "\n**Usage: [Path To OrvaneDatabaseMigrationTool][Path to Database] [Path to Update Database]\n";
        return 1;
    }

    juce::String databasePath, updateDatabasePath;

    // A path whose bytes are not UTF-8, or an empty database path, is refused
    // before anything is opened. An empty update path is refused once the
    // content database has opened.
    if (! commandLineArgument (argv[1], databasePath) || ! commandLineArgument (argv[2], updateDatabasePath)
        || databasePath.isEmpty())
    {
        out << openErrorText;
        return 2;
    }

    // Both paths are reached before anything is opened, and each gets its
    // own decision of who acts on it.
    const auto content = KXSystem::ControlledPath::reach (fileForPath (databasePath).getFullPathName().toStdString());
    UpdateDatabaseLocation updateDatabase (updateDatabasePath);
    const ContentDatabaseLocation contentDatabase { content.folderDescriptor(),
                                                    content.missing().size() == 1 ? content.missing().front() : content.leaf() };
    uid_t uid = 0;
    gid_t gid = 0;

    if (contentDatabase.name.empty() || ! content.actor (uid, gid))
    {
        out << openErrorText;
        return 2;
    }

    // Run as root on a database an account controls, the work is done by a
    // worker that is that account for good; this process stays root, reads
    // an update database that root alone controls before the worker starts,
    // and deletes it once the worker has applied it.
    const bool inWorker = KXSystem::isActingAsRoot() && uid != 0;
    updateDatabase.prepare (uid, inWorker);

    if (! inWorker)
        return migrateContentDatabase (contentDatabase, updateDatabase, out);

    KXSystem::WorkerReport report;
    const auto outcome = KXSystem::runInWorker (uid, gid, [&] (std::ostream& workerOut)
    {
        KXSystem::WorkerReport done;
        done.status = migrateContentDatabase (contentDatabase, updateDatabase, workerOut);
        done.request = updateDatabase.isDeletionWanted();
        return done;
    }, out, report);

    switch (outcome)
    {
        case KXSystem::WorkerOutcome::reported:
            break;

        case KXSystem::WorkerOutcome::notStarted:
            out << openErrorText;
            return 2;

        // Ended before it reported: what it committed was whole, and a later
        // run does the rest.
        case KXSystem::WorkerOutcome::failed:
            return 3;
    }

    if (report.request)
        updateDatabase.deleteFile();

    return report.status;
}
