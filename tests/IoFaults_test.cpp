// Both runs, in-process, over an SQLite VFS that wraps the default one and
// fails the k-th write or sync (once, or from then on, or as a full disk), for
// every k up to the number of writes and syncs of a run without faults. For
// each k the run either completes correctly or leaves every table whole (old
// layout with all rows, or new layout with all rows), reports its failure
// status where its result depends on it, keeps the update database while its
// colours are not applied, and a later run without faults completes the work.

#include "ReliabilitySupport.h"

#include "MigrationTool.h"
#include "SubPresetUpdater.h"

#include <iostream>
#include <sstream>

using namespace testing_support;
using namespace reliability;

namespace
{
// ---------------------------------------------------------------- the VFS shim

enum class FaultKind { none, writeOnce, writeFromThenOn, syncOnce, fullFromThenOn };

// Gives the label that starts each failure's context; FaultKind::none, and any value not listed,
// falls to the default label.
const char* nameOf (FaultKind kind)
{
    switch (kind)
    {
        case FaultKind::writeOnce:       return "k-th write fails";
        case FaultKind::writeFromThenOn: return "k-th and later writes fail";
        case FaultKind::syncOnce:        return "k-th sync fails";
        case FaultKind::fullFromThenOn:  return "disk full from the k-th write";
        default:                         return "no fault";
    }
}

// Counters shared by the shim callbacks and the tests. k is the 1-based number of the write or
// sync to fail. writes and syncs count every call made through the shim. injected counts the
// errors returned in place of real I/O.
struct FaultState
{
    // With none, no branch in shimWrite or shimSync fires, so a run under it only counts
    // operations.
    FaultKind kind = FaultKind::none;
    int k = 0;
    int writes = 0, syncs = 0, injected = 0;
};

// The shim callbacks reach this state and realVfs only as globals, so one FaultInjection is
// meaningful at a time; its constructor resets both.
FaultState faults;
sqlite3_vfs* realVfs = nullptr;

// SQLite allocates szOsFile bytes for each open file. FaultInjection sets that to this struct plus
// the wrapped VFS's file size, so the wrapped file object sits in the same block right behind it.
struct ShimFile
{
    // Must stay the first member: SQLite hands the shim a pointer to it, and realOf casts that
    // pointer back to the whole ShimFile.
    sqlite3_file base;
    sqlite3_file* real; // lives right after this struct, in the same allocation
};

sqlite3_file* realOf (sqlite3_file* f) { return reinterpret_cast<ShimFile*> (f)->real; }

// Counts the call before deciding, so every write through the shim gets a number, whether it goes
// to the database or to a journal or temporary file. Example with k = 3: under writeOnce, writes 1
// and 2 pass, write 3 fails and writes from 4 on pass. Under writeFromThenOn or fullFromThenOn,
// write 3 and every later write fail.
int shimWrite (sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset)
{
    const int n = ++faults.writes;
    const bool once = faults.kind == FaultKind::writeOnce && n == faults.k;
    const bool onwards = (faults.kind == FaultKind::writeFromThenOn || faults.kind == FaultKind::fullFromThenOn) && n >= faults.k;

    if (once || onwards)
    {
        ++faults.injected;
        // The failed write never reaches the wrapped file, so its bytes stay as they were.
        // fullFromThenOn reports SQLITE_FULL; the other kinds report SQLITE_IOERR_WRITE.
        return faults.kind == FaultKind::fullFromThenOn ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    }

    return realOf (f)->pMethods->xWrite (realOf (f), data, amount, offset);
}

int shimSync (sqlite3_file* f, int flags)
{
    // The increment is the left operand of &&, so it runs for every sync under every kind; only
    // syncOnce fails, and only on sync k.
    if (++faults.syncs == faults.k && faults.kind == FaultKind::syncOnce)
    {
        ++faults.injected;
        // As with writes, the wrapped file is not synced when this error is returned.
        return SQLITE_IOERR_FSYNC;
    }

    return realOf (f)->pMethods->xSync (realOf (f), flags);
}

// The remaining file methods forward unchanged to the wrapped file, passing it its own pointer
// rather than the ShimFile.
int shimClose (sqlite3_file* f) { return realOf (f)->pMethods->xClose (realOf (f)); }
int shimRead (sqlite3_file* f, void* d, int n, sqlite3_int64 o) { return realOf (f)->pMethods->xRead (realOf (f), d, n, o); }
int shimTruncate (sqlite3_file* f, sqlite3_int64 size) { return realOf (f)->pMethods->xTruncate (realOf (f), size); }
int shimFileSize (sqlite3_file* f, sqlite3_int64* size) { return realOf (f)->pMethods->xFileSize (realOf (f), size); }
int shimLock (sqlite3_file* f, int level) { return realOf (f)->pMethods->xLock (realOf (f), level); }
int shimUnlock (sqlite3_file* f, int level) { return realOf (f)->pMethods->xUnlock (realOf (f), level); }
int shimCheckReservedLock (sqlite3_file* f, int* out) { return realOf (f)->pMethods->xCheckReservedLock (realOf (f), out); }
int shimFileControl (sqlite3_file* f, int op, void* arg) { return realOf (f)->pMethods->xFileControl (realOf (f), op, arg); }
int shimSectorSize (sqlite3_file* f) { return realOf (f)->pMethods->xSectorSize (realOf (f)); }
int shimDeviceCharacteristics (sqlite3_file* f) { return realOf (f)->pMethods->xDeviceCharacteristics (realOf (f)); }
int shimShmMap (sqlite3_file* f, int i, int size, int extend, void volatile** p) { return realOf (f)->pMethods->xShmMap (realOf (f), i, size, extend, p); }
int shimShmLock (sqlite3_file* f, int offset, int n, int flags) { return realOf (f)->pMethods->xShmLock (realOf (f), offset, n, flags); }
void shimShmBarrier (sqlite3_file* f) { realOf (f)->pMethods->xShmBarrier (realOf (f)); }
int shimShmUnmap (sqlite3_file* f, int deleteFlag) { return realOf (f)->pMethods->xShmUnmap (realOf (f), deleteFlag); }
int shimFetch (sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return realOf (f)->pMethods->xFetch (realOf (f), o, n, p); }
int shimUnfetch (sqlite3_file* f, sqlite3_int64 o, void* p) { return realOf (f)->pMethods->xUnfetch (realOf (f), o, p); }

// Used for wrapped files whose methods report a version below 3. The shared-memory and memory-map
// slots stay null, as a version-1 table requires, so SQLite does not call them.
const sqlite3_io_methods shimMethodsV1 = {
    1, shimClose, shimRead, shimWrite, shimTruncate, shimSync, shimFileSize, shimLock, shimUnlock,
    shimCheckReservedLock, shimFileControl, shimSectorSize, shimDeviceCharacteristics,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
};

// Used when the wrapped file's methods are version 3 or higher; this table forwards the
// shared-memory and memory-map calls as well.
const sqlite3_io_methods shimMethodsV3 = {
    3, shimClose, shimRead, shimWrite, shimTruncate, shimSync, shimFileSize, shimLock, shimUnlock,
    shimCheckReservedLock, shimFileControl, shimSectorSize, shimDeviceCharacteristics,
    shimShmMap, shimShmLock, shimShmBarrier, shimShmUnmap, shimFetch, shimUnfetch
};

// Places the wrapped file in the bytes reserved after the ShimFile, opens it there through the
// real VFS, and returns that result code unchanged.
int shimOpen (sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    auto* shim = reinterpret_cast<ShimFile*> (f);
    shim->real = reinterpret_cast<sqlite3_file*> (shim + 1);
    // SQLite calls xClose after a failed open only when pMethods is non-null. The shim therefore
    // starts null and takes methods only if the wrapped open set its own, so any wrapped file that
    // needs closing gets its close.
    shim->base.pMethods = nullptr;
    const int rc = realVfs->xOpen (realVfs, name, shim->real, flags, outFlags);

    if (shim->real->pMethods != nullptr)
        shim->base.pMethods = shim->real->pMethods->iVersion >= 3 ? &shimMethodsV3 : &shimMethodsV1;

    return rc;
}

// VFS-level calls pass to the real VFS with that VFS as their first argument; none of them count
// or fail.
int shimDelete (sqlite3_vfs*, const char* name, int syncDir) { return realVfs->xDelete (realVfs, name, syncDir); }
int shimAccess (sqlite3_vfs*, const char* name, int flags, int* out) { return realVfs->xAccess (realVfs, name, flags, out); }
int shimFullPathname (sqlite3_vfs*, const char* name, int n, char* out) { return realVfs->xFullPathname (realVfs, name, n, out); }
void* shimDlOpen (sqlite3_vfs*, const char* name) { return realVfs->xDlOpen (realVfs, name); }
void shimDlError (sqlite3_vfs*, int n, char* out) { realVfs->xDlError (realVfs, n, out); }
void (*shimDlSym (sqlite3_vfs*, void* h, const char* s)) (void) { return realVfs->xDlSym (realVfs, h, s); }
void shimDlClose (sqlite3_vfs*, void* h) { realVfs->xDlClose (realVfs, h); }
int shimRandomness (sqlite3_vfs*, int n, char* out) { return realVfs->xRandomness (realVfs, n, out); }
int shimSleep (sqlite3_vfs*, int micro) { return realVfs->xSleep (realVfs, micro); }
int shimCurrentTime (sqlite3_vfs*, double* t) { return realVfs->xCurrentTime (realVfs, t); }
int shimGetLastError (sqlite3_vfs*, int n, char* out) { return realVfs->xGetLastError (realVfs, n, out); }
int shimCurrentTimeInt64 (sqlite3_vfs*, sqlite3_int64* t) { return realVfs->xCurrentTimeInt64 (realVfs, t); }

// Makes the fault-injecting VFS the default for its lifetime.
class FaultInjection
{
public:
    // Resets the shared counters, so after a run faults holds only that run's numbers, and wraps
    // the VFS registered as "unix".
    FaultInjection (FaultKind kind, int k)
    {
        realVfs = sqlite3_vfs_find ("unix");
        faults = FaultState();
        faults.kind = kind;
        faults.k = k;

        // Zero-initialised, so every member not set below is null or zero; with iVersion 2, SQLite
        // reads members only up to xCurrentTimeInt64.
        vfs = sqlite3_vfs();
        vfs.iVersion = 2;
        // Room for the ShimFile plus the wrapped file that shimOpen places behind it.
        vfs.szOsFile = (int) sizeof (ShimFile) + realVfs->szOsFile;
        vfs.mxPathname = realVfs->mxPathname;
        vfs.zName = "orvane-faults";
        vfs.xOpen = shimOpen;
        vfs.xDelete = shimDelete;
        vfs.xAccess = shimAccess;
        vfs.xFullPathname = shimFullPathname;
        vfs.xDlOpen = shimDlOpen;
        vfs.xDlError = shimDlError;
        vfs.xDlSym = shimDlSym;
        vfs.xDlClose = shimDlClose;
        vfs.xRandomness = shimRandomness;
        vfs.xSleep = shimSleep;
        vfs.xCurrentTime = shimCurrentTime;
        vfs.xGetLastError = shimGetLastError;
        vfs.xCurrentTimeInt64 = shimCurrentTimeInt64;
        // Registered as the default, so connections the tools open without naming a VFS go through
        // the shim; connections opened earlier keep the VFS they had.
        EXPECT_EQ (SQLITE_OK, sqlite3_vfs_register (&vfs, 1));
    }

