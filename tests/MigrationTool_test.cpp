// End-to-end tests of OrvaneDatabaseMigrationTool: the built program on real
// database files.

#include "ContentTables.h"
#include "TestSupport.h"

#include <unistd.h>

#include <regex>
#include <sstream>

using namespace testing_support;
using namespace content_tables;

namespace
{
// The exact text a run with fewer than two path arguments must print. It begins with a newline, so
// the comparison also checks that nothing precedes it.
const std::string usageText =
    "\n**Error: Invalid number of arguments. Please provide path to database. "
    "\n**Usage: [Path To OrvaneDatabaseMigrationTool][Path to Database] [Path to Update Database]\n";

// True when `out` is exactly `before` followed by the success line, with a
// time written in the stream's default double format.
::testing::AssertionResult endsWithSuccessLine (const std::string& out, const std::string& before = {})
{
    // The captured group accepts digits, a point, an exponent letter and signs, so times such as
    // "12.5", "3e-05" or "1.2e+06" all match. The fixed text around the group must match character
    // for character.
    const std::regex pattern ("\n\\*\\*Success: database migration completed in ([0-9.e+-]+)ms\\. terminating\\.");
    std::smatch match;

    // With the default empty `before`, this prefix check passes for any output. In that case the
    // whole output must be the success line.
    if (out.compare (0, before.size(), before) != 0)
        return ::testing::AssertionFailure() << "output does not start with the expected text: " << out;

    // Only what follows the expected prefix is matched, so extra lines between the prefix and the
    // success line fail the check.
    const std::string rest = out.substr (before.size());

    // `regex_match` needs the whole remainder to match. Nothing may follow "terminating.", not
    // even a newline.
    if (! std::regex_match (rest, match, pattern))
        return ::testing::AssertionFailure() << "no success line in: " << out;

    // Reformats the parsed time with a default-configured stream, which writes up to 6 significant
    // digits. "12.5" round-trips, but "12.50" becomes "12.5" and "1234567" becomes "1.23457e+06",
    // so both of those fail the check below.
    std::ostringstream formatted;
    formatted << std::stod (match[1]);

    if (formatted.str() != match[1])
        return ::testing::AssertionFailure() << "time not in the default format: " << match[1];

    return ::testing::AssertionSuccess();
}

// Each test gets its own temporary folder. `content` and `update` are paths inside it that no file
// occupies until a test or a run creates one.
class MigrationTool : public ::testing::Test
{
protected:
    // Every run must leave standard error empty. `EXPECT_EQ` records a failure but still returns
    // the result, so the calling test goes on checking the exit status and output.
    ProgramResult run (const std::vector<std::string>& arguments, const std::string& cwd = {})
    {
        auto result = runProgram (MIGRATION_TOOL_PATH, arguments, cwd);
        EXPECT_EQ ("", result.err);
        return result;
    }

    // A content database of the older generation with version `version`
    // (no info row when null) in an "info" table made by `info`, and three
    // products.
    void makeOldContent (const char* version, const std::string& info = infoTable)
    {
        RawDatabase db (content);
        // The older 13-column products table. Product 1 has NULL in its fourth column and product
        // 2 has NULL in its fifth; the rebuild test expects those to read back as an empty text
        // and as 0.
        db.exec (info + ";" + products13 + ";"
                 "insert into products values (1, 'p1', 'One', NULL, 1, 'a', 'b', 'c', 100, 200, 0, 0, 1);"
                 "insert into products values (2, 'p2', 'Two', 'It''s', NULL, 'a', 'b', 'c', 100, 200, 0, 1, 0);"
                 "insert into products values (3, 'p3', 'Three', 'x', 0, '', '', '', 1, 1, 0, 0, 0);");

        // With a null `version`, the info table exists but holds no row at all, which the version
        // cases read as a missing version.
        if (version != nullptr)
            db.exec (std::string ("insert into info (key, value) values ('database_version', '") + version + "')");
    }

    // An update database whose products hold colours for p2 and p3 (and one
    // product the content database lacks).
    void makeUpdate()
    {
        RawDatabase db (update);
        // Three update rows: p2 with every colour; p3 with a NULL last colour; and p9, which no
        // content database here holds, so it can never add to the "Updated" count.
        db.exec (products20 + ";"
                 "insert into products (uuid, " + colourColumns + ") values "
                 "('p2', 'm2', 't2', 'b2', 'n2', 'o2', 'x2', 'l2'),"
                 "('p3', 'm3', 't3', 'b3', 'n3', 'o3', 'x3', NULL),"
                 "('p9', 'm9', 't9', 'b9', 'n9', 'o9', 'x9', 'l9')");
    }

