// Another process locks the content database at a chosen step of a run: an
// exclusive lock or a write lock, held to just under, just past or well past
// the tools' busy timeout, then released, and in some rows taken again at once
// for a moment. Whatever step the lock falls on, the run either fails having
// changed nothing it was not done with, or does all of its work, and its status
// and output say which; the update database goes only with its colours
// applied; and a later run without a lock completes everything.
//
// The lock is taken from this test process through a raw connection of its own
// (SQLite's POSIX locks hold between processes). It is requested a chosen
// fraction into the run, measured on the same fixture without a lock, and
// retried without sleeping, so that it is granted in the first moment between
// two of the tool's transactions after that; a lock granted only once the run
// has ended is given up and the row tried again on fresh files, a few times at
// most. Any outcome is accepted as long as it is one of the documented ones
// and leaves the files in the state it names; each row prints what happened.
// Each row is a test of its own, so that ctest runs them in parallel.

#include "ReliabilitySupport.h"

#include "sql/Database.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <iterator>
#include <iostream>
#include <sstream>
#include <thread>

using namespace testing_support;
using namespace reliability;

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

void sleepFor (double seconds)
{
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
}

const double busyTimeout = sql::Database::busyTimeoutMilliseconds / 1000.0;

// One row: the lock, when it is requested and how long it is held.
struct LockRow
{
    const char* name;
    const char* mode;       // "EXCLUSIVE", "IMMEDIATE" for a write lock, "SHARED" for a read lock
    double moment;          // fraction of an unlocked run; 0: taken before the run starts
    double holdSeconds;     // from the moment it is granted
    bool retaken;           // taken again at once after its release, for retakeSeconds
};

constexpr double retakeSeconds = 1.0;

// A row prints as its name, in test listings too.
void PrintTo (const LockRow& row, std::ostream* os)
{
    *os << row.name;
}

std::string nameOf (const ::testing::TestParamInfo<LockRow>& info)
{
    return info.param.name;
}

// A lock on a database file held by this test process. A request is retried
// at once, without SQLite's growing sleeps, for as long as the run lasts: the
// gap between two of the tool's transactions lasts microseconds, and the lock
// is to be had in the first one after the request.
class LockTaker
{
public:
    explicit LockTaker (const std::string& path) : db (path)
    {
        sqlite3_busy_handler (db.handle(), &LockTaker::retryAtOnce, this);
    }

    // Begins a transaction of `mode` ("SHARED": one that has read); false
    // when it was not granted within half a minute.
    [[nodiscard]] bool take (const std::string& mode)
    {
        deadline = Clock::now() + std::chrono::seconds (30);
        return db.exec (mode == "SHARED" ? "BEGIN; select count(*) from sqlite_master" : "BEGIN " + mode, true);
    }

    void release() { db.exec ("ROLLBACK"); }

private:
    RawDatabase db;
    Clock::time_point deadline;

    static int retryAtOnce (void* self, int)
    {
        return Clock::now() < static_cast<LockTaker*> (self)->deadline ? 1 : 0;
    }
};

// What happened to the lock in one row, for the printed account.
struct LockTimes
{
    int attempts = 0;
    double granted = -1, released = -1, retakenUntil = -1, runEnded = -1;
};

// Attempts at a row whose lock is granted only after the run has ended, and so
// falls on no step: each is abandoned at once and tried again on fresh files.
constexpr int maxAttempts = 4;

// Runs `program` on files `fresh` has just made while `row`'s lock is taken
// on `database`: requested at row.moment of `duration` seconds after the start
// (or before the start), held, released, perhaps taken again. Requests are
// retried without sleeping (see LockTaker), so every time is counted from the
// start.
ProgramResult runUnderLock (const LockRow& row, const std::function<void()>& fresh, const std::string& database,
                            double duration, const std::string& program, const std::vector<std::string>& arguments,
                            LockTimes& times)
{
    const bool before = row.moment <= 0;

    for (times.attempts = 1;; ++times.attempts)
    {
        fresh();
        LockTaker lock (database);
        bool held = before && lock.take (row.mode);
        EXPECT_TRUE (! before || held) << "the lock was not granted before the run";

        const auto start = Clock::now();
        auto run = std::async (std::launch::async, [&]
        {
            auto result = runProgram (program, arguments);
            times.runEnded = secondsSince (start);
            return result;
        });

        if (! before)
        {
            std::this_thread::sleep_until (start + std::chrono::duration<double> (row.moment * duration));
            held = lock.take (row.mode);
            EXPECT_TRUE (held) << "the lock was not granted within half a minute";
        }

        times.granted = before ? 0.0 : secondsSince (start);
        const bool fellOnNoStep = run.wait_for (std::chrono::seconds (0)) == std::future_status::ready;

        if (held && fellOnNoStep && times.attempts < maxAttempts)
        {
            lock.release();
            (void) run.get();
            continue;
        }

        if (held)
        {
            sleepFor (row.holdSeconds);
            lock.release();
            times.released = secondsSince (start);

            if (row.retaken && lock.take (row.mode))
            {
                sleepFor (retakeSeconds);
                lock.release();
                times.retakenUntil = secondsSince (start);
            }
        }

        return run.get();
    }
}

