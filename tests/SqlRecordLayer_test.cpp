// The SQL record layer: values and their literals, field sets, records,
// record sets, tables and the database connection.

#include "LayerTestSupport.h"

#include "sql/Database.h"
#include "sql/FieldSet.h"
#include "sql/Record.h"
#include "sql/RecordSet.h"
#include "sql/Table.h"
#include "sql/Value.h"

#include <chrono>
#include <future>
#include <thread>

using layer_testing::StatementLog;
using testing_support::createStatementOf;

namespace
{
    // Each test gets its own database file.
    class SqlRecordLayer : public layer_testing::LayerDatabaseTest {};

    // Builds a Value from a C string and leaves it NULL when the pointer is null. This lets the
    // literal cases separate NULL from empty text.
    sql::Value valueOf (const char* text)
    {
        sql::Value v;

        if (text != nullptr)
            v.setText (text);

        return v;
    }

    // _ID (integer primary key), key (text), value (text): the information table's fields.
    std::vector<sql::Field> infoFields()
    {
        // Returned by value, so each caller gets its own array. A FieldSet built over it writes
        // the indexes into these elements and maps names to them, so the vector must outlive the
        // set.
        return { { "_ID", sql::field_role_key, sql::field_type_integer, -1, sql::field_flag_primary_key },
                 { "key", sql::field_role_normal, sql::field_type_text, -1, 0 },
                 { "value", sql::field_role_normal, sql::field_type_text, -1, 0 },
                 { "", sql::field_role_end, sql::field_type_none, -1, 0 } };
    }

    // Renders each value as its text, or "NULL" for a NULL value, so expectations can tell NULL
    // from empty text. It walks record.count(), so it covers exactly the values the record holds.
    std::vector<std::string> textsOf (sql::Record& record)
    {
        std::vector<std::string> result;

        for (int i = 0; i < record.count(); ++i)
            result.push_back (record.getValueAt (i)->isNull() ? "NULL" : record.getValueAt (i)->getText());

        return result;
    }
}

//==============================================================================
TEST (SqlValue, NewValueIsNullAndSettingTextOrNullSwitchesState)
{
    // A fresh value is NULL, and its text reads as the empty string.
    sql::Value v;
    EXPECT_TRUE (v.isNull());
    EXPECT_EQ ("", v.getText());

    v.setText ("");
    EXPECT_FALSE (v.isNull()) << "an empty text is not NULL";

    v.setText ("abc");
    v.setNull();
    EXPECT_TRUE (v.isNull());
    EXPECT_EQ ("", v.getText()) << "making a value NULL clears its text";
}

