// The table rebuild, migrate() and migrateThroughRows(): a stored table
// rebuilt to the current column list inside one transaction, keeping rows,
// row ids and text bytes and rolling back on failure; keeping what hangs on
// the table (its indexes and triggers, and the views and triggers elsewhere
// that name it); writing nothing when its transaction cannot begin; and
// treating a leftover "new_" table alike on both rebuild paths.

#include "LayerTestSupport.h"

#include "KXContentSchema.h"
#include "KXDatabaseTable.h"
#include "KXValueText.h"
#include "sql/Statement.h"

#include <cfloat>
#include <cmath>
#include <random>

using layer_testing::ScopedTimeZone;
using layer_testing::StatementLog;
using testing_support::createStatementOf;
using testing_support::RawDatabase;

namespace
{
    // Short aliases for the layer's column type codes, so the column lists below read as name and
    // type pairs.
    constexpr int Int = kKXDatabaseColumnType_Int;
    constexpr int Float = kKXDatabaseColumnType_Float;
    constexpr int String = kKXDatabaseColumnType_String;
    constexpr int Time = kKXDatabaseColumnType_Time;
}

//==============================================================================
// The rebuild's statements, what it keeps, and its rollback.

namespace rebuild_transaction
{
namespace
{
    // _ID, uuid and one more integer column: the layout most tests grow to.
    const KXDatabaseColumnList grownColumns = makeColumnList ({ { "_ID", Int }, { "uuid", String }, { "extra", Int } });

    // Fixture for the single-database tests: each test works on the layer's `database` connection
    // and reads and writes the same file through `raw`, so it can see what the rebuild left
    // behind.
    class TableMigration : public layer_testing::LayerDatabaseTest
    {
    protected:
        // The statements of a log without the inserts.
        static std::vector<std::string> withoutInserts (const StatementLog& log)
        {
            std::vector<std::string> result;

            // Keeps every statement except those starting with lowercase "insert ". The copy
            // itself starts with "WITH", so it stays in the result.
            for (const auto& s : log.statements())
                if (s.compare (0, 7, "insert ") != 0)
                    result.push_back (s);

            return result;
        }

        // sqlite3_get_autocommit returns 0 while a transaction is open. A false result after a
        // failed migrate means the layer ended its transaction.
        bool layerInTransaction() const { return sqlite3_get_autocommit (database.getHandle()) == 0; }

