// Both tools against a content database that another process holds locked:
// they wait for the lock (every connection has a busy timeout) and then finish
// normally, seeing what the other process committed; when the lock outlasts the
// timeout they give up without losing anything, and a later run completes.

#include "ReliabilitySupport.h"

#include "sql/Database.h"

#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;
using namespace reliability;

namespace
{
// A separate process that opens `path`, starts a transaction of `mode`
// ("IMMEDIATE" or "EXCLUSIVE"), runs `statement` in it, and commits after
// `holdMilliseconds`. The constructor returns once the lock is held.
class LockHolder
{
public:
    LockHolder (const std::string& path, const std::string& mode, const std::string& statement, int holdMilliseconds)
    {
        int ready[2];
        EXPECT_EQ (0, pipe (ready));
        pid = fork();

        if (pid == 0)
        {
            close (ready[0]);
            sqlite3* db = nullptr;
            int status = sqlite3_open (path.c_str(), &db) == SQLITE_OK ? 0 : 10;
            status = status != 0 ? status : sqlite3_exec (db, ("BEGIN " + mode).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 11;
            status = status != 0 ? status : sqlite3_exec (db, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 12;
            const char signal = (char) status;
            (void) ! write (ready[1], &signal, 1);
            usleep ((useconds_t) holdMilliseconds * 1000);

            // The tool may be waiting for this commit; it can itself wait for
            // the tool's shared lock, hence a busy timeout here too.
            sqlite3_busy_timeout (db, 20000);
            status = status != 0 ? status : sqlite3_exec (db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 13;
            sqlite3_close (db);
            _exit (status);
        }

        close (ready[1]);
        char signal = 99;
        EXPECT_EQ (1, read (ready[0], &signal, 1));
        EXPECT_EQ (0, signal) << "the lock holder could not take its lock";
        close (ready[0]);
    }

    // The holder's exit status: 0 when it committed.
    int finish()
    {
        int status = 0;
        waitpid (pid, &status, 0);
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

private:
    pid_t pid = -1;
};

const std::string heldLoopInsert =
    "insert into loops (_ID, uuid, name) values (999999, 'inserted-while-locked', 'held')";
const std::string heldSubPresetInsert =
    "insert into subpresets (_ID, uuid, name) values (999999, 'inserted-while-locked', 'held')";

// Products holding colours from the update database; 0 while "products" is
// stored in its old layout without colour columns.
std::string colouredProducts (RawDatabase& db)
{
    if (db.rows ("pragma table_info(products)").size() != (size_t) productsNewCount)
        return "0";

    return db.scalar ("select count(*) from products where main_color like 'colour%'");
}

class LockWaiting : public ::testing::TestWithParam<const char*>
{
protected:
    TemporaryFolder folder;
};
} // namespace

TEST_P (LockWaiting, MigrationToolWaitsForTheLockAndCompletes)
{
    const auto content = folder.path ("content.db"), update = folder.path ("update.db");
    buildOldContent (content, { 200, 200, 200 });
    buildUpdate (update, 200);

    LockHolder holder (content, GetParam(), heldLoopInsert, 1000);
    const auto result = runProgram (MIGRATION_TOOL_PATH, { content, update });
    EXPECT_EQ (0, holder.finish());

    EXPECT_EQ (0, result.exitCode) << result.out;
    EXPECT_NE (std::string::npos, result.out.find ("\n**Updated 100 products.\n")) << result.out;
    EXPECT_FALSE (juce::File (update).exists());

    RawDatabase db (content);
    EXPECT_EQ ("ok", db.scalar ("pragma integrity_check"));
    EXPECT_EQ ("8", db.scalar ("select value from info where key = 'database_version'"));
    EXPECT_EQ ((size_t) loopsNewCount, db.rows ("pragma table_info(loops)").size());
    EXPECT_EQ ((size_t) productsNewCount, db.rows ("pragma table_info(products)").size());
    EXPECT_EQ ("201", db.scalar ("select count(*) from loops"));
    EXPECT_EQ ("int:999999|text:held|int:0", db.dump ("select _ID, name, fresh from loops where uuid = 'inserted-while-locked'").substr (0, 26));
    EXPECT_EQ ("100", colouredProducts (db));
}

TEST_P (LockWaiting, SubPresetUpdaterWaitsForTheLockAndCompletes)
{
    buildSubPresetData (folder.getFile(), 50, 40);
    const auto database = folder.path ("local.db");

    LockHolder holder (database, GetParam(), heldSubPresetInsert, 1000);
    const auto result = runProgram (SUBPRESET_UPDATER_PATH, { folder.getFile().getFullPathName().toStdString() });
    EXPECT_EQ (0, holder.finish());

    EXPECT_EQ (0, result.exitCode);
    EXPECT_EQ ("", result.out);

    RawDatabase db (database);
    EXPECT_EQ ("ok", db.scalar ("pragma integrity_check"));
    EXPECT_EQ ((size_t) subPresetsNewCount, db.rows ("pragma table_info(subpresets)").size());
    EXPECT_EQ (std::to_string (50 + 1 + registrableFiles (40)), db.scalar ("select count(*) from subpresets"));
    EXPECT_EQ ("1", db.scalar ("select count(*) from subpresets where uuid = 'inserted-while-locked'"));
    EXPECT_EQ ("0", db.scalar ("select count(*) from (select uuid from subpresets group by uuid having count(*) > 1)"));
}

INSTANTIATE_TEST_SUITE_P (ExclusiveLock, LockWaiting, ::testing::Values ("EXCLUSIVE"));

// A write (RESERVED) lock: the rebuild and the registration begin their
// transactions IMMEDIATE, so they wait for it like for an exclusive lock.
INSTANTIATE_TEST_SUITE_P (WriteLock, LockWaiting, ::testing::Values ("IMMEDIATE"));

// A lock held past the busy timeout: the run may fail, but it leaves every
// table whole (old or new layout, all rows) and keeps the update database
// while its colours are not applied; a run after the lock is gone completes.
TEST (LockOutlastingTheTimeout, MigrationToolLosesNothingAndALaterRunCompletes)
{
    TemporaryFolder folder;
    const auto content = folder.path ("content.db"), update = folder.path ("update.db");
    buildOldContent (content, { 50, 50, 50 });
    buildUpdate (update, 50);

    LockHolder holder (content, "EXCLUSIVE", heldLoopInsert, sql::Database::busyTimeoutMilliseconds + 2000);
    const auto blocked = runProgram (MIGRATION_TOOL_PATH, { content, update });
    EXPECT_EQ (0, holder.finish());

    {
        RawDatabase db (content);
        EXPECT_EQ ("ok", db.scalar ("pragma integrity_check"));
        EXPECT_EQ ("51", db.scalar ("select count(*) from loops"));
        const auto version = db.scalar ("select value from info where key = 'database_version'");
        EXPECT_TRUE (blocked.exitCode == 2 || blocked.exitCode == 3 || blocked.exitCode == 4 || blocked.exitCode == 0) << blocked.exitCode << blocked.out;

        if (blocked.exitCode != 0)
        {
            EXPECT_EQ ("7", version) << "a failed run must not record the new generation";
        }

        if (colouredProducts (db) != "25")
        {
            EXPECT_TRUE (juce::File (update).exists()) << "colours not applied, yet the update database is gone";
        }
    }

    const auto later = runProgram (MIGRATION_TOOL_PATH, { content, update });
    EXPECT_EQ (0, later.exitCode);

    RawDatabase db (content);
    EXPECT_EQ ("8", db.scalar ("select value from info where key = 'database_version'"));
    EXPECT_EQ ((size_t) loopsNewCount, db.rows ("pragma table_info(loops)").size());
    EXPECT_EQ ("51", db.scalar ("select count(*) from loops"));
    EXPECT_EQ ("25", colouredProducts (db));
    EXPECT_FALSE (juce::File (update).exists());
}