std::string describe (const LockRow& row, const LockTimes& t)
{
    std::ostringstream text;
    const std::string mode = row.mode;
    text << "attempt " << t.attempts << ", " << (mode == "EXCLUSIVE" ? "exclusive" : mode == "SHARED" ? "read" : "write")
         << " lock granted at " << t.granted << " s, released at " << t.released << " s";

    if (t.retakenUntil >= 0)
        text << ", retaken until " << t.retakenUntil << " s";

    text << ", run ended at " << t.runEnded << " s";

    if (t.runEnded >= 0 && t.granted > t.runEnded)
        text << " (before the lock: it fell on no step)";

    return text.str();
}

// The output with the duration the success line reports replaced by "<ms>".
std::string withoutDuration (const std::string& out)
{
    const std::string before = "completed in ", after = "ms. terminating.";
    const auto from = out.find (before);
    const auto to = from == std::string::npos ? std::string::npos : out.find (after, from);

    if (to == std::string::npos)
        return out;

    return out.substr (0, from + before.size()) + "<ms>" + out.substr (to);
}

const std::string openError = "\n**Error: unable to open database. terminating.";
const std::string updateError = "\n**Error: unable to update products. terminating.";
const std::string registrationError = "\n**Error: unable to register sub-presets. terminating.";

//==============================================================================
// The migration tool.

class MigrationToolUnderLock : public ::testing::TestWithParam<LockRow>
{
protected:
    TemporaryFolder folder;
    const std::string fixture = folder.path ("fixture.db"), fixtureUpdate = folder.path ("fixture-update.db");
    const std::string content = folder.path ("content.db"), update = folder.path ("update.db");

    void freshCopies()
    {
        copyFile (fixture, content);
        copyFile (fixtureUpdate, update);
    }

    ProgramResult run() { return runProgram (MIGRATION_TOOL_PATH, { content, update }); }

    std::string version()
    {
        RawDatabase db (content);
        return db.scalar ("select value from info where key = 'database_version'");
    }

    bool updateExists() const { return juce::File (update).exists(); }
};

// The tables one run rebuilds, in the order it rebuilds them.
const char* const rebuiltTables[] = { "loops", "kits", "products" };
} // namespace