        // The old table "t" (_ID, uuid) with rows a, b, c, d at ids 1 to 4.
        void createFourRows()
        {
            // Four rows with ids 1 to 4 in a table narrower than `grownColumns`, so migrate must
            // rebuild it.
            raw.exec ("CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT);"
                      "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd')");
        }
    };
}

//==============================================================================
TEST_F (TableMigration, ProductsGainTheSevenColourColumns)
{
    {
        // Constructing the table in its own scope creates "products" with the old product layout.
        // The inserts below then fill its 13 columns.
        KXDatabaseTable old (database, "products", KXProductStoreColumns, "uuid");
    }

    // Row 3 holds a uuid with an escaped quote, and the rows differ in every old column. The
    // comparison of `before` with the result then shows that each value lands in its own column.
    raw.exec ("INSERT INTO products VALUES (3, 'p''1', 'One', 'First', 1, '#111', '#222', '#333', 1517486400, -5, 0, 1, 0);"
              "INSERT INTO products VALUES (7, 'p2', 'Two', 'Second', 0, 'a', 'b', 'c', 0, 0, 1, 0, 1)");
    const std::string oldColumns = "_ID, uuid, name, description, released, primary_color, secondary_color, "
                                   "tertiary_color, created_at, updated_at, fresh, has_fresh, favorite";
    const std::string colours = "main_color, macro_track_color, top_bar_bg_color, nav_bar_bg_color, "
                                "nav_bar_border_color, nav_bar_accent_color, logo_accent_color";
    // Snapshot of only the old columns, so it can be compared with the same select after the seven
    // colour columns are added.
    const auto before = raw.dump ("select " + oldColumns + " from products order by _ID");

    // The same stored table, now described with the line layout. That layout has more columns, so
    // migrate rebuilds the table.
    KXDatabaseTable products (database, "products", KXLineStoreColumns, "uuid");
    // Records every statement the layer's connection runs from here on. This lets the test assert
    // the exact sequence below.
    StatementLog log (database.getHandle());

    EXPECT_TRUE (products.migrate());

    const std::string newLayout =
        " (_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT, description TEXT, released INTEGER, primary_color TEXT, "
        "secondary_color TEXT, tertiary_color TEXT, created_at INTEGER, updated_at INTEGER, fresh INTEGER, "
        "has_fresh INTEGER, favorite INTEGER, main_color TEXT, macro_track_color TEXT, top_bar_bg_color TEXT, "
        "nav_bar_bg_color TEXT, nav_bar_border_color TEXT, nav_bar_accent_color TEXT, logo_accent_color TEXT)";

    // The expected sequence: read the stored columns and the foreign-key setting, take the write
    // lock at BEGIN, read the index and trigger texts to restore later, check for a leftover new_
    // table, create it, and copy all rows in one INSERT. The copy converts each old column by type
    // and fills new columns with literal defaults. Then the old table is dropped and the new one
    // renamed, with legacy_alter_table read, switched ON around the rename and OFF after it, and
    // finally the commit.
    const std::vector<std::string> expected {
        "pragma table_info(products)",
        "PRAGMA foreign_keys",
        "BEGIN IMMEDIATE TRANSACTION",
        "SELECT sql FROM sqlite_schema WHERE tbl_name = ? COLLATE NOCASE "
            "AND type IN ('index', 'trigger') AND sql IS NOT NULL ORDER BY rowid",
        "select count(*) from sqlite_master where type = 'table' and name = 'new_products'",
        "CREATE TABLE new_products" + newLayout,
        "WITH old_rows (c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12) AS (SELECT * FROM products) "
            "INSERT INTO new_products (_ID, uuid, name, description, released, primary_color, secondary_color, "
            "tertiary_color, created_at, updated_at, fresh, has_fresh, favorite, main_color, macro_track_color, "
            "top_bar_bg_color, nav_bar_bg_color, nav_bar_border_color, nav_bar_accent_color, logo_accent_color) "
            "SELECT kx_rowid(c0), ifnull(CAST(c1 AS TEXT), ''), ifnull(CAST(c2 AS TEXT), ''), "
            "ifnull(CAST(c3 AS TEXT), ''), kx_int(c4), ifnull(CAST(c5 AS TEXT), ''), ifnull(CAST(c6 AS TEXT), ''), "
            "ifnull(CAST(c7 AS TEXT), ''), kx_time(c8), kx_time(c9), kx_int(c10), kx_int(c11), kx_int(c12), "
            "'', '', '', '', '', '', '' FROM old_rows",
        "DROP TABLE products",
        "PRAGMA legacy_alter_table",
        "PRAGMA legacy_alter_table=ON",
        "ALTER TABLE new_products RENAME TO products",
        "PRAGMA legacy_alter_table=OFF",
        "COMMIT TRANSACTION" };
    // No index or trigger statements appear after the copy, because this table has none to
    // restore.
    EXPECT_EQ (expected, log.statements()) << "one statement copies every row";

    // SQLite's rename quotes the table name in the stored CREATE text, so the expected text starts
    // with CREATE TABLE "products".
    EXPECT_EQ ("CREATE TABLE \"products\"" + newLayout, createStatementOf (raw, "products"));
    // An empty text means no schema entry, so the temporary new_ table is gone after the rename.
    EXPECT_EQ ("", createStatementOf (raw, "new_products"));
    EXPECT_EQ (before, raw.dump ("select " + oldColumns + " from products order by _ID"))
        << "every row keeps its row id and values";
    // Each of the two rows gets the empty text default in all seven new string columns.
    EXPECT_EQ ("text:|text:|text:|text:|text:|text:|text:\ntext:|text:|text:|text:|text:|text:|text:\n",
               raw.dump ("select " + colours + " from products order by _ID"));

    log.clear();
    // The stored column count now equals the layout's, so only the table_info query runs and
    // nothing is rebuilt.
    EXPECT_TRUE (products.migrate()) << "a second migrate finds the layout current";
    EXPECT_EQ (std::vector<std::string> { "pragma table_info(products)" }, log.statements());
}

TEST_F (TableMigration, MatchingColumnCountRunsOnlyTheLayoutTest)
{
    // Three stored columns against three layout columns, with entirely different names and types.
    raw.exec ("CREATE TABLE t (a TEXT, b REAL, c BLOB); INSERT INTO t VALUES ('x', 1.5, NULL)");
    KXDatabaseTable table (database, "t", grownColumns, "uuid");
    StatementLog log (database.getHandle());

    // Only the column count decides whether to rebuild. Equal counts mean success with no
    // transaction at all.
    EXPECT_TRUE (table.migrate());
    EXPECT_EQ (std::vector<std::string> { "pragma table_info(t)" }, log.statements());
    EXPECT_EQ ("CREATE TABLE t (a TEXT, b REAL, c BLOB)", createStatementOf (raw, "t"))
        << "names and types are not compared";
}

TEST_F (TableMigration, NewColumnsGetDefaultsByType)
{
    // The expected default for the time column differs per zone by that zone's offset from the UTC
    // value. EST5 adds 18000 seconds (five hours), the CET case subtracts 3600 and the +09 case
    // subtracts 32400. So the default is a fixed local time read in the current zone, and the CET
    // case shows standard time, not summer time, at that moment.
    struct Case { const char* name; const char* zone; std::string defaultSeconds; };
    const Case cases[] = {
        { "UTC",                         "UTC0",                        "1517486400" },
        { "five hours west",             "EST5",                        "1517504400" },
        { "one hour east with summer time", "CET-1CEST,M3.5.0,M10.5.0/3", "1517482800" },
        { "nine hours east",             "<+09>-9",                     "1517454000" },
    };

    // One column of each known type plus type code 9, which no named constant covers. Its new
    // values come out as NULL.
    const auto columns = makeColumnList ({ { "_ID", Int }, { "uuid", String }, { "i", Int }, { "f", Float },
                                           { "s", String }, { "t", Time }, { "odd", 9 } });
    int n = 0;

    for (const auto& c : cases)
    {
        // Each zone gets a table of its own in the same database (t1, t2, …), so the rebuilds do
        // not see each other's results.
        const auto name = "t" + std::to_string (++n);
        raw.exec ("CREATE TABLE " + name + " (_ID INTEGER PRIMARY KEY, uuid TEXT); INSERT INTO " + name + " VALUES (5, 'a')");

        // The zone is set before the table is built and migrated, so the time default is computed
        // in that zone.
        ScopedTimeZone zone (c.zone);
        KXDatabaseTable table (database, name, columns, "uuid");
        EXPECT_TRUE (table.migrate()) << c.name;
        // Expected defaults for new columns by type: Int 0, Float 0.0, String the empty text, Time
        // the zone-dependent seconds, unknown type NULL. The existing _ID and uuid keep 5 and 'a'.
        EXPECT_EQ ("int:5|text:a|int:0|real:0|text:|int:" + c.defaultSeconds + "|null:\n",
                   raw.dump ("select * from " + name)) << c.name;
    }
}

TEST_F (TableMigration, OldNullAndNonNumericValues)
{
    raw.exec ("CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT, n INTEGER, f REAL, s TEXT, t INTEGER)");

    struct Case { const char* name; std::string values; std::string expected; };
    // Old values are converted by the target type. NULL becomes the zero of its type. Text is read
    // for leading digits, so '12abc' gives 12 and '7s' gives 7 while 'many' gives 0. An Int column
    // keeps only 32 bits, so 4294967297 (2^32 + 1) becomes 1, while the Time column keeps a full
    // 64-bit value.
    const Case cases[] = {
        { "NULLs become zero forms, not defaults", "NULL, NULL, NULL, NULL",       "int:0|real:0|text:|int:0" },
        { "non-numeric texts become 0",           "'many', 'fast', 'x', 'soon'",   "int:0|real:0|text:x|int:0" },
        { "leading digits are read",              "'12abc', '0.1x', '', '7s'",     "int:12|real:0.10000000000000001|text:|int:7" },
        { "float 0.1 and negative time",          "-3, 0.1, 'O''Brien', -1",       "int:-3|real:0.10000000000000001|text:O'Brien|int:-1" },
        { "integer above 32 bits is truncated",   "4294967297, 2.5, 'y', 1517486400", "int:1|real:2.5|text:y|int:1517486400" },
    };

    int id = 0;

    // Each case goes into a row with id 1, 2, … in order, so the check loop below can find it
    // again by counting the same way.
    for (const auto& c : cases)
        raw.exec ("INSERT INTO t VALUES (" + std::to_string (++id) + ", 'k', " + c.values + ")");

    const auto columns = makeColumnList ({ { "_ID", Int }, { "uuid", String }, { "n", Int }, { "f", Float },
                                           { "s", String }, { "t", Time }, { "extra", Int } });
    KXDatabaseTable table (database, "t", columns, "uuid");
    // Stops the test on failure, because the per-row checks below would all fail for the same
    // reason.
    ASSERT_TRUE (table.migrate());

    id = 0;

    // Every row also gets 0 in the new "extra" column, hence the "|int:0" appended to each
    // expectation.
    for (const auto& c : cases)
        EXPECT_EQ (c.expected + "|int:0\n", raw.dump ("select n, f, s, t, extra from t where _ID = " + std::to_string (++id)))
            << c.name;

}

TEST_F (TableMigration, RowIdsAboveThirtyTwoBitsAndTextBytesAreKept)
{
    // Row ids beyond 32 bits in both directions, up to the 64-bit maximum, and texts made from raw
    // bytes, combining characters, quotes and line breaks. The hex and typeof query compares them
    // byte for byte and type for type.
    raw.exec ("CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT);"
              "INSERT INTO t VALUES (2147483648, 'a', CAST (X'FFFE' AS TEXT));"
              "INSERT INTO t VALUES (9223372036854775807, 'b', 'Caf' || char (233) || ' e' || char (769));"
              "INSERT INTO t VALUES (-2147483649, 'c', 'O''Brien' || char (10) || char (13) || 'x');"
              "INSERT INTO t VALUES (4294967297, CAST (X'C0AF' AS TEXT), '')");
    const std::string query = "select _ID, hex (uuid), typeof (uuid), hex (name), typeof (name) from t order by _ID";
    const auto before = raw.dump (query);

    const auto columns = makeColumnList ({ { "_ID", Int }, { "uuid", String }, { "name", String }, { "extra", Int } });
    KXDatabaseTable table (database, "t", columns, "uuid");

    ASSERT_TRUE (table.migrate());
    EXPECT_EQ (before, raw.dump (query));
    // All four rows received the Int default 0 in the added column.
    EXPECT_EQ ("4", raw.scalar ("select count(*) from t where extra = 0"));
}

TEST_F (TableMigration, EmptyTableIsRebuilt)
{
    // A table with no rows still has too few columns, so migrate rebuilds it and copies nothing.
    raw.exec ("CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT)");
    KXDatabaseTable table (database, "t", grownColumns, "uuid");

    EXPECT_TRUE (table.migrate());
    // After the rename, the CREATE text carries the quoted name and the added column.
    EXPECT_EQ ("CREATE TABLE \"t\" (_ID INTEGER PRIMARY KEY, uuid TEXT, extra INTEGER)", createStatementOf (raw, "t"));
    EXPECT_EQ ("0", raw.scalar ("select count(*) from t"));
}

TEST_F (TableMigration, ExistingNewTableIsFilledWithoutBeingRecreated)
{
    createFourRows();
    // A leftover new_t with its own DEFAULT 5 for "extra". Migrate must reuse it as it is.
    raw.exec ("CREATE TABLE new_t (_ID INTEGER PRIMARY KEY, uuid TEXT, extra INTEGER DEFAULT 5)");
    KXDatabaseTable table (database, "t", grownColumns, "uuid");
    StatementLog log (database.getHandle());

    EXPECT_TRUE (table.migrate());
    // No CREATE statement runs, because the existing new_t is filled in place.
    EXPECT_TRUE (log.startingWith ("CREATE").empty());
    EXPECT_EQ ("CREATE TABLE \"t\" (_ID INTEGER PRIMARY KEY, uuid TEXT, extra INTEGER DEFAULT 5)", createStatementOf (raw, "t"));
    // The leftover's schema (DEFAULT 5) survives the rename, yet every row holds 0. The copy
    // writes the default for Int explicitly, so the column's DEFAULT never applies.
    EXPECT_EQ ("1|a|0,2|b|0,3|c|0,4|d|0", raw.scalar ("select group_concat (_ID || '|' || uuid || '|' || extra, ',') from t"));
}

TEST_F (TableMigration, FailedInsertRollsEverythingBack)
{
    createFourRows();
    // The CHECK makes the copy fail on the third row, 'c', after rows 1 and 2 were already
    // inserted within the same statement.
    raw.exec ("CREATE TABLE new_t (_ID INTEGER PRIMARY KEY, uuid TEXT CHECK (uuid <> 'c'), extra INTEGER NOT NULL)");
    const auto before = raw.dump ("select * from t");

    KXDatabaseTable table (database, "t", grownColumns, "uuid");
    StatementLog log (database.getHandle());

    // Migrate reports the failure and does not drop the old table.
    EXPECT_FALSE (table.migrate());
    // The copy is a single statement, so exactly one "WITH old_rows" entry appears even though it
    // fails partway through the rows.
    EXPECT_EQ (1u, log.startingWith ("WITH old_rows ").size()) << "one statement copies the rows, and it fails";
    EXPECT_EQ (1, log.countOf ("ROLLBACK TRANSACTION"));
    EXPECT_EQ (0, log.countOf ("COMMIT TRANSACTION"));
    EXPECT_EQ (0, log.countOf ("DROP TABLE t"));
    // The rollback also ended the transaction on the layer's connection.
    EXPECT_FALSE (layerInTransaction());

    EXPECT_EQ (before, raw.dump ("select * from t"));
    EXPECT_EQ ("CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT)", createStatementOf (raw, "t"));
    // new_t existed before the rebuild, so it survives the rollback, but none of the rows copied
    // into it before the failure remain.
    EXPECT_EQ ("0", raw.scalar ("select count(*) from new_t")) << "the rows copied before the failure are gone";
}

TEST_F (TableMigration, FailedReadOfTheOldTableRollsBack)
{
    // Reading the third row fails (integer overflow in a generated column, which
    // the layout test does not count), after two rows have arrived: nothing of
    // the partial read may survive, and the old table must not be dropped.
    createFourRows();
    raw.exec ("ALTER TABLE t ADD COLUMN g INTEGER GENERATED ALWAYS AS "
              "(abs (CASE WHEN _ID = 3 THEN -9223372036854775807 - 1 ELSE 0 END)) VIRTUAL");
    const auto before = raw.dump ("select _ID, uuid from t");

    KXDatabaseTable table (database, "t", grownColumns, "uuid");
    StatementLog log (database.getHandle());

    EXPECT_FALSE (table.migrate());
    EXPECT_EQ (0, log.countOf ("DROP TABLE t"));
    EXPECT_EQ (1, log.countOf ("ROLLBACK TRANSACTION"));
    EXPECT_FALSE (layerInTransaction());
    EXPECT_EQ (before, raw.dump ("select _ID, uuid from t"));
    // new_t was created inside the failed transaction, so the rollback removes it too.
    EXPECT_EQ ("", createStatementOf (raw, "new_t"));
}

TEST_F (TableMigration, MissingOldTableRollsBack)
{
    // The constructor creates the missing table "t". Dropping it afterwards leaves migrate with no
    // old table to read.
    KXDatabaseTable table (database, "t", grownColumns, "uuid");
    raw.exec ("DROP TABLE t");

    // With zero stored columns against three in the layout, a rebuild starts. It fails on the
    // missing old table and rolls back without leaving new_t.
    EXPECT_FALSE (table.migrate());
    EXPECT_EQ ("", createStatementOf (raw, "new_t"));
    EXPECT_FALSE (layerInTransaction());
}

TEST_F (TableMigration, FailedCommitRollsBackAndKeepsTheOldTable)
{
    createFourRows();
    const auto before = raw.dump ("select * from t");
    KXDatabaseTable table (database, "t", grownColumns, "uuid");

    // Another connection holds a read transaction, so the commit cannot take
    // its write lock; the layer's connection is told not to wait.
    testing_support::RawDatabase reader (path);
    reader.exec ("BEGIN; SELECT count(*) FROM t");
    // A busy timeout of 0 makes the locked commit fail at once instead of waiting for the reader.
    sqlite3_busy_timeout (database.getHandle(), 0);

    StatementLog log (database.getHandle());
    EXPECT_FALSE (table.migrate());

    const std::vector<std::string> ending { "DROP TABLE t", "PRAGMA legacy_alter_table", "PRAGMA legacy_alter_table=ON",
                                            "ALTER TABLE new_t RENAME TO t", "PRAGMA legacy_alter_table=OFF",
                                            "COMMIT TRANSACTION", "ROLLBACK TRANSACTION" };
    // Insert statements are removed before comparing the tail, so the last seven entries are the
    // rebuild's own closing steps.
    const auto all = withoutInserts (log);
    ASSERT_GE (all.size(), ending.size());
    // The last seven statements show that every step up to COMMIT ran and was then undone by
    // ROLLBACK. The cast gives the iterator arithmetic a signed count.
    EXPECT_EQ (ending, std::vector<std::string> (all.end() - (long) ending.size(), all.end()));
    EXPECT_FALSE (layerInTransaction());

    reader.exec ("COMMIT");
    // After the rollback the old table, its rows and its original CREATE text are unchanged, and
    // no new_t remains.
    EXPECT_EQ (before, raw.dump ("select * from t"));
    EXPECT_EQ ("CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT)", createStatementOf (raw, "t"));
    EXPECT_EQ ("", createStatementOf (raw, "new_t"));

    // Nothing of the failed attempt blocks a retry. Each row gets 0 in "extra".
    EXPECT_TRUE (table.migrate()) << "once the lock is gone the rebuild succeeds";
    EXPECT_EQ ("1|a|0,2|b|0,3|c|0,4|d|0", raw.scalar ("select group_concat (_ID || '|' || uuid || '|' || extra, ',') from t"));
}

TEST_F (TableMigration, TableWithoutFieldsMigratesOnlyWhenNothingIsStored)
{
    // No stored table and an empty layout both count zero columns, so migrate succeeds without
    // doing anything.
    KXDatabaseTable absent (database, "nothing", {}, "uuid");
    EXPECT_TRUE (absent.migrate()) << "no stored table has zero columns as well";

    raw.exec ("CREATE TABLE stored (a)");
    KXDatabaseTable stored (database, "stored", {}, "uuid");
    StatementLog log (database.getHandle());

    // One stored column against an empty layout forces a rebuild, which can produce no table. It
    // fails right after BEGIN.
    EXPECT_FALSE (stored.migrate());
    // Only the read statements, the BEGIN and the ROLLBACK run. Nothing is created, copied or
    // dropped.
    EXPECT_EQ ((std::vector<std::string> { "pragma table_info(stored)", "PRAGMA foreign_keys",
                                           "BEGIN IMMEDIATE TRANSACTION", "ROLLBACK TRANSACTION" }),
               log.statements());
}
} // namespace rebuild_transaction