TEST (SqlValue, LiteralsByKind)
{
    struct Case { const char* name; const char* text; int kind; std::string expected; };

    // NULL gives null whatever the kind. Only the text kind is quoted, with each single quote
    // doubled: the two-quote text becomes four quotes, then gains the outer pair for six. Every
    // other kind, known or not, is written as stored without checking.
    const Case cases[] = {
        { "null, no kind",                nullptr,    sql::field_type_none,    "null" },
        { "null, integer",                nullptr,    sql::field_type_integer, "null" },
        { "null, text",                   nullptr,    sql::field_type_text,    "null" },
        { "null, float",                  nullptr,    sql::field_type_float,   "null" },
        { "null, kind 4",                 nullptr,    4,                       "null" },
        { "null, time",                   nullptr,    sql::field_type_time,    "null" },
        { "text with a quote",            "it's",     sql::field_type_text,    "'it''s'" },
        { "name with a quote",            "O'Brien",  sql::field_type_text,    "'O''Brien'" },
        { "only quotes",                  "''",       sql::field_type_text,    "''''''" },
        { "empty text",                   "",         sql::field_type_text,    "''" },
        { "other characters unescaped",   "a\\b\"c%", sql::field_type_text,    "'a\\b\"c%'" },
        { "integer unquoted",             "42",       sql::field_type_integer, "42" },
        { "float unquoted",               "0.10000000", sql::field_type_float, "0.10000000" },
        { "time unquoted",                "-1",       sql::field_type_time,    "-1" },
        { "no kind written as stored",    "abc",      sql::field_type_none,    "abc" },
        { "non-text kinds not validated", "x'y",      sql::field_type_integer, "x'y" },
        { "unknown kind written as stored", "it's",   9,                       "it's" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.expected, valueOf (c.text).toSql (c.kind)) << c.name;
}

//==============================================================================
TEST (SqlFieldSet, BuildingFromAnArrayWritesIndexesIntoTheCallersArray)
{
    // The end marker carries index 42 and a field follows it. This checks that building stops at
    // the marker and touches neither.
    sql::Field definitions[] = {
        { "a", sql::field_role_key, sql::field_type_integer, -1, 0 },
        { "b", sql::field_role_normal, sql::field_type_text, 17, 0 },
        { "c", sql::field_role_normal, sql::field_type_float, -1, 0 },
        { "end", sql::field_role_end, sql::field_type_none, 42, 0 },
        { "beyond", sql::field_role_normal, sql::field_type_text, -1, 0 },
    };

    // Building writes each field's position into the caller's own elements, and the set's name
    // lookups return pointers into this array.
    sql::FieldSet set (definitions);

    EXPECT_EQ (3, set.count());
    EXPECT_EQ (0, definitions[0].index);
    EXPECT_EQ (1, definitions[1].index);
    EXPECT_EQ (2, definitions[2].index);
    EXPECT_EQ (42, definitions[3].index) << "the end marker is not touched";
    EXPECT_EQ (-1, definitions[4].index) << "nothing past the end marker is read";

    EXPECT_EQ (&definitions[1], set.getByName ("b")) << "names map to the caller's elements";
    EXPECT_EQ (nullptr, set.getByName ("beyond"));
    EXPECT_EQ (nullptr, set.getByName ("B")) << "names are case-sensitive";

    // Valid positions run from 0 to count - 1, so 3 (equal to the count) and -1 both give null.
    ASSERT_NE (nullptr, set.getByIndex (2));
    EXPECT_EQ ("c", set.getByIndex (2)->name);
    EXPECT_EQ (2, set.getByIndex (2)->index);
    EXPECT_EQ (nullptr, set.getByIndex (3));
    EXPECT_EQ (nullptr, set.getByIndex (-1));
}

TEST (SqlFieldSet, NullArrayGivesEmptySetAndLaterDuplicateNameWins)
{
    // A null array is accepted and yields a set with no fields.
    sql::FieldSet empty (nullptr);
    EXPECT_EQ (0, empty.count());
    EXPECT_EQ (nullptr, empty.getByIndex (0));

    sql::Field definitions[] = {
        { "x", sql::field_role_normal, sql::field_type_text, -1, 0 },
        { "x", sql::field_role_normal, sql::field_type_integer, -1, 0 },
        { "", sql::field_role_end, sql::field_type_none, -1, 0 },
    };

    // Both "x" entries are counted, but the name lookup returns the later one because its mapping
    // replaces the first.
    sql::FieldSet set (definitions);
    EXPECT_EQ (2, set.count());
    EXPECT_EQ (&definitions[1], set.getByName ("x"));

    // The copy keeps the same rule: its lookup for "x" gives the entry with index 1, the later
    // duplicate.
    sql::FieldSet copy (set);
    ASSERT_NE (nullptr, copy.getByName ("x"));
    EXPECT_NE (&definitions[1], copy.getByName ("x")) << "a copy maps names to its own fields";
    EXPECT_EQ (1, copy.getByName ("x")->index);
}

TEST (SqlRecord, HoldsOneNullValuePerFieldAndFindsValuesByName)
{
    auto definitions = infoFields();
    sql::FieldSet set (definitions.data());
    // The record holds one value per field of the set, all NULL at first, and keeps the set
    // pointer it was given.
    sql::Record record (&set);

    EXPECT_EQ (3, record.count());
    EXPECT_EQ (&set, record.getFieldSet());

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (record.getValueAt (i)->isNull());

    // Setting the value by name and reading it by position 2 reach the same value.
    record.getValue ("value")->setText ("8");
    EXPECT_EQ ("8", record.getValueAt (2)->getText());
    EXPECT_EQ (nullptr, record.getValue ("missing"));
    // Positions past the last field give null, as unknown names do.
    EXPECT_EQ (nullptr, record.getValueAt (3));

    sql::Record copy (record);
    copy.getValue ("value")->setText ("9");
    EXPECT_EQ ("8", record.getValue ("value")->getText()) << "copies hold their own values";
}

//==============================================================================
TEST_F (SqlRecordLayer, OpenOnMissingFileCreatesIt)
{
    // Uses its own folder and a fresh Database instead of the fixture's connection, so the file
    // really starts out missing.
    testing_support::TemporaryFolder other;
    sql::Database fresh;
    const auto file = other.child ("new.db");

    ASSERT_FALSE (file.exists());
    EXPECT_TRUE (fresh.open (file.getFullPathName().toStdString()));
    // A successful open leaves the result code at SQLITE_OK and the message empty.
    EXPECT_EQ (SQLITE_OK, fresh.getResultCode());
    EXPECT_EQ ("", fresh.getErrorMessage());
    EXPECT_NE (nullptr, fresh.getHandle());
    EXPECT_TRUE (file.existsAsFile());
}

TEST (SqlDatabase, FailedOpenKeepsCodeAndMessageUntilClose)
{
    testing_support::TemporaryFolder folder;
    sql::Database db;

    EXPECT_EQ (SQLITE_ERROR, db.getResultCode()) << "a new object is closed";
    EXPECT_EQ (nullptr, db.getHandle());

    // The path runs through a directory that does not exist, so SQLite cannot create the file.
    // Open fails with SQLITE_CANTOPEN and SQLite's own message.
    EXPECT_FALSE (db.open (folder.path ("missing/directory/content.db")));
    EXPECT_EQ (SQLITE_CANTOPEN, db.getResultCode());
    EXPECT_EQ ("unable to open database file", db.getErrorMessage());
    EXPECT_NE (nullptr, db.getHandle()) << "SQLite's handle stays until close";

    // close clears the handle and message and sets the code back to SQLITE_ERROR, the same state
    // as a new object.
    db.close();
    EXPECT_EQ (SQLITE_ERROR, db.getResultCode());
    EXPECT_EQ ("", db.getErrorMessage());
    EXPECT_EQ (nullptr, db.getHandle());

    db.close(); // closing a closed database does nothing
    EXPECT_EQ (SQLITE_ERROR, db.getResultCode());
}

TEST_F (SqlRecordLayer, EveryOpenedConnectionWaitsFiveSecondsForLocks)
{
    auto busyTimeoutOf = [] (sqlite3* handle)
    {
        sql::Field definitions[] = { { "timeout", sql::field_role_normal, sql::field_type_integer, -1, 0 },
                                     { "", sql::field_role_end, sql::field_type_none, -1, 0 } };
        sql::FieldSet set (definitions);
        sql::RecordSet rs (handle, &set);
        EXPECT_TRUE (rs.query ("pragma busy_timeout"));
        return rs.count() == 1 ? rs.getRecord (0)->getValueAt (0)->getText() : std::string ("no row");
    };

    EXPECT_EQ ("5000", busyTimeoutOf (database.getHandle()));

    // Opening again on the same object must apply the timeout to the new connection as well.
    ASSERT_TRUE (database.open (folder.path ("second.db"))) << "reopening closes the first connection";
    EXPECT_EQ ("5000", busyTimeoutOf (database.getHandle()));
}

TEST_F (SqlRecordLayer, StatementWaitsForLockReleasedByAnotherConnection)
{
    // BEGIN IMMEDIATE takes the write lock on the other connection, so the insert on `database`
    // cannot proceed until COMMIT.
    raw.exec ("CREATE TABLE t (a)");
    raw.exec ("BEGIN IMMEDIATE");

    // The lock is released a while after the insert is about to start; had
    // the insert not waited, it would have failed at once with SQLITE_BUSY.
    std::promise<void> inserting;
    // The thread waits for the signal that the insert is about to start, then sleeps 400 ms before
    // committing, which releases the lock.
    std::thread releaser ([this, started = inserting.get_future()]
    {
        started.wait();
        std::this_thread::sleep_for (std::chrono::milliseconds (400));
        raw.exec ("COMMIT");
    });

    // Built before the signal, so only the query itself overlaps the release.
    sql::RecordSet insert (database.getHandle());
    // Signals just before querying. The query must then block until the other thread commits.
    inserting.set_value();
    const bool inserted = insert.query ("insert into t values (1)");
    // Joined before any check so the thread has finished with `raw` before the test reads from it.
    releaser.join();

    EXPECT_TRUE (inserted) << insert.getErrorMessage();
    // The count through the other connection confirms the row was committed.
    EXPECT_EQ ("1", raw.scalar ("select count(*) from t"));
}

TEST_F (SqlRecordLayer, TransactionStatementsAndCommitOutcome)
{
    raw.exec ("CREATE TABLE t (a)");
    // Attached after setup, so the log holds only the transaction and insert texts.
    StatementLog log (database.getHandle());

    // The return values of begin and rollback are not checked. The test relies on the issued texts
    // and the row counts.
    database.transactionBegin();
    sql::RecordSet rs (database.getHandle());
    ASSERT_TRUE (rs.query ("insert into t values (1)"));
    database.transactionRollback();
    // The rollback discards the inserted 1.
    EXPECT_EQ ("0", raw.scalar ("select count(*) from t"));

    database.transactionBegin();
    ASSERT_TRUE (rs.query ("insert into t values (2)"));
    EXPECT_TRUE (database.transactionCommit());
    // group_concat shows only 2, so the rolled-back 1 never reappears.
    EXPECT_EQ ("2", raw.scalar ("select group_concat(a) from t"));

    const std::vector<std::string> expected { "BEGIN TRANSACTION", "insert into t values (1)", "ROLLBACK TRANSACTION",
                                              "BEGIN TRANSACTION", "insert into t values (2)", "COMMIT TRANSACTION" };
    EXPECT_EQ (expected, log.statements());

    // With no transaction open, COMMIT fails in SQLite and transactionCommit reports false.
    EXPECT_FALSE (database.transactionCommit()) << "no transaction is open";
}

//==============================================================================
TEST_F (SqlRecordLayer, RecordSetPairsColumnsWithFieldsByPosition)
{
    sql::Field definitions[] = { { "a", sql::field_role_normal, sql::field_type_text, -1, 0 },
                                 { "b", sql::field_role_normal, sql::field_type_text, -1, 0 },
                                 { "", sql::field_role_end, sql::field_type_none, -1, 0 } };
    sql::FieldSet set (definitions);

    struct Case { const char* name; std::string sql; std::vector<std::string> expected; };

    // A record gets one value per result column, not per field. Three columns over two fields give
    // three values with the surplus one NULL, and one column gives one value. Column names are
    // ignored, so "1 as b" still lands in position 0.
    const Case cases[] = {
        { "as many columns as fields", "select 'x', 'y'",         { "x", "y" } },
        { "more columns: surplus NULL", "select 1, 2, 3",         { "1", "2", "NULL" } },
        { "fewer columns: fewer values", "select 'only'",         { "only" } },
        { "SQL NULL",                  "select null, ''",         { "NULL", "" } },
        { "names are not looked at",   "select 1 as b, 2 as a",   { "1", "2" } },
    };

    for (const auto& c : cases)
    {
        sql::RecordSet rs (database.getHandle(), &set);
        ASSERT_TRUE (rs.query (c.sql)) << c.name;
        ASSERT_EQ (1, rs.count()) << c.name;
        EXPECT_EQ (c.expected, textsOf (*rs.getRecord (0))) << c.name;
        // Every record shares the record set's FieldSet pointer.
        EXPECT_EQ (rs.getFieldSet(), rs.getRecord (0)->getFieldSet()) << c.name;
    }

    sql::RecordSet rs (database.getHandle(), &set);
    ASSERT_TRUE (rs.query ("select 'only'"));
    EXPECT_EQ (nullptr, rs.getRecord (0)->getValue ("b")) << "a field beyond the values has none";
    EXPECT_EQ ("only", rs.getRecord (0)->getValue ("a")->getText());
    // The query returned one row, so position 1 gives null.
    EXPECT_EQ (nullptr, rs.getRecord (1));
}

TEST_F (SqlRecordLayer, RecordSetWithoutFieldsCountsRows)
{
    raw.exec ("CREATE TABLE t (a, b, c)");

    sql::RecordSet rs (database.getHandle());
    // table_info returns one row per column of t, giving three rows. With no field set those rows
    // carry only NULL values, so the count is all they tell.
    ASSERT_TRUE (rs.query ("pragma table_info(t)"));
    ASSERT_EQ (3, rs.count());

    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < rs.getRecord (i)->count(); ++j)
            EXPECT_TRUE (rs.getRecord (i)->getValueAt (j)->isNull());
}