TEST_P (MigrationToolUnderLock, FailsHavingChangedNothingOrCompletesAndSaysWhich)
{
    const auto& row = GetParam();
    const ContentSize size { 20000, 20000, 10000 };
    buildOldContent (fixture, size);
    buildUpdate (fixtureUpdate, size.products);
    const auto old = databaseState (fixture);

    // The tables rebuilt without the colours: a missing update database
    // holds none.
    copyFile (fixture, content);
    ASSERT_EQ (0, runProgram (MIGRATION_TOOL_PATH, { content, folder.path ("missing.db") }).exitCode);
    const auto plain = databaseState (content);

    // Two unlocked runs: the complete result, its output, and the shorter time.
    double duration = 1.0e9;
    ProgramResult complete;

    for (int i = 0; i < 2; ++i)
    {
        freshCopies();
        const auto start = Clock::now();
        complete = run();
        duration = std::min (duration, secondsSince (start));
    }

    ASSERT_EQ (0, complete.exitCode) << complete.out;
    ASSERT_FALSE (updateExists());
    const auto full = databaseState (content);
    const auto completeOutput = withoutDuration (complete.out);
    ASSERT_NE (plain.tables.at ("products"), full.tables.at ("products"));

    LockTimes times;
    const auto locked = runUnderLock (row, [this] { freshCopies(); }, content, duration, MIGRATION_TOOL_PATH,
                                      { content, update }, times);
    const auto after = databaseState (content);
    const auto generation = version();
    const auto context = std::string (row.name) + ": " + describe (row, times) + "; status " + std::to_string (locked.exitCode)
                       + ", output \"" + locked.out + "\"";

    EXPECT_EQ ("", locked.err) << context;
    EXPECT_EQ ("ok", after.integrity) << context;
    EXPECT_EQ ("", after.leftovers) << context;
    EXPECT_EQ (old.tables.at ("subpresets"), after.tables.at ("subpresets")) << context;

    // Every table whole, old or new, and none rebuilt after one left old.
    std::string outcome;
    int oldTables = 0;

    for (const char* table : rebuiltTables)
    {
        const auto& t = after.tables.at (table);
        const bool isOld = t == old.tables.at (table);
        const bool isNew = t == plain.tables.at (table) || (std::string (table) == "products" && t == full.tables.at (table));
        EXPECT_TRUE (isOld || isNew) << table << " is neither whole in its old nor in its new layout; " << context;
        EXPECT_FALSE (oldTables > 0 && ! isOld) << table << " rebuilt after an earlier table was left old; " << context;
        oldTables += isOld ? 1 : 0;
        outcome += std::string (table) + (isOld ? " old, " : t != plain.tables.at (table) ? " coloured, " : " new, ");
    }

    const bool coloured = after.tables.at ("products") == full.tables.at ("products");
    EXPECT_EQ (coloured, generation == "8") << "generation " << generation << " recorded without the colours, or the reverse; " << context;
    EXPECT_TRUE (coloured || updateExists()) << "the update database is gone, its colours not applied; " << context;

    switch (locked.exitCode)
    {
        case 0: // all of the work
            EXPECT_EQ (completeOutput, withoutDuration (locked.out)) << context;
            EXPECT_EQ (0, oldTables) << context;
            EXPECT_TRUE (coloured) << context;
            EXPECT_FALSE (updateExists()) << context;
            break;

        case 2: // the open's write check failed: nothing touched
            EXPECT_EQ (openError, locked.out) << context;
            EXPECT_EQ ((int) std::size (rebuiltTables), oldTables) << context;
            EXPECT_EQ ("7", generation) << context;
            break;

        // A table's layout could not be read or its rebuild failed: that
        // table and the later ones untouched. When it is "subpresets",
        // checked last and already current, every table rebuilt is new.
        case 3:
            EXPECT_EQ ("", locked.out) << context;
            EXPECT_EQ ("7", generation) << context;
            break;

        case 4: // every table rebuilt, the copy not done
            EXPECT_EQ (updateError, locked.out) << context;
            EXPECT_EQ (0, oldTables) << context;
            EXPECT_FALSE (coloured) << context;
            EXPECT_EQ ("7", generation) << context;
            break;

        default:
            ADD_FAILURE() << "not a documented status; " << context;
    }

    if (locked.exitCode != 0)
    {
        EXPECT_EQ (old.tables.at ("info"), after.tables.at ("info")) << "a failed run changed the info table; " << context;
    }

    std::cout << "[ locks ] " << context << "\n[ locks ]   -> " << outcome << "generation " << generation
              << ", update database " << (updateExists() ? "kept" : "deleted") << "\n";

    // A run without the lock completes everything.
    const auto rerun = run();
    EXPECT_EQ (0, rerun.exitCode) << rerun.out << "; " << context;
    // With the colours applied the generation asks for no copy: no count line.
    const auto successLine = completeOutput.substr (completeOutput.find ("\n**Success"));
    EXPECT_EQ (locked.exitCode == 0 ? successLine : completeOutput, withoutDuration (rerun.out)) << context;
    const auto completed = databaseState (content);

    for (const char* table : { "loops", "kits", "products", "subpresets" })
        EXPECT_EQ (full.tables.at (table), completed.tables.at (table)) << table << " after the rerun; " << context;

    EXPECT_EQ ("8", version()) << context;
    EXPECT_FALSE (updateExists()) << context;
}

// The moments: before the run (the lock falls on the open's write check),
// then fractions of the run that fall on the rebuilds of loops, kits and
// products, the reading of the generation and the colour copy (or, when the
// copy is quick, the deletion of the update database). Which step a lock
// falls on varies with the machine's load; each row prints it.
INSTANTIATE_TEST_SUITE_P (Rows, MigrationToolUnderLock, ::testing::Values (
    LockRow { "ExclusiveAtTheOpenJustPastTheTimeout",   "EXCLUSIVE", 0.0,  busyTimeout + 0.3, false },
    LockRow { "WriteAtTheOpenJustUnderRetaken",         "IMMEDIATE", 0.0,  busyTimeout - 1.0, true },
    LockRow { "ExclusiveEarlyJustPastRetaken",          "EXCLUSIVE", 0.15, busyTimeout + 0.3, true },
    LockRow { "WriteEarlyWellPast",                     "IMMEDIATE", 0.35, busyTimeout + 1.0, false },
    LockRow { "ExclusiveHalfwayJustUnder",              "EXCLUSIVE", 0.45, busyTimeout - 1.0, false },
    LockRow { "WriteLateJustPastRetaken",               "IMMEDIATE", 0.6,  busyTimeout + 0.3, true },
    LockRow { "ExclusiveLateWellPastRetaken",           "EXCLUSIVE", 0.78, busyTimeout + 1.0, true }),
    nameOf);

//==============================================================================
// The sub-preset updater: a lock on "local.db" when the registration begins.

