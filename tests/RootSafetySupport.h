#pragma once

// What the root-run tests share: a scratch area with a root-owned stand-in
// for the system, a root-only staging folder and an ordinary account's home;
// fixture files given to that account; complete pictures of folders; runs of
// the real programs with a bound on their time; and a process that acts as
// the account while a run goes on.

#include "ContentTables.h"
#include "TestSupport.h"
#include "UnprivilegedAccount.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace root_safety
{

namespace fs = std::filesystem;

inline const std::string updater = SUBPRESET_UPDATER_PATH;
inline const std::string migrationTool = MIGRATION_TOOL_PATH;
using content_tables::openErrorText;
inline const std::string successText = "\n**Success: database migration completed in <ms>ms. terminating.";

// The account the fixtures belong to: the unprivileged account.
constexpr uid_t account = unprivileged_account::uid;
constexpr gid_t accountGroup = unprivileged_account::gid;

// A sub-preset file whose info carries `uuid`, source 0.
std::string subPreset (const std::string& uuid);

// Writes `bytes` to `path` with `mode`, creating its parent folders; fails
// the current test when it cannot.
void writeFile (const fs::path& path, const std::string& bytes, mode_t mode = 0644);

// The bytes of the file at `path` (read without waiting); "<unreadable>"
// when it cannot be opened.
std::string bytesOf (const fs::path& path);

// True when `path` is a regular file with more than one name: what a hard
// link planted by the account gives, which stays as it was.
bool isHardLinked (const fs::path& path);

// Every entry below `root` (the root itself included) with its type, owner,
// permissions and bytes or link target: a complete picture.
std::map<std::string, std::string> snapshotOf (const fs::path& root);

// The entries below `root` that do not belong to the account.
std::vector<std::string> notOwnedByAccount (const fs::path& root);

// Gives `path` and everything below it to `uid` and `gid`, links included
// (but not files with other names as well).
void giveTo (const fs::path& path, uid_t uid, gid_t gid);

// giveTo() the account.
void giveToAccount (const fs::path& path);

// A run with a bound on its time: status 124 when it had to be stopped.
testing_support::ProgramResult runBounded (const std::string& program, const std::vector<std::string>& arguments);

// The registered uuids of the "local.db" at `database`, one dump line each;
// "<no local.db>" when no regular file is there.
std::string registeredUuids (const fs::path& database);

// "paths.xml" text whose content path is `folder`.
std::string pathsXmlNaming (const fs::path& folder);

// A content database at generation 7 whose products are "p1" and "p2".
void makeContent (const fs::path& path);

// An update database holding colours for "p2".
void makeUpdate (const fs::path& path);

// The migration tool's output with its time replaced by "<ms>".
std::string withoutTime (std::string out);

//==============================================================================
// A scratch area: a root-owned "system" folder that no run may change, a
// root-only staging folder, and the account's home.
class RootSafety : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

public:
    const fs::path& systemFolder() const { return system; }

    void expectSystemUnchanged (const std::string& label);
    void expectAllOwnedByAccount (const std::string& label);

protected:
    fs::path base, system, staging, home;
    std::map<std::string, std::string> systemBefore;
};

//==============================================================================
// Runs `work` as the account in a child process, over and over, until stop()
// or the object goes.
class AccountProcess
{
public:
    explicit AccountProcess (std::function<void()> work);
    ~AccountProcess() { stop(); }

    AccountProcess (const AccountProcess&) = delete;
    AccountProcess& operator= (const AccountProcess&) = delete;

    void stop();

private:
    pid_t pid = -1;
};

} // namespace root_safety