TEST_F (SqlRecordLayer, FailedQueryKeepsCodeAndMessageUntilNextGoodQuery)
{
    sql::RecordSet rs (database.getHandle());
    EXPECT_EQ (SQLITE_ERROR, rs.getResultCode()) << "before the first statement";

    // Two statements run in one call: select 1 yields its row, then the second fails on the
    // missing table, and that failure's code and message are kept.
    EXPECT_FALSE (rs.query ("select 1; select * from nowhere"));
    EXPECT_EQ (SQLITE_ERROR, rs.getResultCode());
    EXPECT_EQ ("no such table: nowhere", rs.getErrorMessage());
    EXPECT_EQ (1, rs.count()) << "rows that arrived before the failure stay";

    // A successful query sets the code back to SQLITE_OK and clears the message.
    EXPECT_TRUE (rs.query ("select 1 union all select 2"));
    EXPECT_EQ (SQLITE_OK, rs.getResultCode());
    EXPECT_EQ ("", rs.getErrorMessage());
    EXPECT_EQ (2, rs.count()) << "a new query starts from no records";

    EXPECT_FALSE (rs.query ("insert into nowhere values (1)"));
    // Each query clears the earlier records first, so the failed insert leaves none.
    EXPECT_EQ (0, rs.count());
    // A query that returns no rows still succeeds and clears the earlier message.
    EXPECT_TRUE (rs.query ("select 1 where 0"));
    EXPECT_EQ ("", rs.getErrorMessage());
}

