// Both tools killed with SIGKILL at many moments of a large run. After every
// kill the database passes PRAGMA integrity_check and every table is whole: in
// its old layout with all its old rows, or in its new layout with all its rows
// and their row ids. A run after the kill then completes the work.
//
// The kill moments are spread over the duration of one measured run that is not
// killed, so the test adapts to the machine (and to sanitizer builds). Any
// state a kill leaves is accepted as long as it is one of the valid ones. A
// run meant to be killed that ends first is tried again at an earlier moment
// (see killThroughTheRun), so nothing here depends on how fast the machine is.
//
// The moments of each tool are dealt into interleaved slices, each a test case
// of its own, so that the slices run in parallel: slice k takes moments k,
// k + slices, k + 2 * slices, ... and so, like the whole set, spans the run
// from its start to beyond its end. Each slice builds its own fixture and
// measures its own run.

#include "ProcessRunner.h"
#include "ReliabilitySupport.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

using namespace testing_support;
using namespace reliability;

namespace
{
using Clock = std::chrono::steady_clock;
using process_runner::ChildProcess;
using process_runner::ExitStatus;

constexpr int killedRunsPerTool = 36;
constexpr int slices = 6;

// The indices of the kill moments slice `slice` takes, in increasing order.
std::vector<int> momentsOfSlice (int slice)
{
    std::vector<int> moments;

    for (int i = slice; i < killedRunsPerTool; i += slices)
        moments.push_back (i);

    return moments;
}

// Runs `program` to its end, its output thrown away; how it ended and how
// long it took.
std::pair<ExitStatus, double> timedRun (const std::string& program, const std::vector<std::string>& arguments)
{
    const auto start = Clock::now();
    ChildProcess child (program, arguments);
    const auto status = child.wait();
    return { status, std::chrono::duration<double> (Clock::now() - start).count() };
}

// Runs `program` three times, each after `prepare`; the status of the last run
// and the shortest time taken. A single run may be slowed by a cold cache or
// by other tests, and kill moments spread over too long a run miss it.
std::pair<ExitStatus, double> shortestRun (const std::function<void()>& prepare, const std::string& program,
                                           const std::vector<std::string>& arguments)
{
    std::pair<ExitStatus, double> result { {}, 1.0e9 };

    for (int i = 0; i < 3; ++i)
    {
        prepare();
        const auto [status, seconds] = timedRun (program, arguments);
        result = { status, std::min (result.second, seconds) };
    }

    return result;
}

// Starts `program`, kills it with SIGKILL after `seconds` unless it ended
// before; true when the kill ended it.
bool runAndKill (const std::string& program, const std::vector<std::string>& arguments, double seconds)
{
    ChildProcess child (program, arguments);
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
    child.kill();
    return child.wait().signal == SIGKILL;
}

// The moment of the i-th of n kills, spread over a run of `duration` seconds
// and a little beyond, so that some runs also end before their kill.

double killMoment (int i, int n, double duration)
{
    return duration * 1.25 * (i + 0.5) / n;
}

// Kills runs at the moments of slice `slice` of a run of `duration` seconds.
// `killAt (seconds)` starts a run on fresh files, kills it after `seconds`,
// checks what it left and says whether the kill ended it. A moment meant to
// fall within the run whose run ended first is tried again on fresh files at
// half the moment, a few times at most: on a loaded machine a sleep overshoots,
// and the unkilled run that was measured may itself have been slowed. Moments
// past the run's end are tried once. Returns how many runs kills ended.
int killThroughTheRun (int slice, double duration, const std::function<bool (double)>& killAt)
{
    constexpr int attemptsPerMoment = 4;
    int killed = 0;

    for (const int i : momentsOfSlice (slice))
    {
        double moment = killMoment (i, killedRunsPerTool, duration);
        const bool meantWithinTheRun = moment < duration;

        for (int attempt = 0; attempt < attemptsPerMoment; ++attempt, moment /= 2)
        {
            if (killAt (moment))
            {
                ++killed;
                break;
            }

            if (! meantWithinTheRun)
                break;
        }
    }

    return killed;
}

// Prints how the slice went: how many runs kills ended, and what they left.
void report (const char* tool, int slice, int killed, double duration, const std::map<std::string, int>& outcomes)
{
    std::cout << "[ killed runs ] " << tool << ", moments from " << slice << ": " << killed
              << " runs killed over an unkilled run of " << duration << " s\n";

    for (const auto& [outcome, count] : outcomes)
        std::cout << "[ killed runs ]   " << count << " x " << outcome << "\n";
}

std::string describe (const DatabaseState& s)
{
    std::ostringstream text;

    for (const auto& [name, table] : s.tables)
        text << name << table << " ";

    return text.str();
}

// Parameter: the slice of kill moments to run.
class KilledRuns : public ::testing::TestWithParam<int>
{
};
} // namespace

