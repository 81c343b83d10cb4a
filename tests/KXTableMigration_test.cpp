// Table migration: rebuilding a stored table to the current column list inside
// one transaction, keeping rows, row ids and text bytes; rolling back on failure.

#include "LayerTestSupport.h"

#include "KXContentSchema.h"
#include "KXDatabaseTable.h"

using layer_testing::ScopedTimeZone;
using layer_testing::StatementLog;
using testing_support::createStatementOf;

namespace
{
    // Shorthands for the layer's column type constants, so that the column lists below fit on one
    // line each.
    constexpr int Int = kKXDatabaseColumnType_Int;
    constexpr int Float = kKXDatabaseColumnType_Float;
    constexpr int String = kKXDatabaseColumnType_String;
    constexpr int Time = kKXDatabaseColumnType_Time;

    // _ID, uuid and one more integer column: the layout most tests grow to.
    const KXDatabaseColumnList grownColumns = makeColumnList ({ { "_ID", Int }, { "uuid", String }, { "extra", Int } });

    // Tests share two connections to one file: `database`, whose handle the layer uses and whose
    // statements a StatementLog records, and `raw`, which runs SQL and dumps results directly, so
    // checks do not go through the code under test.
    class TableMigration : public layer_testing::LayerDatabaseTest
    {
    protected:
        // The statements of a log without the inserts.
        static std::vector<std::string> withoutInserts (const StatementLog& log)
        {
            std::vector<std::string> result;

            for (const auto& s : log.statements())
                if (s.compare (0, 7, "insert ") != 0)
                    result.push_back (s);

            return result;
        }

        // sqlite3_get_autocommit returns zero only while a transaction is open on that connection,
        // so false here means migrate left no transaction behind.
        bool layerInTransaction() const { return sqlite3_get_autocommit (database.getHandle()) == 0; }

        // The old table "t" (_ID, uuid) with rows a, b, c, d at ids 1 to 4.
        void createFourRows()
        {
            // The explicit ids 1 to 4 let later checks such as "1|a|0,2|b|0,..." show that the
            // rebuilt table kept each row's id.
            raw.exec ("CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT);"
                      "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd')");
        }
    };
}

//==============================================================================
TEST_F (TableMigration, ProductsGainTheSevenColourColumns)
{
    {
        // The scoped table creates "products" with the thirteen columns the inserts below fill.
        // The scope ends it before a table with the line layout is built on the same name.
        KXDatabaseTable old (database, "products", KXProductStoreColumns, "uuid");
    }

    // The doubled quote in 'p''1' stores a quote character, so the copy must carry text with a
    // quote in it.
    raw.exec ("INSERT INTO products VALUES (3, 'p''1', 'One', 'First', 1, '#111', '#222', '#333', 1517486400, -5, 0, 1, 0);"
              "INSERT INTO products VALUES (7, 'p2', 'Two', 'Second', 0, 'a', 'b', 'c', 0, 0, 1, 0, 1)");
    const std::string oldColumns = "_ID, uuid, name, description, released, primary_color, secondary_color, "
                                   "tertiary_color, created_at, updated_at, fresh, has_fresh, favorite";
    const std::string colours = "main_color, macro_track_color, top_bar_bg_color, nav_bar_bg_color, "
                                "nav_bar_border_color, nav_bar_accent_color, logo_accent_color";
    // Old columns read before migration, compared after it to show that ids and values are
    // unchanged.
    const auto before = raw.dump ("select " + oldColumns + " from products order by _ID");

    KXDatabaseTable products (database, "products", KXLineStoreColumns, "uuid");
    // The log starts after the constructor, so it records only the statements migrate runs.
    StatementLog log (database.getHandle());

    EXPECT_TRUE (products.migrate());

    const std::string newLayout =
        " (_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT, description TEXT, released INTEGER, primary_color TEXT, "
        "secondary_color TEXT, tertiary_color TEXT, created_at INTEGER, updated_at INTEGER, fresh INTEGER, "
        "has_fresh INTEGER, favorite INTEGER, main_color TEXT, macro_track_color TEXT, top_bar_bg_color TEXT, "
        "nav_bar_bg_color TEXT, nav_bar_border_color TEXT, nav_bar_accent_color TEXT, logo_accent_color TEXT)";

    // Thirteen stored columns against twenty wanted starts a rebuild. The old rows are read
    // positionally as c0 to c12, and each is converted by its wanted type: kx_rowid for _ID, CAST
    // to TEXT with NULL turned into '' for strings, kx_int for integers, kx_time for times. The
    // seven new colour columns are filled with ''. The rename runs between reading
    // legacy_alter_table and switching it on and then off, all before the commit.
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
    // Comparing the whole list means any extra statement, such as one insert per row, fails the
    // test.
    EXPECT_EQ (expected, log.statements()) << "one statement copies every row";

    // The rename writes the table name quoted into the stored create statement, hence "products"
    // in quotes.
    EXPECT_EQ ("CREATE TABLE \"products\"" + newLayout, createStatementOf (raw, "products"));
    EXPECT_EQ ("", createStatementOf (raw, "new_products"));
    EXPECT_EQ (before, raw.dump ("select " + oldColumns + " from products order by _ID"))
        << "every row keeps its row id and values";
    // Two rows, seven empty texts each: new text columns get '' rather than NULL.
    EXPECT_EQ ("text:|text:|text:|text:|text:|text:|text:\ntext:|text:|text:|text:|text:|text:|text:\n",
               raw.dump ("select " + colours + " from products order by _ID"));

    log.clear();
    // The stored layout now has twenty columns, so the count matches and only table_info runs.
    EXPECT_TRUE (products.migrate()) << "a second migrate finds the layout current";
    EXPECT_EQ (std::vector<std::string> { "pragma table_info(products)" }, log.statements());
}

