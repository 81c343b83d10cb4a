// Runs that end in the open error: for each tool one table of the ways its
// database (the content database; the data directory's "local.db") cannot be
// opened for writing, each row on files of its own. Every row checks the exit
// status, the exact output, an empty standard error, and that no file below
// the row's folder changed, appeared or went (but for the files the row
// names as created).
//
// A database is made read-only one way: mode 0444, the file and its folder
// otherwise the run's user's own, the run being the unprivileged account's
// when the tests run as root (root writes any file whatever its mode).
//
// Damaged database files and paths that name nothing usable are in
// HostileInput_test, beside the damage and path tables they share with runs
// that succeed.

#include "ContentTables.h"
#include "SubPresetBytes.h"
#include "TestSupport.h"
#include "UnprivilegedAccount.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace testing_support;
using namespace content_tables;
namespace fs = std::filesystem;

namespace
{
using Arguments = std::vector<std::string>;

// One way a tool's database cannot be opened for writing.
struct OpenErrorCase
{
    const char* label;
    Arguments (*prepare) (const std::string& row); // puts the row's files into its empty folder; the arguments
    bool unprivileged = false;                      // run as the unprivileged account when the tests run as root
    std::set<std::string> created = {};             // files the run adds to the row's folder
};

std::string nameOf (const ::testing::TestParamInfo<OpenErrorCase>& info)
{
    return info.param.label;
}

void PrintTo (const OpenErrorCase& c, std::ostream* out)
{
    *out << c.label;
}

// "café" with its last letter as the single Latin-1 byte, and as UTF-8.
const std::string latin1Cafe = "caf\xe9";
const std::string utf8Cafe = "caf\xc3\xa9";

// A content database of the older generation (version 7, 13-column products)
// with three products: a run rebuilds and writes it.
void makeContent (const std::string& path)
{
    RawDatabase db (path);
    db.exec (infoTable + ";" + products13 + ";"
             "insert into info (key, value) values ('database_version', '7');"
             "insert into products (_ID, uuid, name) values (1, 'p1', 'One'), (2, 'p2', 'Two'), (3, 'p3', 'Three')");
}

// An update database with colours for p2.
void makeUpdate (const std::string& path)
{
    RawDatabase db (path);
    db.exec (products20 + ";"
             "insert into products (uuid, " + colourColumns + ") values ('p2', 'm2', 't2', 'b2', 'n2', 'o2', 'x2', 'l2')");
}

// A data directory: "local.db" with an empty "subpresets" table (none when
// `withDatabase` is false), and one registrable sub-preset file in the
// default content folder. Paths are taken byte for byte.
void makeDataDirectory (const std::string& path, bool withDatabase = true)
{
    fs::create_directories (path + "/Orvane Content/SubPresets");
    std::ofstream (path + "/Orvane Content/SubPresets/a.pfl", std::ios::binary)
        << subpreset_bytes::wrapped ("<SUBPRESET><info name=\"n\" type=\"t\" uuid=\"u-1\" source=\"0\"/></SUBPRESET>");

    if (withDatabase)
    {
        RawDatabase db (path + "/local.db");
        db.exec (subPresetsTable);
    }
}

// Makes `database` read-only for the run: mode 0444, it and its folder `row`
// otherwise the run's user's own (see the top of this file).
void makeReadOnly (const std::string& row, const std::string& database)
{
    if (geteuid() == 0)
    {
        EXPECT_EQ (0, lchown (row.c_str(), unprivileged_account::uid, unprivileged_account::gid)) << row;

        for (const auto& entry : fs::recursive_directory_iterator (row))
            EXPECT_EQ (0, lchown (entry.path().c_str(), unprivileged_account::uid, unprivileged_account::gid)) << entry.path();
    }

    EXPECT_EQ (0, chmod (database.c_str(), 0444)) << database;
}

// Leaves the folder `row` and everything in it readable but the folder not
// writable by the run's user; `database` then gets `mode` (0: no database).
void makeFolderUnwritable (const std::string& row, const std::string& database, mode_t mode)
{
    for (const auto& entry : fs::recursive_directory_iterator (row))
        chmod (entry.path().c_str(), entry.is_directory() ? 0755 : 0644);

    if (mode != 0)
        chmod (database.c_str(), mode);

    chmod (row.c_str(), 0555);
}

// The files an argument that is not UTF-8 could be taken to name: each
// argument's own bytes, and the UTF-8 text its Latin-1 reading gives. Both
// exist, so that a run on either would change them.
void makeBothSpellings (const std::string& row)
{
    for (const auto& name : { latin1Cafe, utf8Cafe })
    {
        makeContent (row + "/" + name + ".db");
        makeDataDirectory (row + "/" + name);
        makeContent (row + "/" + name + "/content.db");
    }

    makeContent (row + "/content.db");
    makeUpdate (row + "/update.db");
}

// Runs `program` on a new row built by `c` and checks the open error.
void expectOpenError (const std::string& program, int status, const OpenErrorCase& c)
{
    TemporaryFolder folder;
    // The unprivileged account must reach the row's folder.
    chmod (folder.getFile().getFullPathName().toRawUTF8(), 0755);
    const std::string row = folder.path ("row");
    fs::create_directory (row);

    const auto arguments = c.prepare (row);
    const auto before = snapshotOf (row);

    const auto result = c.unprivileged ? runUnprivileged (program, arguments) : runProgram (program, arguments);
    chmod (row.c_str(), 0755);

    EXPECT_EQ (status, result.exitCode);
    EXPECT_EQ (openErrorText, result.out);
    EXPECT_EQ ("", result.err);

    auto after = snapshotOf (row);

    for (const auto& name : c.created)
    {
        EXPECT_TRUE (after.count (name) == 1 && after[name] != "<folder>") << name << " is no file";
        after.erase (name);
    }

    EXPECT_TRUE (before == after) << "a file changed, appeared or went";
}

//==============================================================================
const std::string migrationTool = MIGRATION_TOOL_PATH;

const OpenErrorCase migrationToolCases[] = {
    { "MissingDirectory", [] (const std::string& row) -> Arguments
      { return { row + "/nowhere/content.db", row + "/update.db" }; } },
    { "DatabaseIsADirectory", [] (const std::string& row) -> Arguments
      { return { row, row + "/update.db" }; } },
    { "EmptyDatabasePath", [] (const std::string& row) -> Arguments
      { return { "", row + "/update.db" }; } },
    { "EmptyUpdatePath", [] (const std::string& row) -> Arguments
      { return { row + "/content.db", "" }; },
      false, { "content.db" } },
    { "FileThatIsNotADatabase", [] (const std::string& row) -> Arguments
      {
          writeBytes (juce::File (row + "/content.db"),
                      "this is not an SQLite database, just some text long enough to have a header.....");
          makeUpdate (row + "/update.db");
          return { row + "/content.db", row + "/update.db" };
      } },
    { "ReadOnlyDatabase", [] (const std::string& row) -> Arguments
      {
          makeContent (row + "/content.db");
          makeUpdate (row + "/update.db");
          makeReadOnly (row, row + "/content.db");
          return { row + "/content.db", row + "/update.db" };
      },
      true },

    // SQLite writes a rollback journal beside the database: in a folder the
    // run's user cannot write, a database file that anyone may write opens
    // and reads, yet every write fails. No run may begin, or report success,
    // on it.
    { "FolderNotWritableDatabaseWritableByAnyone", [] (const std::string& row) -> Arguments
      {
          makeContent (row + "/content.db");
          makeUpdate (row + "/update.db");
          makeFolderUnwritable (row, row + "/content.db", 0666);
          chmod ((row + "/update.db").c_str(), 0666);
          return { row + "/content.db", row + "/update.db" };
      },
      true },
    { "FolderNotWritableDatabaseWritableByItsOwnerOnly", [] (const std::string& row) -> Arguments
      {
          makeContent (row + "/content.db");
          makeUpdate (row + "/update.db");
          makeFolderUnwritable (row, row + "/content.db", 0644);
          chmod ((row + "/update.db").c_str(), 0666);
          return { row + "/content.db", row + "/update.db" };
      },
      true },
    { "FolderNotWritableNoDatabase", [] (const std::string& row) -> Arguments
      {
          makeUpdate (row + "/update.db");
          makeFolderUnwritable (row, row + "/content.db", 0);
          chmod ((row + "/update.db").c_str(), 0666);
          return { row + "/content.db", row + "/update.db" };
      },
      true },

    // Arguments whose bytes are not UTF-8 name a file that no text names:
    // refused, rather than the file the re-encoded text would name used.
    { "ContentDatabaseNamedInLatin1", [] (const std::string& row) -> Arguments
      {
          makeBothSpellings (row);
          return { row + "/" + latin1Cafe + ".db", row + "/update.db" };
      } },
    { "UpdateDatabaseNamedInLatin1", [] (const std::string& row) -> Arguments
      {
          makeBothSpellings (row);
          return { row + "/content.db", row + "/" + latin1Cafe + ".db" };
      } },
    { "ContentDatabaseInsideALatin1Folder", [] (const std::string& row) -> Arguments
      {
          makeBothSpellings (row);
          return { row + "/" + latin1Cafe + "/content.db", row + "/update.db" };
      } },
};

class MigrationToolOpenError : public ::testing::TestWithParam<OpenErrorCase>
{
};

TEST_P (MigrationToolOpenError, EndsWithStatus2AndChangesNoFile)
{
    expectOpenError (migrationTool, 2, GetParam());
}

INSTANTIATE_TEST_SUITE_P (OpenErrors, MigrationToolOpenError, ::testing::ValuesIn (migrationToolCases), nameOf);

//==============================================================================
const std::string subPresetUpdater = SUBPRESET_UPDATER_PATH;

const OpenErrorCase subPresetUpdaterCases[] = {
    { "MissingDataDirectory", [] (const std::string& row) -> Arguments
      { return { row + "/absent" }; } },
    { "DatabaseThatIsNotSqlite", [] (const std::string& row) -> Arguments
      {
          makeDataDirectory (row + "/data", false);
          writeBytes (juce::File (row + "/data/local.db"),
                      "This is a text file, not a database. It is long enough to hold a header.\n");
          return { row + "/data" };
      } },
    { "ReadOnlyDatabase", [] (const std::string& row) -> Arguments
      {
          makeDataDirectory (row);
          makeReadOnly (row, row + "/local.db");
          return { row };
      },
      true },

    // As for the migration tool: the rollback journal cannot be made.
    { "FolderNotWritableDatabaseWritableByAnyone", [] (const std::string& row) -> Arguments
      {
          makeDataDirectory (row);
          makeFolderUnwritable (row, row + "/local.db", 0666);
          return { row };
      },
      true },
    { "FolderNotWritableDatabaseWritableByItsOwnerOnly", [] (const std::string& row) -> Arguments
      {
          makeDataDirectory (row);
          makeFolderUnwritable (row, row + "/local.db", 0644);
          return { row };
      },
      true },
    { "FolderNotWritableNoDatabase", [] (const std::string& row) -> Arguments
      {
          makeDataDirectory (row, false);
          makeFolderUnwritable (row, row + "/local.db", 0);
          return { row };
      },
      true },

    { "DataDirectoryNamedInLatin1", [] (const std::string& row) -> Arguments
      {
          makeBothSpellings (row);
          return { row + "/" + latin1Cafe };
      } },
};

class SubPresetUpdaterOpenError : public ::testing::TestWithParam<OpenErrorCase>
{
};

TEST_P (SubPresetUpdaterOpenError, EndsWithStatus1AndChangesNoFile)
{
    expectOpenError (subPresetUpdater, 1, GetParam());
}

INSTANTIATE_TEST_SUITE_P (OpenErrors, SubPresetUpdaterOpenError, ::testing::ValuesIn (subPresetUpdaterCases), nameOf);
} // namespace
