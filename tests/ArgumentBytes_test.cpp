// Arguments whose bytes are UTF-8 name their own file. (Arguments whose bytes
// are not UTF-8 name a file that no text names: both programs refuse them as
// an open error, among the open-error tables of OpenErrors_test.)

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

    // "café" in UTF-8.
    const std::string utf8Cafe = "caf\xc3\xa9";

    // A small content database: one products row, database_version 7.
    void makeContentDatabase (const std::string& path)
    {
        RawDatabase db (path);
        db.exec (content_tables::infoTable + ";"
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
            db.exec (content_tables::subPresetsTable);
        }

        const std::string xml = "<p><info name=\"n\" type=\"t\" uuid=\"u-1\" source=\"0\"/></p>";
        const int32_t length = (int32_t) xml.size();
        std::string bytes ("\x56\x43\x32\x21", 4);

        for (int shift = 0; shift < 32; shift += 8)
            bytes += (char) ((length >> shift) & 0xff);

        writeBytes (juce::File (juce::String::fromUTF8 ((path + "/Orvane Content/SubPresets/a.pfl").c_str())), bytes + xml);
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
