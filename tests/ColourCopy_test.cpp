// The migration tool's colour copy, end to end: which rows it matches, what it
// writes back, and what each outcome leaves behind (status, output, stored
// generation, the update database file).

#include "ContentTables.h"
#include "TestSupport.h"

#include "KXContentSchema.h"
#include "KXDatabaseTable.h"
#include "KXValueText.h"

#include <csignal>
#include <regex>

#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;
using namespace content_tables;

namespace
{
// The output the tool gives when it cannot do the copy; the tests expect it together with exit
// status 4.
const std::string failureText = "\n**Error: unable to update products. terminating.";

std::string withoutTime (const std::string& out)
{
    // The tool prints its run time, which differs on every run; for example, "completed in 12.5ms"
    // becomes "completed in <t>ms", so outputs can be compared exactly.
    return std::regex_replace (out, std::regex ("completed in [0-9.e+-]+ms"), "completed in <t>ms");
}

std::string successAfter (const std::string& before)
{
    return before + "\n**Success: database migration completed in <t>ms. terminating.";
}

// For example, updatedLine (2) gives "\n**Updated 2 products.\n".
std::string updatedLine (int count)
{
    return "\n**Updated " + std::to_string (count) + " products.\n";
}

// One value for each of the seven colour columns in colourColumns order, so main_color gets 'm'
// and logo_accent_color gets 'l'; this is why coloured() shows "m:l" for an updated row.
const std::string updateColours = "'m', 't', 'b', 'n', 'o', 'x', 'l'";

class ColourCopy : public ::testing::Test
{
public:
    // Every run must leave standard error empty; checking it here covers every test that runs the
    // tool.
    ProgramResult run()
    {
        auto result = runProgram (MIGRATION_TOOL_PATH, { content, update });
        EXPECT_EQ ("", result.err);
        result.out = withoutTime (result.out);
        return result;
    }

    // A content database at generation 7 holding products with the given
    // (_ID, uuid) pairs, e.g. "(1, 'p1'), (2, 'p2')".
    void makeContent (const std::string& products)
    {
        // The content uses the current 20-column layout at generation 7, and a run that commits
        // moves it to 8.
        RawDatabase db (content);
        db.exec (infoTable + ";" + products20 + ";"
                 "insert into info (key, value) values ('database_version', '7');"
                 "insert into products (_ID, uuid) values " + products);
    }

    void makeUpdate (const std::string& createProducts, const std::string& rows)
    {
        RawDatabase db (update);
        // Both parts are joined with ';' so that one exec creates the table and fills it.
        db.exec (createProducts + ";" + rows);
    }

    // The standard update database: colours for p1 and p2.
    void makeStandardUpdate()
    {
        makeUpdate (products20, "insert into products (uuid, " + std::string (colourColumns) + ") values "
                                "('p1', " + updateColours + "), ('p2', " + updateColours + ")");
    }

    std::string version()
    {
        RawDatabase db (content);
        return db.scalar ("select value from info where key = 'database_version'");
    }

    // "_ID:main_color:logo_accent_color" for every product, in row id order.
    std::string coloured()
    {
        RawDatabase db (content);
        std::string text;

        // The expected strings show a NULL colour as NULL, with each entry followed by a space,
        // for example "1:m:l 3:NULL:NULL ".
        for (const auto& row : db.rows ("select _ID, main_color, logo_accent_color from products order by _ID"))
            text += row[0] + ":" + row[1] + ":" + row[2] + " ";

        return text;
    }

    // Checks update.db only; the companion-file test checks the journal and log files separately.
    bool updateExists() const { return folder.child ("update.db").exists(); }

