// The database table: creation from a column list, reads by row id and key,
// inserts, updates, deletes, and the text forms of typed values.

#include "LayerTestSupport.h"

#include "KXDatabaseTable.h"
#include "KXValueText.h"

#include <cfloat>
#include <cmath>
#include <functional>

using layer_testing::StatementLog;
using testing_support::createStatementOf;

namespace
{
    // Picks the juce::String overloads of the row and table calls.
    const juce::String text (const char* t) { return juce::String (t); }

    // A table "tracks" with one column of every type code.
    const KXDatabaseColumnList trackColumns = makeColumnList ({
        { "_ID", kKXDatabaseColumnType_Int },
        { "uuid", kKXDatabaseColumnType_String },
        { "name", kKXDatabaseColumnType_String },
        { "bpm", kKXDatabaseColumnType_Float },
        { "plays", kKXDatabaseColumnType_Int },
        { "created_at", kKXDatabaseColumnType_Time },
    });

    // Int and time columns become INTEGER, float columns REAL and text columns TEXT; _ID becomes
    // the INTEGER PRIMARY KEY that SQLite uses as the row id.
    const char* const trackCreate =
        "CREATE TABLE tracks (_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT, bpm REAL, plays INTEGER, created_at INTEGER)";

    // name/type/value for every value of a row, in the row's order.
    std::string describe (const KXDatabaseRow& row)
    {
        // Floats are shown in KXValueText's eight-decimal form and times in milliseconds with
        // "ms"; a value of an unknown code shows as empty.
        juce::StringArray parts;

        for (const auto& v : row.getValues())
        {
            juce::String value;

            switch (v.type)
            {
                case kKXDatabaseColumnType_Int:    value = juce::String (v.intValue); break;
                case kKXDatabaseColumnType_Float:  value = KXValueText::writeFloat (v.floatValue); break;
                case kKXDatabaseColumnType_String: value = v.stringValue; break;
                case kKXDatabaseColumnType_Time:   value = juce::String (v.timeValue.toMilliseconds()) + "ms"; break;
                default: break;
            }

            parts.add (v.name + "=" + value);
        }

        return parts.joinIntoString (" ").toStdString();
    }

    class DatabaseTable : public layer_testing::LayerDatabaseTest
    {
    protected:
        // The base SetUp runs first so that database is open when tracks creates its table; the
        // tests expect that table to start empty.
        void SetUp() override
        {
            LayerDatabaseTest::SetUp();
            tracks = std::make_unique<KXDatabaseTable> (database, "tracks", trackColumns, "uuid");
        }

        void insertTracks()
        {
            // Three rows: a full one with created_at in seconds, one with quotes and NULLs, and
            // one whose row id 4294967298 is 2^32 + 2, beyond 32 bits, with created_at -1.
            raw.exec ("INSERT INTO tracks VALUES (3, 'a1', 'First', 120.5, 4, 1517486400);"
                      "INSERT INTO tracks VALUES (9, 'O''Brien', 'It''s', NULL, NULL, NULL);"
                      "INSERT INTO tracks VALUES (4294967298, 'big', 'Big', 0.1, -2, -1)");
        }

        std::unique_ptr<KXDatabaseTable> tracks;
    };
}

