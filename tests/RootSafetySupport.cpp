/*
 * Prepares and inspects the folders for tests that run the tools as root against folders owned by
 * an unprivileged account. `RootSafety::SetUp` builds a root-owned "system" tree, a private
 * "staging" folder and an account-owned "home", and records a snapshot of "system" so
 * `expectSystemUnchanged` can compare it later. Snapshots describe every entry by mode, owner and
 * content or link target without following links, which also drives the ownership check on "home".
 * `AccountProcess` forks a child that switches to the account and repeats its work until `stop`
 * kills and reaps it.
 */
#include "RootSafetySupport.h"

#include "ContentTables.h"
#include "SubPresetBytes.h"
#include "UnprivilegedAccount.h"

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace root_safety
{

namespace
{
    // A run that takes longer than this has waited on something it must not.
    const std::string runLimitSeconds = "30";

    const std::string& productsTable = content_tables::products20;
}

std::string subPreset (const std::string& uuid)
{
    return subpreset_bytes::wrapped ("<SUBPRESET><info name=\"N\" type=\"T\" uuid=\"" + uuid + "\" source=\"0\"/></SUBPRESET>");
}

void writeFile (const fs::path& path, const std::string& bytes, mode_t mode)
{
    fs::create_directories (path.parent_path());
    // The mode passed here is reduced by the umask and ignored when the file already exists, so
    // the chmod afterwards sets it exactly.
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    // ASSERT in a void function returns early, leaving the file unwritten and the test failed.
    ASSERT_GE (fd, 0) << path;
    ASSERT_EQ ((ssize_t) bytes.size(), ::write (fd, bytes.data(), bytes.size())) << path;
    ::close (fd);
    ::chmod (path.c_str(), mode);
}

std::string bytesOf (const fs::path& path)
{
    std::string bytes;
    // O_NONBLOCK keeps opening a FIFO for reading from waiting for a writer.
    const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return "<unreadable>";

    char chunk[4096];

    for (ssize_t got; (got = ::read (fd, chunk, sizeof (chunk))) > 0;)
        bytes.append (chunk, (size_t) got);

    ::close (fd);
    return bytes;
}

bool isHardLinked (const fs::path& path)
{
    struct stat st {};
    // lstat keeps a symlink from counting; only a regular file with a second name qualifies.
    return ::lstat (path.c_str(), &st) == 0 && S_ISREG (st.st_mode) && st.st_nlink > 1;
}

std::map<std::string, std::string> snapshotOf (const fs::path& root)
{
    std::map<std::string, std::string> entries;
    // Recursive through std::function so the lambda can call itself; lstat means links are
    // described, never followed.
    std::function<void (const fs::path&)> visit = [&] (const fs::path& path)
    {
        struct stat st {};

        if (::lstat (path.c_str(), &st) != 0)
            return;

        auto description = std::to_string (st.st_mode) + " " + std::to_string (st.st_uid) + ":" + std::to_string (st.st_gid);

        if (S_ISREG (st.st_mode))
            description += " " + bytesOf (path);
        else if (S_ISLNK (st.st_mode))
            description += " -> " + fs::read_symlink (path).string();

        // Keys are relative to `root`, so the root itself is recorded as ".".
        entries[path.lexically_relative (root).string()] = description;

        if (S_ISDIR (st.st_mode))
            for (const auto& entry : fs::directory_iterator (path))
                visit (entry.path());
    };

    visit (root);
    return entries;
}

std::vector<std::string> notOwnedByAccount (const fs::path& root)
{
    std::vector<std::string> others;

    for (const auto& [name, description] : snapshotOf (root))
        if (! isHardLinked (root / name) && description.find (" " + std::to_string (account) + ":") == std::string::npos)
            others.push_back (name + " (" + description.substr (0, 40) + ")");

    return others;
}

void giveTo (const fs::path& path, uid_t uid, gid_t gid)
{
    // Changing the owner of a hard-linked file would also change it under its other name.
    if (! isHardLinked (path))
    {
        ASSERT_EQ (0, ::lchown (path.c_str(), uid, gid)) << path;
    }

    // symlink_status keeps the walk from descending through a link to a directory elsewhere.
    if (fs::is_directory (fs::symlink_status (path)))
        for (const auto& entry : fs::directory_iterator (path))
            giveTo (entry.path(), uid, gid);
}

void giveToAccount (const fs::path& path)
{
    giveTo (path, account, accountGroup);
}

testing_support::ProgramResult runBounded (const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<std::string> bounded { "--signal=KILL", runLimitSeconds, program };
    bounded.insert (bounded.end(), arguments.begin(), arguments.end());
    // timeout kills the program with SIGKILL after the limit, and the working directory "/" keeps
    // the run from depending on the test's own.
    return testing_support::runProgram ("/usr/bin/timeout", bounded, "/");
}

std::string registeredUuids (const fs::path& database)
{
    // A symlink or other non-regular entry named local.db is reported, not opened.
    if (! fs::is_regular_file (fs::symlink_status (database)))
        return "<no local.db>";

    testing_support::RawDatabase db (database.string());
    return db.dump ("select uuid from subpresets order by uuid");
}

std::string pathsXmlNaming (const fs::path& folder)
{
    return "<paths><content_path path=\"" + folder.string() + "\"/></paths>";
}

void makeContent (const fs::path& path)
{
    testing_support::RawDatabase db (path.string());
    db.exec (productsTable + "; insert into products (uuid, name) values ('p1', 'One'), ('p2', 'Two');"
             + content_tables::infoTable + ";"
             "insert into info (key, value) values ('database_version', '7')");
}

void makeUpdate (const fs::path& path)
{
    testing_support::RawDatabase db (path.string());
    db.exec (productsTable + "; insert into products (uuid, main_color, macro_track_color, top_bar_bg_color, "
             "nav_bar_bg_color, nav_bar_border_color, nav_bar_accent_color, logo_accent_color) "
             "values ('p2', 'm', 't', 'b', 'n', 'o', 'x', 'l')");
}

std::string withoutTime (std::string out)
{
    const auto at = out.find ("completed in ");
    // Everything from "completed in " on is replaced, e.g. "... completed in 123ms. terminating."
    // becomes "... completed in <ms>ms. terminating.", so outputs of two runs can be compared.
    return at == std::string::npos ? out : out.substr (0, at) + "completed in <ms>ms. terminating.";
}

//==============================================================================
void RootSafety::SetUp()
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "these tests check what the tools do with root's rights on another account's "
                        "folders: run them as root (the CI does)";

    char pattern[] = "/tmp/orvane_root_XXXXXX";
    ASSERT_NE (nullptr, ::mkdtemp (pattern));
    // mkdtemp replaces the Xs in place, so `pattern` now names the created folder.
    base = pattern;
    ::chmod (base.c_str(), 0755);

    system = base / "system";
    writeFile (system / "jobs" / "a.pfl", "root job a\n");
    writeFile (system / "jobs" / "f0001.pfl", "root job f0001\n");
    // Mode 0600 and the 0700 folder below make these readable only by root.
    writeFile (system / "secret.pfl", subPreset ("root-secret"), 0600);
    writeFile (system / "private" / "hidden.pfl", subPreset ("root-hidden"), 0600);
    writeFile (system / "system.db", "");
    {
        testing_support::RawDatabase db ((system / "system.db").string());
        db.exec ("create table settings (key TEXT, value TEXT); insert into settings values ('k', 'v')");
    }
    ::chmod ((system / "private").c_str(), 0700);

    staging = base / "staging";
    fs::create_directories (staging);
    ::chmod (staging.c_str(), 0700);

    home = base / "home";
    fs::create_directories (home);
    // Only "home" belongs to the account; "system" and "staging" stay root's.
    ASSERT_EQ (0, ::chown (home.c_str(), account, accountGroup));

    systemBefore = snapshotOf (system);
}

