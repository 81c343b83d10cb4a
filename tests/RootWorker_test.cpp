// Run as root on an account's files, each tool splits: a parent that stays
// root and a worker that is the account for good. The account can stop or
// kill the worker, but not the parent, and never make the installer that
// started the run wait without end; a run cut short loses nothing.

#include "ContentTables.h"
#include "RootSafetySupport.h"
#include "SubPresetBytes.h"
#include "TestSupport.h"
#include "UnprivilegedAccount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <csignal>
#include <fstream>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;
using namespace content_tables;

namespace
{
    using root_safety::giveToAccount;

    const std::string migrationTool = MIGRATION_TOOL_PATH;
    const std::string updater = SUBPRESET_UPDATER_PATH;
    const std::string registrationErrorText = "\n**Error: unable to register sub-presets. terminating.";

    using Clock = std::chrono::steady_clock;

    // The parent process id of `pid`, and the program it runs; false when it is gone.
    bool describe (pid_t pid, pid_t& parent, std::string& program)
    {
        std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
        std::string line;

        if (! std::getline (stat, line) || line.rfind (')') == std::string::npos)
            return false;

        std::istringstream rest (line.substr (line.rfind (')') + 2));
        char state = 0;
        rest >> state >> parent;

        char link[4096] = {};
        const auto length = ::readlink (("/proc/" + std::to_string (pid) + "/exe").c_str(), link, sizeof (link) - 1);
        program = length > 0 ? std::string (link, (size_t) length) : std::string();
        return true;
    }

    // The children of `parent` that run `program`.
    std::vector<pid_t> childrenRunning (pid_t parent, const std::string& program)
    {
        std::vector<pid_t> found;
        DIR* proc = ::opendir ("/proc");

        while (proc != nullptr)
        {
            const auto* entry = ::readdir (proc);

            if (entry == nullptr)
                break;

            const pid_t pid = (pid_t) std::atoi (entry->d_name);
            pid_t up = 0;
            std::string running;

            if (pid > 0 && describe (pid, up, running) && up == parent && running == program)
                found.push_back (pid);
        }

        if (proc != nullptr)
            ::closedir (proc);

        return found;
    }

    // The "Uid:" line of /proc/PID/status: real, effective, saved and file system ids.
    std::string uidLineOf (pid_t pid)
    {
        std::ifstream status ("/proc/" + std::to_string (pid) + "/status");

        for (std::string line; std::getline (status, line);)
            if (line.rfind ("Uid:", 0) == 0)
                return line;

        return {};
    }

    // Sends `signal` to `pid` from a process of the account: 0 when it was
    // delivered, the error number otherwise.
    int signalAsAccount (pid_t pid, int signal)
    {
        const pid_t child = ::fork();

        if (child == 0)
        {
            if (! unprivileged_account::become())
                ::_exit (255);

            ::_exit (::kill (pid, signal) == 0 ? 0 : errno);
        }

        int status = 0;
        (void) ::waitpid (child, &status, 0);
        return WIFEXITED (status) ? WEXITSTATUS (status) : 255;
    }

    class RootWorker : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (::geteuid() != 0)
                GTEST_SKIP() << "these tests check root runs on an account's files: run them as root (the CI does)";

            ::chmod (folder.getFile().getFullPathName().toRawUTF8(), 0755);
            home = folder.path ("home");
            ASSERT_EQ (0, ::mkdir (home.c_str(), 0755));
            giveToAccount (home);
        }

        // Runs `program` on `arguments` in a thread; once its worker has
        // started (and `after` has passed), calls `act` with the parent's and
        // the worker's ids. Returns the run's result and how long it took.
        ProgramResult runAndAct (const std::string& program, const std::vector<std::string>& arguments,
                                 std::chrono::milliseconds after, const std::function<void (pid_t, pid_t)>& act,
                                 double& seconds)
        {
            ProgramResult result;
            const auto started = Clock::now();
            std::thread run ([&] { result = runProgram (program, arguments); });
            pid_t parent = 0, worker = 0;

            while (worker == 0 && Clock::now() - started < std::chrono::seconds (20))
            {
                for (const auto candidate : childrenRunning (::getpid(), program))
                    for (const auto child : childrenRunning (candidate, program))
                    {
                        parent = candidate;
                        worker = child;
                    }

                if (worker == 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }

            // The worker becomes the account as it starts; until then the
            // account cannot reach it.
            const auto seen = Clock::now();
            const auto rootIds = std::string ("Uid:\t0\t0\t0\t0");

            while (worker != 0 && uidLineOf (worker) == rootIds && Clock::now() - seen < std::chrono::seconds (5))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            if (worker != 0)
            {
                std::this_thread::sleep_for (after);
                act (parent, worker);
            }

            run.join();
            seconds = std::chrono::duration<double> (Clock::now() - started).count();
            EXPECT_NE (0, worker) << "no worker was seen";
            return result;
        }

        // A content database of the account whose loops are in the older
        // layout, large enough that its rebuild takes a moment.
        std::string makeContent()
        {
            const auto path = home + "/content.db";
            RawDatabase db (path);
            db.exec (infoTable + "; insert into info (key, value) values ('database_version', '8');"
                     + createTable ("loops", loopsColumns, loopsOldCount) + ";"
                     "with recursive n (i) as (select 1 union all select i + 1 from n where i < 300000) "
                     "insert into loops (_ID, uuid, name) select i, 'loop' || i, hex (randomblob (40)) from n");
            giveToAccount (path);
            return path;
        }

        // The loops table is whole: all its rows, in the old layout or the new.
        void expectLoopsWhole (const std::string& path, const std::string& label)
        {
            RawDatabase db (path);
            EXPECT_EQ ("ok", db.scalar ("pragma integrity_check")) << label;
            EXPECT_EQ ("300000", db.scalar ("select count(*) from loops")) << label;
            const auto columns = db.scalar ("select count(*) from pragma_table_info('loops')");
            EXPECT_TRUE (columns == std::to_string (loopsOldCount) || columns == std::to_string (loopsNewCount)) << label;
        }

        TemporaryFolder folder;
        std::string home;
    };
}