TEST_P (KilledRuns, MigrationToolLeavesEveryTableWholeAndARerunCompletes)
{
    TemporaryFolder folder;
    const auto fixture = folder.path ("fixture.db"), fixtureUpdate = folder.path ("fixture-update.db");
    const auto content = folder.path ("content.db"), update = folder.path ("update.db");
    const ContentSize size { 20000, 20000, 10000 };
    buildOldContent (fixture, size);
    buildUpdate (fixtureUpdate, size.products);

    // References: the tables as stored, after a run that migrates without
    // copying colours (generation 9), and after a full run (generation 7).
    const auto old = databaseState (fixture);
    copyFile (fixture, content);
    {
        RawDatabase db (content);
        db.exec ("update info set value = '9'");
    }
    ASSERT_EQ (0, timedRun (MIGRATION_TOOL_PATH, { content, update }).first.code);
    const auto plain = databaseState (content);

    const auto [status, duration] = shortestRun ([&] { copyFile (fixture, content); copyFile (fixtureUpdate, update); },
                                                 MIGRATION_TOOL_PATH, { content, update });
    ASSERT_EQ (0, status.code);
    const auto full = databaseState (content);
    ASSERT_FALSE (juce::File (update).exists());
    ASSERT_NE (plain.tables.at ("products"), full.tables.at ("products"));

    std::map<std::string, int> outcomes;

    const int killed = killThroughTheRun (GetParam(), duration, [&] (double moment)
    {
        copyFile (fixture, content);
        copyFile (fixtureUpdate, update);
        const bool wasKilled = runAndKill (MIGRATION_TOOL_PATH, { content, update }, moment);

        const auto after = databaseState (content);
        const auto context = "kill at " + std::to_string (moment) + " s: " + describe (after);
        RawDatabase db (content);
        const auto version = db.scalar ("select value from info where key = 'database_version'");
        db.exec ("select 1"); // keep the connection used before it closes

        EXPECT_EQ ("ok", after.integrity) << context;
        EXPECT_EQ ("", after.leftovers) << context;
        EXPECT_TRUE (version == "7" || version == "8") << context;
        EXPECT_EQ (old.tables.at ("subpresets"), after.tables.at ("subpresets")) << context;

        // Tables are rebuilt in the order loops, kits, products.
        std::string outcome;
        bool earlierOld = false;

        for (const char* table : { "loops", "kits", "products" })
        {
            const auto& t = after.tables.at (table);
            const bool isOld = t == old.tables.at (table);
            const bool isNew = t == plain.tables.at (table) || (std::string (table) == "products" && t == full.tables.at (table));
            EXPECT_TRUE (isOld || isNew) << table << " is neither whole old nor whole new; " << context;
            EXPECT_FALSE (earlierOld && ! isOld) << table << " rebuilt before an earlier table; " << context;
            earlierOld = earlierOld || isOld;
            outcome += std::string (table) + (isOld ? " old, " : t != plain.tables.at (table) ? " coloured, " : " new, ");
        }

        const bool coloured = after.tables.at ("products") == full.tables.at ("products");
        EXPECT_FALSE (version == "8" && earlierOld) << "generation recorded before every table was rebuilt; " << context;
        EXPECT_EQ (coloured, version == "8") << "generation recorded without the colours; " << context;

        if (! coloured)
        {
            EXPECT_TRUE (juce::File (update).existsAsFile()) << "colours not applied, update database gone; " << context;
        }

        outcome += "generation " + version;
        ++outcomes[outcome];

        // A run after the kill completes the work.
        EXPECT_EQ (0, timedRun (MIGRATION_TOOL_PATH, { content, update }).first.code) << context;
        const auto rerun = databaseState (content);

        for (const char* table : { "loops", "kits", "products", "subpresets" })
            EXPECT_EQ (full.tables.at (table), rerun.tables.at (table)) << table << " after the rerun; " << context;

        // A kill between the copy's commit and the deletion leaves the update
        // database behind with its colours applied; a later run, finding
        // generation 8, leaves it too. Otherwise the rerun deletes it.
        EXPECT_TRUE (! juce::File (update).exists() || coloured) << "update database left after the rerun; " << context;
        return wasKilled;
    });

    report ("migration tool", GetParam(), killed, duration, outcomes);

    if (killed == 0)
        GTEST_SKIP() << "no kill ended a run, so nothing was tested";
}