    // `where` is spliced into the query as it stands, so callers can pass "1 order by _ID" to read
    // every row.
    std::string colours (const std::string& where)
    {
        RawDatabase db (content);
        return db.dump (std::string ("select ") + colourColumns + " from products where " + where);
    }

    // Declared before `content` and `update` because their initialisers call `folder.path`;
    // members are initialised in declaration order.
    TemporaryFolder folder;
    std::string content = folder.path ("content.db");
    std::string update = folder.path ("update.db");
};
} // namespace

TEST_F (MigrationTool, TooFewArgumentsPrintUsage)
{
    // Both the empty argument list and the one with only the content path count as too few.
    for (const auto& arguments : std::vector<std::vector<std::string>> { {}, { content } })
    {
        auto result = run (arguments);
        EXPECT_EQ (1, result.exitCode);
        EXPECT_EQ (usageText, result.out);
    }

    // A usage error must not create the database.
    EXPECT_FALSE (folder.child ("content.db").exists());
}

TEST_F (MigrationTool, NewDatabaseGetsEveryTableAndVersion8)
{
    // A third argument is accepted and has no effect. The content database does not exist yet and
    // the update path names nothing, so the run creates every table and updates no products.
    auto result = run ({ content, update, "ignored" });

    EXPECT_EQ (0, result.exitCode);
    EXPECT_TRUE (endsWithSuccessLine (result.out, "\n**Updated 0 products.\n"));
    // The missing update database must not be created by the run.
    EXPECT_FALSE (folder.child ("update.db").exists());

    RawDatabase db (content);
    EXPECT_EQ (infoTable, createStatementOf (db, "info"));
    EXPECT_EQ (loopsTable, createStatementOf (db, "loops"));
    EXPECT_EQ (kitsTable, createStatementOf (db, "kits"));
    EXPECT_EQ (products20, createStatementOf (db, "products"));
    EXPECT_EQ (subPresetsTable, createStatementOf (db, "subpresets"));
    // The fresh info table holds exactly one row: `_ID` 1 with the version stored as the text "8".
    EXPECT_EQ ("int:1|text:database_version|text:8\n", db.dump ("select * from info"));
}

TEST_F (MigrationTool, OldProductsAreRebuiltThenGetTheirColours)
{
    makeOldContent ("7");
    makeUpdate();

    auto result = run ({ content, update });

    EXPECT_EQ (0, result.exitCode);
    EXPECT_TRUE (endsWithSuccessLine (result.out, "\n**Updated 2 products.\n"));
    // After its colours are copied, the update database is deleted.
    EXPECT_FALSE (folder.child ("update.db").exists());

    // SQLite quotes the name of a renamed table in the stored statement.
    RawDatabase db (content);
    // Rebuilds the expected statement by swapping the unquoted "CREATE TABLE products" prefix for
    // the quoted name and keeping the rest of `products20` unchanged.
    EXPECT_EQ ("CREATE TABLE \"products\"" + products20.substr (std::string ("CREATE TABLE products").size()),
               createStatementOf (db, "products"));
    // Row 1 is absent from the update, so its seven colours are empty texts. The NULLs noted above
    // come back as '' and 0, and p3's NULL logo colour is stored as ''.
    EXPECT_EQ ("int:1|text:p1|text:One|text:|int:1|text:a|text:b|text:c|int:100|int:200|int:0|int:0|int:1|"
               "text:|text:|text:|text:|text:|text:|text:\n"
               "int:2|text:p2|text:Two|text:It's|int:0|text:a|text:b|text:c|int:100|int:200|int:0|int:1|int:0|"
               "text:m2|text:t2|text:b2|text:n2|text:o2|text:x2|text:l2\n"
               "int:3|text:p3|text:Three|text:x|int:0|text:|text:|text:|int:1|int:1|int:0|int:0|int:0|"
               "text:m3|text:t3|text:b3|text:n3|text:o3|text:x3|text:\n",
               db.dump ("select * from products order by _ID"));
    EXPECT_EQ ("8", db.scalar ("select value from info where key = 'database_version'"));
}

