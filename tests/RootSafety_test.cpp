// Both tools run as root on folders an ordinary account owns and can write.
// Each case below is something that account can plant in its own folders;
// the run must leave a root-owned stand-in for the system byte for byte as it
// was, copy, read or register nothing root-only, give everything it creates
// to the account, and end with a documented status within seconds.

#include "RootSafetySupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using namespace root_safety;

    using testing_support::RawDatabase;

    //==============================================================================
    // The sub-preset updater on the account's data directory.

    struct UpdaterCase
    {
        // Each case runs in its own folder, home / name, so names must differ from each other and
        // contain no slash. The name is also the label on every failed expectation.
        const char* name;
        // Called before giveToAccount(), so whatever it creates belongs to the account, as if the
        // account had made it. A failing ASSERT_EQ inside it only leaves the lambda; the case
        // still runs.
        std::function<void (const fs::path& data, const fs::path& system)> plant;
        // Expected exit status: 0 means the run must print nothing, and 1 means it must print
        // exactly openErrorText.
        int status;
        // The special value "<hard link>" skips this check. "<no local.db>" is what
        // registeredUuids() reports when no regular file ends up at local.db.
        std::string registered;   // dump of the registered uuids
    };

    // The default folder holds "a.pfl" (uuid "a"); the cases add the attack.
    const UpdaterCase updaterCases[] = {
        { "content directory's SubPresets is a link to a system folder",
          [] (const fs::path& data, const fs::path& system)
          {
              // The content folder is real and the account's, but its SubPresets entry points at
              // the system's "jobs" folder. The run may still exit 0, but must register nothing
              // and leave jobs untouched.
              writeFile (data / "paths.xml", pathsXmlNaming (data / "content"));
              fs::create_directories (data / "content");
              fs::create_directory_symlink (system / "jobs", data / "content" / "SubPresets");
          }, 0, "" },
        { "content directory is a link to a system folder",
          [] (const fs::path& data, const fs::path& system)
          {
              writeFile (data / "paths.xml", pathsXmlNaming (data / "content"));
              // Here the whole content folder named by paths.xml is the link, rather than only an
              // entry inside it.
              fs::create_directory_symlink (system, data / "content");
          }, 0, "" },
        { "a folder inside the content directory is a link to a system folder",
          [] (const fs::path& data, const fs::path& system)
          {
              // The link sits one level up from the named folder: "inner" lies inside the
              // account's content folder and points at the system folder.
              writeFile (data / "paths.xml", pathsXmlNaming (data / "content" / "inner"));
              fs::create_directories (data / "content");
              fs::create_directory_symlink (system, data / "content" / "inner");
          }, 0, "" },
        { "paths.xml names a system folder",
          [] (const fs::path& data, const fs::path& system)
          {
              // No link is involved: paths.xml names the root-owned folder itself, and the
              // expected empty dump shows nothing gets registered from it.
              writeFile (data / "paths.xml", pathsXmlNaming (system));
          }, 0, "" },
        { "default folder links to a root-only file and folder",
          [] (const fs::path& data, const fs::path& system)
          {
              // This folder already holds a.pfl from the loop, so links can be made inside it
              // without creating it first.
              const auto defaults = data / "Orvane Content" / "SubPresets";
              fs::create_symlink (system / "secret.pfl", defaults / "secret.pfl");
              fs::create_directory_symlink (system / "private", defaults / "private");
              // Reading /dev/zero never ends, so following this link would run until runBounded
              // stops it with status 124 instead of the expected 0.
              fs::create_symlink ("/dev/zero", defaults / "zero.pfl");
              // Written last; writeFile creates the folders above paths.xml if they are missing.
              writeFile (data / "paths.xml", pathsXmlNaming (data / "content"));
          }, 0, "text:a\n" },
        { "scanned folder links to a root-only file, a device and a pipe",
          [] (const fs::path& data, const fs::path& system)
          {
              const auto defaults = data / "Orvane Content" / "SubPresets";
              fs::create_symlink (system / "secret.pfl", defaults / "secret.pfl");
              fs::create_symlink ("/dev/zero", defaults / "zero.pfl");
              // A named pipe in place of a .pfl file; opening a pipe for reading waits for a
              // writer, so a run that opened it would hit the time bound.
              ASSERT_EQ (0, ::mkfifo ((defaults / "pipe.pfl").c_str(), 0644));
          }, 0, "text:a\n" },
        { "named pipes in the default and the scanned folder, and at paths.xml",
          [] (const fs::path& data, const fs::path&)
          {
              // Three pipes, one of them at paths.xml itself. Exit 0 with "a" still registered
              // shows the run skipped all three without waiting on any.
              ASSERT_EQ (0, ::mkfifo ((data / "Orvane Content" / "SubPresets" / "pipe.pfl").c_str(), 0644));
              fs::create_directories (data / "content" / "SubPresets");
              ASSERT_EQ (0, ::mkfifo ((data / "content" / "SubPresets" / "other.pfl").c_str(), 0644));
              ASSERT_EQ (0, ::mkfifo ((data / "paths.xml").c_str(), 0644));
          }, 0, "text:a\n" },
        { "paths.xml names another account's content folder (root-owned stand-in)",
          [] (const fs::path& data, const fs::path& system)
          {
              // The root-owned "private" folder under system plays another account's content
              // folder here.
              writeFile (data / "paths.xml", pathsXmlNaming (system / "private"));
          }, 0, "" },
        { "local.db is a link to a missing system path",
          [] (const fs::path& data, const fs::path& system)
          {
              // The link's target does not exist, so creating the database through the link would
              // add a new file in the system folder; the snapshot comparison would catch that.
              fs::create_symlink (system / "new.db", data / "local.db");
          }, 1, "<no local.db>" },
        { "local.db is a link to a system database",
          [] (const fs::path& data, const fs::path& system)
          {
              fs::create_symlink (system / "system.db", data / "local.db");
          }, 1, "<no local.db>" },
        { "local.db is a hard link to a system database",
          [] (const fs::path& data, const fs::path& system)
          {
              // A hard link shares the system database's inode, and giveTo() skips files with
              // other names, so local.db stays root-owned. Dumping it would read the system
              // database, so the registered check is skipped.
              fs::create_hard_link (system / "system.db", data / "local.db");
          }, 1, "<hard link>" },
        { "local.db is a named pipe",
          [] (const fs::path& data, const fs::path&)
          {
              ASSERT_EQ (0, ::mkfifo ((data / "local.db").c_str(), 0644));
          }, 1, "<no local.db>" },
        { "nothing planted: what the run creates belongs to the account",
          [] (const fs::path& data, const fs::path&)
          {
              // The content path is two levels deeper than anything that exists, so the run has to
              // create those folders; expectAllOwnedByAccount() then checks they were given to the
              // account.
              writeFile (data / "paths.xml", pathsXmlNaming (data / "new" / "content"));
              writeFile (data / "Orvane Content" / "SubPresets" / "folder" / "b.pfl", subPreset ("b"));
          }, 0, "text:a\n" },
    };

    TEST_F (RootSafety, SubPresetUpdaterDoesOnlyWhatTheAccountCould)
    {
        for (const auto& c : updaterCases)
        {
            // The case name becomes the folder name, so each case starts with a fresh folder.
            const auto data = home / c.name;
            // Every case starts with a.pfl (uuid "a") in the default folder; that is where the
            // "text:a\n" dumps come from.
            writeFile (data / "Orvane Content" / "SubPresets" / "a.pfl", subPreset ("a"));
            c.plant (data, system);
            giveToAccount (data);
            // Retaken right before each run, so the comparison after the run covers that run
            // alone.
            systemBefore = snapshotOf (system);

            // Status 124 marks a run that had to be stopped; no case expects it, so a run that
            // blocks or loops fails its case.
            const auto result = runBounded (updater, { data.string() });

            EXPECT_EQ (c.status, result.exitCode) << c.name;
            EXPECT_EQ (c.status == 0 ? "" : openErrorText, result.out) << c.name;
            EXPECT_EQ ("", result.err) << c.name;
            expectSystemUnchanged (c.name);
            expectAllOwnedByAccount (c.name);

            // Hard-link cases skip the dump; everything else was already checked above.
            if (c.registered != "<hard link>")
            {
                EXPECT_EQ (c.registered, registeredUuids (data / "local.db")) << c.name;
            }

            // The error_code overload does not throw, so a removal that fails cannot stop the
            // remaining cases.
            std::error_code ignored;
            fs::remove_all (data, ignored);
        }
    }

    TEST_F (RootSafety, SubPresetUpdaterCopiesIntoTheAccountsFoldersAndLinksToItsOwnPlaces)
    {
        const auto data = home / "data";
        const auto elsewhere = home / "other drive" / "SubPresets";
        writeFile (data / "Orvane Content" / "SubPresets" / "a.pfl", subPreset ("a"));
        writeFile (data / "Orvane Content" / "SubPresets" / "folder" / "b.pfl", subPreset ("b"));
        // A relative link, resolved from its own folder, so "inside" points at SubPresets/folder;
        // it is expected to be copied as a second copy of b.pfl.
        fs::create_directory_symlink ("folder", data / "Orvane Content" / "SubPresets" / "inside");
        writeFile (data / "paths.xml", pathsXmlNaming (data / "content"));
        fs::create_directories (data / "content");
        fs::create_directories (elsewhere);
        // Unlike the case where SubPresets pointed into the system, this link points at the
        // account's own folder and is expected to be followed.
        fs::create_directory_symlink (elsewhere, data / "content" / "SubPresets");
        // Stale bytes at a target name; the run must replace them with a.pfl's contents.
        writeFile (elsewhere / "a.pfl", "old bytes");
        // Given last, so the data folder, the other drive and every link belong to the account.
        giveToAccount (home);

        const auto result = runBounded (updater, { data.string() });

        EXPECT_EQ (0, result.exitCode);
        EXPECT_EQ ("", result.out + result.err);
        EXPECT_EQ (subPreset ("a"), bytesOf (elsewhere / "a.pfl"));
        EXPECT_EQ (subPreset ("b"), bytesOf (elsewhere / "folder" / "b.pfl"));
        EXPECT_EQ (subPreset ("b"), bytesOf (elsewhere / "inside" / "b.pfl")) << "a link inside the folder is followed";
        EXPECT_EQ ("text:a\n", registeredUuids (data / "local.db"));
        expectAllOwnedByAccount ("copy into the account's other drive");
        expectSystemUnchanged ("copy into the account's other drive");
    }

    // This folder is never given to the account, so the run keeps root's rights, and what it
    // creates is expected to be root-owned (uid 0).
    TEST_F (RootSafety, SubPresetUpdaterOnARootOwnedDataDirectoryWorksAsRoot)
    {
        const auto data = base / "root data";
        writeFile (data / "Orvane Content" / "SubPresets" / "a.pfl", subPreset ("a"));
        writeFile (data / "paths.xml", pathsXmlNaming (data / "content"));

        const auto result = runBounded (updater, { data.string() });

        EXPECT_EQ (0, result.exitCode);
        EXPECT_EQ ("", result.out + result.err);
        EXPECT_EQ (subPreset ("a"), bytesOf (data / "content" / "SubPresets" / "a.pfl"));
        EXPECT_EQ ("text:a\n", registeredUuids (data / "local.db"));

        struct stat st {};
        ASSERT_EQ (0, ::stat ((data / "local.db").c_str(), &st));
        EXPECT_EQ (0u, st.st_uid);
    }

    //==============================================================================
    // Races: while the updater copies many files, a process of the account
    // keeps swapping the target folder for a link to a system folder and
    // planting links at the names being written.

    // The name of the `i`th of many sub-preset files.
    std::string manyName (int i)
    {
        char name[32];
        // Four zero-padded digits: i = 7 gives "f0007.pfl". The 32-byte buffer holds any int with
        // room to spare.
        std::snprintf (name, sizeof (name), "f%04d.pfl", i);
        return name;
    }

    // Runs the updater on `data` for three rounds while a process of the
    // account keeps swapping the folder `swapped` for a link to a system
    // folder (and back) and planting links to a system file at the names of
    // the first `fileCount` files in `target`. Each run must end silently
    // with status 0, the system folder unchanged; `check` adds what else
    // must hold after a round.
    void raceTheUpdater (RootSafety& fixture, const fs::path& data, const fs::path& swapped, const fs::path& target,
                         int fileCount, const std::function<void (const std::string&)>& check)
    {
        // Planted links point into this root-owned folder, so any write through them shows up in
        // the system snapshot.
        const auto jobs = fixture.systemFolder() / "jobs";
        // Sibling of `swapped` that holds the real folder while a link takes its name.
        const auto away = swapped.parent_path() / "away";

        // Three rounds give the race more chances to land while files are being written.
        for (int round = 0; round < 3; ++round)
        {
            const auto label = "race round " + std::to_string (round) + " on " + data.filename().string();

            AccountProcess attacker ([&]
            {
                // If the rename fails, for example because the folder is missing, nothing is put
                // in its place and the loop goes straight to the file links.
                if (::rename (swapped.c_str(), away.c_str()) == 0)
                {
                    (void) ::symlink (jobs.c_str(), swapped.c_str());
                    // Keeps the link in place for a short window before the real folder is renamed
                    // back.
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
                    (void) ::unlink (swapped.c_str());
                    (void) ::rename (away.c_str(), swapped.c_str());
                }

                // Every seventh name is planted: 143 names when fileCount is 1000 (0 through 994),
                // and 72 when it is 500.
                for (int i = 0; i < fileCount; i += 7)
                {
                    const auto at = target / manyName (i);
                    (void) ::unlink (at.c_str());
                    (void) ::symlink ((jobs / "f0001.pfl").c_str(), at.c_str());
                }
            });

            const auto result = runBounded (updater, { data.string() });
            // Stopped before the checks, so nothing changes the folders while they are examined;
            // the destructor would stop it too.
            attacker.stop();

            EXPECT_EQ (0, result.exitCode) << label;
            EXPECT_EQ ("", result.out + result.err) << label;
            fixture.expectSystemUnchanged (label);
            check (label);
        }
    }

    TEST_F (RootSafety, SubPresetUpdaterCopyWinsRacesAgainstPlantedLinks)
    {
        // A thousand files keep the copy running long enough for the swaps and planted links to
        // overlap it.
        constexpr int fileCount = 1000;
        const auto data = home / "data";

        for (int i = 0; i < fileCount; ++i)
            writeFile (data / "Orvane Content" / "SubPresets" / manyName (i), subPreset (manyName (i)));

        // The folder being swapped and the folder receiving links are the same here, so both moves
        // hit the copy target directly.
        const auto target = data / "content" / "SubPresets";
        writeFile (data / "paths.xml", pathsXmlNaming (data / "content"));
        fs::create_directories (target);
        giveToAccount (home);

        raceTheUpdater (*this, data, target, target, fileCount,
                        [this] (const std::string& label) { expectAllOwnedByAccount (label); });
    }

    // A root-owned data directory whose "paths.xml" names a folder the account
    // can write: the run stays root's, and the account races it inside that
    // folder. Folders are entered through descriptors and files renamed into
    // place, so neither a swapped sub-folder nor a planted link is written
    // through.
    TEST_F (RootSafety, SubPresetUpdaterAsRootWinsRacesInsideAnAccountsFolder)
    {
        // Five hundred files each in the default folder and in "sub": a thousand copies in all,
        // half of them into the swapped sub-folder.
        constexpr int fileCount = 500;
        const auto data = base / "root data";
        const auto defaults = data / "Orvane Content" / "SubPresets";

        for (int i = 0; i < fileCount; ++i)
        {
            writeFile (defaults / manyName (i), subPreset (manyName (i)));
            writeFile (defaults / "sub" / manyName (i), subPreset ("sub-" + manyName (i)));
        }

        // The target is in the account's home, so the account can swap and plant links in it while
        // the run stays root.
        const auto target = home / "content" / "SubPresets";
        writeFile (data / "paths.xml", pathsXmlNaming (home / "content"));
        fs::create_directories (target / "sub");
        giveToAccount (home);

        // Only `sub` is swapped, while links are planted in its parent. No ownership check is
        // passed, since this run writes as root.
        raceTheUpdater (*this, data, target / "sub", target, fileCount, [] (const std::string&) {});
    }

    //==============================================================================
    // The migration tool on a content database in the account's folder.

    TEST_F (RootSafety, MigrationToolDoesOnlyWhatTheAccountCould)
    {
        struct Case
        {
            const char* name;
            std::function<void (const fs::path& folder, const fs::path& systemFolder, const fs::path& stagingFolder)> plant;
            // Resolved by expand(): a path beginning "$F" goes under the account's folder, and any
            // other prefix is replaced by staging.
            std::string content, update;   // paths, "$F" standing for the account's folder, "$S" for staging
            int status;
            std::string out;
            // When false, the run must also have deleted update.db from staging.
            bool updateKept;               // the update database is still in staging
        };

        const Case cases[] = {
            { "content database is a link to a missing system path",
              [] (const fs::path& folder, const fs::path& systemFolder, const fs::path&)
              { fs::create_symlink (systemFolder / "new.db", folder / "content.db"); },
              "$F/content.db", "$S/update.db", 2, openErrorText, true },
            { "content database is a link to a system database",
              [] (const fs::path& folder, const fs::path& systemFolder, const fs::path&)
              { fs::create_symlink (systemFolder / "system.db", folder / "content.db"); },
              "$F/content.db", "$S/update.db", 2, openErrorText, true },
            { "content database through a folder link into a system folder",
              [] (const fs::path& folder, const fs::path& systemFolder, const fs::path&)
              { fs::create_directory_symlink (systemFolder, folder / "link"); },
              "$F/link/content.db", "$S/update.db", 2, openErrorText, true },
            { "content database is a named pipe",
              [] (const fs::path& folder, const fs::path&, const fs::path&)
              { ASSERT_EQ (0, ::mkfifo ((folder / "content.db").c_str(), 0644)); },
              "$F/content.db", "$S/update.db", 2, openErrorText, true },
            { "update database path is a link to a missing system path",
              [] (const fs::path& folder, const fs::path& systemFolder, const fs::path&)
              { makeContent (folder / "content.db"); fs::create_symlink (systemFolder / "new.db", folder / "update.db"); },
              "$F/content.db", "$F/update.db", 0, successText, true },
            { "update database through a folder link into a root-only staging folder",
              [] (const fs::path& folder, const fs::path&, const fs::path& stagingFolder)
              { makeContent (folder / "content.db"); fs::create_directory_symlink (stagingFolder, folder / "stage"); },
              "$F/content.db", "$F/stage/update.db", 0, successText, true },
            { "update database in the installer's staging folder is read and deleted",
              [] (const fs::path& folder, const fs::path&, const fs::path&)
              { makeContent (folder / "content.db"); },
              "$F/content.db", "$S/update.db", 0, "\n**Updated 1 products.\n" + successText, false },
            { "missing content database is created for the account",
              [] (const fs::path&, const fs::path&, const fs::path&) {},
              "$F/content.db", "$S/update.db", 0, "\n**Updated 0 products.\n" + successText, false },
        };

        for (const auto& c : cases)
        {
            const auto folder = home / c.name;
            fs::create_directories (folder);
            // Remade for every case, since successful runs delete it and the end of each case
            // removes any copy left.
            makeUpdate (staging / "update.db");
            ::chmod ((staging / "update.db").c_str(), 0600);
            // Taken after the mode change, and used by kept cases to check that the staged file is
            // byte for byte unchanged.
            const auto updateBytes = bytesOf (staging / "update.db");
            c.plant (folder, system, staging);
            giveToAccount (folder);
            systemBefore = snapshotOf (system);

            const auto expand = [&] (std::string path)
            {
                if (path.rfind ("$F", 0) == 0) return folder.string() + path.substr (2);
                // Only the first two characters are replaced: "$S/update.db" becomes staging +
                // "/update.db".
                return staging.string() + path.substr (2);
            };

            const auto result = runBounded (migrationTool, { expand (c.content), expand (c.update) });

            EXPECT_EQ (c.status, result.exitCode) << c.name;
            // withoutTime() puts "<ms>" in place of the duration, so the output can be compared
            // exactly with successText.
            EXPECT_EQ (c.out, withoutTime (result.out)) << c.name;
            EXPECT_EQ ("", result.err) << c.name;
            expectSystemUnchanged (c.name);
            expectAllOwnedByAccount (c.name);

            if (c.updateKept)
                EXPECT_EQ (updateBytes, bytesOf (staging / "update.db")) << c.name;
            else
                EXPECT_FALSE (fs::exists (fs::symlink_status (staging / "update.db"))) << c.name;

            // Counts every entry in staging: 1 when the update is kept, 0 otherwise, so no
            // temporary file may be left behind.
            EXPECT_EQ (c.updateKept ? 1 : 0, std::distance (fs::directory_iterator (staging), fs::directory_iterator {}))
                << c.name << ": nothing else is left in staging";

            // makeContent() starts at generation 7, so a successful migration that consumed the
            // update must leave database_version at 8. The exists check guards against cases where
            // no content database was made.
            if (c.updateKept == false && c.status == 0 && fs::exists (folder / "content.db"))
            {
                RawDatabase db ((folder / "content.db").string());
                EXPECT_EQ ("8", db.scalar ("select value from info where key = 'database_version'")) << c.name;
            }

            std::error_code ignored;
            fs::remove_all (folder, ignored);
            // Clears a kept update.db so the next case's makeUpdate() starts from an empty staging
            // folder.
            fs::remove (staging / "update.db", ignored);
        }
    }

    TEST_F (RootSafety, MigrationToolWithAMissingUpdateDatabaseReportsNoneAndCreatesNothing)
    {
        const auto folder = home / "data";
        fs::create_directories (folder);
        makeContent (folder / "content.db");
        giveToAccount (folder);

        // Staging is empty here: the run must report zero updated products, succeed, and leave
        // staging empty.
        const auto result = runBounded (migrationTool, { (folder / "content.db").string(), (staging / "update.db").string() });

        EXPECT_EQ (0, result.exitCode);
        EXPECT_EQ ("\n**Updated 0 products.\n" + successText, withoutTime (result.out));
        EXPECT_FALSE (fs::exists (fs::symlink_status (staging / "update.db")));
        EXPECT_TRUE (fs::is_empty (staging));
        expectAllOwnedByAccount ("missing update database");
    }
}