TEST_F (RootWorker, WorkerIsTheAccountForGoodAndTheParentStaysRoot)
{
    const auto content = makeContent();
    std::string parentIds, workerIds;
    int signalToParent = -1;
    double seconds = 0;

    const auto result = runAndAct (migrationTool, { content, home + "/update.db" }, std::chrono::milliseconds (0),
                                   [&] (pid_t parent, pid_t worker)
                                   {
                                       workerIds = uidLineOf (worker);
                                       parentIds = uidLineOf (parent);
                                       signalToParent = signalAsAccount (parent, SIGSTOP);
                                   }, seconds);

    EXPECT_EQ ("Uid:\t65534\t65534\t65534\t65534", workerIds) << "real, effective, saved and file system ids";
    EXPECT_EQ ("Uid:\t0\t0\t0\t0", parentIds);
    EXPECT_EQ (EPERM, signalToParent) << "the account may not signal the parent";
    EXPECT_EQ (0, result.exitCode);
    EXPECT_EQ ("", result.err);
    expectLoopsWhole (content, "a whole run");
}

TEST_F (RootWorker, AStoppedOrKilledWorkerEndsTheRunWithAFailureAndLosesNothing)
{
    struct Case
    {
        const char* name;
        bool updater;
        int signal;
        int after;          // milliseconds after the worker started
        int status;
        std::string out;
        double limit;       // seconds the parent gives the worker before it ends it
    };

    const Case cases[] = {
        { "migration worker stopped as it starts", false, SIGSTOP, 0, 3, "", 10 },
        { "migration worker stopped during the rebuild", false, SIGSTOP, 50, 3, "", 10 },
        { "migration worker killed during the rebuild", false, SIGKILL, 50, 3, "", 0 },
        { "updater worker stopped as it starts", true, SIGSTOP, 0, 1, registrationErrorText, 10 },
        { "updater worker killed as it starts", true, SIGKILL, 0, 1, registrationErrorText, 0 },
    };

    for (const auto& c : cases)
    {
        std::string data = home + "/data";
        std::vector<std::string> arguments;

        if (c.updater)
        {
            const auto defaults = juce::File (data).getChildFile ("Orvane Content").getChildFile ("SubPresets");

            for (int i = 0; i < 2000; ++i)
                writeBytes (defaults.getChildFile ("f" + juce::String (i) + ".pfl"),
                            subpreset_bytes::wrapped ("<P><info name=\"n\" type=\"t\" uuid=\"u" + std::to_string (i)
                                                      + "\" source=\"0\"/></P>"));

            giveToAccount (data);
            arguments = { data };
        }
        else
        {
            arguments = { makeContent(), home + "/update.db" };
        }

        double seconds = 0;
        const auto result = runAndAct (c.updater ? updater : migrationTool, arguments, std::chrono::milliseconds (c.after),
                                       [&] (pid_t, pid_t worker) { EXPECT_EQ (0, signalAsAccount (worker, c.signal)) << c.name; },
                                       seconds);

        EXPECT_EQ (c.status, result.exitCode) << c.name;
        EXPECT_EQ (c.out, result.out) << c.name;
        EXPECT_EQ ("", result.err) << c.name;
        // Not a measure of speed: a parent that never ended its worker would
        // leave the installer waiting without end.
        EXPECT_LT (seconds, c.limit + 15) << c.name << ": the run must end soon after the limit";

        if (! c.updater)
        {
            expectLoopsWhole (home + "/content.db", c.name);

            // A later run completes what was cut short.
            const auto rerun = runProgram (migrationTool, arguments);
            EXPECT_EQ (0, rerun.exitCode) << c.name;
            RawDatabase db (home + "/content.db");
            EXPECT_EQ (std::to_string (loopsNewCount), db.scalar ("select count(*) from pragma_table_info('loops')")) << c.name;
        }
        else
        {
            const auto rerun = runProgram (updater, arguments);
            EXPECT_EQ (0, rerun.exitCode) << c.name;
            RawDatabase db (data + "/local.db");
            EXPECT_EQ ("2000", db.scalar ("select count(*) from subpresets")) << c.name;
        }

        std::error_code ignored;
        std::filesystem::remove_all (data, ignored);
        std::filesystem::remove (home + "/content.db", ignored);
    }
}