TEST_F (MigrationTool, StoredVersionDecidesTheCopy)
{
    // The version is read as its text's leading number, also from a REAL
    // "value" column, whose texts read back as "7.0" and "8.0".
    struct Case { const char* name; const char* version; const char* valueType; bool copies; const char* stored; };
    // A run copies only when the leading number is below 8. For example, "08" reads as 8, so
    // nothing is copied and the stored text stays "08". "abc" and "-3" read as values below 8, so
    // they copy, and "9" is left as it is. In a REAL column, the version written back reads as
    // "8.0".
    const Case cases[] = {
        { "7", "7", "TEXT", true, "8" },
        { "08", "08", "TEXT", false, "08" },
        { "abc", "abc", "TEXT", true, "8" },
        { "-3", "-3", "TEXT", true, "8" },
        { "missing", nullptr, "TEXT", true, "8" },
        { "9", "9", "TEXT", false, "9" },
        { "7 in a REAL column", "7", "REAL", true, "8.0" },
        { "missing in a REAL column", nullptr, "REAL", true, "8.0" },
        { "8 in a REAL column", "8", "REAL", false, "8.0" },
    };
    const std::string copied = "text:m2|text:t2|text:b2|text:n2|text:o2|text:x2|text:l2\n"
                               "text:m3|text:t3|text:b3|text:n3|text:o3|text:x3|text:\n";

    for (const auto& c : cases)
    {
        // Both files are removed so that every case starts from fresh databases.
        folder.child ("content.db").deleteFile();
        folder.child ("update.db").deleteFile();
        makeOldContent (c.version, std::string ("CREATE TABLE info (_ID INTEGER PRIMARY KEY, key TEXT, value ") + c.valueType + ")");
        makeUpdate();

        auto result = run ({ content, update });

        EXPECT_EQ (0, result.exitCode) << c.name;
        // When nothing is copied, no "Updated" line appears before the success line.
        EXPECT_TRUE (endsWithSuccessLine (result.out, c.copies ? "\n**Updated 2 products.\n" : "")) << c.name;
        // The update database is kept exactly when no copy took place.
        EXPECT_EQ (! c.copies, folder.child ("update.db").exists()) << c.name;
        EXPECT_EQ (c.copies ? copied : "text:|text:|text:|text:|text:|text:|text:\n"
                                       "text:|text:|text:|text:|text:|text:|text:\n",
                   colours ("uuid in ('p2', 'p3') order by _ID")) << c.name;

        RawDatabase db (content);
        EXPECT_EQ (c.stored, db.scalar ("select value from info where key = 'database_version'")) << c.name;
        // A case with no version row gains one and a case with a row keeps it, so the info table
        // always ends up holding exactly one row.
        EXPECT_EQ ("1", db.scalar ("select count(*) from info")) << c.name;
    }
}

TEST_F (MigrationTool, OldLoopsAtTheEndsOfTheirRangesAreRebuilt)
{
    // A bpm of plus or minus the largest float, in the spelling "%0.8f" gives
    // and in 8 digits, with the float below it as a control, and the smallest
    // row id: each row is kept with what the typed row form stores, and the
    // run goes on to the tables after "loops".
    struct Case { const char* name; const char* id; const char* bpm; const char* stored; };
    const Case cases[] = {
        { "largest float", "1", "340282346638528859811704183484516925440.00000000", "real:3.4028234663852886e+38" },
        { "largest float, shortest spelling", "1", "3.4028234663852886e38", "real:3.4028234663852886e+38" },
        { "largest float, 8 digits", "1", "3.4028235e38", "real:3.4028234663852886e+38" },
        { "negative largest float", "1", "-3.4028234663852886e38", "real:-3.4028234663852886e+38" },
        { "negative largest float, 8 digits", "1", "-3.4028235e38", "real:-3.4028234663852886e+38" },
        { "the float below the largest", "1", "3.4028232635611926e38", "real:3.4028232635611926e+38" },
        { "smallest row id", "-9223372036854775808", "120.5", "real:120.5" },
    };

    for (const auto& c : cases)
    {
        // Only the content database is made here. The update path names nothing, so no products
        // are updated.
        folder.child ("content.db").deleteFile();
        {
            RawDatabase db (content);
            // Old-generation loops and kits tables are built with the old column counts, so both
            // are rebuilt; the kits table shows that the run continued past "loops".
            db.exec (createTable ("loops", loopsColumns, loopsOldCount) + ";" + createTable ("kits", kitsColumns, kitsOldCount) + ";"
                     "insert into loops (_ID, uuid, bpm) values (" + c.id + ", 'l1', " + c.bpm + ");"
                     "insert into kits (_ID, uuid) values (1, 'k1')");
        }

        auto result = run ({ content, update });

        EXPECT_EQ (0, result.exitCode) << c.name;
        EXPECT_TRUE (endsWithSuccessLine (result.out, "\n**Updated 0 products.\n")) << c.name;

        RawDatabase db (content);
        // The row id and the bpm must come back as the `stored` value, even at the extremes of the
        // ranges.
        EXPECT_EQ ("int:" + std::string (c.id) + "|text:l1|" + c.stored + "\n", db.dump ("select _ID, uuid, bpm from loops")) << c.name;
        // The rebuilt tables must have the new-generation column counts.
        EXPECT_EQ (std::to_string (loopsNewCount), db.scalar ("select count(*) from pragma_table_info('loops')")) << c.name;
        EXPECT_EQ (std::to_string (kitsNewCount), db.scalar ("select count(*) from pragma_table_info('kits')")) << c.name;
        EXPECT_EQ ("8", db.scalar ("select value from info where key = 'database_version'")) << c.name;
    }
}