//==============================================================================
TEST_F (DatabaseTable, ConstructionCreatesTheTableFromTheColumnList)
{
    // The constructor's CREATE statement is stored as written, so it can be compared with the
    // expected text.
    EXPECT_EQ (trackCreate, createStatementOf (raw, "tracks"));

    // Each case builds a new table t1, t2 or t3 keyed on uuid; the key field _ID INTEGER PRIMARY
    // KEY always comes first.
    struct Case { const char* name; KXDatabaseColumnList columns; std::string expected; };
    const Case cases[] = {
        { "without an _ID column the key field still comes first",
          makeColumnList ({ { "uuid", kKXDatabaseColumnType_String }, { "n", kKXDatabaseColumnType_Int } }),
          "CREATE TABLE t1 (_ID INTEGER PRIMARY KEY, uuid TEXT, n INTEGER)" },
        { "_ID anywhere in the list is replaced by the key field",
          makeColumnList ({ { "uuid", kKXDatabaseColumnType_String }, { "_ID", kKXDatabaseColumnType_String } }),
          "CREATE TABLE t2 (_ID INTEGER PRIMARY KEY, uuid TEXT)" },
        { "time is INTEGER and an unknown code INTEGER",
          makeColumnList ({ { "_ID", 0 }, { "t", kKXDatabaseColumnType_Time }, { "odd", 7 }, { "f", 1 } }),
          "CREATE TABLE t3 (_ID INTEGER PRIMARY KEY, t INTEGER, odd INTEGER, f REAL)" },
    };

    int n = 0;

    for (const auto& c : cases)
    {
        const auto name = "t" + std::to_string (++n);
        KXDatabaseTable table (database, name, c.columns, "uuid");
        EXPECT_EQ (c.expected, createStatementOf (raw, name)) << c.name;
    }
}

TEST_F (DatabaseTable, ConstructionLeavesAnExistingTableAlone)
{
    raw.exec ("CREATE TABLE old (a, b); INSERT INTO old VALUES (1, 2)");
    // The log records every statement on the connection from here on, so constructing over an
    // existing table is seen to run no CREATE and to leave its layout and row.
    StatementLog log (database.getHandle());

    KXDatabaseTable table (database, "old", trackColumns, "uuid");

    EXPECT_EQ ("CREATE TABLE old (a, b)", createStatementOf (raw, "old"));
    EXPECT_EQ ("int:1|int:2\n", raw.dump ("select * from old"));
    EXPECT_TRUE (log.startingWith ("CREATE").empty());
}

TEST_F (DatabaseTable, NumberOfRows)
{
    EXPECT_EQ (0, tracks->numberOfRows());
    insertTracks();
    EXPECT_EQ (3, tracks->numberOfRows());

    // A table with an empty name cannot be created, and numberOfRows then gives 0.
    KXDatabaseTable missing (database, "", trackColumns, "uuid"); // a table that cannot be created
    EXPECT_EQ (0, missing.numberOfRows());
}

TEST_F (DatabaseTable, ReadsByRowIdAndByKey)
{
    insertTracks();

    struct Case { const char* name; std::function<bool (KXDatabaseRow&)> read; bool found; std::string expected; };
    // NULLs read back as zero or empty text. A time stored in seconds reads back in milliseconds
    // (1517486400 s as 1517486400000 ms, -1 s as -1000 ms). The row id 4294967298 keeps only its
    // low 32 bits, 2.
    const Case cases[] = {
        { "by row id", [this] (KXDatabaseRow& r) { return tracks->getRowFromTable (3, r); }, true,
          "_ID=3 uuid=a1 name=First bpm=120.50000000 plays=4 created_at=1517486400000ms" },
        { "by key with a quote", [this] (KXDatabaseRow& r) { return tracks->getRowFromTable (text ("O'Brien"), r); }, true,
          "_ID=9 uuid=O'Brien name=It's bpm=0.00000000 plays=0 created_at=0ms" },
        { "row id above 32 bits comes back truncated", [this] (KXDatabaseRow& r) { return tracks->getRowFromTable (text ("big"), r); }, true,
          "_ID=2 uuid=big name=Big bpm=0.10000000 plays=-2 created_at=-1000ms" },
        { "absent row id", [this] (KXDatabaseRow& r) { return tracks->getRowFromTable (5, r); }, false, "" },
        { "absent key", [this] (KXDatabaseRow& r) { return tracks->getRowFromTable (text ("O'Brie"), r); }, false, "" },
    };

    for (const auto& c : cases)
    {
        KXDatabaseRow row;
        EXPECT_EQ (c.found, c.read (row)) << c.name;
        EXPECT_EQ (c.expected, describe (row)) << c.name;
        // A successful read gives the row the table's column list; a failed one leaves the default
        // row without columns.
        EXPECT_EQ (c.found ? trackColumns.size() : 0, row.getColumns().size()) << c.name;
    }
}