namespace
{
// One row: the lock, and the rows of the outdated table the run rebuilds.
struct UpdaterRow
{
    LockRow lock;
    int storedRows;
};

void PrintTo (const UpdaterRow& row, std::ostream* os)
{
    *os << row.lock.name;
}

std::string updaterRowName (const ::testing::TestParamInfo<UpdaterRow>& info)
{
    return info.param.lock.name;
}

class SubPresetUpdaterUnderLock : public ::testing::TestWithParam<UpdaterRow>
{
};
} // namespace

TEST_P (SubPresetUpdaterUnderLock, FailsHavingRegisteredNothingOrRegistersEveryFile)
{
    const auto& row = GetParam().lock;
    // The run writes nothing but "local.db" (no "paths.xml", so no copy),
    // which each run gets fresh from "fixture.db".
    TemporaryFolder folder;
    const int storedRows = GetParam().storedRows, files = 3000;
    buildSubPresetData (folder.getFile(), storedRows, files);
    const auto database = folder.path ("local.db"), fixture = folder.path ("fixture.db");
    copyFile (database, fixture);
    const std::vector<std::string> arguments { folder.getFile().getFullPathName().toStdString() };
    auto freshDatabase = [&] { copyFile (fixture, database); };

    size_t oldHash = 0, newHash = 0;
    {
        RawDatabase db (fixture);
        oldHash = storedSubPresetRowsHash (db);
    }

    double duration = 1.0e9;

    for (int i = 0; i < 2; ++i)
    {
        freshDatabase();
        const auto start = Clock::now();
        ASSERT_EQ (0, runProgram (SUBPRESET_UPDATER_PATH, arguments).exitCode);
        duration = std::min (duration, secondsSince (start));
    }

    {
        RawDatabase db (database);
        newHash = storedSubPresetRowsHash (db);
    }

    LockTimes times;
    const auto locked = runUnderLock (row, freshDatabase, database, duration, SUBPRESET_UPDATER_PATH, arguments, times);
    const auto context = std::string (row.name) + ": " + describe (row, times) + "; status " + std::to_string (locked.exitCode)
                       + ", output \"" + locked.out + "\"";

    RawDatabase db (database);
    const bool newLayout = db.rows ("pragma table_info(subpresets)").size() == (size_t) subPresetsNewCount;
    const auto registered = std::stoi (db.scalar ("select count(*) from subpresets where uuid like 'file-%'"));

    EXPECT_EQ ("", locked.err) << context;
    expectSubPresetTableWhole (db, oldHash, newHash, context);
    EXPECT_TRUE (registered == 0 || registered == registrableFiles (files)) << registered << " registered; " << context;

    if (locked.exitCode == 0)
    {
        EXPECT_EQ ("", locked.out) << context;
        EXPECT_TRUE (newLayout) << context;
        EXPECT_EQ (registrableFiles (files), registered) << context;
    }
    else
    {
        EXPECT_EQ (1, locked.exitCode) << context;
        EXPECT_TRUE (locked.out == openError || locked.out == registrationError) << context;
        EXPECT_EQ (0, registered) << context;
        EXPECT_TRUE (locked.out != openError || ! newLayout) << "the open failed, yet the table was rebuilt; " << context;
    }

    std::cout << "[ locks ] " << context << "\n[ locks ]   -> " << (newLayout ? "new" : "old") << " layout, "
              << registered << " registered\n";

    const auto rerun = runProgram (SUBPRESET_UPDATER_PATH, arguments);
    EXPECT_EQ (0, rerun.exitCode) << rerun.out << "; " << context;
    EXPECT_EQ ("", rerun.out) << context;
    expectSubPresetTableWhole (db, oldHash, newHash, context + " (after the rerun)");
    EXPECT_EQ ((size_t) subPresetsNewCount, db.rows ("pragma table_info(subpresets)").size()) << context;
    EXPECT_EQ (std::to_string (registrableFiles (files)), db.scalar ("select count(*) from subpresets where uuid like 'file-%'")) << context;
}

// The lock is requested while the table is rebuilt (most of the run, with
// many stored rows), and so granted as the registration is about to begin.
INSTANTIATE_TEST_SUITE_P (Rows, SubPresetUpdaterUnderLock, ::testing::Values (
    UpdaterRow { { "ExclusiveAsTheRegistrationBeginsJustPastRetaken", "EXCLUSIVE", 0.2, busyTimeout + 0.3, true }, 30000 }),
    updaterRowName);

// A read lock held from before the run to just past the timeout makes the
// rebuild's COMMIT time out, so the table keeps its old layout; the
// registration then adds no row to the old layout, and the run must say that
// it failed.
INSTANTIATE_TEST_SUITE_P (RebuildRolledBack, SubPresetUpdaterUnderLock, ::testing::Values (
    UpdaterRow { { "ReadAtTheOpenJustPast", "SHARED", 0.0, busyTimeout + 0.3, false }, 1000 }),
    updaterRowName);