TEST_F (TableMigration, MatchingColumnCountRunsOnlyTheLayoutTest)
{
    // Three columns with unrelated names and types, the same count as grownColumns.
    raw.exec ("CREATE TABLE t (a TEXT, b REAL, c BLOB); INSERT INTO t VALUES ('x', 1.5, NULL)");
    KXDatabaseTable table (database, "t", grownColumns, "uuid");
    StatementLog log (database.getHandle());

    EXPECT_TRUE (table.migrate());
    EXPECT_EQ (std::vector<std::string> { "pragma table_info(t)" }, log.statements());
    EXPECT_EQ ("CREATE TABLE t (a TEXT, b REAL, c BLOB)", createStatementOf (raw, "t"))
        << "names and types are not compared";
}

TEST_F (TableMigration, NewColumnsGetDefaultsByType)
{
    // The default for a new time column depends on the zone. It is the UTC value shifted by the
    // zone's offset, e.g. EST5, five hours west, gives 1517486400 + 5 * 3600 = 1517504400, and
    // "<+09>-9" gives 1517486400 - 32400 = 1517454000.
    struct Case { const char* name; const char* zone; std::string defaultSeconds; };
    const Case cases[] = {
        { "UTC",                         "UTC0",                        "1517486400" },
        { "five hours west",             "EST5",                        "1517504400" },
        { "one hour east with summer time", "CET-1CEST,M3.5.0,M10.5.0/3", "1517482800" },
        { "nine hours east",             "<+09>-9",                     "1517454000" },
    };

    // Per the expected row, "i" gets 0, "f" gets 0.0, "s" gets '', "t" gets the zone's default
    // time, and the column of type 9 gets NULL.
    const auto columns = makeColumnList ({ { "_ID", Int }, { "uuid", String }, { "i", Int }, { "f", Float },
                                           { "s", String }, { "t", Time }, { "odd", 9 } });
    int n = 0;

    for (const auto& c : cases)
    {
        // Each case migrates its own table t1, t2, ..., so earlier cases cannot leave a table
        // already in the new layout.
        const auto name = "t" + std::to_string (++n);
        raw.exec ("CREATE TABLE " + name + " (_ID INTEGER PRIMARY KEY, uuid TEXT); INSERT INTO " + name + " VALUES (5, 'a')");

        // The zone is set before migrate, which computes the time default.
        ScopedTimeZone zone (c.zone);
        KXDatabaseTable table (database, name, columns, "uuid");
        EXPECT_TRUE (table.migrate()) << c.name;
        EXPECT_EQ ("int:5|text:a|int:0|real:0|text:|int:" + c.defaultSeconds + "|null:\n",
                   raw.dump ("select * from " + name)) << c.name;
    }
}