//==============================================================================
class SqlTable : public layer_testing::LayerDatabaseTest
{
protected:
    // Declared before fieldSet, so members are constructed in that order and the set's constructor
    // can write indexes into a vector that already exists. Swapping the two declarations would
    // hand the set a vector not yet constructed.
    std::vector<sql::Field> definitions = infoFields();
    sql::FieldSet fieldSet { definitions.data() };
};

TEST_F (SqlTable, CreateIssuesExactStatementsOnce)
{
    // Started before the table object is built, so every text create sends is caught.
    StatementLog log (database.getHandle());
    sql::Table info (database.getHandle(), "info", &fieldSet);

    // create first asks sqlite_master whether the table exists and only then issues CREATE TABLE
    // built from the field names, types and flags.
    EXPECT_TRUE (info.create());
    const std::vector<std::string> expected {
        "select count(*) from sqlite_master where type = 'table' and name = 'info'",
        "CREATE TABLE info (_ID INTEGER PRIMARY KEY, key TEXT, value TEXT)" };
    EXPECT_EQ (expected, log.statements());
    // Reads back the CREATE statement SQLite stored for the table through the other connection.
    EXPECT_EQ ("CREATE TABLE info (_ID INTEGER PRIMARY KEY, key TEXT, value TEXT)", createStatementOf (raw, "info"));

    log.clear();
    EXPECT_TRUE (info.create());
    EXPECT_EQ (std::vector<std::string> { expected[0] }, log.statements()) << "an existing table is left alone";
}

