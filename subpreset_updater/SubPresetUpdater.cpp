#include "SubPresetUpdater.h"
#include "ContentDirectory.h"
#include "SubPresetRegistration.h"

#include "KXCommandLineArgument.h"
#include "KXContentDatabase.h"
#include "KXContentSchema.h"
#include "KXDatabaseTable.h"
#include "KXFileSystem.h"
#include "KXPaths.h"

#include <juce_core/juce_core.h>

namespace
{
    const juce::String databaseFileName ("local.db");
    const juce::String subPresetDirectoryName ("SubPresets");
    const juce::String subPresetTableName ("subpresets");
    const juce::String subPresetKeyColumn ("uuid");

    const char* const openErrorText = "\n**Error: unable to open database. terminating.";
    const char* const registrationErrorText = "\n**Error: unable to register sub-presets. terminating.";

    // True when `target` is the directory `source`, or lies inside it, on disk
    // although their paths differ (through a link, for instance). Copying
    // `source` there would delete the files it copies (the copy removes each
    // target file first) or copy the folder into itself without end.
    bool copyWouldOverlap (const juce::File& source, const juce::File& target)
    {
        for (auto f = target;; f = f.getParentDirectory())
        {
            if (f.isDirectory() && isSameFileOnDisk (f, source))
                return true;

            if (f.getFullPathName().isEmpty() || f == f.getParentDirectory())
                return false;
        }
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

    // Run as root on an account's data directory, everything is done as that
    // account: nothing it could not do itself, and what is created is its own.
    if (! KXFileSystem::actAsOwnerOf (dataDirectory, KXFileSystem::Switch::forGood))
    {
        out << openErrorText;
        return 1;
    }

    const auto databaseFile = dataDirectory.getChildFile (databaseFileName);

    const auto contentDirectory = findContentDirectory (dataDirectory);
    const auto subPresetDirectory = contentDirectory.getChildFile (subPresetDirectoryName);
    const auto defaultSubPresetDirectory = defaultContentDirectory (dataDirectory).getChildFile (subPresetDirectoryName);

    // The result is not examined: a partial copy still lets the run go on.
    if (subPresetDirectory.getFullPathName() != defaultSubPresetDirectory.getFullPathName()
        && ! copyWouldOverlap (defaultSubPresetDirectory, subPresetDirectory))
        (void) KXFileSystem::copyFolder (defaultSubPresetDirectory, subPresetDirectory);

    sql::Database database;

    if (! openContentDatabase (database, databaseFile.getFullPathName()) || ! databaseFile.existsAsFile())
    {
        out << openErrorText;
        database.close();
        return 1;
    }

    bool migrated = false, registered = false;

    {
        KXDatabaseTable subPresetTable (database, subPresetTableName, KXSubPresetStoreColumns, subPresetKeyColumn);

        // A rebuild that was rolled back leaves the old table, which the
        // registration then uses as it is; the run then reports a failure,
        // since the table is not in its current layout and rows the old
        // layout cannot take were passed over. A later run completes both.
        migrated = subPresetTable.migrate();
        registered = registerSubPresets (subPresetTable, subPresetDirectory);
    }

    database.close();

    if (! migrated || ! registered)
    {
        out << registrationErrorText;
        return 1;
    }

    return 0;
}
