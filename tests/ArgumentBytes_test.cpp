// Arguments whose bytes are not UTF-8 name a file that no text names: both
// programs refuse them as an open error, creating and touching nothing,
// rather than using the file the re-encoded text would name.

#include "ContentTables.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace testing_support;
namespace fs = std::filesystem;

namespace
{
    const std::string migrationTool = MIGRATION_TOOL_PATH;
    const std::string subPresetUpdater = SUBPRESET_UPDATER_PATH;

    // "café" with its last letter as the single Latin-1 byte, and as UTF-8.
    const std::string latin1Cafe = "caf\xe9";
    const std::string utf8Cafe = "caf\xc3\xa9";

    // A small content database: one products row, database_version 7.
    void makeContentDatabase (const std::string& path)
    {
        RawDatabase db (path);
        db.exec ("CREATE TABLE info (_ID INTEGER PRIMARY KEY, key TEXT, value TEXT);"
                 "INSERT INTO info (key, value) VALUES ('database_version', '7');"
                 "CREATE TABLE products (_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT);"
                 "INSERT INTO products (uuid, name) VALUES ('p-1', 'first');");
    }

    // A data directory: local.db with an empty subpresets table, and one
    // registrable sub-preset file in its default content folder.
    void makeDataDirectory (const std::string& path)
    {
        fs::create_directories (path + "/Orvane Content/SubPresets");
        {
            RawDatabase db (path + "/local.db");
            db.exec ("CREATE TABLE subpresets (_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT, type TEXT,"
                     " created_at INTEGER, updated_at INTEGER, source INTEGER)");
        }

        const std::string xml = "<p><info name=\"n\" type=\"t\" uuid=\"u-1\" source=\"0\"/></p>";
        const int32_t length = (int32_t) xml.size();
        std::string bytes ("\x56\x43\x32\x21", 4);

        for (int shift = 0; shift < 32; shift += 8)
            bytes += (char) ((length >> shift) & 0xff);

        writeBytes (juce::File (juce::String::fromUTF8 ((path + "/Orvane Content/SubPresets/a.pfl").c_str())), bytes + xml);
    }
}

TEST (ArgumentBytes, NonUtf8ArgumentIsAnOpenErrorThatTouchesNothing)
{
    struct Case
    {
        const char* name;
        std::string program;
        std::vector<std::string> arguments; // relative to the case's folder
        int status;
    };

    const Case cases[] = {
        { "migration tool, content database named in Latin-1", migrationTool, { latin1Cafe + ".db", "update.db" }, 2 },
        { "migration tool, update database named in Latin-1", migrationTool, { "content.db", latin1Cafe + ".db" }, 2 },
        { "migration tool, content database inside a Latin-1 folder", migrationTool, { latin1Cafe + "/content.db", "update.db" }, 2 },
        { "sub-preset updater, data directory named in Latin-1", subPresetUpdater, { latin1Cafe }, 1 },
    };

    for (const auto& c : cases)
    {
        TemporaryFolder folder;
        const std::string root = folder.getFile().getFullPathName().toStdString();

        // The file each argument names byte for byte exists, and so does the
        // one its Latin-1 reading re-encoded as UTF-8 would name.
        for (const auto& name : { latin1Cafe, utf8Cafe })
        {
            makeContentDatabase (root + "/" + name + ".db");
            makeDataDirectory (root + "/" + name);
            makeContentDatabase (root + "/" + name + "/content.db");
        }

        makeContentDatabase (root + "/content.db");
        makeContentDatabase (root + "/update.db");
        const auto before = snapshotOf (root);

        std::vector<std::string> arguments;

        for (const auto& argument : c.arguments)
            arguments.push_back (root + "/" + argument);

        const auto result = runProgram (c.program, arguments);

        EXPECT_EQ (c.status, result.exitCode) << c.name;
        EXPECT_EQ (content_tables::openErrorText, result.out) << c.name;
        EXPECT_EQ ("", result.err) << c.name;
        EXPECT_TRUE (before == snapshotOf (root)) << c.name << ": a file changed, appeared or went";
    }
}

TEST (ArgumentBytes, Utf8ArgumentNamesItsOwnFile)
{
    TemporaryFolder folder;
    const std::string root = folder.getFile().getFullPathName().toStdString();
    makeContentDatabase (root + "/" + utf8Cafe + ".db");
    makeContentDatabase (root + "/update.db");
    makeDataDirectory (root + "/" + utf8Cafe);

    const auto migration = runProgram (migrationTool, { root + "/" + utf8Cafe + ".db", root + "/update.db" });
    EXPECT_EQ (0, migration.exitCode);
    EXPECT_FALSE (fs::exists (root + "/update.db"));
    {
        RawDatabase db (root + "/" + utf8Cafe + ".db");
        EXPECT_EQ ("8", db.scalar ("SELECT value FROM info WHERE key = 'database_version'"));
    }

    const auto update = runProgram (subPresetUpdater, { root + "/" + utf8Cafe });
    EXPECT_EQ (0, update.exitCode);
    EXPECT_EQ ("", update.out);
    RawDatabase db (root + "/" + utf8Cafe + "/local.db");
    EXPECT_EQ ("u-1", db.scalar ("SELECT uuid FROM subpresets"));
}
