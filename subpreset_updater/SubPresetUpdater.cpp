#include "SubPresetUpdater.h"
#include "ContentDirectory.h"
#include "SubPresetRegistration.h"

#include "KXCommandLineArgument.h"
#include "KXContentDatabase.h"
#include "KXContentSchema.h"
#include "KXDatabaseTable.h"
#include "KXPaths.h"

#include "Descriptor.h"
#include "FolderCopy.h"
#include "Identity.h"
#include "PathControl.h"
#include "Worker.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace
{
    const std::string databaseFileName ("local.db");
    const juce::String subPresetDirectoryName ("SubPresets");

    const char* const openErrorText = "\n**Error: unable to open database. terminating.";
    const char* const registrationErrorText = "\n**Error: unable to register sub-presets. terminating.";

    std::string pathOf (const juce::File& file)
    {
        return file.getFullPathName().toStdString();
    }

    // True when the walk found a folder (nothing missing).
    bool isFolder (const KXSystem::ControlledPath& path)
    {
        return path.wasWalked() && path.missing().empty() && path.leaf().empty();
    }

    // The folder a walk leads to, once what was missing of it may have been
    // created: a walk on from the deepest folder it reached.
    KXSystem::ControlledPath walkedAgain (const KXSystem::ControlledPath& path)
    {
        std::string rest;

        for (const auto& name : path.missing())
            rest += (rest.empty() ? "" : "/") + name;

        return path.walkFurther (rest);
    }
}

namespace
{
    // The run once who acts is decided and taken on: finds the content
    // directory, copies the default folder into it, and registers its files
    // in "local.db" of the data directory open as `data`. Returns the exit
    // status.
    int updateSubPresets (const juce::File& dataDirectory, const KXSystem::ControlledPath& data, std::ostream& out)
    {
        uid_t uid = 0;
        gid_t gid = 0;

        if (! data.actor (uid, gid))
        {
            out << openErrorText;
            return 1;
        }

        // The folder "paths.xml" names is walked as it stands, with the
        // control of whoever may write "paths.xml" added, and is used only
        // when the identity that acts here controls it: otherwise nothing is
        // copied into it and nothing of it is registered.
        KXSystem::Control chosenBy = data.control();
        const auto contentDirectory = findContentDirectory (dataDirectory, data.folderDescriptor(), chosenBy);
        const auto subPresetDirectory = contentDirectory.getChildFile (subPresetDirectoryName);
        const auto defaultSubPresetDirectory = defaultContentDirectory (dataDirectory).getChildFile (subPresetDirectoryName);
        const auto target = KXSystem::ControlledPath::reach (pathOf (subPresetDirectory), chosenBy);
        const auto defaults = data.walkFurther (defaultSubPresetDirectory.getRelativePathFrom (dataDirectory).toStdString());
        const bool targetUsable = target.wasWalked() && target.leaf().empty() && target.isActor (uid);

        // The result is not examined: a partial copy still lets the run go on.
        // Never onto the default folder itself, nor into it through a link.
        if (targetUsable && isFolder (defaults) && pathOf (subPresetDirectory) != pathOf (defaultSubPresetDirectory)
            && ! KXSystem::liesWithin (target.folderDescriptor(), defaults.folderDescriptor()))
            (void) KXSystem::copyFolder (defaults.folderDescriptor(), defaults.folderPath(),
                                         target.folderDescriptor(), target.missing(),
                                         KXSystem::isActingAsRoot() ? KXSystem::TargetLinks::refuse
                                                                    : KXSystem::TargetLinks::follow);

        sql::Database database;

        if (! openContentDatabase (database, data.folderDescriptor(), databaseFileName)
            || KXSystem::entryKind (data.folderDescriptor(), databaseFileName) != KXSystem::EntryKind::regularFile)
        {
            out << openErrorText;
            database.close();
            return 1;
        }

        std::optional<KXSystem::ControlledPath> scanned;

        if (targetUsable)
            scanned.emplace (walkedAgain (target));

        const int scannedFolder = scanned.has_value() && isFolder (*scanned) ? scanned->folderDescriptor() : -1;
        bool migrated = false, registered = false;

        {
            KXDatabaseTable subPresetTable (database, kKXSubPresetsTableName, KXSubPresetStoreColumns, kKXUuidColumnName);

            // A rebuild that was rolled back leaves the old table, which the
            // registration then uses as it is; the run then reports a failure,
            // since the table is not in its current layout and rows the old
            // layout cannot take were passed over. A later run completes both.
            migrated = subPresetTable.migrate();
            registered = registerSubPresets (subPresetTable, scannedFolder);
        }

        database.close();

        if (! migrated || ! registered)
        {
            out << registrationErrorText;
            return 1;
        }

        return 0;
    }
}

int runSubPresetUpdater (int argc, char* argv[], std::ostream& out)
{
    juce::String argument;

    if (! commandLineArgument (argc > 1 ? argv[1] : nullptr, argument) || argument.isEmpty())
    {
        out << openErrorText;
        return 1;
    }

    // Who acts: those who control the data directory's path.
    const auto dataDirectory = fileForPath (argument);
    const auto data = KXSystem::ControlledPath::reach (pathOf (dataDirectory));
    uid_t uid = 0;
    gid_t gid = 0;

    if (! isFolder (data) || ! data.actor (uid, gid))
    {
        out << openErrorText;
        return 1;
    }

    // Run as root on a path an account controls, the whole run is done by a
    // worker that is that account for good, from before the first file is
    // read; this process stays root and only watches it.
    if (! KXSystem::isActingAsRoot() || uid == 0)
        return updateSubPresets (dataDirectory, data, out);

    KXSystem::WorkerReport report;
    const auto outcome = KXSystem::runInWorker (uid, gid, [&] (std::ostream& workerOut)
    {
        KXSystem::WorkerReport done;
        done.status = updateSubPresets (dataDirectory, data, workerOut);
        return done;
    }, out, report);

    switch (outcome)
    {
        case KXSystem::WorkerOutcome::reported:
            return report.status;

        case KXSystem::WorkerOutcome::notStarted:
            out << openErrorText;
            return 1;

        // Ended before it reported: its registration committed whole or not
        // at all, and a later run registers the rest.
        case KXSystem::WorkerOutcome::failed:
            out << registrationErrorText;
            return 1;
    }

    return 1;
}
