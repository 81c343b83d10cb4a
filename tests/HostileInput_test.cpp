// End-to-end runs of both programs on hostile input: damaged databases, paths
// that name a directory, a file or nothing that can exist, argument bytes that
// are not UTF-8, sub-preset files that claim more text than they hold and
// "paths.xml" files full of binary bytes. Every run must end with its
// documented status and message, write nothing to standard error, and leave
// every file whose data it did not apply (and every file it was not meant to
// touch) byte for byte as it was. Databases that cannot be opened for writing
// (read-only, in a folder this user cannot write) are in OpenErrors_test.

#include "ContentTables.h"
#include "SubPresetBytes.h"
#include "TestSupport.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>

using namespace testing_support;
using namespace content_tables;
namespace fs = std::filesystem;

namespace
{
const std::string migrationTool = MIGRATION_TOOL_PATH;
const std::string subPresetUpdater = SUBPRESET_UPDATER_PATH;

const std::string successText = "\n**Success: database migration completed in <ms>ms. terminating.";
const std::string noneUpdatedText = "\n**Updated 0 products.\n";

// 300 rows of some 100 bytes each: the tables span several 4 KiB pages, so a
// cut file lacks pages that its header announces.
const std::string threeHundredRows =
    "WITH RECURSIVE n (x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 300) ";

std::optional<std::string> bytesOf (const fs::path& path)
{
    std::error_code error;

    if (! fs::is_regular_file (fs::symlink_status (path, error)))
        return std::nullopt;

    std::ifstream in (path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void writeRaw (const fs::path& path, const std::string& bytes)
{
    fs::create_directories (path.parent_path());
    std::ofstream (path, std::ios::binary) << bytes;
}

std::set<std::string> namesOf (const std::map<std::string, std::string>& snapshot)
{
    std::set<std::string> names;

    for (const auto& entry : snapshot)
        names.insert (entry.first);

    return names;
}

// The output with the run's time replaced by "<ms>".
std::string withoutTime (const std::string& out)
{
    return std::regex_replace (out, std::regex ("completed in [0-9.e+-]+ms"), "completed in <ms>ms");
}

// Deterministic bytes: the same on every machine and every run.
std::string randomBytes (size_t count, uint32_t seed)
{
    std::mt19937 generator (seed);
    std::string bytes;

    for (size_t i = 0; i < count; ++i)
        bytes += (char) (generator() & 0xff);

    return bytes;
}

std::string subPresetDocument (const std::string& uuid)
{
    return "<SUBPRESET><info name=\"Name\" type=\"Type\" uuid=\"" + uuid + "\" source=\"0\"/><data value=\"1\"/></SUBPRESET>";
}

// A sub-preset file as the product writes it: magic, length, text, NUL.
std::string subPresetFile (const std::string& uuid)
{
    return subpreset_bytes::wrapped (subPresetDocument (uuid));
}

// A path no file system holds: 25 names of 200 bytes below `folder`, over
// 4096 bytes in all.
std::string overlongPath (const std::string& folder)
{
    std::string path = folder;

    for (int i = 0; i < 25; ++i)
        path += "/" + std::string (200, 'p');

    return path + "/content.db";
}

class HostileInput : public ::testing::Test
{
protected:
    // The built program run with `arguments`; standard error must stay empty.
    ProgramResult run (const std::string& program, const std::vector<std::string>& arguments)
    {
        auto result = runProgram (program, arguments);
        EXPECT_EQ ("", result.err) << program;
        return result;
    }

    // The migration tool run on `database` and the row's "update.db", or the
    // sub-preset updater on the row's folder.
    ProgramResult runOn (const std::string& program, const std::string& row, const std::string& database)
    {
        return program == migrationTool ? run (migrationTool, { database, row + "/update.db" })
                                        : run (subPresetUpdater, { row });
    }

    // A fresh folder for one row of a table.
    std::string rowFolder (const std::string& name)
    {
        const auto path = folder.getFile().getFullPathName().toStdString() + "/" + name;
        fs::create_directories (path);
        return path;
    }

    // A content database of the older generation (version 7, 13-column
    // products) with 300 products "p1" … "p300".
    static void makeContent (const std::string& path)
    {
        RawDatabase db (path);
        db.exec (infoTable + ";"
                 "insert into info (key, value) values ('database_version', '7');" + products13 + ";"
                 + threeHundredRows + "insert into products select x, 'p' || x, printf ('Product %d %.80c', x, 'x'), "
                 "NULL, 1, 'a', 'b', 'c', 100, 200, 0, 0, 0 from n");
    }

    // An update database with colours for all 300 products.
    static void makeUpdate (const std::string& path)
    {
        RawDatabase db (path);
        db.exec (products20 + ";" + threeHundredRows
                 + "insert into products (uuid, name, main_color, macro_track_color, top_bar_bg_color, nav_bar_bg_color, "
                   "nav_bar_border_color, nav_bar_accent_color, logo_accent_color) "
                   "select 'p' || x, printf ('%.80c', 'u'), 'm', 't', 'b', 'n', 'o', 'x', 'l' from n");
    }

    // A "local.db" with 300 registered sub-presets.
    static void makeLocalDatabase (const std::string& path)
    {
        RawDatabase db (path);
        db.exec (subPresetsTable + ";" + threeHundredRows
                 + "insert into subpresets select x, 'u' || x, printf ('Sub-preset %d %.80c', x, 's'), 't', 1, 2, 0 from n");
    }

    // A "local.db" of the older layout (5 columns) with 300 sub-presets
    // "u1" … "u300": a run rebuilds the table.
    static void makeOlderLocalDatabase (const std::string& path)
    {
        RawDatabase db (path);
        db.exec (createTable ("subpresets", subPresetsColumns, subPresetsOldCount) + ";" + threeHundredRows
                 + "insert into subpresets select x, 'u' || x, printf ('Sub-preset %d %.80c', x, 's'), 't', 1 from n");
    }

    // Fills a table of 300 rows beside the others and drops it: its pages
    // form the free list, from which the next write takes its pages.
    static void leaveFreeList (const std::string& path)
    {
        RawDatabase db (path);
        db.exec ("CREATE TABLE dropped (x, t);" + threeHundredRows
                 + "insert into dropped select x, printf ('%.200c', 'd') from n; DROP TABLE dropped");
        EXPECT_LT (1, std::stoi (db.scalar ("pragma freelist_count"))) << path;
    }

    // The products' identities and the colour the update gives them: what
    // survives a rebuild and shows whether colours were applied.
    static std::string productsOf (const std::string& path)
    {
        RawDatabase db (path);
        EXPECT_EQ ("ok", db.scalar ("pragma integrity_check")) << path;
        const bool hasColours = db.rows ("pragma table_info (products)").size() > 13;
        return db.dump (std::string ("select _ID, uuid, name, ") + (hasColours ? "main_color" : "''")
                        + " from products order by _ID");
    }

    TemporaryFolder folder;
};

// The bytes of a valid database, damaged in one way.
struct Damage
{
    const char* name;
    std::string (*apply) (const std::string& valid);
};

const Damage damages[] = {
    { "cut to half its size", [] (const std::string& valid) { return valid.substr (0, valid.size() / 2); } },
    { "cut to its first page", [] (const std::string& valid) { return valid.substr (0, 4096); } },
    { "cut to 100 bytes", [] (const std::string& valid) { return valid.substr (0, 100); } },
    { "SQLite header then random bytes", [] (const std::string& valid) { return valid.substr (0, 16) + randomBytes (valid.size() - 16, 1); } },
};

uint32_t bigEndianAt (const std::string& bytes, size_t offset)
{
    uint32_t value = 0;

    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | (unsigned char) bytes.at (offset + i);

    return value;
}

void setBigEndianAt (std::string& bytes, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes.at (offset + i) = (char) (value >> (24 - 8 * i));
}

// Where the file header keeps the page count and the first trunk page of the
// free list, and where a trunk page keeps its first entry.
constexpr size_t pageCountOffset = 28, firstTrunkOffset = 32, firstTrunkEntryOffset = 8;

// The offset of the first entry of the free list's first trunk page.
size_t firstTrunkEntry (const std::string& bytes)
{
    const size_t pageSize = ((size_t) (unsigned char) bytes.at (16) << 8) | (unsigned char) bytes.at (17);
    return (bigEndianAt (bytes, firstTrunkOffset) - 1) * pageSize + firstTrunkEntryOffset;
}

// Two pages of the table that holds a database's rows: its root page and a
// page of its rows.
struct LivePages { uint32_t root, rows; };

// A database's free list (see leaveFreeList), left sound or damaged in one
// way: an entry of its first trunk page, or that page's number in the file
// header, names a page that holds rows or a page past the end of the file.
struct FreeListDamage
{
    const char* name;
    void (*apply) (std::string& bytes, LivePages live); // null: the free list stays sound
};

const FreeListDamage freeListDamages[] = {
    { "sound free list", nullptr },
    { "free-list entry naming the root page of the table of rows",
      [] (std::string& bytes, LivePages live) { setBigEndianAt (bytes, firstTrunkEntry (bytes), live.root); } },
    { "free-list entry naming a page of rows",
      [] (std::string& bytes, LivePages live) { setBigEndianAt (bytes, firstTrunkEntry (bytes), live.rows); } },
    { "free-list entry past the end of the file",
      [] (std::string& bytes, LivePages) { setBigEndianAt (bytes, firstTrunkEntry (bytes), bigEndianAt (bytes, pageCountOffset) + 100); } },
    { "first trunk page naming a page of rows",
      [] (std::string& bytes, LivePages live) { setBigEndianAt (bytes, firstTrunkOffset, live.rows); } },
    { "first trunk page past the end of the file",
      [] (std::string& bytes, LivePages) { setBigEndianAt (bytes, firstTrunkOffset, bigEndianAt (bytes, pageCountOffset) + 100); } },
};

LivePages livePagesOf (const std::string& path, const std::string& table)
{
    RawDatabase db (path);
    const auto page = [&db, &table] (const std::string& condition)
    {
        return (uint32_t) std::stoul (db.scalar ("select pageno from dbstat where name = '" + table + "' and " + condition
                                                 + " order by pageno limit 1"));
    };

    return { page ("path = '/'"), page ("pagetype = 'leaf'") };
}
} // namespace

//==============================================================================
// Damaged databases.

TEST_F (HostileInput, DamagedDatabaseIsAnOpenErrorAndStaysAsItWas)
{
    struct Tool { const char* name; std::string program, databaseName; int status; void (*make) (const std::string&); };
    const Tool tools[] = {
        { "migration tool, content database", migrationTool, "content.db", 2, makeContent },
        { "sub-preset updater, local.db", subPresetUpdater, "local.db", 1, makeLocalDatabase },
    };

    for (const auto& tool : tools)
    {
        for (const auto& damage : damages)
        {
            const std::string name = std::string (tool.name) + ", " + damage.name;
            const auto row = rowFolder (name);
            const auto database = row + "/" + tool.databaseName;
            tool.make (row + "/valid.db");
            writeRaw (database, damage.apply (*bytesOf (row + "/valid.db")));
            makeUpdate (row + "/update.db");
            writeRaw (row + "/Orvane Content/SubPresets/a.pfl", subPresetFile ("a"));
            const auto before = snapshotOf (row);

            const auto result = runOn (tool.program, row, database);

            EXPECT_EQ (tool.status, result.exitCode) << name;
            EXPECT_EQ (openErrorText, result.out) << name;
            EXPECT_TRUE (before == snapshotOf (row)) << name << ": a file changed, appeared or went";
        }
    }
}

TEST_F (HostileInput, DamagedFreeListIsAnOpenErrorAndSoundOneIsUsed)
{
    // A write takes its pages from the free list first: a damaged one would
    // hand over pages that still hold rows (the table then reads as empty, or
    // as malformed) while the run reports success. Such a file is refused
    // before anything is written; a sound free list serves the run as usual.
    struct Tool
    {
        const char* name;
        std::string program, databaseName, table;
        int status;
        void (*make) (const std::string&);
        std::string out, rowsQuery, rows; // after a run on the sound file
    };

    const Tool tools[] = {
        { "migration tool", migrationTool, "content.db", "products", 2, makeContent,
          "\n**Updated 300 products.\n" + successText,
          "select count(*) from products where uuid = 'p' || _ID and main_color = 'm'", "300" },
        { "sub-preset updater", subPresetUpdater, "local.db", "subpresets", 1, makeOlderLocalDatabase,
          "", "select count(*) from subpresets where uuid = 'u' || _ID or (uuid = 'a' and source = 0)", "301" },
    };

    for (const auto& tool : tools)
    {
        for (const auto& damage : freeListDamages)
        {
            const std::string name = std::string (tool.name) + ", " + damage.name;
            const auto row = rowFolder (name);
            const auto database = row + "/" + tool.databaseName;
            tool.make (database);
            leaveFreeList (database);

            if (damage.apply != nullptr)
            {
                auto bytes = *bytesOf (database);
                damage.apply (bytes, livePagesOf (database, tool.table));
                writeRaw (database, bytes);
            }

            makeUpdate (row + "/update.db");
            writeRaw (row + "/Orvane Content/SubPresets/a.pfl", subPresetFile ("a"));
            const auto before = snapshotOf (row);

            const auto result = runOn (tool.program, row, database);

            if (damage.apply != nullptr)
            {
                EXPECT_EQ (tool.status, result.exitCode) << name;
                EXPECT_EQ (openErrorText, result.out) << name;
                EXPECT_TRUE (before == snapshotOf (row)) << name << ": a file changed, appeared or went";
                continue;
            }

            EXPECT_EQ (0, result.exitCode) << name;
            EXPECT_EQ (tool.out, withoutTime (result.out)) << name;

            RawDatabase db (database);
            EXPECT_EQ ("ok", db.scalar ("pragma integrity_check")) << name;
            EXPECT_EQ (tool.rows, db.scalar (tool.rowsQuery)) << name;
        }
    }
}

TEST_F (HostileInput, DamagedUpdateDatabaseIsKeptAndItsColoursAreNotApplied)
{
    // The update database is read only by the colour copy: when it cannot be
    // read the copy reports 0 and keeps it for a later attempt; the run itself
    // succeeds. (An update path naming a directory is among the paths below.)
    struct Case { std::string name; std::string bytes; };
    std::vector<Case> cases;

    {
        TemporaryFolder scratch;
        makeUpdate (scratch.path ("update.db"));
        const auto valid = *bytesOf (scratch.path ("update.db"));

        for (const auto& damage : damages)
            cases.push_back ({ damage.name, damage.apply (valid) });
    }

    cases.push_back ({ "random bytes", randomBytes (5000, 2) });

    for (const auto& c : cases)
    {
        const auto row = rowFolder (c.name);
        const auto content = row + "/content.db", update = row + "/update.db";
        makeContent (content);
        const auto products = productsOf (content);

        writeRaw (update, c.bytes);

        const auto result = run (migrationTool, { content, update });

        EXPECT_EQ (0, result.exitCode) << c.name;
        EXPECT_EQ (noneUpdatedText + successText, withoutTime (result.out)) << c.name;
        EXPECT_EQ (c.bytes, bytesOf (update)) << c.name;

        // Every product kept with its id, and no colour given.
        EXPECT_EQ (products, productsOf (content)) << c.name;
        EXPECT_EQ ((std::set<std::string> { "content.db", "update.db" }), namesOf (snapshotOf (row))) << c.name;
    }
}

//==============================================================================
// Paths that name a directory, a file, nothing that can exist, or that are
// not UTF-8. Arguments that are not valid UTF-8 are refused as an open error,
// so the raw-named folders below are never what the programs open.

TEST_F (HostileInput, MigrationToolPathsThatNameNoUsableFile)
{
    struct Case
    {
        const char* name;
        std::string content, update;        // below the row's folder; "<overlong path>": overlongPath()
        int status;
        std::string out;
        std::set<std::string> created;      // entries the run leaves behind
    };

    const std::string overlong = std::string (300, 'n') + ".db";
    const Case cases[] = {
        { "update path is a directory", "content.db", "folder", 0, successText, {} },
        { "content file name over 255 bytes", overlong, "update.db", 2, openErrorText, {} },
        { "update file name over 255 bytes", "content.db", overlong, 0, successText, {} },
        { "content path over 4096 bytes", "<overlong path>", "update.db", 2, openErrorText, {} },
        { "update path over 4096 bytes", "content.db", "<overlong path>", 0, successText, {} },
        { "content path through a folder named in non-UTF-8 bytes", "\xff\xfe/content.db", "update.db", 2, openErrorText, {} },
        { "file names in non-UTF-8 bytes are refused", "c\xff.db", "u\xfe.db", 2, openErrorText, {} },
    };

    for (const auto& c : cases)
    {
        const auto row = rowFolder (c.name);
        const auto pathOf = [&row] (const std::string& p) { return p == "<overlong path>" ? overlongPath (row) : row + "/" + p; };
        makeContent (row + "/content.db");
        makeUpdate (row + "/update.db");
        fs::create_directories (row + "/folder");
        fs::create_directories (row + "/\xff\xfe");
        fs::copy_file (row + "/content.db", row + "/\xff\xfe/content.db");
        const auto before = snapshotOf (row);
        const auto products = productsOf (row + "/content.db");

        const auto result = run (migrationTool, { pathOf (c.content), pathOf (c.update) });

        EXPECT_EQ (c.status, result.exitCode) << c.name;
        EXPECT_EQ (c.out, withoutTime (result.out)) << c.name;

        // Only content.db may change, and only when the run got to open it;
        // its products stay as they were.
        auto after = snapshotOf (row);
        auto expectedNames = namesOf (before);
        expectedNames.insert (c.created.begin(), c.created.end());
        EXPECT_EQ (expectedNames, namesOf (after)) << c.name;

        for (const auto& entry : before)
        {
            if (entry.first != "content.db" || c.status != 0)
            {
                EXPECT_EQ (entry.second, after[entry.first]) << c.name << ": " << entry.first;
            }
        }

        EXPECT_EQ (products, productsOf (row + "/content.db")) << c.name;
    }
}

TEST_F (HostileInput, SubPresetUpdaterDataDirectoryThatIsNoUsableFolder)
{
    struct Case { const char* name; std::string dataDirectory; };
    const Case cases[] = {
        { "a file", "file" },
        { "a name over 255 bytes", std::string (300, 'd') },
        { "a path over 4096 bytes", "<overlong path>" },
        { "a folder named in non-UTF-8 bytes", "\xff\xfe" },
    };

    for (const auto& c : cases)
    {
        const auto row = rowFolder (c.name);
        writeRaw (row + "/file", "not a folder");
        fs::create_directories (row + "/\xff\xfe");

        // A whole data directory under the raw name, which the refused
        // argument names byte for byte and which stays untouched.
        makeLocalDatabase (row + "/\xff\xfe/local.db");
        writeRaw (row + "/\xff\xfe/Orvane Content/SubPresets/a.pfl", subPresetFile ("a"));
        writeRaw (row + "/\xff\xfe/paths.xml", "<paths><content_path path=\"" + row + "/first\"/></paths>");
        const auto before = snapshotOf (row);

        const auto result = run (subPresetUpdater, { c.dataDirectory == "<overlong path>" ? overlongPath (row)
                                                                                         : row + "/" + c.dataDirectory });

        EXPECT_EQ (1, result.exitCode) << c.name;
        EXPECT_EQ (openErrorText, result.out) << c.name;
        EXPECT_TRUE (before == snapshotOf (row)) << c.name << ": a file changed, appeared or went";
    }
}

//==============================================================================
// Sub-preset files and "paths.xml".

TEST_F (HostileInput, SubPresetClaimingHugeTextIsReadByItsRealSize)
{
    // The reader keeps at most the file's real size, whatever length the
    // wrapper claims: the run fits in 64 MiB of address space although each
    // file below claims 2 GiB.
    struct Case { const char* name; std::string uuid, bytes; bool registered; };
    const auto claimingHuge = subpreset_bytes::magic + subpreset_bytes::littleEndian (INT32_MAX);
    const Case cases[] = {
        { "whole document", "huge", claimingHuge + subPresetDocument ("huge"), true },
        { "whole document and a NUL", "huge-nul", claimingHuge + subPresetDocument ("huge-nul") + std::string (1, '\0'), true },
        { "document cut short", "huge-cut", claimingHuge + subPresetDocument ("huge-cut").substr (0, 40), false },
        { "one byte of text", "huge-byte", claimingHuge + "<", false },
        { "an ordinary file beside them", "plain", subPresetFile ("plain"), true },
    };

    const auto data = rowFolder ("data");

    for (const auto& c : cases)
        writeRaw (data + "/Orvane Content/SubPresets/" + c.uuid + ".pfl", c.bytes);

    // AddressSanitizer reserves terabytes of address space for its shadow
    // memory, so a sanitized build runs without the limit.
#if defined (__SANITIZE_ADDRESS__)
    const bool limitMemory = false;
#else
    const bool limitMemory = fs::exists ("/usr/bin/prlimit");
#endif
    const auto result = limitMemory
                            ? run ("/usr/bin/prlimit", { "--as=" + std::to_string (64 << 20), subPresetUpdater, data })
                            : run (subPresetUpdater, { data });

    EXPECT_EQ (0, result.exitCode);
    EXPECT_EQ ("", result.out);

    RawDatabase db (data + "/local.db");

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.registered ? "1" : "0", db.scalar ("select count(*) from subpresets where uuid = '" + c.uuid + "'")) << c.name;
        EXPECT_EQ (c.bytes, bytesOf (data + "/Orvane Content/SubPresets/" + c.uuid + ".pfl")) << c.name;
    }
}