TEST_P (KilledRuns, SubPresetUpdaterLeavesWholeRowsAndARerunRegistersWithoutDuplicates)
{
    TemporaryFolder folder;
    const auto fixture = folder.child ("fixture"), data = folder.child ("data");
    const int storedRows = 30000, files = 500;
    buildSubPresetData (fixture, storedRows, files);
    const auto database = data.getChildFile ("local.db").getFullPathName().toStdString();
    const auto dataPath = data.getFullPathName().toStdString();

    // The run writes nothing but the database (no "paths.xml", so no copy).
    ASSERT_TRUE (fixture.copyDirectoryTo (data));
    auto freshData = [&] { copyFile (fixture.getChildFile ("local.db").getFullPathName().toStdString(), database); };

    size_t oldHash = 0, newHash = 0;

    freshData();
    {
        RawDatabase db (database);
        oldHash = storedSubPresetRowsHash (db);
    }
    const auto [status, duration] = shortestRun (freshData, SUBPRESET_UPDATER_PATH, { dataPath });
    ASSERT_EQ (0, status.code);
    {
        RawDatabase db (database);
        newHash = storedSubPresetRowsHash (db);
        ASSERT_EQ (std::to_string (storedRows + registrableFiles (files)), db.scalar ("select count(*) from subpresets"));
    }

    std::map<std::string, int> outcomes;

    const int killed = killThroughTheRun (GetParam(), duration, [&] (double moment)
    {
        freshData();
        const bool wasKilled = runAndKill (SUBPRESET_UPDATER_PATH, { dataPath }, moment);
        const auto context = "kill at " + std::to_string (moment) + " s";

        for (int pass = 0; pass < 2; ++pass)
        {
            RawDatabase db (database);
            const auto columns = db.rows ("pragma table_info(subpresets)").size();
            const auto registered = std::stoi (db.scalar ("select count(*) from subpresets where uuid like 'file-%'"));
            const auto phase = context + (pass == 0 ? " (after the kill)" : " (after the rerun)");

            expectSubPresetTableWhole (db, oldHash, newHash, phase);
            EXPECT_EQ ("", db.scalar ("select coalesce(group_concat(name), '') from sqlite_master where name like 'new\\_%' escape '\\'")) << phase;

            // Registration is one transaction: all of it or none.
            EXPECT_TRUE (registered == 0 || registered == registrableFiles (files)) << registered << "; " << phase;

            if (pass == 0)
            {
                ++outcomes[(columns == (size_t) subPresetsOldCount ? "old layout, " : "new layout, ")
                           + std::to_string (registered) + " registered"];
                EXPECT_EQ (0, timedRun (SUBPRESET_UPDATER_PATH, { dataPath }).first.code) << context;
            }
            else
            {
                EXPECT_EQ ((size_t) subPresetsNewCount, columns) << phase;
                EXPECT_EQ (registrableFiles (files), registered) << phase;
            }
        }

        return wasKilled;
    });

    report ("sub-preset updater", GetParam(), killed, duration, outcomes);

    if (killed == 0)
        GTEST_SKIP() << "no kill ended a run, so nothing was tested";
}

// Each case is named by its slice: its first moment.
INSTANTIATE_TEST_SUITE_P (InterleavedSlices, KilledRuns, ::testing::Range (0, slices));