TEST_F (MigrationTool, EveryRowWhoseUuidTheUpdateHoldsIsVisitedWhateverItsId)
{
    {
        RawDatabase db (content);
        // The table already has the new shape. Row ids 1, 3 and 7 have gaps between them, and rows
        // 1 and 7 share the uuid p2.
        db.exec (products20 + ";"
                 "insert into products (_ID, uuid, name) values (1, 'p2', 'a'), (3, 'p3', 'b'), (7, 'p2', 'c')");
    }
    makeUpdate();

    auto result = run ({ content, update });

    EXPECT_EQ (0, result.exitCode);
    // The count is of rows, not of uuids: three rows for two uuids.
    EXPECT_TRUE (endsWithSuccessLine (result.out, "\n**Updated 3 products.\n"));
    EXPECT_EQ ("text:m2|text:t2|text:b2|text:n2|text:o2|text:x2|text:l2\n"
               "text:m3|text:t3|text:b3|text:n3|text:o3|text:x3|text:\n"
               "text:m2|text:t2|text:b2|text:n2|text:o2|text:x2|text:l2\n",
               colours ("1 order by _ID"));
}

TEST_F (MigrationTool, FailedMigrationStopsTheRunWithStatus3)
{
    makeOldContent ("7");
    makeUpdate();
    {
        RawDatabase db (content);
        // A table named new_loops already exists with a single column, so the loops migration
        // fails. The loops and kits tables created here are the ones whose contents must come
        // through unchanged.
        db.exec ("create table loops (_ID INTEGER PRIMARY KEY, uuid TEXT);"
                 "insert into loops values (1, 'l1');"
                 "create table new_loops (only_column TEXT);"
                 "create table kits (_ID INTEGER PRIMARY KEY, uuid TEXT);");
    }

    auto result = run ({ content, update });

    // Status 3, no output, and the update database kept. The checks that follow find loops, kits,
    // products and the version exactly as they were written.
    EXPECT_EQ (3, result.exitCode);
    EXPECT_EQ ("", result.out);
    EXPECT_TRUE (folder.child ("update.db").exists());

    RawDatabase db (content);
    EXPECT_EQ ("int:1|text:l1\n", db.dump ("select * from loops"));
    EXPECT_EQ ("CREATE TABLE kits (_ID INTEGER PRIMARY KEY, uuid TEXT)", createStatementOf (db, "kits"));
    EXPECT_EQ (products13, createStatementOf (db, "products"));
    EXPECT_EQ ("7", db.scalar ("select value from info where key = 'database_version'"));
}

TEST_F (MigrationTool, NonAsciiPathsReachTheFileSystemUnchanged)
{
    // A folder name whose last letter is a two-byte UTF-8 sequence.
    const juce::String folderName = juce::String::fromUTF8 ("Jos\xc3\xa9");
    folder.child (folderName).createDirectory();
    const std::string databasePath = folder.path (folderName + "/content.db");

    auto result = run ({ databasePath, folder.path (folderName + "/update.db") });

    EXPECT_EQ (0, result.exitCode);
    EXPECT_TRUE (folder.child (folderName).getChildFile ("content.db").existsAsFile());
    // The folder holds only content.db, so no file was created under some other spelling of the
    // update path.
    EXPECT_EQ (1, folder.child (folderName).getNumberOfChildFiles (juce::File::findFilesAndDirectories));
}