//==============================================================================
// What hangs on the table, and both rebuild paths on the same fixtures.

namespace rebuild_paths
{
namespace
{
    // _ID, uuid, n and one column more than the fixtures store.
    const KXDatabaseColumnList grownColumns = makeColumnList ({ { "_ID", Int }, { "uuid", String }, { "n", Int }, { "extra", Int } });

    using Way = KXDatabaseTable::RebuildWay;

    // Label for failure messages and file names, naming the public method that takes each way.
    const char* nameOf (Way way) { return way == Way::inSql ? "migrate" : "migrateThroughRows"; }

    // Each rebuild here runs on a fresh database file of its own, so the two ways can be run on
    // identical fixtures and their results compared.
    class TableRebuild : public ::testing::Test
    {
    protected:
        // A fresh database file built by `fixture`, its table "t" rebuilt to
        // `columns` one way, the connection closed again. The rebuild's outcome.
        bool rebuild (Way way, const std::string& file, const std::string& fixture,
                      const KXDatabaseColumnList& columns = grownColumns, const std::string& setup = {})
        {
            {
                // The raw connection is closed at the end of this block, before the layer opens
                // the file, so no other connection holds a lock during the rebuild.
                RawDatabase raw (folder.path (file));
                raw.exec (fixture);
            }

            sql::Database database;
            EXPECT_TRUE (database.open (folder.path (file)));

            if (! setup.empty())
            {
                // Setup runs on the layer's own connection, because settings such as foreign_keys
                // apply per connection.
                EXPECT_TRUE (database.execute (setup));
            }

            KXDatabaseTable table (database, "t", columns, "uuid");
            // The rebuild runs on a table object built with the given layout. Its constructor is
            // given the already existing "t".
            const bool rebuilt = way == Way::inSql ? table.migrate() : table.migrateThroughRows();
            // Whatever the outcome, no transaction may be left open on the layer's connection.
            EXPECT_FALSE (database.isInTransaction());
            return rebuilt;
        }

