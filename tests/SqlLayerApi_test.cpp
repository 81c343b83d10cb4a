// The SQL layer's interface to the code above it: statements, tables and
// record sets built from a connection, the kinds of failure, the integer
// reading of stored text, functions on a connection, and that no code above
// the layer reaches SQLite itself.

#include "LayerTestSupport.h"

#include "sql/Database.h"
#include "sql/FieldSet.h"
#include "sql/Function.h"
#include "sql/Record.h"
#include "sql/RecordSet.h"
#include "sql/Statement.h"
#include "sql/Table.h"
#include "sql/Value.h"

#include <climits>

using layer_testing::StatementLog;

namespace
{
    // Adds nothing to the layer_testing fixture. Its TEST_F cases use the fixture's already-open
    // `database` connection.
    class SqlLayerApi : public layer_testing::LayerDatabaseTest {};

    // Registered as the SQL function "doubled" in FunctionsAreAddedOnAnOpenConnectionOnly. It
    // reads its argument as a 64-bit integer and returns twice that value, so doubled(21) yields
    // 21 * 2 = 42.
    void doubled (sql::FunctionCall& call)
    {
        call.resultInt64 (call.argumentInt64() * 2);
    }
}

// Uses a plain Database rather than the fixture, so the object starts out closed.
TEST (SqlLayerConnection, IsOpenFollowsOpenAndClose)
{
    testing_support::TemporaryFolder folder;
    sql::Database database;
    EXPECT_FALSE (database.isOpen()) << "a new object";

    ASSERT_TRUE (database.open (folder.path ("a.db")));
    EXPECT_TRUE (database.isOpen());

    database.close();
    EXPECT_FALSE (database.isOpen()) << "after close()";

    // open creates a missing file, as OpenOnMissingFileCreatesIt shows. openReadOnly on a path
    // that does not exist is expected to fail instead.
    EXPECT_FALSE (database.openReadOnly (folder.path ("missing.db")));
    EXPECT_EQ (database.getHandle() != nullptr, database.isOpen()) << "a failed open may leave SQLite's handle";
    // Closing after a failed open must still bring isOpen back to false, whatever handle the
    // failed open left behind.
    database.close();
    EXPECT_FALSE (database.isOpen()) << "after close() of a failed open";
}

TEST_F (SqlLayerApi, StatementOnAConnectionBindsAndReadsTypedColumns)
{
    // Has one placeholder per typed binding below. Parameter numbers start at 1, while the column
    // indexes read back start at 0.
    sql::Statement select (database, "select ?, ?, ?, ?");
    ASSERT_TRUE (select.isValid());
    EXPECT_EQ (sql::resultOk, select.getPrepareResult());

    // The explicit length keeps the embedded NUL, so comparing columnBytes checks that all three
    // bytes went through, not just the "a" before the zero byte.
    const std::string withNul ("a\0b", 3);
    // LLONG_MIN checks that the most negative 64-bit value round-trips without truncation.
    ASSERT_TRUE (select.bindInt64 (1, LLONG_MIN));
    ASSERT_TRUE (select.bindDouble (2, 0.5));
    ASSERT_TRUE (select.bindText (3, withNul));
    ASSERT_TRUE (select.bindNull (4));

    ASSERT_EQ (sql::Statement::Step::row, select.next());
    EXPECT_EQ (4, select.columnCount());
    EXPECT_EQ (sql::Statement::Type::integer, select.columnType (0));
    EXPECT_EQ (LLONG_MIN, select.columnInt64 (0));
    EXPECT_EQ (sql::Statement::Type::real, select.columnType (1));
    EXPECT_EQ (0.5, select.columnDouble (1));
    EXPECT_EQ (sql::Statement::Type::text, select.columnType (2));
    EXPECT_EQ (withNul, select.columnBytes (2));
    EXPECT_EQ (sql::Statement::Type::null, select.columnType (3));
    // A NULL column gives a null pointer from columnText, not an empty string.
    EXPECT_EQ (nullptr, select.columnText (3));
    // The select yields a single row, so the second step reports done.
    EXPECT_EQ (sql::Statement::Step::done, select.next());
}