    // Unregistering stops new connections from picking the shim; the tests keep each run inside
    // the injection's scope.
    ~FaultInjection() { sqlite3_vfs_unregister (&vfs); }

    // SQLite keeps the address of vfs while it is registered, so the object can be neither copied
    // nor assigned.
    FaultInjection (const FaultInjection&) = delete;
    FaultInjection& operator= (const FaultInjection&) = delete;

private:
    sqlite3_vfs vfs;
};

// none is left out: it only counts, and is used for the clean runs.
const FaultKind faultKinds[] = { FaultKind::writeOnce, FaultKind::writeFromThenOn, FaultKind::syncOnce, FaultKind::fullFromThenOn };

// The largest k tried for a kind: one past the writes or syncs of a clean run.
int largestK (FaultKind kind, const FaultState& clean)
{
    // Example: a clean run with 120 writes gives k from 1 to 121 for the write kinds, where k =
    // 121 lies past the last write a repeat of the clean run would make.
    return (kind == FaultKind::syncOnce ? clean.syncs : clean.writes) + 1;
}

// ------------------------------------------------------------- the two runs

int migrationToolRun (const std::string& content, const std::string& update, std::string& out)
{
    // Output goes to a string stream, not the console, so it can be added to each failure's
    // context.
    std::ostringstream stream;
    std::string program = "OrvaneDatabaseMigrationTool", a = content, b = update;
    // argv needs char*, so the strings are copied into mutable locals whose buffers outlive the
    // call; argc of 3 leaves the trailing null out.
    char* argv[] = { program.data(), a.data(), b.data(), nullptr };
    const int status = runMigrationTool (3, argv, stream);
    out = stream.str();
    return status;
}

int subPresetUpdaterRun (const std::string& dataDirectory)
{
    std::ostringstream stream;
    std::string program = "OrvaneDatabaseSubPresetUpdater", a = dataDirectory;
    char* argv[] = { program.data(), a.data(), nullptr };
    // The updater's output is discarded; only its status is returned.
    return runSubPresetUpdater (2, argv, stream);
}

size_t fileHash (const std::string& path)
{
    juce::MemoryBlock bytes;
    juce::File (path).loadFileAsData (bytes);
    // Hashes the file's bytes with their size appended; a hash equal to the one taken after
    // building counts as the update database being left as built.
    return std::hash<std::string>() (bytes.toString().toStdString() + std::to_string (bytes.getSize()));
}

// Runs the migration tool against every fault of every kind; after each, a
// run without faults must complete every table and apply the colours.
void migrationToolUnderFaults()
{
    // The fixtures are built once and copied over content and update before every run, so each k
    // starts from the same files.
    TemporaryFolder folder;
    const auto fixture = folder.path ("fixture.db"), fixtureUpdate = folder.path ("fixture-update.db");
    const auto content = folder.path ("content.db"), update = folder.path ("update.db");
    buildOldContent (fixture, { 40, 40, 40 });
    buildUpdate (fixtureUpdate, 40);
    const auto updateHash = fileHash (fixtureUpdate);
    // The old state is the reference for tables left whole in the old layout.
    const auto old = databaseState (fixture);
    std::string out;

    // First reference run, plain: the tool must succeed on a content copy whose info values are
    // all set to '9', with no file yet at the update path. Its tables are the accepted rebuilt
    // layout whose products differ from the coloured one.
    copyFile (fixture, content);
    {
        // The scope closes this connection before the tool opens the same file.
        RawDatabase db (content);
        db.exec ("update info set value = '9'");
    }
    ASSERT_EQ (0, migrationToolRun (content, update, out));
    const auto plain = databaseState (content);

    copyFile (fixture, content);
    copyFile (fixtureUpdate, update);
    // The clean run goes through the shim with no fault, only to count its writes and syncs for
    // largestK.
    FaultState clean;
    {
        FaultInjection counting (FaultKind::none, 0);
        ASSERT_EQ (0, migrationToolRun (content, update, out));
        // Copied inside the scope, before the next FaultInjection resets faults.
        clean = faults;
    }
    // full is the state every complete run must reach, colours included.
    const auto full = databaseState (content);
    // Without this difference, coloured below could not tell a run that applied the colours from
    // one that only rebuilt the tables.
    ASSERT_NE (plain.tables.at ("products"), full.tables.at ("products"));

    // completed counts runs ending with status 0 and colours applied, and failedCleanly counts
    // those with any non-zero status; both feed only the summary line.
    int runs = 0, injected = 0, completed = 0, failedCleanly = 0;

    for (const auto kind : faultKinds)
    {
        for (int k = 1; k <= largestK (kind, clean); ++k)
        {
            copyFile (fixture, content);
            copyFile (fixtureUpdate, update);
            int status = 0;
            {
                // The injection, and with it the shim, ends with this scope, so the state checks
                // and the rerun below see no faults.
                FaultInjection injection (kind, k);
                status = migrationToolRun (content, update, out);
                // Read before the next FaultInjection resets it; the destructor leaves the
                // counters alone.
                injected += faults.injected;
            }
            ++runs;

            const auto after = databaseState (content);
            const auto context = std::string (nameOf (kind)) + ", k = " + std::to_string (k) + ", status "
                               + std::to_string (status) + ", output \"" + out + "\"";
            std::string version;
            {
                RawDatabase db (content);
                version = db.scalar ("select value from info where key = 'database_version'");
            }

            EXPECT_EQ ("ok", after.integrity) << context;
            EXPECT_EQ ("", after.leftovers) << context;
            // The checks below tie statuses to states: 3 only with a table left old, 4 only with
            // every table rebuilt and colours not applied, and 0 only with colours applied and no
            // table old.
            EXPECT_TRUE (status == 0 || status == 2 || status == 3 || status == 4) << context;
            EXPECT_TRUE (version == "7" || version == "8") << context;
            EXPECT_EQ (old.tables.at ("subpresets"), after.tables.at ("subpresets")) << context;

            // Tables are checked in the order loops, kits, products, and once one is old every
            // later one must be old too. Example: loops new, kits old and products new fails at
            // products.
            bool anyOld = false;

            for (const char* table : { "loops", "kits", "products" })
            {
                const auto& t = after.tables.at (table);
                const bool isOld = t == old.tables.at (table);
                // A rebuilt table may match either reference, since products differs between the
                // plain and full runs.
                const bool isNew = t == plain.tables.at (table) || t == full.tables.at (table);
                EXPECT_TRUE (isOld || isNew) << table << " is neither whole old nor whole new; " << context;
                EXPECT_FALSE (anyOld && ! isOld) << table << " rebuilt after an earlier table failed; " << context;
                anyOld = anyOld || isOld;
            }

            // Colours are judged by products alone, the one table on which plain and full are
            // known to differ.
            const bool coloured = after.tables.at ("products") == full.tables.at ("products");
            EXPECT_FALSE (anyOld && status == 0) << "a table was not rebuilt, yet the run succeeded; " << context;
            EXPECT_FALSE (! anyOld && status == 3) << "every table was rebuilt, yet the run failed; " << context;
            EXPECT_FALSE (anyOld && status == 4) << "a table was not rebuilt, yet the run went on to the copy; " << context;
            EXPECT_FALSE (status == 4 && coloured) << "the colours were applied, yet the copy reported a failure; " << context;
            EXPECT_FALSE (status == 0 && ! coloured) << "the colours were not applied, yet the run succeeded; " << context;
            // Version 8 with an old table is rejected here, and version 8 without colours on the
            // next check.
            EXPECT_FALSE (anyOld && version == "8") << context;

            // Generation 8 is committed with the colours, never without them.
            EXPECT_EQ (coloured, version == "8") << context;

            // Unless the colours were applied, the update database must still be there, so the
            // rerun can apply them.
            if (! coloured)
            {
                EXPECT_TRUE (juce::File (update).existsAsFile()) << "colours not applied, update database gone; " << context;
            }

            if (juce::File (update).existsAsFile())
            {
                // When the update database exists, it must hash as it did when built, whatever the
                // fault did to content.
                EXPECT_EQ (updateHash, fileHash (update)) << "the update database changed; " << context;
            }

            completed += status == 0 && coloured ? 1 : 0;
            // Counts every non-zero status, whatever state that run left.
            failedCleanly += status != 0 ? 1 : 0;

            // A run without faults completes the work.
            EXPECT_EQ (0, migrationToolRun (content, update, out)) << context;
            // The rerun, with no shim registered, must bring all four tables to the coloured
            // reference.
            const auto rerun = databaseState (content);

            for (const char* table : { "loops", "kits", "products", "subpresets" })
                EXPECT_EQ (full.tables.at (table), rerun.tables.at (table)) << table << " after the rerun; " << context;

            // exists rather than existsAsFile, so any entry left at that path fails the check.
            EXPECT_FALSE (juce::File (update).exists()) << "update database left after the rerun; " << context;
        }
    }

    // One summary line for the log, with the k limits shown as the clean counts plus one.
    std::cout << "[ I/O faults ] migration tool: " << runs << " runs, " << injected << " faults injected, k up to "
              << clean.writes + 1 << " writes / " << clean.syncs + 1 << " syncs; " << completed << " completed, "
              << failedCleanly << " failed with a status\n";
}
} // namespace

