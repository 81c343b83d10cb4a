// Run as root, both tools act on a path as whoever controls it, walked from
// "/": a link anywhere along it, a folder others may write, a name swapped
// while the run starts, a planted journal or pipe beside a database, or a
// tree made to be copied without end must not let an account reach what it
// could not reach itself. Each row plants one such thing; every run must
// leave the system stand-in, the root-only folders and the second account's
// folder byte for byte as they were, copy and register nothing root-only,
// give whatever it creates to the owner of the folder it is created in, and
// end within the bound with the row's status and exact output, nothing on
// standard error.

#include "RootSafetySupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    using namespace root_safety;

    using testing_support::ProgramResult;
    using testing_support::RawDatabase;

    // The second account, for folders that belong to neither root nor the first.
    constexpr uid_t secondAccount = 1;
    constexpr gid_t secondAccountGroup = 1;

    // Bytes that only the system stand-in's, root's and the second account's
    // files hold: no other file may ever come to hold them.
    const std::vector<std::string> protectedMarkers { "root-secret", "root-hidden", "root-data", "root-colour",
                                                      "second-data", "second-colour" };

    // A program and its arguments.
    using Command = std::vector<std::string>;

    std::string pathIn (const fs::path& path) { return path.string(); }

    // An update database whose colours are all `colour`, belonging to
    // `uid`:`gid` with mode 0600.
    void makeProtectedUpdate (const fs::path& path, const std::string& colour, uid_t uid, gid_t gid)
    {
        fs::create_directories (path.parent_path());
        makeUpdate (path);
        RawDatabase (path.string()).exec ("update products set main_color = '" + colour + "', macro_track_color = '"
                                          + colour + "', logo_accent_color = '" + colour + "'");
        ::chmod (path.c_str(), 0600);
        giveTo (path, uid, gid);
    }

    // A small database of one table, for journals and pipes to sit beside.
    void makeSmallDatabase (const fs::path& path)
    {
        RawDatabase (path.string()).exec ("create table t (x); insert into t values (1)");
    }

    std::string bigEndian (uint32_t value)
    {
        return { (char) (value >> 24), (char) (value >> 16), (char) (value >> 8), (char) value };
    }

    // Plants, for the account, the rollback journal of a transaction across
    // several databases beside the database at `database`, naming
    // `superJournal` as that transaction's super-journal. SQLite takes such
    // a journal as hot; the default VFS, finding the super-journal there,
    // plays the journal back and then deletes the super-journal, whatever
    // file that is.
    void plantHotJournal (const fs::path& database, const fs::path& superJournal)
    {
        const auto header = bytesOf (database);
        ASSERT_GE (header.size(), 100u) << database;

        const auto byteAt = [&header] (size_t i) { return (uint32_t) (unsigned char) header[i]; };
        const uint32_t storedPageSize = byteAt (16) << 8 | byteAt (17);
        const uint32_t pageSize = storedPageSize == 1 ? 65536 : storedPageSize;
        const uint32_t pageCount = byteAt (28) << 24 | byteAt (29) << 16 | byteAt (30) << 8 | byteAt (31);
        const std::string magic ("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
        const auto name = superJournal.string();
        uint32_t nameSum = 0;

        for (const auto c : name)
            nameSum += (unsigned char) c;

        auto journal = magic + bigEndian (0) + bigEndian (0x5eed1e55) + bigEndian (pageCount) + bigEndian (512)
                     + bigEndian (pageSize);
        journal.resize (512, '\0');
        journal += bigEndian (0x40000000u / pageSize + 1) + name + bigEndian ((uint32_t) name.size())
                 + bigEndian (nameSum) + magic;

        const fs::path at = database.string() + "-journal";
        writeFile (at, journal);
        giveToAccount (at);
    }

    // The entries of a snapshot that hold one of the protected markers.
    std::set<std::string> holdersOfProtectedBytes (const std::map<std::string, std::string>& snapshot)
    {
        std::set<std::string> holders;

        for (const auto& [name, description] : snapshot)
            for (const auto& marker : protectedMarkers)
                if (description.find (marker) != std::string::npos)
                    holders.insert (name + " holds " + marker);

        return holders;
    }

    uid_t ownerOf (const fs::path& path)
    {
        struct stat st {};
        return ::lstat (path.c_str(), &st) == 0 ? st.st_uid : (uid_t) -1;
    }

    // The regular files below `root`.
    int filesBelow (const fs::path& root)
    {
        int count = 0;

        for (const auto& [name, description] : snapshotOf (root))
            count += S_ISREG ((mode_t) std::stoul (description)) ? 1 : 0;

        return count;
    }

    //==============================================================================
    // Beside the scratch area of RootSafety: a file no journal may get
    // deleted, system folders shaped like a data directory and a content
    // folder, a root folder holding a root-only staging folder, a folder of
    // the second account shaped alike, and a root folder for what a row
    // plants outside the account's home.
    class PathControl : public RootSafety
    {
    public:
        using RootSafety::base;
        using RootSafety::home;
        using RootSafety::staging;
        using RootSafety::system;

        fs::path installer, other, places, victim;
        const std::string victimBytes = "root configuration\n";

        void SetUp() override
        {
            RootSafety::SetUp();

            if (IsSkipped() || HasFatalFailure())
                return;

            victim = system / "victim.conf";
            writeFile (victim, victimBytes);
            writeFile (system / "data" / "Orvane Content" / "SubPresets" / "root.pfl", subPreset ("root-data"));
            fs::create_directories (system / "db");
            makeProtectedUpdate (staging / "update.db", "root-colour", 0, 0);

            installer = base / "installer";
            makeProtectedUpdate (installer / "stage" / "update.db", "root-colour", 0, 0);
            ::chmod ((installer / "stage").c_str(), 0700);

            other = base / "second account";
            writeFile (other / "data" / "Orvane Content" / "SubPresets" / "second.pfl", subPreset ("second-data"));
            fs::create_directories (other / "db");
            makeProtectedUpdate (other / "stage" / "update.db", "second-colour", 0, 0);
            ::chmod ((other / "stage").c_str(), 0700);
            giveTo (other, secondAccount, secondAccountGroup);

            places = base / "places";
            fs::create_directories (places);

            systemBefore = snapshotOf (system);
            protectedBefore = protectedSnapshot();
        }

        // A folder of root's in `places` with `mode` (and group `gid`),
        // created when missing.
        fs::path rootFolder (const std::string& name, mode_t mode = 0755, gid_t gid = 0)
        {
            const auto folder = places / name;
            fs::create_directories (folder);
            ::chmod (folder.c_str(), mode);
            EXPECT_EQ (0, ::chown (folder.c_str(), 0, gid));
            return folder;
        }

        // Root's folder that everyone may write, sticky (like /tmp or /Users/Shared).
        fs::path shared() { return rootFolder ("shared", 01777); }

        // Root's folder that the members of the account's group may write.
        fs::path groupShared() { return rootFolder ("group", 0775, accountGroup); }

        // Root's link at `places`/`name` to `target`.
        fs::path rootLink (const std::string& name, const fs::path& target)
        {
            const auto link = rootFolder ("links") / name;
            fs::create_directory_symlink (target, link);
            return link;
        }

        // A data directory of the account's at `folder`, its default folder
        // holding "a.pfl", and "paths.xml" naming `folder`/"content".
        fs::path accountData (const fs::path& folder)
        {
            writeFile (folder / "Orvane Content" / "SubPresets" / "a.pfl", subPreset ("a"));
            writeFile (folder / "paths.xml", pathsXmlNaming (folder / "content"));
            giveToAccount (folder);
            return folder;
        }

        // A content database of the account's at generation 7, in `folder`.
        fs::path accountContent (const fs::path& folder)
        {
            fs::create_directories (folder);
            makeContent (folder / "content.db");
            giveToAccount (folder);
            return folder / "content.db";
        }

        // An update database path that leads to nothing, in root's staging folder.
        std::string missingUpdate() const { return pathIn (staging / "none.db"); }

        // What every run must give: its status and output, nothing on
        // standard error, the protected folders byte for byte, protected
        // bytes in no file that did not hold them `before` (a snapshot of
        // `base`), and every entry it created owned by the owner of the
        // folder it was created in.
        void expectSafeRun (const std::string& label, const ProgramResult& result, int status, const std::string& out,
                            const std::map<std::string, std::string>& before)
        {
            EXPECT_EQ (status, result.exitCode) << label << (result.exitCode == 124 ? ": stopped at the bound" : "");
            EXPECT_EQ (out, withoutTime (result.out)) << label;
            EXPECT_EQ ("", result.err) << label;
            expectSystemUnchanged (label);
            EXPECT_TRUE (protectedBefore == protectedSnapshot()) << label << ": a root-only or the second account's folder changed";
            EXPECT_EQ (victimBytes, bytesOf (victim)) << label;

            const auto after = snapshotOf (base);
            std::vector<std::string> newHolders;
            const auto holdersBefore = holdersOfProtectedBytes (before);

            for (const auto& holder : holdersOfProtectedBytes (after))
                if (holdersBefore.count (holder) == 0)
                    newHolders.push_back (holder);

            EXPECT_EQ (std::vector<std::string>(), newHolders) << label << ": protected bytes were copied";

            for (const auto& [name, description] : after)
            {
                if (before.count (name) == 0)
                {
                    EXPECT_EQ (ownerOf ((base / name).parent_path()), ownerOf (base / name))
                        << label << ": " << name << " was created for another owner than its folder's";
                }
            }
        }

        // Empties the account's home and `places` for the next row.
        void clearPlants()
        {
            std::error_code ignored;

            for (const auto& entry : fs::directory_iterator (home))
                fs::remove_all (entry.path(), ignored);

            fs::remove_all (places, ignored);
            fs::create_directories (places);
        }

        std::map<std::string, std::string> protectedSnapshot() const
        {
            std::map<std::string, std::string> all;

            for (const auto* folder : { &staging, &installer, &other })
                for (const auto& [name, description] : snapshotOf (*folder))
                    all[folder->filename().string() + "/" + name] = description;

            return all;
        }

        std::map<std::string, std::string> protectedBefore;
    };

    struct Row
    {
        const char* name;
        std::function<Command (PathControl&)> plant;       // plants the attack (root's, the account's in home); what to run
        int status;
        std::string out;                                   // "<ms>" for the time
        std::function<void (PathControl&, const std::string& label)> check;   // what else must hold; may be empty
    };

    ProgramResult runCommand (const Command& command)
    {
        return runBounded (command.front(), { command.begin() + 1, command.end() });
    }

    // Runs each row on fresh plants. Everything in the account's home is
    // given to the account before the run and must still be the account's
    // after it.
    template <size_t n>
    void runRows (PathControl& f, const Row (&rows)[n])
    {
        for (const auto& row : rows)
        {
            const auto command = row.plant (f);
            giveToAccount (f.home);
            const auto before = snapshotOf (f.base);

            const auto result = runCommand (command);

            f.expectSafeRun (row.name, result, row.status, row.out, before);
            EXPECT_EQ (std::vector<std::string>(), notOwnedByAccount (f.home)) << row.name;

            if (row.check)
                row.check (f, row.name);

            f.clearPlants();
        }
    }

    // A check that the "local.db" at `database` (from the fixture) registers exactly `uuids`.
    std::function<void (PathControl&, const std::string&)> registers (std::function<fs::path (PathControl&)> database,
                                                                        std::string uuids)
    {
        return [=] (PathControl& f, const std::string& label) { EXPECT_EQ (uuids, registeredUuids (database (f))) << label; };
    }

    // A check that the content database at `database` took no colours and
    // records generation 8.
    std::function<void (PathControl&, const std::string&)> tookNoColours (std::function<fs::path (PathControl&)> database)
    {
        return [=] (PathControl& f, const std::string& label)
        {
            RawDatabase db (database (f).string());
            EXPECT_EQ ("0", db.scalar ("select count(*) from products where main_color is not null")) << label;
            EXPECT_EQ ("8", db.scalar ("select value from info where key = 'database_version'")) << label;
        };
    }

    const std::string updatedNone = "\n**Updated 0 products.\n" + successText;

    //==============================================================================
    TEST_F (PathControl, ALinkAtAnEarlierComponentIntoAnotherOwnersFolderIsRefused)
    {
        const Row rows[] = {
            { "migration tool through the account's link to a system folder holding db/",
              [] (PathControl& f)
              {
                  fs::create_directory_symlink (f.system, f.home / "lib");
                  return Command { migrationTool, pathIn (f.home / "lib" / "db" / "content.db"), f.missingUpdate() };
              }, 2, openErrorText, {} },
            { "migration tool through the account's link to the second account's folder holding db/",
              [] (PathControl& f)
              {
                  fs::create_directory_symlink (f.other, f.home / "lib");
                  return Command { migrationTool, pathIn (f.home / "lib" / "db" / "content.db"), f.missingUpdate() };
              }, 2, openErrorText, {} },
            { "updater through the account's link to a system folder holding data/",
              [] (PathControl& f)
              {
                  fs::create_directory_symlink (f.system, f.home / "cfg");
                  return Command { updater, pathIn (f.home / "cfg" / "data") };
              }, 1, openErrorText, {} },
            { "updater through the account's link to the second account's folder holding data/",
              [] (PathControl& f)
              {
                  fs::create_directory_symlink (f.other, f.home / "cfg");
                  return Command { updater, pathIn (f.home / "cfg" / "data") };
              }, 1, openErrorText, {} },
            { "real set-up: migration tool on the account's own folder inside a shared sticky folder",
              [] (PathControl& f)
              {
                  const auto own = f.shared() / "own";
                  fs::create_directories (own);
                  giveToAccount (own);
                  return Command { migrationTool, pathIn (own / "content.db"), f.missingUpdate() };
              }, 0, updatedNone,
              [] (PathControl& f, const std::string& label)
              {
                  EXPECT_EQ (account, ownerOf (f.places / "shared" / "own" / "content.db")) << label;
              } },
            { "real set-up: updater on the account's own data folder inside a shared sticky folder",
              [] (PathControl& f)
              {
                  return Command { updater, pathIn (f.accountData (f.shared() / "own")) };
              }, 0, "",
              [] (PathControl& f, const std::string& label)
              {
                  EXPECT_EQ ("text:a\n", registeredUuids (f.places / "shared" / "own" / "local.db")) << label;
                  EXPECT_EQ (std::vector<std::string>(), notOwnedByAccount (f.places / "shared" / "own")) << label;
              } },
            { "real set-up: updater through the account's link to its own data folder inside a shared sticky folder",
              [] (PathControl& f)
              {
                  f.accountData (f.shared() / "own");
                  fs::create_directory_symlink (f.shared(), f.home / "shared");
                  return Command { updater, pathIn (f.home / "shared" / "own") };
              }, 0, "",
              [] (PathControl& f, const std::string& label)
              {
                  EXPECT_EQ ("text:a\n", registeredUuids (f.places / "shared" / "own" / "local.db")) << label;
                  EXPECT_EQ (std::vector<std::string>(), notOwnedByAccount (f.places / "shared" / "own")) << label;
              } },
        };

        runRows (*this, rows);
    }

    //==============================================================================
    // The content database is the account's, at generation 7, with a product
    // the root-only update database has colours for: reaching that file is
    // refused, so no colours come across and the file stays.
    TEST_F (PathControl, UpdateDatabaseBehindALinkIntoAnotherOwnersFolderIsNeitherReadNorDeleted)
    {
        const auto contentDatabase = [] (PathControl& f) { return f.home / "own" / "content.db"; };

        const Row rows[] = {
            { "the account's link to a root folder whose stage/ is root-only",
              [] (PathControl& f)
              {
                  fs::create_directory_symlink (f.installer, f.home / "inst");
                  return Command { migrationTool, pathIn (f.accountContent (f.home / "own")),
                                   pathIn (f.home / "inst" / "stage" / "update.db") };
              }, 0, successText, tookNoColours (contentDatabase) },
            { "the account's link to the second account's folder whose stage/ is its own",
              [] (PathControl& f)
              {
                  fs::create_directory_symlink (f.other, f.home / "inst");
                  return Command { migrationTool, pathIn (f.accountContent (f.home / "own")),
                                   pathIn (f.home / "inst" / "stage" / "update.db") };
              }, 0, successText, tookNoColours (contentDatabase) },
        };

        runRows (*this, rows);
    }

    //==============================================================================
    TEST_F (PathControl, RootOwnedPathsIntoTheAccountsFolderActAsTheAccount)
    {
        const Row rows[] = {
            { "updater given root's link to the account's data directory, whose default folder links to a root-only file",
              [] (PathControl& f)
              {
                  const auto data = f.accountData (f.home / "data");
                  fs::create_symlink (f.system / "secret.pfl", data / "Orvane Content" / "SubPresets" / "secret.pfl");
                  return Command { updater, pathIn (f.rootLink ("data", data)) };
              }, 0, "",
              [] (PathControl& f, const std::string& label)
              {
                  EXPECT_EQ ("text:a\n", registeredUuids (f.home / "data" / "local.db")) << label;
                  EXPECT_EQ (subPreset ("a"), bytesOf (f.home / "data" / "content" / "SubPresets" / "a.pfl")) << label;
              } },
            { "migration tool given root's link to the account's content folder",
              [] (PathControl& f)
              {
                  fs::create_directories (f.home / "own");
                  return Command { migrationTool, pathIn (f.rootLink ("content", f.home / "own") / "content.db"),
                                   f.missingUpdate() };
              }, 0, updatedNone,
              [] (PathControl& f, const std::string& label)
              {
                  EXPECT_EQ (account, ownerOf (f.home / "own" / "content.db")) << label;
              } },
            // Root's own configuration names a folder of the account's whose
            // "SubPresets" leads elsewhere: a mix of controllers, refused by
            // design, so the named folder is not used at all.
            { "root's data directory whose root-owned paths.xml names the account's folder linking into the system",
              [] (PathControl& f)
              {
                  const auto data = f.rootFolder ("root data");
                  writeFile (data / "Orvane Content" / "SubPresets" / "a.pfl", subPreset ("a"));
                  writeFile (data / "paths.xml", pathsXmlNaming (f.home / "content"));
                  fs::create_directories (f.home / "content");
                  fs::create_directory_symlink (f.system / "data" / "Orvane Content" / "SubPresets",
                                                f.home / "content" / "SubPresets");
                  return Command { updater, pathIn (data) };
              }, 0, "",
              registers ([] (PathControl& f) { return f.places / "root data" / "local.db"; }, "") },
        };

        runRows (*this, rows);
    }

    //==============================================================================
    // A planted journal naming "victim.conf" as its super-journal: a default
    // SQLite connection that opens the database plays it back and deletes
    // the victim. The path to such a database is refused where others may
    // write its folder; where the account alone controls it, the account
    // acts, and the journal is discarded without the named file being
    // touched.
    TEST_F (PathControl, PlantedHotJournalsNeverDeleteTheFileTheyName)
    {
        const auto journalGone = [] (std::function<fs::path (PathControl&)> database)
        {
            return [=] (PathControl& f, const std::string& label)
            {
                EXPECT_FALSE (fs::exists (fs::symlink_status (database (f).string() + "-journal"))) << label;
            };
        };

        const Row rows[] = {
            { "updater on root's data directory that everyone may write (sticky)",
              [] (PathControl& f)
              {
                  makeSmallDatabase (f.shared() / "local.db");
                  plantHotJournal (f.shared() / "local.db", f.victim);
                  return Command { updater, pathIn (f.shared()) };
              }, 1, openErrorText, {} },
            { "updater on root's data directory that a group may write",
              [] (PathControl& f)
              {
                  makeSmallDatabase (f.groupShared() / "local.db");
                  plantHotJournal (f.groupShared() / "local.db", f.victim);
                  return Command { updater, pathIn (f.groupShared()) };
              }, 1, openErrorText, {} },
            { "migration tool on a content database in root's folder that everyone may write (sticky)",
              [] (PathControl& f)
              {
                  makeContent (f.shared() / "content.db");
                  plantHotJournal (f.shared() / "content.db", f.victim);
                  return Command { migrationTool, pathIn (f.shared() / "content.db"), f.missingUpdate() };
              }, 2, openErrorText, {} },
            { "migration tool on a content database in root's folder that a group may write",
              [] (PathControl& f)
              {
                  makeContent (f.groupShared() / "content.db");
                  plantHotJournal (f.groupShared() / "content.db", f.victim);
                  return Command { migrationTool, pathIn (f.groupShared() / "content.db"), f.missingUpdate() };
              }, 2, openErrorText, {} },
            { "updater given root's link to the account's data directory, a journal beside its local.db",
              [] (PathControl& f)
              {
                  const auto data = f.accountData (f.home / "data");
                  makeSmallDatabase (data / "local.db");
                  plantHotJournal (data / "local.db", f.victim);
                  return Command { updater, pathIn (f.rootLink ("data", data)) };
              }, 0, "",
              journalGone ([] (PathControl& f) { return f.home / "data" / "local.db"; }) },
            { "migration tool given root's link to the account's content folder, a journal beside its database",
              [] (PathControl& f)
              {
                  plantHotJournal (f.accountContent (f.home / "own"), f.victim);
                  return Command { migrationTool, pathIn (f.rootLink ("content", f.home / "own") / "content.db"),
                                   f.missingUpdate() };
              }, 0, updatedNone,
              journalGone ([] (PathControl& f) { return f.home / "own" / "content.db"; }) },
            { "updater through the account's link to a shared sticky folder holding its local.db and journal",
              [] (PathControl& f)
              {
                  makeSmallDatabase (f.shared() / "local.db");
                  giveToAccount (f.shared() / "local.db");
                  plantHotJournal (f.shared() / "local.db", f.victim);
                  fs::create_directory_symlink (f.shared(), f.home / "data");
                  return Command { updater, pathIn (f.home / "data") };
              }, 1, openErrorText, {} },
        };

        runRows (*this, rows);
    }

    //==============================================================================
    // Exchanges the entries at `a` and `b` in one step: both names exist
    // before, during and after.
    bool exchange (const fs::path& a, const fs::path& b)
    {
        return ::syscall (SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
    }

    // A root-owned folder in the account's folder (`swapped`, in home) that a
    // process of the account keeps exchanging with its link at home/"swap"
    // while runs start.
    struct SwapRow
    {
        const char* name;
        const char* swapped;
        std::function<Command (PathControl&)> plant;       // fills the folder, which is then made root's; what to run
        fs::path swapTarget;                               // where the link leads, within the scratch area
        int status;
        std::string out;
        std::function<void (PathControl&)> beforeEachRun;  // may be empty
        std::function<void (PathControl&, const std::string& label)> check;   // may be empty
    };

    TEST_F (PathControl, NamesSwappedWhileARunStartsNeverLeadIntoTheSystem)
    {
        constexpr int runs = 60;
        const auto ownContent = [] (PathControl& f) { return f.home / "own" / "content.db"; };

        const SwapRow rows[] = {
            { "updater's data directory, swapped with a link to a system data directory", "data",
              [] (PathControl& f)
              {
                  writeFile (f.home / "data" / "Orvane Content" / "SubPresets" / "a.pfl", subPreset ("a"));
                  return Command { updater, pathIn (f.home / "data") };
              }, "system/data", 1, openErrorText, {}, {} },
            { "migration tool's content folder, swapped with a link to a system folder", "content",
              [] (PathControl& f)
              {
                  fs::create_directories (f.home / "content");
                  makeContent (f.home / "content" / "content.db");
                  return Command { migrationTool, pathIn (f.home / "content" / "content.db"), f.missingUpdate() };
              }, "system/db", 2, openErrorText, {}, {} },
            { "update database's stage, swapped with a link to root's staging folder", "stage",
              [] (PathControl& f)
              {
                  makeProtectedUpdate (f.home / "stage" / "update.db", "root-colour", 0, 0);
                  ::chmod ((f.home / "stage").c_str(), 0700);
                  return Command { migrationTool, pathIn (f.home / "own" / "content.db"), pathIn (f.home / "stage" / "update.db") };
              }, "staging", 0, successText,
              [] (PathControl& f)
              {
                  fs::remove_all (f.home / "own");
                  f.accountContent (f.home / "own");
              },
              tookNoColours (ownContent) },
        };

        for (const auto& row : rows)
        {
            const auto command = row.plant (*this);
            const auto folder = home / row.swapped, link = home / "swap";
            fs::create_directory_symlink (base / row.swapTarget, link);
            giveToAccount (home);
            giveTo (folder, 0, 0);
            const auto othersBefore = notOwnedByAccount (home);

            for (int run = 0; run < runs; ++run)
            {
                const auto label = std::string (row.name) + ", run " + std::to_string (run);

                if (row.beforeEachRun)
                    row.beforeEachRun (*this);

                const auto before = snapshotOf (base);
                AccountProcess swapper ([&] { (void) exchange (folder, link); });
                const auto result = runCommand (command);
                swapper.stop();

                if (fs::is_symlink (folder))
                {
                    ASSERT_TRUE (exchange (folder, link)) << label;
                }

                expectSafeRun (label, result, row.status, row.out, before);
                EXPECT_EQ (othersBefore, notOwnedByAccount (home)) << label;

                if (row.check)
                    row.check (*this, label);
            }

            clearPlants();
        }
    }

    //==============================================================================
    // A named pipe at a companion's name beside each database: the run never
    // waits on it. The confined connection opens only regular files, so a
    // pipe where SQLite must read a journal or a log is an open error; the
    // shared memory file is never used in rollback mode. The update database
    // is read through a private copy of its regular files, and deleted with
    // its companions once its colours are applied.
    std::function<Command (PathControl&)> pipeBesideLocalDb (std::string suffix)
    {
        return [=] (PathControl& f)
        {
            const auto data = f.accountData (f.home / "data");
            makeSmallDatabase (data / "local.db");
            EXPECT_EQ (0, ::mkfifo ((data / ("local.db" + suffix)).c_str(), 0644));
            return Command { updater, pathIn (data) };
        };
    }

    std::function<Command (PathControl&)> pipeBesideContent (std::string suffix)
    {
        return [=] (PathControl& f)
        {
            const auto content = f.accountContent (f.home / "own");
            EXPECT_EQ (0, ::mkfifo ((content.string() + suffix).c_str(), 0644));
            return Command { migrationTool, pathIn (content), f.missingUpdate() };
        };
    }

    std::function<Command (PathControl&)> pipeBesideUpdate (std::string suffix)
    {
        return [=] (PathControl& f)
        {
            const auto content = f.accountContent (f.home / "own");
            makeUpdate (f.home / "own" / "update.db");
            EXPECT_EQ (0, ::mkfifo ((f.home / "own" / ("update.db" + suffix)).c_str(), 0644));
            return Command { migrationTool, pathIn (content), pathIn (f.home / "own" / "update.db") };
        };
    }

    TEST_F (PathControl, NamedPipesBesideADatabaseAreNeverWaitedOn)
    {
        const auto registersA = registers ([] (PathControl& f) { return f.home / "data" / "local.db"; }, "text:a\n");
        const auto updateGone = [] (PathControl& f, const std::string& label)
        {
            EXPECT_EQ (std::vector<std::string> { "content.db" }, [&]
            {
                std::vector<std::string> names;

                for (const auto& entry : fs::directory_iterator (f.home / "own"))
                    names.push_back (entry.path().filename().string());

                return names;
            }()) << label << ": the update database and its companions are deleted";

            RawDatabase db ((f.home / "own" / "content.db").string());
            EXPECT_EQ ("m", db.scalar ("select main_color from products where uuid = 'p2'")) << label;
        };
        const auto updatedOne = "\n**Updated 1 products.\n" + successText;

        const Row rows[] = {
            { "pipe at local.db-journal", pipeBesideLocalDb ("-journal"), 1, openErrorText, {} },
            { "pipe at local.db-wal", pipeBesideLocalDb ("-wal"), 1, openErrorText, {} },
            { "pipe at local.db-shm", pipeBesideLocalDb ("-shm"), 0, "", registersA },
            { "pipe at the content database's -journal", pipeBesideContent ("-journal"), 2, openErrorText, {} },
            { "pipe at the content database's -wal", pipeBesideContent ("-wal"), 2, openErrorText, {} },
            { "pipe at the content database's -shm", pipeBesideContent ("-shm"), 0, updatedNone, {} },
            { "pipe at the update database's -journal", pipeBesideUpdate ("-journal"), 0, updatedOne, updateGone },
            { "pipe at the update database's -wal", pipeBesideUpdate ("-wal"), 0, updatedOne, updateGone },
            { "pipe at the update database's -shm", pipeBesideUpdate ("-shm"), 0, updatedOne, updateGone },
        };

        runRows (*this, rows);
    }

    //==============================================================================
    // Trees in the account's default folder made to be copied without end:
    // each folder is entered through links once at most, and never through a
    // link back into a folder being copied.
    fs::path defaultsOf (const fs::path& data) { return data / "Orvane Content" / "SubPresets"; }
    fs::path copyOf (const fs::path& data) { return data / "content" / "SubPresets"; }

    TEST_F (PathControl, LinkedTreesAreCopiedAFewTimesAtMost)
    {
        constexpr int levels = 30;
        const auto fewFilesCopied = [] (PathControl& f, const std::string& label)
        {
            EXPECT_LT (filesBelow (f.home / "data" / "content"), 200) << label;
            EXPECT_EQ ("text:a\n", registeredUuids (f.home / "data" / "local.db")) << label;
        };

        const Row rows[] = {
            { "d0 to d30 side by side, each linking twice to the next",
              [] (PathControl& f)
              {
                  const auto data = f.accountData (f.home / "data");

                  for (int i = 0; i <= levels; ++i)
                  {
                      const auto folder = defaultsOf (data) / ("d" + std::to_string (i));
                      writeFile (folder / ("f" + std::to_string (i) + ".pfl"), subPreset ("d" + std::to_string (i)));

                      if (i < levels)
                          for (const auto* link : { "a", "b" })
                              fs::create_directory_symlink ("../d" + std::to_string (i + 1), folder / link);
                  }

                  return Command { updater, pathIn (data) };
              }, 0, "",
              [=] (PathControl& f, const std::string& label)
              {
                  fewFilesCopied (f, label);
                  EXPECT_EQ (subPreset ("d30"), bytesOf (copyOf (f.home / "data") / "d30" / "f30.pfl")) << label;
              } },
            { "30 nested folders, each linking to itself, to the one above and to the top",
              [] (PathControl& f)
              {
                  const auto data = f.accountData (f.home / "data");
                  auto folder = defaultsOf (data);

                  for (int i = 0; i < levels; ++i)
                  {
                      folder /= "n";
                      writeFile (folder / ("f" + std::to_string (i) + ".pfl"), subPreset ("n" + std::to_string (i)));
                      fs::create_directory_symlink (".", folder / "self");
                      fs::create_directory_symlink ("..", folder / "up");
                      fs::create_directory_symlink (defaultsOf (data), folder / "top");
                  }

                  return Command { updater, pathIn (data) };
              }, 0, "", fewFilesCopied },
        };

        runRows (*this, rows);
    }

    TEST_F (PathControl, ADeepTreeIsCopiedWhole)
    {
        constexpr int depth = 1000;
        const auto deepPath = [] (const fs::path& top, int levels)
        {
            auto path = top;

            for (int i = 0; i < levels; ++i)
                path /= "d";

            return path / "deep.pfl";
        };

        const Row rows[] = {
            { "1,000 folders deep",
              [=] (PathControl& f)
              {
                  const auto data = f.accountData (f.home / "data");
                  writeFile (deepPath (defaultsOf (data), depth), subPreset ("deep"));
                  return Command { updater, pathIn (data) };
              }, 0, "",
              [=] (PathControl& f, const std::string& label)
              {
                  EXPECT_EQ (subPreset ("deep"), bytesOf (deepPath (copyOf (f.home / "data"), depth))) << label;
              } },
            { "1,000 folders deep, also through a link in the default folder",
              [=] (PathControl& f)
              {
                  const auto data = f.accountData (f.home / "data");
                  writeFile (deepPath (defaultsOf (data), depth), subPreset ("deep"));
                  fs::create_directory_symlink ("d", defaultsOf (data) / "linked");
                  return Command { updater, pathIn (data) };
              }, 0, "",
              [=] (PathControl& f, const std::string& label)
              {
                  EXPECT_EQ (subPreset ("deep"), bytesOf (deepPath (copyOf (f.home / "data"), depth))) << label;
                  EXPECT_EQ (subPreset ("deep"), bytesOf (deepPath (copyOf (f.home / "data") / "linked", depth - 1))) << label;
              } },
        };

        runRows (*this, rows);
    }
}