TEST_F (SqlLayerApi, BorrowedTextBindsTheSameBytesAsCopiedText)
{
    ASSERT_TRUE (database.execute ("create table t (v)"));
    sql::Statement insert (database, "insert into t values (?)");
    const std::string withNul ("a\0b", 3);

    // The same prepared insert is bound and run once per view: one view holding a NUL, a
    // default-constructed view with no data and size zero, and a plain literal.
    for (const std::string_view text : { std::string_view (withNul), std::string_view(), std::string_view ("ok") })
    {
        ASSERT_TRUE (insert.bindBorrowedText (1, text));
        ASSERT_TRUE (insert.run());
    }

    sql::Statement select (database, "select typeof(v), v from t order by rowid");
    std::vector<std::string> read;

    // The lambda returns true for every row. Both columns are read as raw bytes so the NUL
    // survives the concatenation.
    ASSERT_TRUE (select.forEachRow ([&]
    {
        read.push_back (std::string (select.columnBytes (0)) + ":" + std::string (select.columnBytes (1)));
        return true;
    }));

    // Rows come back in insertion order. Each entry is the stored type, a colon, then the stored
    // bytes.
    EXPECT_EQ ((std::vector<std::string> { "text:" + withNul, "text:", "text:ok" }), read)
        << "an empty view binds the empty text, never NULL";
}

TEST_F (SqlLayerApi, StatementTextThatDoesNotCompileReportsTheGenericError)
{
    // "select from" has no result columns, so preparation fails. The object can still be asked for
    // its state, and next reports failed rather than a row or done.
    sql::Statement broken (database, "select from nowhere");
    EXPECT_FALSE (broken.isValid());
    // A syntax error maps to the generic resultError rather than to a more specific code.
    EXPECT_EQ (sql::resultError, broken.getPrepareResult());
    EXPECT_EQ (sql::Statement::Step::failed, broken.next());
}

TEST (SqlLayerConnection, StatementOnAClosedConnectionFails)
{
    // A default Database is never opened, so there is no connection to prepare on. isValid, next
    // and run all report failure.
    sql::Database closed;
    sql::Statement select (closed, "select 1");
    EXPECT_FALSE (select.isValid());
    EXPECT_EQ (sql::Statement::Step::failed, select.next());
    EXPECT_FALSE (select.run());
}

TEST_F (SqlLayerApi, TableAndRecordSetOnAConnectionSendTheSameTextsAsOnItsHandle)
{
    // Each entry gives name, role, type, index and flags. The -1 index is overwritten when the
    // FieldSet is built, and the role-end entry with an empty name ends the array.
    std::vector<sql::Field> fields {
        { "_ID", sql::field_role_key, sql::field_type_integer, -1, sql::field_flag_primary_key },
        { "name", sql::field_role_normal, sql::field_type_text, -1, 0 },
        { "", sql::field_role_end, sql::field_type_none, -1, 0 } };
    sql::FieldSet fieldSet (fields.data());

    // Collects, in order, the statement texts run on the connection's handle. This lets objects
    // built from the Database be checked against the texts that handle-built objects are expected
    // to send.
    StatementLog log (database.getHandle());
    // Built from the Database object itself rather than from getHandle().
    sql::Table table (database, "t", &fieldSet);
    ASSERT_TRUE (table.create());

    sql::Record record (&fieldSet);
    // The apostrophe checks that the generated insert doubles single quotes.
    record.getValue ("name")->setText ("it's");
    ASSERT_TRUE (table.addRecord (&record));

    sql::RecordSet rows (database, &fieldSet);
    ASSERT_TRUE (rows.query ("select * from t"));
    ASSERT_EQ (1, rows.count());
    EXPECT_EQ ("it's", rows.getRecord (0)->getValue ("name")->getText());

    // With no field set, a record set still counts the rows it receives.
    sql::RecordSet count (database);
    ASSERT_TRUE (count.query ("select 1 union all select 2"));
    EXPECT_EQ (2, count.count());

    // create first asks sqlite_master whether t exists and only then creates it. The insert lists
    // every field, sends null for the empty _ID and writes the quote doubled.
    EXPECT_EQ ((std::vector<std::string> {
                   "select count(*) from sqlite_master where type = 'table' and name = 't'",
                   "CREATE TABLE t (_ID INTEGER PRIMARY KEY, name TEXT)",
                   "insert into t (_ID, name) values (null, 'it''s')",
                   "select * from t",
                   "select 1 union all select 2" }),
               log.statements());
}