TEST_F (SqlTable, CreateOnExistingTableWithOtherColumnsRunsNoCreate)
{
    // An existing table with different columns still makes create return true. Its columns are not
    // compared with the field set.
    raw.exec ("CREATE TABLE info (whatever)");
    StatementLog log (database.getHandle());
    sql::Table info (database.getHandle(), "info", &fieldSet);

    EXPECT_TRUE (info.create());
    // No statement starting with CREATE reached the connection.
    EXPECT_TRUE (log.startingWith ("CREATE").empty());
    EXPECT_EQ ("CREATE TABLE info (whatever)", createStatementOf (raw, "info"));
}

TEST_F (SqlRecordLayer, FieldDeclarationsByKindAndFlags)
{
    struct Case { const char* name; int kind; int flags; std::string expected; };

    // Text, float and integer map to their SQL words, and kind 4 and the time kind also give
    // INTEGER. Kind 6 and negative kinds give no type word. PRIMARY KEY precedes NOT NULL, flags 3
    // give both clauses, and bits 4 and 8 add nothing. With no type word, an empty type sits
    // before " NOT NULL", leaving two spaces.
    const Case cases[] = {
        { "no kind: bare name",         sql::field_type_none,    0, "CREATE TABLE t (c)" },
        { "integer",                    sql::field_type_integer, 0, "CREATE TABLE t (c INTEGER)" },
        { "text",                       sql::field_type_text,    0, "CREATE TABLE t (c TEXT)" },
        { "float",                      sql::field_type_float,   0, "CREATE TABLE t (c REAL)" },
        { "kind 4",                     4,                       0, "CREATE TABLE t (c INTEGER)" },
        { "time",                       sql::field_type_time,    0, "CREATE TABLE t (c INTEGER)" },
        { "kind 6: bare name",          6,                       0, "CREATE TABLE t (c)" },
        { "negative kind: bare name",   -1,                      0, "CREATE TABLE t (c)" },
        { "primary key",                sql::field_type_integer, sql::field_flag_primary_key, "CREATE TABLE t (c INTEGER PRIMARY KEY)" },
        { "not null",                   sql::field_type_text,    sql::field_flag_not_null, "CREATE TABLE t (c TEXT NOT NULL)" },
        { "both flags",                 sql::field_type_text,    3, "CREATE TABLE t (c TEXT PRIMARY KEY NOT NULL)" },
        { "flag without type word",     sql::field_type_none,    sql::field_flag_not_null, "CREATE TABLE t (c  NOT NULL)" },
        { "other flag bits ignored",    sql::field_type_integer, 4 | 8, "CREATE TABLE t (c INTEGER)" },
    };

    for (const auto& c : cases)
    {
        // Dropped before each case so create really issues CREATE TABLE instead of finding the
        // previous t.
        raw.exec ("DROP TABLE IF EXISTS t");
        // Rebuilt for each case, so the field set writes its index into fresh elements.
        sql::Field fields[] = { { "c", sql::field_role_normal, c.kind, -1, c.flags },
                                { "", sql::field_role_end, sql::field_type_none, -1, 0 } };
        sql::FieldSet set (fields);
        sql::Table table (database.getHandle(), "t", &set);

        EXPECT_TRUE (table.create()) << c.name;
        EXPECT_EQ (c.expected, createStatementOf (raw, "t")) << c.name;
    }
}