    // Declared before content and update, because members are initialised in declaration order and
    // their initialisers call folder.path.
    TemporaryFolder folder;
    std::string content = folder.path ("content.db");
    std::string update = folder.path ("update.db");
};

//==============================================================================
// Outcomes.

TEST_F (ColourCopy, EachOutcomeLeavesItsStatusGenerationAndUpdateFile)
{
    struct Case
    {
        const char* name;
        std::function<void (ColourCopy&)> makeUpdate;
        std::string extraContentSql;
        std::string out;
        std::string colours;
        // When true, update.db must remain with exactly the bytes it had before the run.
        bool updateKept;
    };

    // Each case runs over products p1, p2 and p3, and the update supplies colours only for p1 and
    // p2 (or none at all), so p3 always stays NULL.
    const Case cases[] = {
        { "every matched row applied: update database deleted",
          [] (ColourCopy& t) { t.makeStandardUpdate(); }, "",
          successAfter (updatedLine (2)), "1:m:l 2:m:l 3:NULL:NULL ", false },
        { "a row refused for good is passed over, the others applied, the update database kept",
          [] (ColourCopy& t) { t.makeStandardUpdate(); },
          "create trigger refuse before update on products when old.uuid = 'p1' "
          "begin select raise (abort, 'refused'); end;",
          successAfter (updatedLine (1)), "1:NULL:NULL 2:m:l 3:NULL:NULL ", true },
        { "a constraint refusing a row is passed over",
          [] (ColourCopy& t) { t.makeStandardUpdate(); },
          "create table owners (colour TEXT PRIMARY KEY);"
          "create trigger keep before update on products when old.uuid = 'p2' "
          "begin insert into owners values ('same'); insert into owners values ('same'); end;",
          successAfter (updatedLine (1)), "1:m:l 2:NULL:NULL 3:NULL:NULL ", true },
        { "an update file that is no database has nothing to copy and is kept",
          [] (ColourCopy& t) { writeBytes (t.folder.child ("update.db"), std::string (5000, 'x')); }, "",
          successAfter (updatedLine (0)), "1:NULL:NULL 2:NULL:NULL 3:NULL:NULL ", true },
        { "an update products table without a uuid column has nothing to copy and is kept",
          [] (ColourCopy& t) { t.makeUpdate ("create table products (name TEXT, main_color TEXT)",
                                             "insert into products values ('p1', 'm')"); }, "",
          successAfter (updatedLine (0)), "1:NULL:NULL 2:NULL:NULL 3:NULL:NULL ", true },
        { "an update database without a products table holds no colours and is deleted",
          [] (ColourCopy& t) { t.makeUpdate ("create table other (uuid TEXT)", "insert into other values ('p1')"); }, "",
          successAfter (updatedLine (0)), "1:NULL:NULL 2:NULL:NULL 3:NULL:NULL ", false },
        { "a missing update database: nothing to copy and no file left behind",
          [] (ColourCopy&) {}, "",
          successAfter (updatedLine (0)), "1:NULL:NULL 2:NULL:NULL 3:NULL:NULL ", false },
    };

    // The fixture is shared by every case, so both files are deleted and rebuilt first.
    for (const auto& c : cases)
    {
        folder.child ("content.db").deleteFile();
        folder.child ("update.db").deleteFile();
        makeContent ("(1, 'p1'), (2, 'p2'), (3, 'p3')");

        if (! c.extraContentSql.empty())
        {
            RawDatabase db (content);
            db.exec (c.extraContentSql);
        }

        c.makeUpdate (*this);
        // Read before the run so that a kept update file can be checked byte for byte afterwards.
        const auto updateBytes = folder.child ("update.db").loadFileAsString();

        const auto result = run();

        EXPECT_EQ (0, result.exitCode) << c.name;
        EXPECT_EQ (c.out, result.out) << c.name;
        // Every one of these outcomes advances the generation, even when nothing was copied.
        EXPECT_EQ ("8", version()) << c.name;
        EXPECT_EQ (c.colours, coloured()) << c.name;
        EXPECT_EQ (c.updateKept, updateExists()) << c.name;

        if (c.updateKept)
        {
            EXPECT_EQ (updateBytes, folder.child ("update.db").loadFileAsString()) << c.name;
        }
    }
}

TEST_F (ColourCopy, CopyRolledBackBySqliteIsStatus4AndARerunCompletesIt)
{
    // RAISE (ROLLBACK) ends the whole transaction: the copy could not be done.
    makeContent ("(1, 'p1'), (2, 'p2')");
    {
        RawDatabase db (content);
        // RAISE (ROLLBACK) here fires on p2 only after p1 may already be written, so the test
        // shows that p1's write is undone as well.
        db.exec ("create trigger undo before update on products when old.uuid = 'p2' "
                 "begin select raise (rollback, 'undone'); end;");
    }
    makeStandardUpdate();

    auto result = run();

    EXPECT_EQ (4, result.exitCode);
    EXPECT_EQ (failureText, result.out);
    // The generation staying at 7 shows that nothing of the run was committed, and the update file
    // is kept for a rerun.
    EXPECT_EQ ("7", version());
    EXPECT_EQ ("1:NULL:NULL 2:NULL:NULL ", coloured());
    EXPECT_TRUE (updateExists());

    {
        RawDatabase db (content);
        db.exec ("drop trigger undo");
    }

    // With the trigger dropped, the same files now give a full copy and the update file is
    // deleted.
    result = run();

    EXPECT_EQ (0, result.exitCode);
    EXPECT_EQ (successAfter (updatedLine (2)), result.out);
    EXPECT_EQ ("8", version());
    EXPECT_EQ ("1:m:l 2:m:l ", coloured());
    EXPECT_FALSE (updateExists());
}

//==============================================================================
// Matching.

TEST_F (ColourCopy, RowsMatchAsTheUuidLookupWould)
{
    struct Case
    {
        const char* name;
        std::string contentRows;
        std::string createUpdate;
        std::string updateRows;
        int updated;
        std::string colours;
    };

    // Each case varies one matching rule: column order, collation, column type, blob against text,
    // duplicates, missing columns, unusual row ids and NULL uuids.
    const Case cases[] = {
        { "update columns in another order are read by name",
          "(1, 'p1'), (2, 'p2')",
          "create table products (logo_accent_color TEXT, main_color TEXT, name TEXT, uuid TEXT)",
          "insert into products values ('l1', 'm1', 'p2', 'p1'), ('l2', 'm2', 'p1', 'p2')",
          2, "1:m1:l1 2:m2:l2 " },
        { "a NOCASE uuid column matches in any case",
          "(1, 'p1'), (2, 'P2'), (3, 'p3')",
          "create table products (uuid TEXT COLLATE NOCASE, main_color TEXT, logo_accent_color TEXT)",
          "insert into products values ('P1', 'm1', 'l1'), ('p2', 'm2', 'l2')",
          2, "1:m1:l1 2:m2:l2 3:NULL:NULL " },
        { "an INTEGER uuid column matches its numbers",
          "(1, '42'), (2, 'p2')",
          "create table products (uuid INTEGER, main_color TEXT, logo_accent_color TEXT)",
          "insert into products values (42, 'm1', 'l1'), ('p2', 'm2', 'l2')",
          2, "1:m1:l1 2:m2:l2 " },
        { "a text uuid column does not match a blob of the same bytes",
          "(1, 'p1'), (2, 'p2')",
          "create table products (uuid TEXT, main_color TEXT, logo_accent_color TEXT)",
          "insert into products values (cast ('p1' as blob), 'm1', 'l1'), ('p2', 'm2', 'l2')",
          1, "1:NULL:NULL 2:m2:l2 " },
        { "the first update row holding a uuid gives the colours",
          "(1, 'p1')",
          "create table products (uuid TEXT, main_color TEXT, logo_accent_color TEXT)",
          "insert into products values ('p1', 'first', 'l'), ('p1', 'second', 'l')",
          1, "1:first:l " },
        { "a missing colour column gives empty text",
          "(1, 'p1')",
          "create table products (uuid TEXT, main_color TEXT)",
          "insert into products values ('p1', 'm1')",
          1, "1:m1: " },
        { "rows at ids 0, negative and beyond the row count all get the colours",
          "(-1, 'p1'), (0, 'p2'), (5, 'p1'), (1000, 'p2')",
          products20, "insert into products (uuid, " + std::string (colourColumns) + ") values "
                      "('p1', " + updateColours + "), ('p2', " + updateColours + ")",
          4, "-1:m:l 0:m:l 5:m:l 1000:m:l " },
        { "a NULL content uuid matches an empty update uuid, as its empty text would",
          "(1, NULL), (2, 'p2')",
          "create table products (uuid TEXT, main_color TEXT, logo_accent_color TEXT)",
          "insert into products values ('', 'm0', 'l0')",
          1, "1:m0:l0 2:NULL:NULL " },
    };

    // Rebuilt fresh for each case, like the outcome cases above.
    for (const auto& c : cases)
    {
        folder.child ("content.db").deleteFile();
        folder.child ("update.db").deleteFile();
        makeContent (c.contentRows);
        makeUpdate (c.createUpdate, c.updateRows);

        const auto result = run();

        EXPECT_EQ (0, result.exitCode) << c.name;
        EXPECT_EQ (successAfter (updatedLine (c.updated)), result.out) << c.name;
        EXPECT_EQ (c.colours, coloured()) << c.name;
        // A readable update with a products table and a uuid column is deleted whether or not
        // anything matched.
        EXPECT_FALSE (updateExists()) << c.name;
    }
}

// Rows that grow when their colours arrive move within the table's pages
// while the copy walks it; each is written once, and none is missed.
TEST_F (ColourCopy, RowsThatGrowAreEachWrittenOnce)
{
    {
        RawDatabase db (content);
        // The trigger adds 1 to released for each write of a row; the guard new.released =
        // old.released keeps the trigger's own update from counting again, so released = 1 proves
        // exactly one write.
        db.exec (infoTable + ";" + products20 + ";"
                 "insert into info (key, value) values ('database_version', '7');"
                 "with recursive n (x) as (select 1 union all select x + 1 from n where x < 2000) "
                 "insert into products (_ID, uuid, released) select x, 'p' || x, 0 from n;"
                 "create trigger counted after update on products begin "
                 "update products set released = released + 1 where _ID = new._ID and new.released = old.released; end;");
    }
    // Each main_color is 400 'm' characters, so each row grows enough that it must move within the
    // table's pages.
    makeUpdate (products20, "with recursive n (x) as (select 1 union all select x + 1 from n where x < 2000) "
                            "insert into products (uuid, main_color, logo_accent_color) "
                            "select 'p' || x, printf ('%.400c', 'm'), 'l' from n");

    const auto result = run();

    EXPECT_EQ (0, result.exitCode);
    EXPECT_EQ (successAfter (updatedLine (2000)), result.out);
    RawDatabase db (content);
    EXPECT_EQ ("2000", db.scalar ("select count(*) from products where length (main_color) = 400 and logo_accent_color = 'l'"));
    // A count of 2000 at released = 1 shows that no row was missed and none was written twice.
    EXPECT_EQ ("2000", db.scalar ("select count(*) from products where released = 1"));
    EXPECT_FALSE (updateExists());
}

//==============================================================================
// What is written back.

TEST_F (ColourCopy, TextKeepsEveryByteIncludingNul)
{
    makeContent ("(1, 'p1')");
    {
        RawDatabase db (content);
        // The name holds a NUL byte inside text, and the description holds bytes that are not
        // valid UTF-8, stored as text.
        db.exec ("update products set name = 'ab' || char (0) || 'cd', description = cast (x'ff00fe' as text) where _ID = 1");
    }
    makeUpdate (products20, "insert into products (uuid, main_color, logo_accent_color) values "
                            "('p1', 'x' || char (0) || 'y', cast (x'c3' as text))");

    const auto result = run();

    EXPECT_EQ (0, result.exitCode);
    RawDatabase db (content);
    // Each field shows its type and value; the name and description stay text with unchanged
    // bytes, and the colours keep their NUL (780079) and the lone byte C3.
    EXPECT_EQ ("text:text|text:6162006364|text:text|text:FF00FE|text:780079|text:C3\n",
               db.dump ("select typeof (name), hex (name), typeof (description), hex (description), "
                        "hex (main_color), hex (logo_accent_color) from products"));
}

// The write-back gives every column the value the typed row form stores, as
// reading each row and writing it back through the table's composed
// statements does.
TEST_F (ColourCopy, WriteBackStoresWhatTheRowFormStores)
{
    makeContent ("(1, 'p1'), (2, 'p2'), (3, 'p3'), (4, 'p4')");
    {
        RawDatabase db (content);
        // Deliberately awkward stored values: reals and text in integer columns, values beyond 32
        // and at 64-bit limits, a blob in a text column, a quote in the name, and NULL.
        db.exec ("update products set name = 42, released = 3.7, created_at = 'x', updated_at = -5, fresh = '12abc', "
                 "has_fresh = 4294967297, favorite = 2.5e20 where _ID = 1;"
                 "update products set released = -2147483649, created_at = 9223372036854775807, "
                 "updated_at = 1.9, description = x'6869', primary_color = 7.25 where _ID = 2;"
                 "update products set created_at = '1234abc', updated_at = -9223372036854775808, "
                 "fresh = NULL, name = 'It''s' where _ID = 3;");
    }
    // p1's colours cover integer, real, NULL, blob, empty text and text, so each storage class
    // passes through the typed row form.
    makeUpdate (products20, "insert into products (uuid, " + std::string (colourColumns) + ") values "
                            "('p1', 'm', 5, 2.5, NULL, x'41', '', 'l'), ('p2', " + updateColours + "), "
                            "('p3', " + updateColours + "), ('p4', " + updateColours + ")");

    // The reference: the same file updated row by row through the table.
    const auto reference = folder.path ("reference.db");
    // The reference is built from the same starting file before the tool runs, through the typed
    // table code instead of the tool.
    ASSERT_TRUE (folder.child ("content.db").copyFileTo (folder.child ("reference.db")));
    {
        sql::Database contentDb, updateDb;
        ASSERT_TRUE (contentDb.open (reference));
        ASSERT_TRUE (updateDb.open (update));
        KXDatabaseTable destination (contentDb, "products", KXLineStoreColumns, "uuid");
        KXDatabaseTable source (updateDb, "products", KXLineStoreColumns, "uuid");

        // Goes through row ids 1 to 4 one at a time, reading each row, finding its source row by
        // uuid, copying the colour columns and writing the row back.
        for (int id = 1; id <= 4; ++id)
        {
            KXDatabaseRow row, sourceRow;
            juce::String uuid;
            ASSERT_TRUE (destination.getRowFromTable (id, row));
            ASSERT_TRUE (row.get ("uuid", uuid));
            ASSERT_TRUE (source.getRowFromTable (uuid, sourceRow));

            for (const auto& name : kKXProductColourColumns)
            {
                juce::String colour;
                (void) sourceRow.get (name, colour);
                (void) row.set (name, colour);
            }

            ASSERT_TRUE (destination.updateRowWithID (id, row));
        }
    }

    const auto result = run();
    EXPECT_EQ (0, result.exitCode);
    EXPECT_EQ (successAfter (updatedLine (4)), result.out);

    RawDatabase copied (content), expected (reference);
    const std::string everything = "select * from products order by _ID";
    // The whole table must match column for column, not just the colours.
    EXPECT_EQ (expected.dump (everything), copied.dump (everything));
}

//==============================================================================
// Locks held by another process.

// The update database locked by another process for the whole of a run (the
// lock is this test process's own, so to the tool's process it is another
// process's lock). An exclusive lock held past the busy timeout makes the copy
// impossible: it applies nothing and a rerun completes it. A write lock lets
// readers in.
TEST_F (ColourCopy, LockedUpdateDatabaseEitherWaitsOrFailsWithNothingApplied)
{
    struct Case { const char* name; const char* mode; int status; };
    const Case cases[] = {
        { "exclusive lock held through the run", "EXCLUSIVE", 4 },
        { "write lock held through the run", "IMMEDIATE", 0 },
    };

    for (const auto& c : cases)
    {
        folder.child ("content.db").deleteFile();
        folder.child ("update.db").deleteFile();
        makeContent ("(1, 'p1'), (2, 'p2')");
        makeStandardUpdate();

        {
            RawDatabase lock (update);
            // BEGIN EXCLUSIVE takes SQLite's exclusive lock, which shuts out readers; BEGIN
            // IMMEDIATE takes a reserved lock, which still lets readers in.
            lock.exec (std::string ("BEGIN ") + c.mode);
            const auto result = run();
            // The lock is released only after run returns, so it is held through the whole run.
            lock.exec ("ROLLBACK");

            EXPECT_EQ (c.status, result.exitCode) << c.name;

            if (c.status == 4)
            {
                EXPECT_EQ (failureText, result.out) << c.name;
                EXPECT_EQ ("7", version()) << c.name;
                EXPECT_EQ ("1:NULL:NULL 2:NULL:NULL ", coloured()) << c.name;
                EXPECT_TRUE (updateExists()) << c.name;
            }
        }

        // Once the lock is gone, a rerun completes the copy in both cases.
        const auto result = run();
        EXPECT_EQ (0, result.exitCode) << c.name;
        EXPECT_EQ ("8", version()) << c.name;
        EXPECT_EQ ("1:m:l 2:m:l ", coloured()) << c.name;
        EXPECT_FALSE (updateExists()) << c.name;
    }
}
} // namespace