        // For example, fileFor (Way::inSql, "kept") gives "kept-migrate.db", and the other way
        // gives "kept-migrateThroughRows.db".
        std::string fileFor (Way way, const std::string& name) const { return name + "-" + nameOf (way) + ".db"; }

        // Rebuilds `fixture` both ways, each in a file of its own, expecting
        // `rebuilt`, and hands each resulting database to `check`.
        template <typename Check>
        void rebuildBothWays (const std::string& name, const std::string& fixture, bool rebuilt, Check&& check,
                              const KXDatabaseColumnList& columns = grownColumns)
        {
            // Each way gets its own file built from the same fixture. The check then runs on a new
            // raw connection, opened after the layer's connection has closed.
            for (auto way : { Way::inSql, Way::throughRows })
            {
                const auto file = fileFor (way, name);
                EXPECT_EQ (rebuilt, rebuild (way, file, fixture, columns)) << nameOf (way);

                RawDatabase raw (folder.path (file));
                check (raw, way);
            }
        }

        testing_support::TemporaryFolder folder;
    };

    // Lists the indexes and triggers attached to "t", in name order. The table entry itself is
    // left out.
    const std::string schemaOfT = "select type, name, sql from sqlite_schema where tbl_name = 't' and type <> 'table' order by name";
}

//==============================================================================
TEST_F (TableRebuild, IndexesAndTriggersOfTheTableAreKept)
{
    // The trailing DELETE empties "added" after the fixture's own inserts fired the trigger, so
    // only rows added after the rebuild show up there.
    const std::string fixture =
        "CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT, n INTEGER);"
        "CREATE INDEX t_n ON t (n);"
        "CREATE UNIQUE INDEX t_uuid ON t (uuid);"
        "CREATE TABLE added (what TEXT);"
        "CREATE TRIGGER t_added AFTER INSERT ON t BEGIN INSERT INTO added VALUES (new.uuid); END;"
        "INSERT INTO t VALUES (1, 'a', 5), (2, 'b', 6);"
        "DELETE FROM added;";

    rebuildBothWays ("kept", fixture, true, [&] (RawDatabase& raw, Way way)
    {
        EXPECT_EQ ("text:trigger|text:t_added|text:CREATE TRIGGER t_added AFTER INSERT ON t BEGIN INSERT INTO added VALUES (new.uuid); END\n"
                   "text:index|text:t_n|text:CREATE INDEX t_n ON t (n)\n"
                   "text:index|text:t_uuid|text:CREATE UNIQUE INDEX t_uuid ON t (uuid)\n",
                   raw.dump (schemaOfT)) << nameOf (way);
        EXPECT_EQ ("int:1|text:a|int:5|int:0\nint:2|text:b|int:6|int:0\n", raw.dump ("select * from t order by _ID")) << nameOf (way);

        // A second 'a' in uuid must be refused, which shows the unique index was recreated on the
        // new table.
        EXPECT_FALSE (raw.exec ("INSERT INTO t (uuid) VALUES ('a')", true)) << nameOf (way) << ": the unique index holds";
        EXPECT_TRUE (raw.exec ("INSERT INTO t (uuid) VALUES ('c')"));
        // Only 'c' is in "added", because the fixture cleared the earlier entries. So the trigger
        // was restored and fired once.
        EXPECT_EQ ("c", raw.scalar ("select group_concat (what) from added")) << nameOf (way) << ": the trigger fires";
        std::string plan;

        // Each plan row ends with its detail text, which names any index the query uses.
        for (const auto& step : raw.rows ("EXPLAIN QUERY PLAN select * from t where n = 5"))
            plan += step.back();

        EXPECT_NE (std::string::npos, plan.find ("INDEX t_n")) << nameOf (way) << ": the index is used, " << plan;
    });
}

TEST_F (TableRebuild, ViewsAndTriggersElsewhereThatNameTheTableKeepWorking)
{
    const std::string fixture =
        "CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT, n INTEGER);"
        "CREATE VIEW v AS SELECT uuid, n FROM t;"
        "CREATE VIEW counted AS SELECT count(*) AS c FROM t JOIN v USING (uuid);"
        "CREATE TABLE other (x TEXT);"
        "CREATE TRIGGER other_added AFTER INSERT ON other BEGIN INSERT INTO t (uuid, n) VALUES (new.x, 1); END;"
        "INSERT INTO t VALUES (1, 'a', 5);";
    // Everything in the schema not attached to "t", used to show that the texts of views and of
    // other tables' triggers are left as they were.
    const std::string elsewhere = "select type, name, sql from sqlite_schema where tbl_name <> 't' order by name";
    const std::string textsElsewhere =
        "text:view|text:counted|text:CREATE VIEW counted AS SELECT count(*) AS c FROM t JOIN v USING (uuid)\n"
        "text:table|text:other|text:CREATE TABLE other (x TEXT)\n"
        "text:trigger|text:other_added|text:CREATE TRIGGER other_added AFTER INSERT ON other BEGIN INSERT INTO t (uuid, n) VALUES (new.x, 1); END\n"
        "text:view|text:v|text:CREATE VIEW v AS SELECT uuid, n FROM t\n";

    rebuildBothWays ("elsewhere", fixture, true, [&] (RawDatabase& raw, Way way)
    {
        EXPECT_EQ (textsElsewhere, raw.dump (elsewhere)) << nameOf (way) << ": their texts are untouched";
        EXPECT_EQ ("text:a|int:5\n", raw.dump ("select * from v")) << nameOf (way);
        EXPECT_TRUE (raw.exec ("INSERT INTO other VALUES ('b')"));
        // The trigger inserts only uuid and n, and the rebuilt column has no DEFAULT, so "extra"
        // is NULL here. Row id 2 follows the kept row id 1.
        EXPECT_EQ ("int:2|text:b|int:1|null:\n", raw.dump ("select * from t where uuid = 'b'")) << nameOf (way);
        // The view joins "t" with view "v" on uuid, and rows 'a' and 'b' each match once, giving
        // 2.
        EXPECT_EQ ("2", raw.scalar ("select c from counted")) << nameOf (way);
    });
}

TEST_F (TableRebuild, DependentsThatNoLongerFitAreLeftOut)
{
    // The stored table is wider than the layout: "gone" is lost with the old
    // table, and n = 4294967297 becomes 1, clashing in a unique index.
    const std::string fixture =
        "CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT, n INTEGER, extra INTEGER, gone TEXT);"
        "CREATE INDEX t_gone ON t (gone);"
        "CREATE UNIQUE INDEX t_n ON t (n);"
        "CREATE INDEX t_uuid ON t (uuid);"
        "CREATE TRIGGER t_gone_changed AFTER UPDATE OF gone ON t BEGIN SELECT 1; END;"
        "CREATE VIEW v AS SELECT gone FROM t;"
        "INSERT INTO t VALUES (1, 'a', 1, 0, 'x'), (2, 'b', 4294967297, 0, 'y');";

    // "gone" is not in the layout, so it is dropped. Any index on it cannot be recreated.
    rebuildBothWays ("unfit", fixture, true, [&] (RawDatabase& raw, Way way)
    {
        EXPECT_EQ ("CREATE TABLE \"t\" (_ID INTEGER PRIMARY KEY, uuid TEXT, n INTEGER, extra INTEGER)",
                   testing_support::createStatementOf (raw, "t")) << nameOf (way);
        // Row 2's n of 4294967297 is kept to 32 bits as 1, the same as row 1's n.
        EXPECT_EQ ("int:1|text:a|int:1|int:0\nint:2|text:b|int:1|int:0\n", raw.dump ("select * from t order by _ID")) << nameOf (way);
        // t_gone names the dropped column and t_n would be unique over two equal values, so both
        // are left out. t_uuid and the trigger are restored.
        EXPECT_EQ ("text:trigger|text:t_gone_changed|text:CREATE TRIGGER t_gone_changed AFTER UPDATE OF gone ON t BEGIN SELECT 1; END\n"
                   "text:index|text:t_uuid|text:CREATE INDEX t_uuid ON t (uuid)\n",
                   raw.dump (schemaOfT)) << nameOf (way) << ": the indexes that no longer fit are left out, the rest stay";
        // The view still reads the dropped column, but its text is kept unchanged.
        EXPECT_EQ ("CREATE VIEW v AS SELECT gone FROM t", raw.scalar ("select sql from sqlite_schema where name = 'v'"))
            << nameOf (way) << ": a view elsewhere keeps its text";
    });
}

TEST_F (TableRebuild, ForeignKeysAreOffDuringTheRebuildAndCheckedBeforeItCommits)
{
    struct Case { const char* name; std::string fixture; bool rebuilt; std::string children; };
    const std::string parent = "CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT, n INTEGER);"
                               "CREATE UNIQUE INDEX t_n ON t (n);"
                               "INSERT INTO t VALUES (1, 'a', 7), (2, 'b', 4294967297);";
    // In the first case, dropping the old table would delete the children through the cascade if
    // foreign keys were on. In the second, n = 4294967297 becomes 1, so child 4294967297 loses its
    // parent and the check before the commit must fail the rebuild.
    const Case cases[] = {
        { "a cascade does not delete the children", parent +
              "CREATE TABLE child (id INTEGER REFERENCES t (_ID) ON DELETE CASCADE);"
              "INSERT INTO child VALUES (1), (2), (2);",
          true, "int:1\nint:2\nint:2\n" },
        { "a reference the conversion would break fails the rebuild", parent +
              "CREATE TABLE child (id INTEGER REFERENCES t (n));"
              "INSERT INTO child VALUES (7), (4294967297);",
          false, "int:7\nint:4294967297\n" },
    };

    for (const auto& c : cases)
    {
        for (auto way : { Way::inSql, Way::throughRows })
        {
            // The two cases differ in the expected outcome, so that flag gives each case its own
            // file name, "keys1" or "keys2".
            const auto file = fileFor (way, std::string ("keys") + (c.rebuilt ? "1" : "2"));
            // foreign_keys is switched on for the layer's connection only, through the setup
            // argument.
            EXPECT_EQ (c.rebuilt, rebuild (way, file, c.fixture, grownColumns, "PRAGMA foreign_keys=ON")) << c.name << ", " << nameOf (way);

            RawDatabase raw (folder.path (file));
            // In both cases all children remain with their original values, also when the rebuild
            // fails.
            EXPECT_EQ (c.children, raw.dump ("select id from child order by rowid")) << c.name << ", " << nameOf (way);
            // Four columns after a rebuild, the original three after a failure.
            EXPECT_EQ (c.rebuilt ? "4" : "3", raw.scalar ("select count(*) from pragma_table_info('t')")) << c.name << ", " << nameOf (way);
            // Whether the rebuild commits or rolls back, no new_t remains.
            EXPECT_EQ ("", raw.scalar ("select name from sqlite_schema where name = 'new_t'")) << c.name << ", " << nameOf (way);
        }
    }
}

TEST_F (TableRebuild, ForeignKeysAreOnAgainAfterTheRebuild)
{
    RawDatabase raw (folder.path ("on.db"));
    raw.exec ("CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT, n INTEGER)");

    sql::Database database;
    ASSERT_TRUE (database.open (folder.path ("on.db")));
    ASSERT_TRUE (database.execute ("PRAGMA foreign_keys=ON"));

    KXDatabaseTable table (database, "t", grownColumns, "uuid");
    StatementLog log (database.getHandle());
    ASSERT_TRUE (table.migrate());

    // Turned off once for the rebuild, and the check runs once before the commit.
    EXPECT_EQ (1, log.countOf ("PRAGMA foreign_keys=OFF"));
    EXPECT_EQ (1, log.countOf ("PRAGMA foreign_key_check"));
    // Foreign keys are switched back on as the very last statement, after the commit.
    EXPECT_EQ ("PRAGMA foreign_keys=ON", log.statements().back());

    // Reads the setting directly on the connection, confirming it is on again.
    sql::Statement check (database.getHandle(), "PRAGMA foreign_keys");
    ASSERT_EQ (sql::Statement::Step::row, check.next());
    EXPECT_EQ (1, check.columnInt64 (0));
}

TEST_F (TableRebuild, ATransactionThatCannotBeginWritesNothing)
{
    struct Case { const char* name; const char* lock; };
    // The other connection holds a RESERVED or an EXCLUSIVE lock, either of which blocks BEGIN
    // IMMEDIATE on the layer's connection.
    const Case cases[] = {
        { "another connection writes", "BEGIN IMMEDIATE; INSERT INTO t VALUES (9, 'z', 0)" },
        { "another connection holds an exclusive lock", "BEGIN EXCLUSIVE; INSERT INTO t VALUES (9, 'z', 0)" },
    };

    for (const auto& c : cases)
    {
        for (auto way : { Way::inSql, Way::throughRows })
        {
            // c.lock[6] is 'I' for "BEGIN IMMEDIATE" and 'E' for "BEGIN EXCLUSIVE", which gives
            // each case and way a distinct file.
            const auto file = folder.path (fileFor (way, std::string ("locked-") + c.lock[6]));
            RawDatabase raw (file);
            raw.exec ("CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT, n INTEGER); INSERT INTO t VALUES (1, 'a', 5)");

            sql::Database database;
            ASSERT_TRUE (database.open (file));
            KXDatabaseTable table (database, "t", grownColumns, "uuid");

            RawDatabase other (file);
            other.exec (c.lock);
            // Without this the connection would wait for the lock before reporting busy. With 0
            // the failure comes at once.
            sqlite3_busy_timeout (database.getHandle(), 0); // instead of waiting 5 s

            StatementLog log (database.getHandle());
            EXPECT_FALSE (way == Way::inSql ? table.migrate() : table.migrateThroughRows()) << c.name << ", " << nameOf (way);
            // None of the statements that change the schema or copy rows ran, so the failure
            // happened at BEGIN.
            EXPECT_EQ (0u, log.startingWith ("CREATE").size() + log.startingWith ("DROP").size()
                           + log.startingWith ("ALTER").size() + log.startingWith ("WITH").size()) << c.name << ", " << nameOf (way);
            EXPECT_FALSE (database.isInTransaction());

            // The other connection's insert of row 9 is undone, so only row 1 remains for the
            // retry.
            other.exec ("ROLLBACK");
            EXPECT_EQ ("CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT, n INTEGER)",
                       testing_support::createStatementOf (raw, "t")) << c.name << ", " << nameOf (way);
            EXPECT_EQ ("", raw.scalar ("select name from sqlite_schema where name = 'new_t'"));

            // The same table object succeeds on retry. A failed BEGIN leaves nothing behind that
            // blocks a later rebuild.
            EXPECT_TRUE (way == Way::inSql ? table.migrate() : table.migrateThroughRows()) << "once the lock is gone";
            // Row 1 keeps its values and gets 0 in the added column.
            EXPECT_EQ ("int:1|text:a|int:5|int:0\n", raw.dump ("select * from t"));
        }
    }
}

TEST_F (TableRebuild, TextKeepsEveryByte)
{
    // Texts with embedded and lone zero bytes, and a blob in the TEXT column. After the rebuild
    // each holds the same bytes with type text, as the expected lines show for row 3.
    const std::string fixture =
        "CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT, n INTEGER);"
        "INSERT INTO t VALUES (1, CAST (X'6162006364' AS TEXT), 1);"
        "INSERT INTO t VALUES (2, CAST (X'00' AS TEXT), 2);"
        "INSERT INTO t VALUES (3, X'410042', 3);"
        "INSERT INTO t VALUES (4, 'plain', 4);";
    const std::string query = "select _ID, hex (uuid), typeof (uuid) from t order by _ID";

    rebuildBothWays ("bytes", fixture, true, [&] (RawDatabase& raw, Way way)
    {
        EXPECT_EQ ("int:1|text:6162006364|text:text\n"
                   "int:2|text:00|text:text\n"
                   "int:3|text:410042|text:text\n"
                   "int:4|text:706C61696E|text:text\n", raw.dump (query)) << nameOf (way);
    });
}

TEST_F (TableRebuild, LeftoverNewTableIsTreatedAlikeByBothPathsAndLosesNoRow)
{
    struct Case { const char* name; std::string fixture; bool rebuilt; std::string rows; };
    const std::string old = "CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT, n INTEGER);";
    const std::string leftover = "CREATE TABLE new_t (_ID INTEGER PRIMARY KEY, uuid TEXT, n INTEGER, extra INTEGER);";
    // The leftover new_t already has the new layout. Its rows are kept beside the copied ones
    // unless a row id clashes. In that case the rebuild fails, "t" stays as it was, and new_t
    // keeps its own row.
    const Case cases[] = {
        { "empty leftover, empty old table", old + leftover, true, "" },
        { "empty leftover", old + leftover + "INSERT INTO t VALUES (1, 'a', 5);", true, "int:1|text:a|int:5|int:0\n" },
        { "leftover rows beside the old ones",
          old + leftover + "INSERT INTO t VALUES (1, 'a', 5); INSERT INTO new_t VALUES (7, 'stranded', 1, 3);", true,
          "int:1|text:a|int:5|int:0\nint:7|text:stranded|int:1|int:3\n" },
        { "leftover rows beside an empty old table",
          old + leftover + "INSERT INTO new_t VALUES (7, 'stranded', 1, 3);", true, "int:7|text:stranded|int:1|int:3\n" },
        { "leftover rows with the old rows' ids",
          old + leftover + "INSERT INTO t VALUES (1, 'a', 5); INSERT INTO new_t VALUES (1, 'copy', 5, 0);", false,
          "int:1|text:a|int:5\n" },
    };

    int n = 0;

    for (const auto& c : cases)
    {
        ++n;
        std::string results[2];

        for (auto way : { Way::inSql, Way::throughRows })
        {
            const auto file = fileFor (way, "leftover" + std::to_string (n));
            EXPECT_EQ (c.rebuilt, rebuild (way, file, c.fixture)) << c.name << ", " << nameOf (way);

            RawDatabase raw (folder.path (file));
            EXPECT_EQ (c.rows, raw.dump ("select * from t order by _ID")) << c.name << ", " << nameOf (way);

            // Only the failing case has a new_t to inspect. It still holds its single leftover
            // row.
            if (! c.rebuilt)
            {
                EXPECT_EQ ("int:1|text:copy|int:5|int:0\n", raw.dump ("select * from new_t")) << c.name << ", " << nameOf (way);
            }

            // The whole schema after each way, compared at the end of the case so both ways must
            // leave identical names and texts.
            results[way == Way::inSql ? 0 : 1] = raw.dump ("select type, name, sql from sqlite_schema order by name");
        }

        // Both paths must leave the same schema, including whether a leftover new_t remains.
        EXPECT_EQ (results[0], results[1]) << c.name;
    }
}

//==============================================================================
TEST_F (TableRebuild, NumbersConvertAlikeOnBothPaths)
{
    // Values at the ends of their ranges, each row kept with what the row form
    // stores: the largest float in its spellings (a text SQLite prints for it
    // must read back as it), the float below it, and the extreme row ids.
    struct Edge { const char* name; const char* id; const char* f; float stored; };
    // Each edge row gets a text spelling for "f" and the float it must become. The extreme row ids
    // use the plain value 1.5 in "f".
    const Edge edges[] = {
        { "largest float as written", "3001", "340282346638528859811704183484516925440.00000000", FLT_MAX },
        { "largest float", "3002", "3.4028234663852886e38", FLT_MAX },
        { "largest float, 8 digits", "3003", "3.4028235e38", FLT_MAX },
        { "negative largest float", "3004", "-3.4028234663852886e38", -FLT_MAX },
        { "negative largest float, 8 digits", "3005", "-3.4028235e38", -FLT_MAX },
        { "the float below the largest", "3006", "3.4028232635611926e38", std::nextafter (FLT_MAX, 0.0f) },
        { "smallest row id", "-9223372036854775808", "1.5", 1.5f },
        { "largest row id", "9223372036854775807", "1.5", 1.5f },
    };

    // Floats over every magnitude, their neighbours in double, integers near
    // the 32- and 53-bit limits, and texts: every kind of old value each typed
    // column may meet.
    std::string fixture = "CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT, i INTEGER, f REAL, s TEXT, tm INTEGER);";
    // A fixed seed, so every run builds the same 3000 rows.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> mantissa (-1.0, 1.0);
    // mantissa × 10^e with e at most 37 stays below the largest float. Exponents down to -50 reach
    // below the smallest normal float.
    std::uniform_int_distribution<int> exponent (-50, 37); // within the float range, or the rebuild fails
    // All inserts run in one transaction instead of one commit per row.
    fixture += "BEGIN;";

    for (int r = 1; r <= 3000; ++r)
    {
        const double wide = mantissa (random) * std::pow (10.0, exponent (random));
        // By row: r % 3 == 0 gives a value exactly representable as float, r % 3 == 1 the raw
        // double, and r % 3 == 2 the next double above the float value.
        const double value = r % 3 == 0 ? (double) (float) wide : r % 3 == 1 ? wide : std::nextafter ((double) (float) wide, 1e300);
        // A random signed 64-bit value shifted right by 0 to 62 bits, so the integers span small
        // values and values beyond 32 bits.
        const long long whole = (long long) (mantissa (random) * 9.2e18) >> (random() % 63);
        char number[64];
        // %.17g prints a double with enough digits to read back as the same double.
        std::snprintf (number, sizeof (number), "%.17g", value);
        // Any "inf" or "-inf" spelling is replaced by 0 before it goes into SQL.
        const std::string n = std::string (number) == "inf" || std::string (number) == "-inf" ? "0" : number;

        // Columns get mixed kinds by row number. i gets the number text on even rows and an
        // integer otherwise. f gets an integer every fifth row, a quoted text every seventh, and
        // the number otherwise. s always gets the number. tm gets an integer on even rows and the
        // number otherwise.
        fixture += "INSERT INTO t VALUES (" + std::to_string (r) + ", 'k', " + (r % 2 == 0 ? n : std::to_string (whole)) + ", "
                   + (r % 5 == 0 ? std::to_string (whole) : r % 7 == 0 ? "'" + n + "'" : n) + ", " + n + ", "
                   + (r % 2 == 0 ? std::to_string (whole) : n) + ");";
    }

    // The edge rows use their name as uuid so each can be looked up after the rebuild.
    for (const auto& e : edges)
        fixture += std::string ("INSERT INTO t VALUES (") + e.id + ", '" + e.name + "', 0, " + e.f + ", 'x', 0);";

    fixture += "COMMIT;";
    const auto columns = makeColumnList ({ { "_ID", Int }, { "uuid", String }, { "i", Int }, { "f", kKXDatabaseColumnType_Float },
                                           { "s", String }, { "tm", kKXDatabaseColumnType_Time }, { "extra", Int } });
    std::string stored[2];

    for (auto way : { Way::inSql, Way::throughRows })
    {
        const auto file = fileFor (way, "numbers");
        // rebuild() reopens a fresh file for each way from the same fixture text.
        EXPECT_TRUE (rebuild (way, file, fixture, columns)) << nameOf (way);

        RawDatabase raw (folder.path (file));
        stored[way == Way::inSql ? 0 : 1] = raw.dump ("select _ID, i, f, s, tm, extra, quote (f) from t order by _ID");

        // Each edge's f must equal what the float writer produces for the expected float, read
        // back through SQLite's select. The row id must be unchanged.
        for (const auto& e : edges)
            EXPECT_EQ ("int:" + std::string (e.id) + "|" + raw.dump ("select " + KXValueText::writeFloat (e.stored)),
                       raw.dump (std::string ("select _ID, f from t where uuid = '") + e.name + "'")) << e.name << ", " << nameOf (way);
    }

    // Every converted value, including quote (f), must match between the two paths.
    EXPECT_EQ (stored[1], stored[0]);
}

TEST_F (TableRebuild, OddLayoutsConvertAlikeOnBothPaths)
{
    struct Case { const char* name; KXDatabaseColumnList columns; };
    // Layouts with a repeated name, a text row id, no _ID column and unknown type code 7. Only
    // agreement between the two paths is checked, not fixed values.
    const Case cases[] = {
        { "a name twice, with two types", makeColumnList ({ { "_ID", Int }, { "uuid", String }, { "n", Int }, { "n", String }, { "extra", Int } }) },
        { "a name twice, with one type", makeColumnList ({ { "_ID", Int }, { "n", Int }, { "uuid", String }, { "n", Int }, { "extra", Int } }) },
        { "a text row id", makeColumnList ({ { "_ID", String }, { "uuid", String }, { "n", Int }, { "extra", Int } }) },
        { "no row id column", makeColumnList ({ { "uuid", String }, { "n", kKXDatabaseColumnType_Float }, { "extra", Int } }) },
        { "an unknown type code", makeColumnList ({ { "_ID", Int }, { "uuid", 7 }, { "n", Int }, { "extra", Int } }) },
    };
    // An untyped column "n" and a uuid column holding NULL, an integer and a number text, so each
    // conversion meets mixed input.
    const std::string fixture = "CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT, n);"
                                "INSERT INTO t VALUES (1, 'a', 5), (2, NULL, 'x7'), (3, 12, NULL), (4294967297, '3.5', 2.25);";
    int n = 0;

    for (const auto& c : cases)
    {
        std::string stored[2];
        bool outcome[2] = {};
        ++n;

        for (auto way : { Way::inSql, Way::throughRows })
        {
            const auto file = fileFor (way, "odd" + std::to_string (n));
            // The success or failure of each way is kept and compared rather than expected.
            outcome[way == Way::inSql ? 0 : 1] = rebuild (way, file, fixture, c.columns);

            RawDatabase raw (folder.path (file));
            stored[way == Way::inSql ? 0 : 1] = raw.dump ("select * from t order by rowid")
                                              + raw.dump ("select name, sql from sqlite_schema order by name");
        }

        // Both paths must agree on success and on the rows and schema they leave.
        EXPECT_EQ (outcome[1], outcome[0]) << c.name;
        EXPECT_EQ (stored[1], stored[0]) << c.name;
    }
}
} // namespace rebuild_paths