TEST_F (SqlTable, LookupsDoubleQuotesAndFormatIds)
{
    // The rows cover a quote in a key, a negative id and the id 4294967297, which needs more than
    // 32 bits.
    raw.exec ("CREATE TABLE info (_ID INTEGER PRIMARY KEY, key TEXT, value TEXT);"
              "INSERT INTO info VALUES (1, 'plain', 'a'), (-5, 'O''Brien', 'b'), (4294967297, 'big', 'c')");

    // Each lookup issues one select, in call order, so log entry i belongs to case i.
    StatementLog log (database.getHandle());
    sql::Table info (database.getHandle(), "info", &fieldSet);

    struct Case { const char* name; std::string expectedSql; std::vector<std::string> expectedRecord; };
    const Case cases[] = {
        { "key with a quote", "select * from info where key = 'O''Brien'", { "-5", "O'Brien", "b" } },
        { "negative id",      "select * from info where _ID = -5",         { "-5", "O'Brien", "b" } },
        { "id above 32 bits", "select * from info where _ID = 4294967297", { "4294967297", "big", "c" } },
        { "absent key",       "select * from info where key = 'none'",     {} },
        { "absent id",        "select * from info where _ID = 2",          {} },
    };

    // Here the results are only compared with null. Their contents are read below, one lookup at a
    // time.
    const sql::Record* found[] = {
        info.getRecordByIdentifer ("key", "O'Brien"),
        info.getRecordByKeyId (-5),
        info.getRecordByKeyId (4294967297LL),
        info.getRecordByIdentifer ("key", "none"),
        info.getRecordByKeyId (2),
    };

    ASSERT_EQ (std::size (cases), log.statements().size());

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        EXPECT_EQ (cases[i].expectedSql, log.statements()[i]) << cases[i].name;
        // An empty expectedRecord marks a lookup that must find nothing.
        EXPECT_EQ (cases[i].expectedRecord.empty(), found[i] == nullptr) << cases[i].name;
    }

    // Each lookup replaces the table's rows, so check the records one at a time.
    for (size_t i = 0; i < 3; ++i)
    {
        // Case 0 repeats the key lookup, case 1 the id -5 and case 2 the id 4294967297, so each
        // record is read right after its own lookup.
        auto* record = i == 0 ? info.getRecordByIdentifer ("key", "O'Brien")
                              : info.getRecordByKeyId (i == 1 ? -5 : 4294967297LL);
        ASSERT_NE (nullptr, record) << cases[i].name;
        EXPECT_EQ (cases[i].expectedRecord, textsOf (*record)) << cases[i].name;
    }

    // The missing column makes the select fail, which gives null and leaves a nonzero result code.
    EXPECT_EQ (nullptr, info.getRecordByIdentifer ("no_such_column", "x")) << "a failed lookup gives null";
    EXPECT_NE (0, info.getResultCode());
}

