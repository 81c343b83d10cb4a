// The sub-preset registration: one transaction that either commits every row
// it adds or reports that nothing was registered (a failed commit, end to end:
// SubPresetUpdater.FailedCommitRegistersNothingAndNextRunDoes); the prepared insert stores
// what addRow() stores; the in-memory uuid set is used only on the layout the
// tool creates.

#include "SubPresetBytes.h"
#include "TestSupport.h"

#include "KXContentSchema.h"
#include "KXDatabaseTable.h"
#include "SubPresetRegistration.h"
#include "sql/Database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testing_support;

namespace
{
    // The CREATE statement the tool sends for the sub-preset table.
    const std::string toolsLayout = "CREATE TABLE subpresets (_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT, type TEXT,"
                                    " created_at INTEGER, updated_at INTEGER, source INTEGER)";

    std::string subPresetFile (const std::string& attributes)
    {
        return subpreset_bytes::wrapped ("<p><info " + attributes + "/></p>");
    }

    // Files whose rows exercise the stored forms: quotes, UTF-8, texts that
    // look like numbers, empty texts, missing attributes, a repeated uuid,
    // sources that are and are not 0, and a uuid the table holds already.
    void writeSubPresetFolder (const juce::File& folder)
    {
        const std::vector<std::pair<std::string, std::string>> files = {
            { "quote.pfl", "name=\"it's\" type=\"a'b\" uuid=\"u'1\" source=\"0\"" },
            { "utf8.pfl", "name=\"Caf\xc3\xa9 \xf0\x9f\x8e\xb9\" type=\"pad\" uuid=\"u-\xc3\xa9\" source=\"0\"" },
            { "numbers.pfl", "name=\"123\" type=\"1.5\" uuid=\"42\" source=\"0\"" },
            { "empty.pfl", "name=\"\" type=\"\" uuid=\"\" source=\"0\"" },
            { "missing.pfl", "source=\"0\"" },
            { "again.pfl", "name=\"second\" type=\"t\" uuid=\"u'1\" source=\"0\"" },
            { "abc.pfl", "name=\"abc\" type=\"t\" uuid=\"u-abc\" source=\"abc\"" },
            { "one.pfl", "name=\"one\" type=\"t\" uuid=\"u-one\" source=\"1\"" },
            { "held.pfl", "name=\"new name\" type=\"t\" uuid=\"held\" source=\"0\"" },
            { "upper.pfl", "name=\"upper\" type=\"t\" uuid=\"HELD\" source=\"0\"" },
        };

        for (const auto& [name, attributes] : files)
            writeBytes (folder.getChildFile (name), subPresetFile (attributes));
    }

    // The rows as stored, with their types, except the times' values.
    std::string storedRows (RawDatabase& db)
    {
        return db.dump ("SELECT _ID, quote(uuid), quote(name), quote(type), quote(source),"
                        " typeof(created_at), typeof(updated_at), created_at = updated_at"
                        " FROM subpresets ORDER BY _ID");
    }

    // Creates `path` with the sub-preset table made by `create` and one row
    // (id 7, uuid "held"), then registers `folder` through the tool's table.
    bool registerInto (const std::string& path, const std::string& create, const juce::File& folder)
    {
        {
            RawDatabase db (path);
            db.exec (create);
            db.exec ("INSERT INTO subpresets VALUES (7, 'held', 'old name', 'x', 1, 2, 0)");
        }

        sql::Database database;

        if (! database.open (path))
            return false;

        KXDatabaseTable table (database, "subpresets", KXSubPresetStoreColumns, "uuid");
        return registerSubPresets (table, folder);
    }
}

TEST (Registration, PreparedInsertStoresWhatAddRowStores)
{
    TemporaryFolder folder;
    writeSubPresetFolder (folder.child ("SubPresets"));

    // The same layout in other words takes the per-file path: rowExists()
    // and addRow().
    const std::string sameLayoutOtherText = "CREATE TABLE subpresets ( _ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT,"
                                            " type TEXT, created_at INTEGER, updated_at INTEGER, source INTEGER )";

    ASSERT_TRUE (registerInto (folder.path ("fast.db"), toolsLayout, folder.child ("SubPresets")));
    ASSERT_TRUE (registerInto (folder.path ("rows.db"), sameLayoutOtherText, folder.child ("SubPresets")));

    RawDatabase fast (folder.path ("fast.db"));
    RawDatabase rows (folder.path ("rows.db"));
    EXPECT_EQ (storedRows (rows), storedRows (fast));

    // Every file with source 0 and a new uuid, once; the held row unchanged.
    EXPECT_EQ ("8", fast.scalar ("SELECT count(*) FROM subpresets"));
    EXPECT_EQ ("'old name'", fast.scalar ("SELECT quote(name) FROM subpresets WHERE _ID = 7"));
    EXPECT_EQ ("'42'", fast.scalar ("SELECT quote(uuid) FROM subpresets WHERE name = '123'"));
    EXPECT_EQ ("1", fast.scalar ("SELECT count(*) FROM subpresets WHERE uuid = 'HELD'"));
}