//==============================================================================
// The update database's companions: what the installer's writer left beside
// it is applied as SQLite would apply it, without changing the installer's
// files, and nothing of it stays once the update database is deleted.

namespace
{
// Runs `write` on the database at `path` in a child process that is killed
// before it closes the connection: the journal or log stays as a writer
// that died left it.
void writeAndDie (const std::string& path, const std::string& write)
{
    const pid_t child = ::fork();

    if (child == 0)
    {
        sqlite3* db = nullptr;

        // A failed open or exec exits with 1 instead of being killed, and the parent's WIFSIGNALED
        // check catches that.
        if (sqlite3_open (path.c_str(), &db) != SQLITE_OK || sqlite3_exec (db, write.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            ::_exit (1);

        ::raise (SIGKILL);
    }

    int status = 0;
    ASSERT_EQ (child, ::waitpid (child, &status, 0));
    // Must end by signal, so the files really are left as a writer that died would leave them.
    ASSERT_TRUE (WIFSIGNALED (status)) << "the writer ended before it was killed";
}

// Enough rows that an update of every one spills pages into the file before
// its commit.
std::string manyProductsWithColours (const std::string& colours)
{
    // Adds 2998 filler rows (uuids filler3 to filler3000) with 200-character names; none of them
    // matches a content uuid.
    return "with recursive n (i) as (select 3 union all select i + 1 from n where i < 3000) "
           "insert into products (uuid, name, " + std::string (colourColumns) + ") "
           "select 'filler' || i, hex (randomblob (100)), " + colours + " from n";
}
}

TEST_F (ColourCopy, UpdateDatabaseCompanionsAreAppliedAndLeaveNothingBehind)
{
    struct Case
    {
        const char* name;
        std::function<void (ColourCopy&)> makeUpdate;
        std::vector<const char*> companions;    // beside update.db before the run
    };

    const Case cases[] = {
        { "a hot journal left by a writer killed mid-transaction is rolled back",
          [] (ColourCopy& t)
          {
              t.makeStandardUpdate();
              {
                  RawDatabase db (t.update);
                  db.exec (manyProductsWithColours (updateColours));
              }
              // A 10-page cache forces the uncommitted update's pages into the file, so a hot
              // journal holding the original pages is left behind.
              writeAndDie (t.update, "pragma cache_size = 10; begin; update products set main_color = 'uncommitted', "
                                     "logo_accent_color = 'uncommitted'");
          },
          { "-journal" } },
        { "a WAL log holding committed rows is applied",
          [] (ColourCopy& t)
          {
              // The rows argument switches the empty update database to WAL mode.
              t.makeUpdate (products20, "pragma journal_mode = wal");
              // With automatic checkpoints off, the committed rows stay only in the -wal file when
              // the writer dies.
              writeAndDie (t.update, "pragma wal_autocheckpoint = 0; insert into products (uuid, "
                                     + std::string (colourColumns) + ") values ('p1', " + updateColours
                                     + "), ('p2', " + updateColours + ")");
          },
          { "-wal", "-shm" } },
        { "a WAL database with a clean log",
          [] (ColourCopy& t)
          {
              t.makeStandardUpdate();
              RawDatabase db (t.update);
              db.exec ("pragma journal_mode = wal");
          },
          {} },
    };

    for (const auto& c : cases)
    {
        // Companion files from an earlier case are deleted as well, so each case sees only its
        // own.
        for (const auto* name : { "content.db", "update.db", "update.db-journal", "update.db-wal", "update.db-shm" })
            folder.child (name).deleteFile();

        makeContent ("(1, 'p1'), (2, 'p2'), (3, 'p3')");
        c.makeUpdate (*this);

        // Checked before the run so that each case really starts with its companion files present.
        for (const auto* suffix : c.companions)
            ASSERT_TRUE (folder.child (juce::String ("update.db") + suffix).existsAsFile()) << c.name << ": " << suffix;

        const auto result = run();

        EXPECT_EQ (0, result.exitCode) << c.name;
        EXPECT_EQ (successAfter (updatedLine (2)), result.out) << c.name;
        EXPECT_EQ ("8", version()) << c.name;
        EXPECT_EQ ("1:m:l 2:m:l 3:NULL:NULL ", coloured()) << c.name;

        // Neither the update database nor any journal, log or shared-memory file may remain.
        for (const auto* name : { "update.db", "update.db-journal", "update.db-wal", "update.db-shm" })
            EXPECT_FALSE (folder.child (name).exists()) << c.name << ": " << name << " stays";
    }
}

TEST_F (ColourCopy, UpdateDatabaseInAMissingFolderIsNotOpenedAndNothingIsRemoved)
{
    struct Case { const char* name; const char* update; };

    const Case cases[] = {
        { "a path into a folder that does not exist", "missing/update.db" },
        { "a path through a link into a folder that does not exist", "link/update.db" },
    };

    for (const auto& c : cases)
    {
        folder.child ("content.db").deleteFile();
        folder.child ("link").deleteFile();
        makeContent ("(1, 'p1'), (2, 'p2')");
        // The link points at "gone", which is never created, so it dangles.
        ASSERT_EQ (0, ::symlink (folder.path ("gone").c_str(), folder.path ("link").c_str()));
        update = folder.path (c.update);

        const auto result = run();

        EXPECT_EQ (0, result.exitCode) << c.name;
        // When the update is never opened, no count line is printed at all, unlike a missing
        // update.db in an existing folder, which prints "Updated 0".
        EXPECT_EQ (successAfter (""), result.out) << c.name << ": no count line of the copy's own";
        EXPECT_EQ ("8", version()) << c.name;
        // The tool must leave the dangling link in place.
        EXPECT_TRUE (folder.child ("link").isSymbolicLink()) << c.name << ": the link stays";
    }
}