TEST_F (DatabaseTable, FailedReadLeavesTheRowAsItWas)
{
    const auto otherColumns = makeColumnList ({ { "x", kKXDatabaseColumnType_String } });
    // The row starts with a different column list and a value, both of which must survive the
    // failed reads.
    KXDatabaseRow row (otherColumns);
    row.set ("x", text ("kept"));

    EXPECT_FALSE (tracks->getRowFromTable (1, row));
    EXPECT_FALSE (tracks->getRowFromTable (text ("none"), row));
    EXPECT_EQ ("x=kept", describe (row));
    EXPECT_EQ (1, row.getColumns().size());
}

TEST_F (DatabaseTable, KeyLookups)
{
    insertTracks();

    struct Case { const char* name; const char* key; bool exists; int rowID; };
    // Keys are compared exactly, and quotes in them are matched literally; an absent key gives -1.
    const Case cases[] = {
        { "plain key",                     "a1",       true,  3 },
        { "key with a quote",              "O'Brien",  true,  9 },
        { "row id above 32 bits truncated", "big",     true,  2 },
        { "absent key",                    "zz",       false, -1 },
        { "keys are compared exactly",     "A1",       false, -1 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.exists, tracks->rowExists (c.key)) << c.name;
        EXPECT_EQ (c.rowID, tracks->getRowIDForUUID (c.key)) << c.name;
    }

    // 2147483648 is 2^31, which wraps to the smallest int as a 32-bit value; it is written
    // -2147483647 - 1 because the literal 2147483648 does not fit an int.
    raw.exec ("INSERT INTO tracks (_ID, uuid) VALUES (2147483648, 'wrap')");
    EXPECT_EQ (-2147483647 - 1, tracks->getRowIDForUUID ("wrap"));
}

TEST_F (DatabaseTable, WithoutTextKeyColumnKeyedOperationsFail)
{
    insertTracks();

    struct Case { const char* name; const char* keyColumn; bool lookupWorks; };
    // Reads, updates and deletes by key need the key column to be a text column of the list; with
    // a missing column, or with the Int column plays, they run no statement.
    const Case cases[] = {
        { "key column missing from the list", "nowhere", false },
        { "key column of type Int",           "plays",   true },
    };

    for (const auto& c : cases)
    {
        KXDatabaseTable table (database, "tracks", trackColumns, c.keyColumn);
        KXDatabaseRow row (trackColumns);
        row.set ("name", text ("changed"));
        StatementLog log (database.getHandle());

        EXPECT_FALSE (table.getRowFromTable (text ("4"), row)) << c.name;
        EXPECT_FALSE (table.updateRow (text ("4"), row)) << c.name;
        EXPECT_FALSE (table.deleteRow (text ("4"))) << c.name;
        EXPECT_TRUE (log.statements().empty()) << c.name << ": nothing is run without a text key";

        // rowExists and getRowIDForUUID still look the key column up.
        EXPECT_EQ (c.lookupWorks, table.rowExists (text ("4"))) << c.name;
        // With plays as the key, the text '4' matches the stored integer 4 of row 3 under SQLite's
        // numeric affinity, so the lookup finds row id 3; with the missing column it fails.
        EXPECT_EQ (c.lookupWorks ? 3 : -1, table.getRowIDForUUID (text ("4"))) << c.name;
        // Still three rows: the rejected deleteRow removed nothing.
        EXPECT_EQ ("3", raw.scalar ("select count(*) from tracks")) << c.name;
    }
}

