// The write transaction guard: its statement texts, its begin, commit and
// rollback, and a transaction that SQLite ended by itself.

#include "LayerTestSupport.h"

#include "sql/Statement.h"
#include "sql/Transaction.h"

using layer_testing::StatementLog;

namespace
{
    class SqlTransaction : public layer_testing::LayerDatabaseTest
    {
    protected:
        void SetUp() override
        {
            LayerDatabaseTest::SetUp();
            // Table t has one untyped column, and every write in these tests goes into it.
            ASSERT_TRUE (database.execute ("create table t (a)"));
        }

        // Counts through `raw`, not through `database`, and returns the count as text, so the
        // tests compare it with "0" or "1".
        std::string countOfRows() { return raw.scalar ("select count(*) from t"); }
    };
}

TEST_F (SqlTransaction, CommitKeepsWritesAndSendsTheLayersTexts)
{
    // The log starts before the guard is made, so the BEGIN the guard sends is the first text it
    // records.
    StatementLog log (database.getHandle());
    {
        // The inner scope ends the guard before the log is read, so the check at the end also
        // covers what its destructor sent.
        sql::Transaction transaction (database);
        ASSERT_TRUE (transaction.hasBegun());
        EXPECT_TRUE (transaction.isOpen());
        ASSERT_TRUE (database.execute ("insert into t values (1)"));
        EXPECT_TRUE (transaction.commit());
        EXPECT_FALSE (transaction.isOpen());
        // Once committed, the guard has no transaction left, so a second commit returns false
        // instead of sending another COMMIT.
        EXPECT_FALSE (transaction.commit()) << "a second commit has nothing to commit";
    }

    EXPECT_EQ ("1", countOfRows());
    // Exactly three texts and nothing after COMMIT: the destructor of a committed guard sends no
    // ROLLBACK.
    EXPECT_EQ ((std::vector<std::string> { "BEGIN IMMEDIATE TRANSACTION", "insert into t values (1)", "COMMIT TRANSACTION" }),
               log.statements()) << "no rollback after a commit";
}

TEST_F (SqlTransaction, DestructionWithoutCommitRollsBack)
{
    StatementLog log (database.getHandle());
    {
        // No commit is called, so leaving the scope is the only thing that can end this
        // transaction.
        sql::Transaction transaction (database);
        ASSERT_TRUE (database.execute ("insert into t values (1)"));
    }

    EXPECT_EQ ("0", countOfRows());
    EXPECT_FALSE (database.isInTransaction());
    EXPECT_EQ ("ROLLBACK TRANSACTION", log.statements().back());
}

TEST_F (SqlTransaction, FailedBeginSendsNothingMoreAndCannotCommit)
{
    // An outer transaction is opened by hand, so the guard's own BEGIN IMMEDIATE fails, as SQLite
    // refuses a BEGIN inside a transaction.
    ASSERT_TRUE (database.execute ("BEGIN TRANSACTION"));
    {
        // Made after the manual BEGIN, so the log holds only what the guard sends.
        StatementLog log (database.getHandle());
        sql::Transaction nested (database);
        EXPECT_FALSE (nested.hasBegun());
        EXPECT_FALSE (nested.isOpen());
        EXPECT_FALSE (nested.commit());
        // Both an explicit rollback and the destructor of a guard that never began are expected to
        // send nothing.
        nested.rollback();
        EXPECT_EQ (std::vector<std::string> { "BEGIN IMMEDIATE TRANSACTION" }, log.statements())
            << "the transaction that was open before is not ended by a guard that never began";
    }
    // The outer transaction is still open here, so the test has to end it itself.
    EXPECT_TRUE (database.isInTransaction());
    ASSERT_TRUE (database.execute ("ROLLBACK TRANSACTION"));

    // A Database that was never opened: a guard on it does not begin.
    sql::Database closed;
    sql::Transaction onClosed (closed);
    EXPECT_FALSE (onClosed.hasBegun());
}

TEST_F (SqlTransaction, TransactionEndedBySqliteIsNotOpenAndDoesNotCommit)
{
    sql::Transaction transaction (database);
    ASSERT_TRUE (transaction.hasBegun());
    ASSERT_TRUE (database.execute ("insert into t values (1)"));
    ASSERT_TRUE (database.execute ("ROLLBACK TRANSACTION")); // as SQLite does after an I/O error

    // The guard never ended the transaction itself, yet isOpen is expected to report that the
    // connection has left it, and commit returns false.
    EXPECT_FALSE (transaction.isOpen());
    EXPECT_FALSE (transaction.commit());
    EXPECT_EQ ("0", countOfRows());
}

// Uses a plain in-memory database without the fixture; the five bound parameters come back as one
// row.
TEST (SqlStatement, TypedReadsKeepBytesAndStorageClasses)
{
    sql::Database database;
    ASSERT_TRUE (database.open (":memory:"));
    sql::Statement insert (database.getHandle(), "select ?, ?, ?, ?, ?");
    ASSERT_TRUE (insert.isValid());
    // Five bytes with a NUL at index 2; a read that stopped at the NUL would give only "ab".
    const std::string withNul ("ab\0cd", 5);
    ASSERT_TRUE (insert.bindText (1, withNul));
    // 4294967297 is 2^32 + 1; cut to 32 bits it would read back as 1, so this checks a full 64-bit
    // round trip.
    ASSERT_TRUE (insert.bindInt64 (2, 4294967297LL));
    ASSERT_TRUE (insert.bindDouble (3, 0.5));
    ASSERT_TRUE (insert.bindNull (4));
    ASSERT_TRUE (insert.bindText (5, {}));
    ASSERT_EQ (sql::Statement::Step::row, insert.next());

    EXPECT_EQ (withNul, std::string (insert.columnBytes (0)));
    EXPECT_EQ (sql::Statement::Type::text, insert.columnType (0));
    EXPECT_EQ (4294967297LL, insert.columnInt64 (1));
    EXPECT_EQ (sql::Statement::Type::integer, insert.columnType (1));
    EXPECT_EQ (0.5, insert.columnDouble (2));
    EXPECT_EQ (sql::Statement::Type::real, insert.columnType (2));
    EXPECT_EQ (sql::Statement::Type::null, insert.columnType (3));
    EXPECT_TRUE (insert.columnBytes (3).empty());
    EXPECT_EQ (sql::Statement::Type::text, insert.columnType (4)) << "an empty view binds the empty text";
    // The select yields a single row, so the second step reports done.
    EXPECT_EQ (sql::Statement::Step::done, insert.next());

    // The SQL does not parse, so the statement is invalid; stepping it reports failed rather than
    // done, and run returns false.
    sql::Statement broken (database.getHandle(), "select from nowhere");
    EXPECT_FALSE (broken.isValid());
    EXPECT_EQ (sql::Statement::Step::failed, broken.next());
    EXPECT_FALSE (broken.run());
}

TEST_F (SqlTransaction, ReadOnlyOpenCreatesNothingAndCannotWrite)
{
    sql::Database missing;
    // Opening a missing file read-only fails, and the file is not created by the attempt.
    EXPECT_FALSE (missing.openReadOnly (folder.path ("missing.db")));
    EXPECT_FALSE (folder.child ("missing.db").exists());

    sql::Database reader;
    ASSERT_TRUE (reader.openReadOnly (path));
    EXPECT_TRUE (reader.isReadOnly());
    // The insert is refused on the read-only connection, and the count read through the other
    // connection stays 0.
    EXPECT_FALSE (reader.execute ("insert into t values (1)"));
    EXPECT_EQ ("0", countOfRows());
}