TEST_F (HostileInput, BinaryPathsXmlCountsAsMissing)
{
    // Without a usable "paths.xml" the content directory is the data
    // directory's "Orvane Content": nothing is copied and nothing is created
    // but local.db. "$DATA" stands for the data directory.
    struct Case { const char* name; std::string bytes; };
    const std::string nul (1, '\0');
    const Case cases[] = {
        { "random bytes", randomBytes (4096, 3) },
        { "NUL bytes only", std::string (64, '\0') },
        { "NUL inside the document element", "<paths>" + nul + "<content_path path=\"$DATA/first\"/></paths>" },
        { "NUL inside the path", "<paths><content_path path=\"$DATA/fi" + nul + "rst\"/></paths>" },
        { "UTF-16 byte order mark then random bytes", "\xff\xfe" + randomBytes (4096, 4) },
        { "UTF-8 byte order mark then random bytes", "\xef\xbb\xbf" + randomBytes (4096, 5) },
    };

    for (const auto& c : cases)
    {
        const auto data = rowFolder (c.name);
        const auto bytes = std::regex_replace (c.bytes, std::regex ("\\$DATA"), data);
        writeRaw (data + "/paths.xml", bytes);
        writeRaw (data + "/Orvane Content/SubPresets/default.pfl", subPresetFile ("default"));
        writeRaw (data + "/first/SubPresets/first.pfl", subPresetFile ("first"));
        auto expected = namesOf (snapshotOf (data));
        expected.insert ("local.db");

        const auto result = run (subPresetUpdater, { data });

        EXPECT_EQ (0, result.exitCode) << c.name;
        EXPECT_EQ ("", result.out) << c.name;
        EXPECT_EQ (expected, namesOf (snapshotOf (data))) << c.name;
        EXPECT_EQ (bytes, bytesOf (data + "/paths.xml")) << c.name;

        RawDatabase db (data + "/local.db");
        EXPECT_EQ ("default", db.scalar ("select group_concat (uuid) from subpresets")) << c.name;
    }
}