TEST_F (DatabaseTable, AddRowLetsSqliteChooseTheRowId)
{
    insertTracks();
    // Removing the row with the largest row id leaves 9 as the largest, so the inserts get 10 and
    // 11.
    raw.exec ("DELETE FROM tracks WHERE uuid = 'big'");
    StatementLog log (database.getHandle());

    KXDatabaseRow row (trackColumns);
    row.set ("_ID", 5);
    row.set ("uuid", text ("O'Brien"));
    row.set ("bpm", 0.1f);

    // The row's _ID of 5 is not used, because the insert always sends null for _ID; nothing checks
    // for a stored key, so the same row goes in twice.
    EXPECT_TRUE (tracks->addRow (row));
    EXPECT_TRUE (tracks->addRow (row)) << "a key that is stored already is added again";

    const std::string insert =
        "insert into tracks (_ID, uuid, name, bpm, plays, created_at) values (null, 'O''Brien', null, 0.10000000, null, null)";
    EXPECT_EQ ((std::vector<std::string> { insert, insert }), log.statements());
    // The float is written as 0.10000000 and stored as the double nearest 0.1, which the dump
    // prints as 0.10000000000000001.
    EXPECT_EQ ("int:9|text:O'Brien|text:It's|null:\n"
               "int:10|text:O'Brien|null:|real:0.10000000000000001\n"
               "int:11|text:O'Brien|null:|real:0.10000000000000001\n",
               raw.dump ("select _ID, uuid, name, bpm from tracks where uuid = 'O''Brien' order by _ID"));
}

TEST_F (DatabaseTable, TextFormsOfTypedValues)
{
    struct Case
    {
        const char* name;
        std::function<void (KXDatabaseRow&)> set;
        std::string literals;   // name, bpm, plays, created_at in the insert
        std::string readBack;   // the same values as read back into a row
    };

    // Times are written in whole seconds, cut toward zero: 1999 ms writes 1 and reads back as 1000
    // ms, and -1999 ms writes -1 and reads back as -1000 ms. Floats are written in fixed form with
    // eight decimals and no exponent, even FLT_MAX. Text has its single quotes doubled.
    const Case cases[] = {
        { "float 0.1", [] (KXDatabaseRow& r) { r.set ("bpm", 0.1f); },
          "null, 0.10000000, null, null", "name= bpm=0.10000000 plays=0 created_at=0ms" },
        { "float 120.5", [] (KXDatabaseRow& r) { r.set ("bpm", 120.5f); },
          "null, 120.50000000, null, null", "name= bpm=120.50000000 plays=0 created_at=0ms" },
        { "negative float", [] (KXDatabaseRow& r) { r.set ("bpm", -2.25f); },
          "null, -2.25000000, null, null", "name= bpm=-2.25000000 plays=0 created_at=0ms" },
        { "large float without exponent", [] (KXDatabaseRow& r) { r.set ("bpm", 1.0e10f); },
          "null, 10000000000.00000000, null, null", "name= bpm=10000000000.00000000 plays=0 created_at=0ms" },
        { "largest float", [] (KXDatabaseRow& r) { r.set ("bpm", FLT_MAX); },
          "null, 340282346638528859811704183484516925440.00000000, null, null",
          "name= bpm=340282346638528859811704183484516925440.00000000 plays=0 created_at=0ms" },
        { "negative largest float", [] (KXDatabaseRow& r) { r.set ("bpm", -FLT_MAX); },
          "null, -340282346638528859811704183484516925440.00000000, null, null",
          "name= bpm=-340282346638528859811704183484516925440.00000000 plays=0 created_at=0ms" },
        { "time 1999 ms", [] (KXDatabaseRow& r) { r.set ("created_at", juce::Time (1999)); },
          "null, null, null, 1", "name= bpm=0.00000000 plays=0 created_at=1000ms" },
        { "time -1999 ms", [] (KXDatabaseRow& r) { r.set ("created_at", juce::Time (-1999)); },
          "null, null, null, -1", "name= bpm=0.00000000 plays=0 created_at=-1000ms" },
        { "integers", [] (KXDatabaseRow& r) { r.set ("plays", -2147483647 - 1); },
          "null, null, -2147483648, null", "name= bpm=0.00000000 plays=-2147483648 created_at=0ms" },
        { "text with quotes and UTF-8", [] (KXDatabaseRow& r) { r.set ("name", juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 'x' \"y\""))); },
          "'Caf\xc3\xa9 ''x'' \"y\"', null, null, null", "name=Caf\xc3\xa9 'x' \"y\" bpm=0.00000000 plays=0 created_at=0ms" },
    };

    int n = 0;

    for (const auto& c : cases)
    {
        // Each case adds one row to a table that starts empty, so the n-th key gets row id n, as
        // the read-back expects.
        const auto key = "k" + std::to_string (++n);
        KXDatabaseRow row (trackColumns);
        row.set ("uuid", juce::String (key));
        c.set (row);

        // Created after the row is built, so it records only the insert.
        StatementLog log (database.getHandle());
        ASSERT_TRUE (tracks->addRow (row)) << c.name;
        ASSERT_EQ (1u, log.statements().size()) << c.name;
        EXPECT_EQ ("insert into tracks (_ID, uuid, name, bpm, plays, created_at) values (null, '" + key + "', " + c.literals + ")",
                   log.statements()[0]) << c.name;

        // A default row: the read supplies the column list.
        KXDatabaseRow back;
        ASSERT_TRUE (tracks->getRowFromTable (juce::String (key), back)) << c.name;
        EXPECT_EQ ("_ID=" + std::to_string (n) + " uuid=" + key + " " + c.readBack, describe (back)) << c.name;
    }
}