TEST_F (TableMigration, OldNullAndNonNumericValues)
{
    // Six stored columns against seven wanted, so the extra column forces a rebuild that runs
    // every old value through the type conversions.
    raw.exec ("CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT, n INTEGER, f REAL, s TEXT, t INTEGER)");

    struct Case { const char* name; std::string values; std::string expected; };
    // The integer and time conversions read leading digits ('12abc' gives 12, '7s' gives 7) and
    // turn text without them into 0. 4294967297 is 2^32 + 1 and comes out as 1 in the integer
    // column, while the time column keeps 1517486400 whole. 0.1 prints as its nearest double.
    const Case cases[] = {
        { "NULLs become zero forms, not defaults", "NULL, NULL, NULL, NULL",       "int:0|real:0|text:|int:0" },
        { "non-numeric texts become 0",           "'many', 'fast', 'x', 'soon'",   "int:0|real:0|text:x|int:0" },
        { "leading digits are read",              "'12abc', '0.1x', '', '7s'",     "int:12|real:0.10000000000000001|text:|int:7" },
        { "float 0.1 and negative time",          "-3, 0.1, 'O''Brien', -1",       "int:-3|real:0.10000000000000001|text:O'Brien|int:-1" },
        { "integer above 32 bits is truncated",   "4294967297, 2.5, 'y', 1517486400", "int:1|real:2.5|text:y|int:1517486400" },
    };

    int id = 0;

    for (const auto& c : cases)
        raw.exec ("INSERT INTO t VALUES (" + std::to_string (++id) + ", 'k', " + c.values + ")");

    const auto columns = makeColumnList ({ { "_ID", Int }, { "uuid", String }, { "n", Int }, { "f", Float },
                                           { "s", String }, { "t", Time }, { "extra", Int } });
    KXDatabaseTable table (database, "t", columns, "uuid");
    ASSERT_TRUE (table.migrate());

    // Restarting the count looks each case up by the id it was inserted with.
    id = 0;

    for (const auto& c : cases)
        EXPECT_EQ (c.expected + "|int:0\n", raw.dump ("select n, f, s, t, extra from t where _ID = " + std::to_string (++id)))
            << c.name;

}

TEST_F (TableMigration, RowIdsAboveThirtyTwoBitsAndTextBytesAreKept)
{
    // Row ids past 32 bits on both sides and the largest 64-bit id, plus texts built from raw
    // bytes, a combining mark, a newline and a carriage return. Comparing hex and typeof shows
    // that the CAST to TEXT in the copy changed neither bytes nor storage class.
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
    EXPECT_EQ ("4", raw.scalar ("select count(*) from t where extra = 0"));
}

TEST_F (TableMigration, EmptyTableIsRebuilt)
{
    // Without any rows, the layout still differs, so the table is rebuilt and gains the "extra"
    // column.
    raw.exec ("CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT)");
    KXDatabaseTable table (database, "t", grownColumns, "uuid");

    EXPECT_TRUE (table.migrate());
    EXPECT_EQ ("CREATE TABLE \"t\" (_ID INTEGER PRIMARY KEY, uuid TEXT, extra INTEGER)", createStatementOf (raw, "t"));
    EXPECT_EQ ("0", raw.scalar ("select count(*) from t"));
}

TEST_F (TableMigration, ExistingNewTableIsFilledWithoutBeingRecreated)
{
    createFourRows();
    // A "new_t" already present is reused, with no CREATE logged. The copy writes "extra"
    // explicitly as 0, so its DEFAULT 5 is never used, and the final schema keeps DEFAULT 5, which
    // shows that new_t was renamed rather than rebuilt.
    raw.exec ("CREATE TABLE new_t (_ID INTEGER PRIMARY KEY, uuid TEXT, extra INTEGER DEFAULT 5)");
    KXDatabaseTable table (database, "t", grownColumns, "uuid");
    StatementLog log (database.getHandle());

    EXPECT_TRUE (table.migrate());
    EXPECT_TRUE (log.startingWith ("CREATE").empty());
    EXPECT_EQ ("CREATE TABLE \"t\" (_ID INTEGER PRIMARY KEY, uuid TEXT, extra INTEGER DEFAULT 5)", createStatementOf (raw, "t"));
    EXPECT_EQ ("1|a|0,2|b|0,3|c|0,4|d|0", raw.scalar ("select group_concat (_ID || '|' || uuid || '|' || extra, ',') from t"));
}