TEST_F (SqlLayerApi, LastFailureAfterExecuteNamesTheKind)
{
    // The unique column makes the later inserts of an already-stored value collide.
    ASSERT_TRUE (database.execute ("create table u (a unique)"));
    ASSERT_TRUE (database.execute ("insert into u values (1)"));

    // Each case names the Failure kind that lastFailure should report after execute fails.
    struct Case { const char* name; const char* sql; sql::Database::Failure failure; };
    // Missing table, missing column and bad syntax count as statementError. Both unique collisions
    // count as refused, including the one where a first insert of 2 succeeds and the second
    // statement in the same text then collides.
    const Case cases[] = {
        { "missing table",        "insert into nowhere values (1)",  sql::Database::Failure::statementError },
        { "missing column",       "create index i on u (b)",         sql::Database::Failure::statementError },
        { "syntax",               "selec 1",                         sql::Database::Failure::statementError },
        { "unique value taken",   "insert into u values (1)",        sql::Database::Failure::refused },
        { "unique index refused", "insert into u values (2); insert into u values (2)", sql::Database::Failure::refused },
    };

    for (const auto& c : cases)
    {
        EXPECT_FALSE (database.execute (c.sql)) << c.name;
        EXPECT_EQ (c.failure, database.lastFailure()) << c.name;
    }
}

TEST (SqlLayerIntegers, ParseInt64ReadsAsScanfDoes)
{
    struct Case { const char* name; const char* text; long long value; };
    // Leading blanks are skipped and reading stops at the first character that is not a digit, so
    // "12.9" gives 12 and "0x10" gives the 0 before x. Text beyond the 64-bit range gives
    // LLONG_MAX or LLONG_MIN, and null or non-numeric text gives 0.
    const Case cases[] = {
        { "null pointer",       nullptr,                  0 },
        { "empty",              "",                       0 },
        { "not a number",       "abc",                    0 },
        { "plain",              "42",                     42 },
        { "blanks and tail",    " \t42x",                 42 },
        { "signs",              "-7",                     -7 },
        { "plus",               "+5",                     5 },
        { "decimal part",       "12.9",                   12 },
        { "hexadecimal prefix", "0x10",                   0 },
        { "largest",            "9223372036854775807",    LLONG_MAX },
        { "smallest",           "-9223372036854775808",   LLONG_MIN },
        { "too large",          "99999999999999999999",   LLONG_MAX },
        { "too small",          "-99999999999999999999",  LLONG_MIN },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.value, sql::parseInt64 (c.text)) << c.name;
}

TEST_F (SqlLayerApi, FunctionsAreAddedOnAnOpenConnectionOnly)
{
    // A Database that was never opened refuses to register the function.
    sql::Database closed;
    EXPECT_FALSE (sql::addFunction (closed, "doubled", &doubled));

    // After registration on the open connection, SQL run there can call doubled. The select below
    // traces to 21 * 2 = 42.
    ASSERT_TRUE (sql::addFunction (database, "doubled", &doubled));
    sql::Statement select (database, "select doubled(21)");
    ASSERT_EQ (sql::Statement::Step::row, select.next());
    EXPECT_EQ (42, select.columnInt64 (0));
}

// The code above the SQL layer reaches SQLite only through the layer: no
// source outside database/sql/ names SQLite's functions, types or header, or
// asks the layer for its raw handle.
TEST (SqlLayerBoundary, NoCodeAboveTheLayerReachesSqliteItself)
{
    // The source root comes from a compile-time definition, so the scan reads the real tree rather
    // than installed files.
    const juce::File root (ORVANE_SOURCE_DIR);
    const juce::File layer = root.getChildFile ("database/sql");
    int sourcesRead = 0;

    // Only these three top-level folders are scanned. Files under database/sql are skipped because
    // the layer itself is allowed to use SQLite.
    for (const auto* folder : { "database", "migration_tool", "subpreset_updater" })
    {
        for (const auto& file : root.getChildFile (folder).findChildFiles (juce::File::findFiles, true, "*.h;*.cpp"))
        {
            if (file.isAChildOf (layer))
                continue;

            ++sourcesRead;
            const auto text = file.loadFileAsString();
            // The case-insensitive search matches SQLite's function and type names and its header
            // name in any spelling, including inside comments.
            EXPECT_FALSE (text.containsIgnoreCase ("sqlite3")) << file.getFullPathName();
            // The search is case-sensitive, and any mention counts, comments included.
            EXPECT_FALSE (text.contains ("getHandle")) << file.getFullPathName();
        }
    }

    // Fails when the scan finds almost no sources, for example if the root points at the wrong
    // place, so the checks above cannot pass on an empty list.
    EXPECT_GT (sourcesRead, 20);
}