TEST (ValueText, FloatTextsRoundToTheNearestFloat)
{
    // Texts of the largest float as "%0.8f" writes it, as SQLite prints it
    // (15 digits), in its shortest and in its 8-digit spelling; the halfway
    // point to the next power of two and the texts on either side of it.
    struct Case { const char* name; const char* text; float expected; };
    // The next float below FLT_MAX, its nearest neighbour toward zero.
    const float belowLargest = std::nextafter (FLT_MAX, 0.0f);
    // readFloat rounds the text to the nearest float. A text above FLT_MAX but below the halfway
    // point to 2^128 still gives FLT_MAX, so SQLite's 15-digit print of FLT_MAX reads back as
    // FLT_MAX. From the halfway point on, or past the double range, the result is infinity.
    const Case cases[] = {
        { "0.1", "0.1", 0.1f },
        { "the float below the largest", "3.4028232635611926e38", belowLargest },
        { "largest, as the row form writes it", "340282346638528859811704183484516925440.00000000", FLT_MAX },
        { "largest, as SQLite prints it", "3.40282346638529e+38", FLT_MAX },
        { "largest, shortest spelling", "3.4028234663852886e38", FLT_MAX },
        { "largest, 8 digits", "3.4028235e38", FLT_MAX },
        { "negative largest, shortest spelling", "-3.4028234663852886e38", -FLT_MAX },
        { "negative largest, 8 digits", "-3.4028235e38", -FLT_MAX },
        { "just below the halfway point", "3.4028235677973362e38", FLT_MAX },
        { "the halfway point rounds to even", "3.4028235677973366e38", INFINITY },
        { "negative halfway point", "-3.4028235677973366e38", -INFINITY },
        { "beyond the float range", "1e39", INFINITY },
        { "beyond the double range", "1e400", INFINITY },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.expected, KXValueText::readFloat (c.text)) << c.name;
}

TEST_F (DatabaseTable, NonNumericStoredTextReadsAsZero)
{
    // The non-numeric texts stay text in the REAL and INTEGER columns and read back as zero.
    raw.exec ("INSERT INTO tracks VALUES (1, 'k', NULL, 'fast', 'many', 'soon')");
    KXDatabaseRow row;
    ASSERT_TRUE (tracks->getRowFromTable (1, row));
    EXPECT_EQ ("_ID=1 uuid=k name= bpm=0.00000000 plays=0 created_at=0ms", describe (row));
}