TEST_F (TableMigration, FailedInsertRollsEverythingBack)
{
    createFourRows();
    // The CHECK rejects row 'c', the third copied, so the single copy statement fails after two
    // rows went in.
    raw.exec ("CREATE TABLE new_t (_ID INTEGER PRIMARY KEY, uuid TEXT CHECK (uuid <> 'c'), extra INTEGER NOT NULL)");
    const auto before = raw.dump ("select * from t");

    KXDatabaseTable table (database, "t", grownColumns, "uuid");
    StatementLog log (database.getHandle());

    EXPECT_FALSE (table.migrate());
    EXPECT_EQ (1u, log.startingWith ("WITH old_rows ").size()) << "one statement copies the rows, and it fails";
    EXPECT_EQ (1, log.countOf ("ROLLBACK TRANSACTION"));
    EXPECT_EQ (0, log.countOf ("COMMIT TRANSACTION"));
    EXPECT_EQ (0, log.countOf ("DROP TABLE t"));
    // The connection is back in autocommit mode after the rollback.
    EXPECT_FALSE (layerInTransaction());

    EXPECT_EQ (before, raw.dump ("select * from t"));
    EXPECT_EQ ("CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT)", createStatementOf (raw, "t"));
    // new_t existed before migrate, so it survives the rollback, but with no rows.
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
    // new_t was created inside the rolled-back transaction, so it is gone.
    EXPECT_EQ ("", createStatementOf (raw, "new_t"));
}

TEST_F (TableMigration, MissingOldTableRollsBack)
{
    KXDatabaseTable table (database, "t", grownColumns, "uuid");
    // The table is dropped after the constructor made it, so migrate sees no stored columns,
    // starts a rebuild, and reading the missing old table fails.
    raw.exec ("DROP TABLE t");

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
    // The reader's open transaction keeps its read lock until the COMMIT further down.
    reader.exec ("BEGIN; SELECT count(*) FROM t");
    sqlite3_busy_timeout (database.getHandle(), 0);

    StatementLog log (database.getHandle());
    EXPECT_FALSE (table.migrate());

    // Every step up to and including COMMIT ran, and the failed commit was followed by a rollback.
    const std::vector<std::string> ending { "DROP TABLE t", "PRAGMA legacy_alter_table", "PRAGMA legacy_alter_table=ON",
                                            "ALTER TABLE new_t RENAME TO t", "PRAGMA legacy_alter_table=OFF",
                                            "COMMIT TRANSACTION", "ROLLBACK TRANSACTION" };
    // Inserts are dropped so the tail can be compared without them, however many the log holds.
    const auto all = withoutInserts (log);
    ASSERT_GE (all.size(), ending.size());
    // Compares the last entries of the filtered log, as many as ending has, with ending.
    EXPECT_EQ (ending, std::vector<std::string> (all.end() - (long) ending.size(), all.end()));
    EXPECT_FALSE (layerInTransaction());

    // Releasing the read lock shows that the drop and rename were undone: the old table is back
    // with its rows and its unquoted create statement.
    reader.exec ("COMMIT");
    EXPECT_EQ (before, raw.dump ("select * from t"));
    EXPECT_EQ ("CREATE TABLE t (_ID INTEGER PRIMARY KEY, uuid TEXT)", createStatementOf (raw, "t"));
    EXPECT_EQ ("", createStatementOf (raw, "new_t"));

    EXPECT_TRUE (table.migrate()) << "once the lock is gone the rebuild succeeds";
    EXPECT_EQ ("1|a|0,2|b|0,3|c|0,4|d|0", raw.scalar ("select group_concat (_ID || '|' || uuid || '|' || extra, ',') from t"));
}

TEST_F (TableMigration, TableWithoutFieldsMigratesOnlyWhenNothingIsStored)
{
    // No stored table reads as zero columns, which matches the empty list, so migrate succeeds
    // without doing anything.
    KXDatabaseTable absent (database, "nothing", {}, "uuid");
    EXPECT_TRUE (absent.migrate()) << "no stored table has zero columns as well";

    // One stored column against zero wanted starts a rebuild. Per the log, it stops right after
    // BEGIN, with a rollback and no table created.
    raw.exec ("CREATE TABLE stored (a)");
    KXDatabaseTable stored (database, "stored", {}, "uuid");
    StatementLog log (database.getHandle());

    EXPECT_FALSE (stored.migrate());
    EXPECT_EQ ((std::vector<std::string> { "pragma table_info(stored)", "PRAGMA foreign_keys",
                                           "BEGIN IMMEDIATE TRANSACTION", "ROLLBACK TRANSACTION" }),
               log.statements());
}