TEST (IoFaults, MigrationToolLeavesEveryTableWholeUnderEveryFault)
{
    migrationToolUnderFaults();
}

TEST (IoFaults, SubPresetUpdaterKeepsRowsWholeUnderEveryFault)
{
    // The fixture directory is built once; data is its copy that every run works on, and only its
    // local.db is restored before each k.
    TemporaryFolder folder;
    const auto fixture = folder.child ("fixture"), data = folder.child ("data");
    const int storedRows = 30, files = 30;
    buildSubPresetData (fixture, storedRows, files);
    ASSERT_TRUE (fixture.copyDirectoryTo (data));
    const auto fixtureDatabase = fixture.getChildFile ("local.db").getFullPathName().toStdString();
    const auto database = data.getChildFile ("local.db").getFullPathName().toStdString();
    const auto dataPath = data.getFullPathName().toStdString();

    // oldHash is taken from the fixture's rows and newHash from the rows after the clean run; they
    // are the two states passed to expectSubPresetTableWhole at every check.
    size_t oldHash = 0, newHash = 0;
    {
        RawDatabase db (fixtureDatabase);
        oldHash = storedSubPresetRowsHash (db);
    }

    // The counting run also updates data/local.db, whose rows then give newHash.
    FaultState clean;
    {
        FaultInjection counting (FaultKind::none, 0);
        ASSERT_EQ (0, subPresetUpdaterRun (dataPath));
        clean = faults;
    }
    {
        RawDatabase db (database);
        newHash = storedSubPresetRowsHash (db);
    }

    int runs = 0, injected = 0, registeredRuns = 0, partialRuns = 0;

    for (const auto kind : faultKinds)
    {
        for (int k = 1; k <= largestK (kind, clean); ++k)
        {
            copyFile (fixtureDatabase, database);
            int status = 0;
            {
                FaultInjection injection (kind, k);
                status = subPresetUpdaterRun (dataPath);
                injected += faults.injected;
            }
            ++runs;
            const auto context = std::string (nameOf (kind)) + ", k = " + std::to_string (k) + ", status " + std::to_string (status);

            // Pass 0 checks the state the fault left and then reruns without faults; pass 1 checks
            // what that rerun left.
            for (int pass = 0; pass < 2; ++pass)
            {
                RawDatabase db (database);
                const auto columns = db.rows ("pragma table_info(subpresets)").size();
                // Counts rows whose uuid begins with file- (LIKE ignores ASCII case); these are
                // the rows registration adds for files.
                const int registered = std::stoi (db.scalar ("select count(*) from subpresets where uuid like 'file-%'"));
                const auto phase = context + (pass == 0 ? " (after the fault)" : " (after the rerun)");

                expectSubPresetTableWhole (db, oldHash, newHash, phase);
                // Any count from zero up to every registrable file is accepted in both passes.
                EXPECT_TRUE (registered >= 0 && registered <= registrableFiles (files)) << registered << "; " << phase;

                if (pass == 0)
                {
                    // Seen: one insert failing inside the registration's
                    // transaction only drops that file's row; the others are
                    // committed and a later run adds the missing one.
                    EXPECT_TRUE (status == 0 || status == 1) << phase;
                    // registeredRuns counts faulty runs that still registered every file, and
                    // partialRuns those that registered some but not all; a run that registered
                    // none counts in neither.
                    registeredRuns += registered == registrableFiles (files) ? 1 : 0;
                    partialRuns += registered > 0 && registered < registrableFiles (files) ? 1 : 0;
                    // Run inside pass 0 so that pass 1 sees its result.
                    EXPECT_EQ (0, subPresetUpdaterRun (dataPath)) << context;
                }
                else
                {
                    // After the rerun, the table must have the new column count and every
                    // registrable file registered.
                    EXPECT_EQ ((size_t) subPresetsNewCount, columns) << phase;
                    EXPECT_EQ (registrableFiles (files), registered) << phase;
                }
            }
        }
    }

    std::cout << "[ I/O faults ] sub-preset updater: " << runs << " runs, " << injected << " faults injected, k up to "
              << clean.writes + 1 << " writes / " << clean.syncs + 1 << " syncs; registration complete despite the fault in "
              << registeredRuns << ", partial (completed by the rerun) in " << partialRuns << "\n";
}