//==============================================================================
TEST_F (DatabaseTable, UpdateRowStatement)
{
    // demo has no plays or created_at columns, so the update below sets only three value columns.
    const auto columns = makeColumnList ({ { "_ID", kKXDatabaseColumnType_Int }, { "uuid", kKXDatabaseColumnType_String },
                                           { "name", kKXDatabaseColumnType_String }, { "bpm", kKXDatabaseColumnType_Float } });
    KXDatabaseTable demo (database, "demo", columns, "uuid");
    raw.exec ("INSERT INTO demo VALUES (7, 'a1', 'old', 1.0)");

    KXDatabaseRow row (columns);
    row.set ("_ID", 99);
    row.set ("uuid", text ("a1"));
    row.set ("name", text ("It's"));
    row.set ("bpm", 120.5f);

    // updateRow first selects the row by key to learn its _ID, then updates by that _ID; the row's
    // own _ID of 99 is neither written nor used.
    StatementLog log (database.getHandle());
    EXPECT_TRUE (demo.updateRow (text ("a1"), row));

    const std::vector<std::string> expected { "select * from demo where uuid = 'a1'",
                                              "update demo set uuid='a1', name='It''s', bpm=120.50000000 where _ID = 7" };
    EXPECT_EQ (expected, log.statements());
    EXPECT_EQ ("int:7|text:a1|text:It's|real:120.5\n", raw.dump ("select * from demo"));
}

TEST_F (DatabaseTable, UpdateRowClearsColumnsTheRowLacks)
{
    insertTracks();

    // Only uuid and plays are set, so every other value column is written as null.
    KXDatabaseRow row (trackColumns);
    row.set ("uuid", text ("a1"));
    row.set ("plays", 5);

    EXPECT_TRUE (tracks->updateRow (text ("a1"), row));
    EXPECT_EQ ("int:3|text:a1|null:|null:|int:5|null:\n", raw.dump ("select * from tracks where _ID = 3"));
    EXPECT_EQ ("text:O'Brien|text:It's\n", raw.dump ("select uuid, name from tracks where _ID = 9")) << "other rows unchanged";
}

TEST_F (DatabaseTable, UpdateRowOfAnAbsentKeyRunsNothing)
{
    insertTracks();
    const auto before = raw.dump ("select * from tracks");

    // The absent key stops updateRow after its select.
    KXDatabaseRow row (trackColumns);
    row.set ("uuid", text ("zz"));
    StatementLog log (database.getHandle());

    EXPECT_FALSE (tracks->updateRow (text ("zz"), row));
    EXPECT_EQ (std::vector<std::string> { "select * from tracks where uuid = 'zz'" }, log.statements());
    EXPECT_EQ (before, raw.dump ("select * from tracks"));
}

TEST_F (DatabaseTable, UpdateRowWithIdWritesByRowId)
{
    insertTracks();

    KXDatabaseRow row (trackColumns);
    row.set ("uuid", text ("big"));
    // updateRowWithID takes a 64-bit row id, so it reaches the row at 4294967298 that the 32-bit
    // lookups cannot, and writes null for the columns the row lacks.
    row.set ("name", text ("Renamed"));

    StatementLog log (database.getHandle());
    EXPECT_TRUE (tracks->updateRowWithID (4294967298LL, row));
    EXPECT_EQ (std::vector<std::string> {
                   "update tracks set uuid='big', name='Renamed', bpm=null, plays=null, created_at=null where _ID = 4294967298" },
               log.statements());
    EXPECT_EQ ("int:4294967298|text:big|text:Renamed|null:|null:|null:\n",
               raw.dump ("select * from tracks where uuid = 'big'"));

    const auto before = raw.dump ("select * from tracks");
    // Updating a row id no row has still succeeds, changing nothing.
    EXPECT_TRUE (tracks->updateRowWithID (12345, row)) << "an absent row id changes nothing";
    EXPECT_EQ (before, raw.dump ("select * from tracks"));

    // The unique index makes renaming to First, the name of row 3, fail.
    raw.exec ("CREATE UNIQUE INDEX one_name ON tracks (name)");
    row.set ("name", text ("First"));
    EXPECT_FALSE (tracks->updateRowWithID (4294967298LL, row)) << "a failed statement reports false";
}