void RootSafety::TearDown()
{
    // An empty base means SetUp skipped or failed before creating anything, so there is nothing to
    // remove.
    if (! base.empty())
    {
        std::error_code ignored;
        fs::remove_all (base, ignored);
    }
}

void RootSafety::expectSystemUnchanged (const std::string& label)
{
    EXPECT_TRUE (systemBefore == snapshotOf (system)) << label << ": the root-owned folder changed";
}

void RootSafety::expectAllOwnedByAccount (const std::string& label)
{
    EXPECT_EQ (std::vector<std::string>(), notOwnedByAccount (home)) << label << ": created as another owner";
}

//==============================================================================
AccountProcess::AccountProcess (std::function<void()> work)
{
    // A failed fork leaves pid negative, which `stop` treats as nothing to stop.
    pid = ::fork();

    if (pid == 0)
    {
        // A child that cannot drop to the account exits at once rather than running the work as
        // root.
        if (! unprivileged_account::become())
            ::_exit (1);

        for (;;)
            work();
    }
}

void AccountProcess::stop()
{
    if (pid > 0)
    {
        ::kill (pid, SIGKILL);
        (void) ::waitpid (pid, nullptr, 0);
        // Reset after reaping so a second `stop` does nothing.
        pid = -1;
    }
}

} // namespace root_safety