TEST (Registration, UuidSetOnlyForTheToolsLayout)
{
    // Where "uuid" compares otherwise than by bytes, the table decides what
    // is registered: 'HELD' matches the held row 'held' under NOCASE.
    struct Case { const char* name; std::string create; std::string heldCount; };
    const Case cases[] = {
        { "tool's layout", toolsLayout, "2" },
        { "uuid without case", "CREATE TABLE subpresets (_ID INTEGER PRIMARY KEY, uuid TEXT COLLATE NOCASE, name TEXT,"
                               " type TEXT, created_at INTEGER, updated_at INTEGER, source INTEGER)", "1" },
    };

    for (const auto& c : cases)
    {
        TemporaryFolder folder;
        writeSubPresetFolder (folder.child ("SubPresets"));
        ASSERT_TRUE (registerInto (folder.path ("local.db"), c.create, folder.child ("SubPresets"))) << c.name;

        RawDatabase db (folder.path ("local.db"));
        EXPECT_EQ (c.heldCount, db.scalar ("SELECT count(*) FROM subpresets WHERE uuid = 'held' COLLATE NOCASE")) << c.name;
        EXPECT_EQ ("1", db.scalar ("SELECT count(*) FROM subpresets WHERE uuid = 'u''1'")) << c.name;
    }
}

TEST (Registration, BeginThatFailsRegistersNothing)
{
    TemporaryFolder folder;
    writeSubPresetFolder (folder.child ("SubPresets"));
    {
        RawDatabase db (folder.path ("local.db"));
        db.exec (toolsLayout);
    }

    sql::Database database;
    ASSERT_TRUE (database.open (folder.path ("local.db")));
    KXDatabaseTable table (database, "subpresets", KXSubPresetStoreColumns, "uuid");

    // Another connection holds the write lock past the busy timeout.
    RawDatabase writer (folder.path ("local.db"));
    writer.exec ("BEGIN IMMEDIATE");

    EXPECT_FALSE (registerSubPresets (table, folder.child ("SubPresets")));

    writer.exec ("ROLLBACK");
    EXPECT_FALSE (database.isInTransaction());
    EXPECT_EQ ("0", writer.scalar ("SELECT count(*) FROM subpresets"));

    EXPECT_TRUE (registerSubPresets (table, folder.child ("SubPresets")));
    EXPECT_EQ ("8", writer.scalar ("SELECT count(*) FROM subpresets"));
}

TEST (Registration, RefusedInsertIsOneRowLessRolledBackTransactionIsNothing)
{
    // A trigger refuses the row of "u-abc": by aborting its own statement,
    // or by rolling back the whole transaction.
    struct Case { const char* name; const char* raise; bool registered; std::string rows; };
    const Case cases[] = {
        { "insert aborted", "ABORT", true, "7" },
        { "transaction rolled back", "ROLLBACK", false, "0" },
    };

    for (const auto& c : cases)
    {
        TemporaryFolder folder;
        writeSubPresetFolder (folder.child ("SubPresets"));
        {
            RawDatabase db (folder.path ("local.db"));
            db.exec (toolsLayout);
            db.exec (std::string ("CREATE TRIGGER refuse BEFORE INSERT ON subpresets WHEN NEW.uuid = 'u-abc'"
                                  " BEGIN SELECT RAISE(") + c.raise + ", 'refused'); END");
        }

        sql::Database database;
        ASSERT_TRUE (database.open (folder.path ("local.db"))) << c.name;
        KXDatabaseTable table (database, "subpresets", KXSubPresetStoreColumns, "uuid");

        EXPECT_EQ (c.registered, registerSubPresets (table, folder.child ("SubPresets"))) << c.name;
        EXPECT_FALSE (database.isInTransaction()) << c.name;

        RawDatabase db (folder.path ("local.db"));
        EXPECT_EQ (c.rows, db.scalar ("SELECT count(*) FROM subpresets")) << c.name;
        EXPECT_EQ ("0", db.scalar ("SELECT count(*) FROM subpresets WHERE uuid = 'u-abc'")) << c.name;
    }
}