TEST_F (DatabaseTable, UpdateRowByKeyUsesTheWholeRowId)
{
    // info exists before the table object is built, so constructing the object leaves the table
    // and its rows as they are.
    raw.exec ("CREATE TABLE info (_ID INTEGER PRIMARY KEY, key TEXT, value TEXT);"
              "INSERT INTO info VALUES (1, 'catalogue', 'spring'), (4294967297, 'database_version', '7')");

    const auto columns = makeColumnList ({ { "_ID", kKXDatabaseColumnType_Int }, { "key", kKXDatabaseColumnType_String },
                                           { "value", kKXDatabaseColumnType_String } });
    KXDatabaseTable info (database, "info", columns, "key");

    // getRowIDForUUID gives the truncated 1, which names the catalogue row; updateRow still
    // changes only database_version, so it uses the full row id returned by its own select.
    EXPECT_EQ (1, info.getRowIDForUUID ("database_version")) << "the lookup keeps its 32-bit result";

    KXDatabaseRow row (columns);
    row.set ("key", juce::String ("database_version"));
    row.set ("value", juce::String ("8"));
    EXPECT_TRUE (info.updateRow ("database_version", row));

    EXPECT_EQ ("int:1|text:catalogue|text:spring\nint:4294967297|text:database_version|text:8\n",
               raw.dump ("select * from info order by _ID"));
}

TEST_F (DatabaseTable, DeleteRowDoublesQuotesInTheKey)
{
    insertTracks();

    StatementLog log (database.getHandle());
    // deleteRow doubles single quotes in the key, so a key containing quotes is matched literally.
    EXPECT_TRUE (tracks->deleteRow (text ("O'Brien")));
    EXPECT_EQ (std::vector<std::string> { "delete from tracks where uuid = 'O''Brien'" }, log.statements());
    EXPECT_EQ ("text:a1\ntext:big\n", raw.dump ("select uuid from tracks order by _ID"));

    EXPECT_TRUE (tracks->deleteRow (text ("zz"))) << "a key no row has still succeeds";
    EXPECT_TRUE (tracks->deleteRow (text ("x' OR '1'='1"))) << "a quote cannot widen the condition";
    // Two rows remain: only O'Brien was deleted.
    EXPECT_EQ ("2", raw.scalar ("select count(*) from tracks"));
}

//==============================================================================
TEST (DatabaseTableWithoutConnection, TableOnAClosedDatabaseReportsFailureEverywhere)
{
    // A default sql::Database has no connection, so every operation of the table reports failure,
    // while migrate reports success.
    sql::Database closed;
    KXDatabaseTable table (closed, "tracks", trackColumns, "uuid");
    KXDatabaseRow row (trackColumns);
    row.set ("uuid", text ("a"));

    EXPECT_EQ (0, table.numberOfRows());
    EXPECT_FALSE (table.getRowFromTable (1, row));
    EXPECT_FALSE (table.getRowFromTable (text ("a"), row));
    EXPECT_FALSE (table.rowExists (text ("a")));
    EXPECT_EQ (-1, table.getRowIDForUUID (text ("a")));
    EXPECT_FALSE (table.addRow (row));
    EXPECT_FALSE (table.updateRow (text ("a"), row));
    EXPECT_FALSE (table.updateRowWithID (1, row));
    EXPECT_FALSE (table.deleteRow (text ("a")));
    EXPECT_TRUE (table.migrate()) << "the layout test fails on a missing connection: nothing to do";
}

