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

#include <juce_core/juce_core.h>

#include <optional>

namespace
{
    const std::string databaseFileName ("local.db");
    const juce::String subPresetDirectoryName ("SubPresets");
    const juce::String subPresetTableName ("subpresets");
    const juce::String subPresetKeyColumn ("uuid");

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

int runSubPresetUpdater (int argc, char* argv[], std::ostream& out)
{
    juce::String argument;

    if (! commandLineArgument (argc > 1 ? argv[1] : nullptr, argument) || argument.isEmpty())
    {
        out << openErrorText;
        return 1;
    }

    const auto dataDirectory = fileForPath (argument);

    // Who acts: those who control the data directory's path. Run as root on
    // a path an account controls, the whole run is that account's, for good,
    // from before the first file is written.
    const auto data = KXSystem::ControlledPath::reach (pathOf (dataDirectory));
    uid_t uid = 0;
    gid_t gid = 0;

    if (! isFolder (data) || ! data.actor (uid, gid))
    {
        out << openErrorText;
        return 1;
    }

    // "paths.xml" is read with the rights of the data directory's
    // controller; the folder it names is walked as it stands, with the
    // control of whoever wrote "paths.xml" added, and is used only when the
    // same account (or root alone) controls it. Otherwise nothing is copied
    // into it and nothing of it is registered.
    KXSystem::Control chosenBy = data.control();
    juce::File contentDirectory;

    {
        const KXSystem::ScopedIdentity asController (uid, gid);

        if (! asController.isActive())
        {
            out << openErrorText;
            return 1;
        }

        contentDirectory = findContentDirectory (dataDirectory, data.folderDescriptor(), chosenBy);
    }

    const auto subPresetDirectory = contentDirectory.getChildFile (subPresetDirectoryName);
    const auto defaultSubPresetDirectory = defaultContentDirectory (dataDirectory).getChildFile (subPresetDirectoryName);
    const auto target = KXSystem::ControlledPath::reach (pathOf (subPresetDirectory), chosenBy);
    const auto defaults = data.walkFurther (defaultSubPresetDirectory.getRelativePathFrom (dataDirectory).toStdString());
    const bool targetUsable = target.wasWalked() && target.leaf().empty() && target.isActor (uid);

    if (! KXSystem::actAs (uid, gid, KXSystem::Switch::forGood))
    {
        out << openErrorText;
        return 1;
    }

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
        KXDatabaseTable subPresetTable (database, subPresetTableName, KXSubPresetStoreColumns, subPresetKeyColumn);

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
