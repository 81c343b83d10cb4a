// The streaming rebuild must store exactly what the rebuild through typed rows
// stores: every value and its type, every row id.

#include "ContentTables.h"
#include "TestSupport.h"

#include "KXContentSchema.h"
#include "KXDatabaseTable.h"

#include <climits>
#include <iterator>
#include <random>

using namespace testing_support;

namespace
{
// An SQL literal of a random old value, of any storage class.
std::string randomLiteral (std::mt19937& random)
{
    static const char* const texts[] = {
        "''", "'plain'", "'O''Brien'", "'Jos\xc3\xa9 \xe2\x99\xab'", "'12abc'", "' 42'", "'-7'", "'0x10'",
        "'1e400'", "'inf'", "'-inf'", "'nan'", "'3.5'", "'  '", "'9223372036854775807'", "'99999999999999999999'",
        "x'00ff'", "x'414243'", "NULL", "NULL"
    };
    static const char* const numbers[] = {
        "0", "1", "-1", "2147483647", "2147483648", "-2147483649", "4294967296", "9223372036854775807",
        "-9223372036854775807", "0.1", "120.5", "-0.5", "3.4028234e38", "1e39", "-1e39", "1e-50", "123456.789",
        "1.5e15", "9.3e15", "-9.3e18", "3.4028234663852886e38", "-3.4028234663852886e38", "3.4028235e38", "-3.4028235e38"
    };

    if (random() % 2 == 0)
        return texts[std::uniform_int_distribution<size_t> (0, std::size (texts) - 1) (random)];

    return numbers[std::uniform_int_distribution<size_t> (0, std::size (numbers) - 1) (random)];
}

class MigrationEquality : public ::testing::Test
{
protected:
    // Runs both rebuilds on identical copies of the database built by `sql`;
    // expects equal outcomes and equal stored tables.
    bool expectSameRebuild (const std::string& sql, const KXDatabaseColumnList& columns, const std::string& table)
    {
        for (const auto* name : { "streaming.db", "rows.db" })
        {
            folder.child (name).deleteFile();
            RawDatabase db (folder.path (name));
            db.exec (sql);
        }

        sql::Database streaming, rows;
        EXPECT_TRUE (streaming.open (folder.path ("streaming.db")));
        EXPECT_TRUE (rows.open (folder.path ("rows.db")));

        bool streamed = false, converted = false;
        {
            KXDatabaseTable a (streaming, table, columns, "uuid");
            KXDatabaseTable b (rows, table, columns, "uuid");
            streamed = a.migrate();
            converted = b.migrateThroughRows();
        }
        streaming.close();
        rows.close();

        EXPECT_EQ (converted, streamed);

        RawDatabase a (folder.path ("streaming.db"));
        RawDatabase b (folder.path ("rows.db"));
        const std::string everything = "select * from " + table + " order by _ID";
        EXPECT_EQ (b.dump (everything), a.dump (everything));
        EXPECT_EQ (b.dump ("select name, sql from sqlite_master order by name"),
                   a.dump ("select name, sql from sqlite_master order by name"));
        return streamed;
    }

    TemporaryFolder folder;
};
} // namespace

TEST_F (MigrationEquality, RandomOldLoopsTablesRebuildAlike)
{
    for (unsigned seed = 1; seed <= 12; ++seed)
    {
        SCOPED_TRACE (seed);
        std::mt19937 random (seed);

        // An older loops layout (without "path"), every column of any storage class.
        std::string sql = content_tables::createTable ("loops", content_tables::loopsColumns, 15) + ";";
        const int rows = 40;

        for (int r = 0; r < rows; ++r)
        {
            const long long id = r == 0 ? 3000000000LL : r == 1 ? -5 : r == 2 ? LLONG_MIN : r * 3 + 1;
            sql += "insert into loops values (" + std::to_string (id);

            for (int c = 1; c < 15; ++c)
                sql += ", " + randomLiteral (random);

            sql += ");";
        }

        // Floats within the float range (the largest included) only in bpm for
        // the odd seeds; a bpm beyond it (which has no literal) for the even
        // ones, so that both a completed and an abandoned rebuild are compared.
        if (seed % 2 == 1)
            sql += "update loops set bpm = 1.25 where abs (bpm) > 3.4028235e38 or bpm in ('inf', '-inf', 'nan', '1e400');";
        else
            sql += "update loops set bpm = 1e39 where _ID = 4;";

        EXPECT_EQ (seed % 2 == 1, expectSameRebuild (sql, KXLoopStoreColumns, "loops"));
    }
}

TEST_F (MigrationEquality, OlderProductsTableRebuildsAlike)
{
    EXPECT_TRUE (expectSameRebuild (content_tables::products13 + ";"
                       "insert into products values (1, 'p1', 'One', NULL, 1, 'a', 'b', 'c', 1999, -1, 0, 0, 1);"
                       "insert into products values (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);",
                       KXLineStoreColumns, "products"));
}

TEST_F (MigrationEquality, WiderOldTableAndPreexistingNewTableRebuildAlike)
{
    EXPECT_TRUE (expectSameRebuild ("CREATE TABLE subpresets (" + content_tables::subPresetsColumns + ", extra TEXT, more REAL);"
                       "insert into subpresets values (1, 'u', 'n', 't', 5, 6, 0, 'x', 1.5);"
                       "insert into subpresets values (2, 'v', 'n', 't', '7.9', 'z', '3', 'x', 1.5);",
                       KXSubPresetStoreColumns, "subpresets"));

    // A leftover "new_" table with other column types gets the same typed values.
    EXPECT_TRUE (expectSameRebuild ("CREATE TABLE subpresets (_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT);"
                       "CREATE TABLE new_subpresets (_ID, uuid BLOB, name INTEGER, type REAL, created_at TEXT, "
                       "updated_at, source TEXT);"
                       "insert into subpresets values (1, '12', '0.5');"
                       "insert into subpresets values (2, 'abc', 'x');",
                       KXSubPresetStoreColumns, "subpresets"));
}