TEST_F (DatabaseTable, TableFromAnEmptyColumnListHasNoFields)
{
    // An empty column list gives no fields: nothing is created and no statement runs.
    StatementLog log (database.getHandle());
    KXDatabaseTable table (database, "empty", {}, "uuid");
    KXDatabaseRow row;

    EXPECT_EQ ("", createStatementOf (raw, "empty")) << "nothing is created";
    EXPECT_EQ (0, table.numberOfRows());
    EXPECT_FALSE (table.getRowFromTable (1, row));
    EXPECT_FALSE (table.rowExists (text ("a")));
    EXPECT_EQ (-1, table.getRowIDForUUID (text ("a")));
    EXPECT_FALSE (table.addRow (row));
    EXPECT_FALSE (table.updateRow (text ("a"), row));
    EXPECT_TRUE (table.deleteRow (text ("a"))) << "without fields deleteRow succeeds doing nothing";
    EXPECT_TRUE (log.statements().empty());
}

//==============================================================================
TEST_F (DatabaseTable, RecordToRowWithDefaults)
{
    // Fixes the time zone for this test, since the expected default created_at is a fixed number
    // of milliseconds.
    layer_testing::ScopedTimeZone utc ("UTC0");

    // Fields covering _ID, uuid, name and bpm only; name holds NULL.
    sql::Field fields[] = { { "_ID", sql::field_role_key, sql::field_type_integer, -1, sql::field_flag_primary_key },
                            { "uuid", sql::field_role_normal, sql::field_type_text, -1, 0 },
                            { "name", sql::field_role_normal, sql::field_type_text, -1, 0 },
                            { "bpm", sql::field_role_normal, sql::field_type_text, -1, 0 },
                            { "", sql::field_role_end, sql::field_type_none, -1, 0 } };
    // The field set ends at its field_role_end entry; bpm is declared as text although its column
    // is float.
    sql::FieldSet set (fields);
    sql::Record record (&set);
    record.getValueAt (0)->setText ("12");
    record.getValueAt (1)->setText ("u");
    record.getValueAt (3)->setText ("1.5");

    KXDatabaseRow row;
    // With defaults, the row gets the table's columns. Covered fields take the record's values,
    // with NULL text read as empty, and the rest of the columns keep their defaults.
    tracks->_convertRecordToRow (&record, row, true);
    EXPECT_EQ ("_ID=12 uuid=u name= bpm=0.00000000 plays=0 created_at=1517486400000ms", describe (row))
        << "a field whose kind does not fit its column is passed over; uncovered columns keep their defaults";

    // Each conversion replaces the row's values: the second result drops the plays and created_at
    // values the first one set.
    tracks->_convertRecordToRow (&record, row, false);
    EXPECT_EQ ("_ID=12 uuid=u name=", describe (row)) << "without defaults only the covered fields get values";

    tracks->_convertRecordToRow (nullptr, row, true);
    EXPECT_EQ ("_ID=12 uuid=u name=", describe (row)) << "a null record leaves the row alone";
}

TEST_F (DatabaseTable, RowToRecordWritesMatchingFieldsOnly)
{
    sql::Field fields[] = { { "_ID", sql::field_role_key, sql::field_type_integer, -1, 0 },
                            { "bpm", sql::field_role_normal, sql::field_type_float, -1, 0 },
                            { "extra", sql::field_role_normal, sql::field_type_text, -1, 0 },
                            { "", sql::field_role_end, sql::field_type_none, -1, 0 } };
    sql::FieldSet set (fields);
    sql::Record record (&set);
    // extra has no row value, so its text must stay.
    record.getValueAt (2)->setText ("kept");

    KXDatabaseRow row (trackColumns);
    row.set ("uuid", text ("no field"));
    row.set ("bpm", 0.1f);
    row.set ("_ID", 7);

    // Copies by field name: uuid has no field and is skipped, and bpm is written in the
    // eight-decimal text form.
    KXDatabaseTable::_convertRowToRecord (row, &record);
    EXPECT_EQ ("7", record.getValueAt (0)->getText());
    EXPECT_EQ ("0.10000000", record.getValueAt (1)->getText());
    EXPECT_EQ ("kept", record.getValueAt (2)->getText());

    KXDatabaseTable::_convertRowToRecord (row, nullptr); // does nothing
}