TEST_F (SqlTable, OpenReadsEveryRow)
{
    // Row 1 stores NULL in value, to check that NULL survives open.
    raw.exec ("CREATE TABLE info (_ID INTEGER PRIMARY KEY, key TEXT, value TEXT);"
              "INSERT INTO info VALUES (1, 'a', NULL), (2, 'b', 'x')");

    StatementLog log (database.getHandle());
    sql::Table info (database.getHandle(), "info", &fieldSet);

    // open issues one select of every column and loads each row in table order.
    ASSERT_TRUE (info.open());
    EXPECT_EQ (std::vector<std::string> { "select * from info" }, log.statements());
    ASSERT_EQ (2, info.recordCount());
    EXPECT_EQ ((std::vector<std::string> { "1", "a", "NULL" }), textsOf (*info.getRecord (0)));
    EXPECT_EQ ((std::vector<std::string> { "2", "b", "x" }), textsOf (*info.getRecord (1)));
    // Past the last row, getRecord gives null.
    EXPECT_EQ (nullptr, info.getRecord (2));

    sql::Table missing (database.getHandle(), "missing", &fieldSet);
    // Opening a table that does not exist fails and leaves no records.
    EXPECT_FALSE (missing.open());
    EXPECT_EQ (0, missing.recordCount());
}

TEST_F (SqlTable, AddRecordWritesEveryFieldAndLetsSqliteAssignNullIds)
{
    sql::Table info (database.getHandle(), "info", &fieldSet);
    ASSERT_TRUE (info.create());
    // The row with id 41 makes SQLite pick 42, one above the largest id, for the next row inserted
    // with a NULL id.
    raw.exec ("INSERT INTO info VALUES (41, 'first', '1')");

    StatementLog log (database.getHandle());
    // _ID is left NULL, so the insert sends null for it and SQLite assigns the id.
    sql::Record record (&fieldSet);
    record.getValue ("key")->setText ("O'Brien");
    record.getValue ("value")->setText ("8");

    EXPECT_TRUE (info.addRecord (&record));
    // Every field is listed, and the quote in the key is doubled.
    EXPECT_EQ (std::vector<std::string> { "insert into info (_ID, key, value) values (null, 'O''Brien', '8')" },
               log.statements());
    // Reading row 42 back confirms the assigned id and the original, unescaped text.
    EXPECT_EQ ("42|O'Brien|8", raw.scalar ("select _ID || '|' || key || '|' || value from info where _ID = 42"));

    log.clear();
    EXPECT_FALSE (info.addRecord (nullptr));
    EXPECT_TRUE (log.statements().empty()) << "nothing is run for a null record";

    sql::Record duplicate (&fieldSet);
    // Id 41 is already taken, so the primary key collides.
    duplicate.getValue ("_ID")->setText ("41");
    EXPECT_FALSE (info.addRecord (&duplicate)) << "a failed insert reports false";
}

TEST_F (SqlTable, AddRecordLeavesOutFieldsTheRecordHasNoValueFor)
{
    sql::Table info (database.getHandle(), "info", &fieldSet);
    sql::RecordSet rs (database.getHandle(), &fieldSet);
    // Over the three-field set, this two-column select leaves the record holding values only for
    // _ID and key.
    ASSERT_TRUE (rs.query ("select null, 'k'"));

    // insertSql still names all three fields but lists only the two values the record holds, with
    // the NULL _ID written as null.
    EXPECT_EQ ("insert into info (_ID, key, value) values (null, 'k')", info.insertSql (*rs.getRecord (0)));
}

TEST_F (SqlTable, AddRecordLeavesTheTablesRowsAlone)
{
    sql::Table info (database.getHandle(), "info", &fieldSet);
    ASSERT_TRUE (info.create());
    raw.exec ("INSERT INTO info VALUES (1, 'a', 'b')");
    // open loads the single existing row into the table object.
    ASSERT_TRUE (info.open());

    sql::Record record (&fieldSet);
    record.getValue ("key")->setText ("c");
    ASSERT_TRUE (info.addRecord (&record));

    // addRecord writes only to the database, so the loaded rows stay as they were: one row whose
    // key is still "a".
    EXPECT_EQ (1, info.recordCount());
    EXPECT_EQ ("a", info.getRecord (0)->getValue ("key")->getText());
}