TEST_F (MigrationTool, UpdatePathNamingTheContentDatabaseCopiesAndDeletesNothing)
{
    makeOldContent ("7");
    folder.child ("sub").createDirectory();
    // The symbolic link and the hard link each give the content database a second name that
    // differs from its path text.
    symlink (content.c_str(), folder.path ("link.db").c_str());
    link (content.c_str(), folder.path ("hard.db").c_str());

    struct Case { const char* name; std::string updatePath; std::string cwd; };
    const Case cases[] = {
        { "same text", content, {} },
        { "another spelling", folder.path ("sub") + "/../content.db", {} },
        { "relative", "content.db", folder.getFile().getFullPathName().toStdString() },
        { "symbolic link", folder.path ("link.db"), {} },
        { "hard link", folder.path ("hard.db"), {} },
    };

    for (const auto& c : cases)
    {
        {
            RawDatabase db (content);
            // Resets the version to 7 so that every case runs the migration again.
            db.exec ("update info set value = '7'");
        }

        auto result = run ({ content, c.updatePath }, c.cwd);

        EXPECT_EQ (0, result.exitCode) << c.name;
        // No "Updated" line appears, so no colours were copied from the content database into
        // itself.
        EXPECT_TRUE (endsWithSuccessLine (result.out)) << c.name;
        EXPECT_TRUE (folder.child ("content.db").existsAsFile()) << c.name;
        // `juce::File` needs an absolute path, so the relative case is passed through its
        // non-empty working directory instead of being looked up here.
        EXPECT_TRUE (juce::File (c.updatePath).exists() || ! c.cwd.empty()) << c.name;
    }

    RawDatabase db (content);
    // All three products survive every case.
    EXPECT_EQ ("3", db.scalar ("select count(*) from products"));
    EXPECT_EQ ("8", db.scalar ("select value from info where key = 'database_version'"));
}

TEST_F (MigrationTool, RowsSharingAUuidEachKeepTheirOwnValues)
{
    {
        RawDatabase db (content);
        // Two rows share the uuid p2 but have different names and release values.
        db.exec (products20 + ";"
                 "insert into products (_ID, uuid, name, released) values (1, 'p2', 'first', 1), (2, 'p2', 'second', 2)");
    }
    makeUpdate();

    auto result = run ({ content, update });

    EXPECT_EQ (0, result.exitCode);
    EXPECT_TRUE (endsWithSuccessLine (result.out, "\n**Updated 2 products.\n"));

    RawDatabase db (content);
    // Both rows take p2's colours and keep their own name and release value.
    EXPECT_EQ ("int:1|text:first|int:1|text:m2|text:l2\nint:2|text:second|int:2|text:m2|text:l2\n",
               db.dump ("select _ID, name, released, main_color, logo_accent_color from products order by _ID"));
}

TEST_F (MigrationTool, RefusedRowIsPassedOverAndTheUpdateDatabaseKept)
{
    {
        RawDatabase db (content);
        // The trigger aborts any update of the p3 row, so only p2 can take its colours.
        db.exec (products20 + ";"
                 "insert into products (_ID, uuid, name) values (1, 'p2', 'a'), (2, 'p3', 'b');"
                 "create trigger refuse before update on products when old.uuid = 'p3' "
                 "begin select raise (abort, 'refused'); end;");
    }
    makeUpdate();

    auto result = run ({ content, update });

    EXPECT_EQ (0, result.exitCode);
    EXPECT_TRUE (endsWithSuccessLine (result.out, "\n**Updated 1 products.\n"));
    // Because one row could not be updated, the update database is kept.
    EXPECT_TRUE (folder.child ("update.db").exists());
    EXPECT_EQ ("text:m2|text:t2|text:b2|text:n2|text:o2|text:x2|text:l2\n"
               "null:|null:|null:|null:|null:|null:|null:\n", colours ("1 order by _ID"));
    RawDatabase db (content);
    // The version still advances to 8 even though one row was refused.
    EXPECT_EQ ("8", db.scalar ("select value from info where key = 'database_version'"));
}
