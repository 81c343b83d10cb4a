// Measures the tools on generated inputs against floors built in the same run
// (orvane_floor: the same work done with the least a program can do) and
// prints one table:
//  - the rebuild of a loops table that lacks its last column, against SQLite's
//    own INSERT ... SELECT rebuild;
//  - the colour copy, against one UPDATE ... FROM statement;
//  - the sub-preset registration, against reading every file, scanning its
//    attributes without an XML parser and one prepared INSERT, on an empty
//    table and again once every file is registered; on small files (the info
//    element alone, about 180 bytes) and on files shaped as the instrument
//    writes them (the info element and about 30 parameter elements, 1-3 KB);
//  - the default folder's copy: the updater on a data directory whose
//    paths.xml names an empty content folder, so it copies the default
//    "SubPresets" folder (instrument-shaped files) there and then reads every
//    copied file, whose uuids its database already holds. Its floor does the
//    same work: `cp -a` of the folder, then the registration floor on the
//    copy, which reads every file and adds nothing. The ratio is of the two
//    whole runs, so it shows the copy's cost above cp -a plus the
//    registration's above its floor (the row "registration again" shows the
//    latter alone).
// When the bench runs as root, every row runs once more "as installers run
// them": the inputs (folders, files, databases) belong to the unprivileged
// account (65534), so the tools take their root path (the walk of each path,
// and a worker that is the account), while the floor runs as that account on
// the same files (through setpriv, which adds one exec to its run). The
// scratch folder is made searchable (0755) for these rows. Not run as root,
// the bench says so and skips them.
// Each round runs the tool and its floor one after the other, in alternating
// order, on fresh copies of the same input. Times are medians over the rounds;
// the ratio is the median of the rounds' ratios; peak is the largest maximum
// resident set of a run. "same" says whether the tool and the floor left the
// same rows (value and type; times of registration excluded). The input
// databases hold every table of the current layout, so the runs measure the
// work, not the creation of missing tables.
//
// Usage: orvane_bench <scratch folder> [--quick] [--only rebuild|colours|registration|copy]
// The scratch folder belongs to the caller; the bench leaves it empty.

#include "BenchSupport.h"
#include "ProcessRunner.h"
#include "UnprivilegedAccount.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using bench::columnNames;
using bench::exec;
using bench::fail;

// One run of a program: its exit status (-1 when it did not exit by itself),
// wall time, processor time (user and system) and peak resident memory.
struct Run { int status = -1; double seconds = 0, cpuSeconds = 0, peakMB = 0; };

// Runs `arguments` (the program's path first) to its end, its output thrown
// away. The peak is the child's own: the bench keeps its memory well below
// the programs' (a forked child starts with the bench's resident set).
Run runProgram (const std::vector<std::string>& arguments)
{
    std::fflush (stdout);

    const auto start = std::chrono::steady_clock::now();
    process_runner::ChildProcess child (arguments.front(), { arguments.begin() + 1, arguments.end() });
    const bool started = child.hasStarted();
    struct rusage usage {};
    const auto status = child.wait (&usage);

    Run run;

    if (! started)
        return run;

    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec / 1e6; };
    run.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    run.cpuSeconds = seconds (usage.ru_utime) + seconds (usage.ru_stime);
    run.peakMB = (double) usage.ru_maxrss * 1024.0 / 1e6;
    run.status = status.code;
    return run;
}

std::string withThousands (int n)
{
    std::string digits = std::to_string (n);

    for (int i = (int) digits.size() - 3; i > 0; i -= 3)
        digits.insert ((size_t) i, ",");

    return digits;
}

//==============================================================================
// Inputs

struct ContentRows
{
    const char* version = "8";
    int loops = 0;
    bool loopsHavePath = true;
    int products = 0;
    bool coloured = false;   // products carry the seven colours
    bool reversed = false;   // products inserted from the last id down
};

void insertLoops (sqlite3* db, int rows)
{
    std::string columns;

    for (const auto& name : columnNames (bench::loopsColumnsWithoutPath))
        columns += (columns.empty() ? "" : ", ") + name;

    sqlite3_stmt* insert = bench::prepare (db, "insert into loops (" + columns + ") values (?, ?, ?, ?, "
                                               "'A loop of the example library', ?, ?, ?, 4, 4, ?, ?, ?, 0, 0)");

    for (int i = 1; i <= rows; ++i)
    {
        char uuid[64], checksum[64], name[64];
        std::snprintf (uuid, sizeof (uuid), "5f0c%08x-loop-4e2a-9b1d-%012d", i, i);
        std::snprintf (checksum, sizeof (checksum), "%016llx", (unsigned long long) i * 2654435761ull);
        std::snprintf (name, sizeof (name), "Loop %d", i);

        sqlite3_bind_int (insert, 1, i);
        sqlite3_bind_text (insert, 2, uuid, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text (insert, 3, checksum, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text (insert, 4, name, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int (insert, 5, i % 12);
        sqlite3_bind_double (insert, 6, 80.0 + (i % 90) + 0.5);
        sqlite3_bind_int (insert, 7, 1 + i % 8);
        sqlite3_bind_int64 (insert, 8, 1500000000 + i);
        sqlite3_bind_int64 (insert, 9, 1600000000 + i);
        sqlite3_bind_int (insert, 10, i % 7 == 0);
        bench::stepToDone (db, insert);
    }

    sqlite3_finalize (insert);
}

void insertProducts (sqlite3* db, const ContentRows& rows)
{
    sqlite3_stmt* insert = bench::prepare (db, "insert into products values (?, ?, ?, 'An example product', 1, '#222222', "
                                               "'#333333', '#444444', ?, ?, 0, 0, 0, ?, ?, ?, ?, ?, ?, ?)");

    for (int k = 1; k <= rows.products; ++k)
    {
        const int i = rows.reversed ? rows.products + 1 - k : k;
        const std::string uuid = "product-" + std::to_string (i), name = "Product " + std::to_string (i);
        sqlite3_bind_int (insert, 1, i);
        sqlite3_bind_text (insert, 2, uuid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text (insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64 (insert, 4, 1500000000 + i);
        sqlite3_bind_int64 (insert, 5, 1600000000 + i);

        for (int c = 0; c < 7; ++c)
        {
            const std::string colour = "#" + std::to_string (100000 + (i * 7 + c) % 900000);

            if (rows.coloured)
                sqlite3_bind_text (insert, 6 + c, colour.c_str(), -1, SQLITE_TRANSIENT);
            else
                sqlite3_bind_null (insert, 6 + c);
        }

        bench::stepToDone (db, insert);
    }

    sqlite3_finalize (insert);
}

// A content database holding every table, with `rows`.
void makeContentDatabase (const std::string& path, const ContentRows& rows)
{
    fs::remove (path);
    sqlite3* db = bench::openDatabase (path);
    exec (db, "BEGIN;" + content_tables::infoTable + ";"
              "CREATE TABLE loops (" + (rows.loopsHavePath ? content_tables::loopsColumns : bench::loopsColumnsWithoutPath) + ");"
              + content_tables::kitsTable + ";" + content_tables::products20 + ";" + content_tables::subPresetsTable + ";"
              "insert into info (key, value) values ('database_version', '" + rows.version + "')");
    insertLoops (db, rows.loops);
    insertProducts (db, rows);
    exec (db, "COMMIT");
    sqlite3_close (db);
}

void writeSubPresetFile (const std::string& path, const std::string& xml)
{
    const std::string text = xml + '\0';
    const auto length = (uint32_t) text.size();
    const char header[8] = { 'V', 'C', '2', '!', (char) (length & 0xff), (char) ((length >> 8) & 0xff),
                             (char) ((length >> 16) & 0xff), (char) (length >> 24) };
    std::ofstream out (path, std::ios::binary);
    out.write (header, 8);
    out.write (text.data(), (std::streamsize) text.size());
}

std::string subPresetFolder (const std::string& dataDirectory)
{
    return dataDirectory + "/Orvane Content/SubPresets";
}

// The shapes of the sub-preset files: the info element alone (about 180
// bytes), or as the instrument writes them, the info element and 30
// parameter elements (1.3, 2.3 or 3.0 KB, by the file's number).
enum class FileShape { small, instrument };

std::string subPresetXml (int i, FileShape shape)
{
    const std::string uuid = "00000000-0000-0000-0000-" + std::to_string (100000000000 + i);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SUBPRESET><info name=\"Preset " + std::to_string (i)
                    + "\" type=\"pad\" uuid=\"" + uuid + "\" source=\"0\"/>";

    if (shape == FileShape::small)
        return xml + "<data value=\"1\"/></SUBPRESET>";

    for (int p = 0; p < 30; ++p)
    {
        char value[16];
        std::snprintf (value, sizeof (value), "%.3f", (double) ((i * 31 + p * 17) % 1000) / 1000.0);
        xml += "\n  <PARAM id=\"p" + std::to_string (p) + "\" value=\"" + value + "\"";

        if (i % 3 >= 1)
            xml += " name=\"Parameter " + std::to_string (p) + "\" unit=\"percent\"";

        if (i % 3 == 2)
            xml += " modulation=\"0.125 0.250\"";

        xml += "/>";
    }

    return xml + "\n</SUBPRESET>";
}

// Data directories holding the same `files` sub-preset files (hard links of
// one another), and an empty sub-preset database at `emptyDatabase`.
void makeDataDirectories (const std::vector<std::string>& dataDirectories, int files, FileShape shape,
                          const std::string& emptyDatabase)
{
    for (const auto& d : dataDirectories)
        fs::create_directories (subPresetFolder (d));

    for (int i = 0; i < files; ++i)
    {
        const std::string name = "/preset" + std::to_string (i) + ".pfl";
        writeSubPresetFile (subPresetFolder (dataDirectories[0]) + name, subPresetXml (i, shape));

        for (size_t d = 1; d < dataDirectories.size(); ++d)
            fs::create_hard_link (subPresetFolder (dataDirectories[0]) + name, subPresetFolder (dataDirectories[d]) + name);
    }

    fs::remove (emptyDatabase);
    sqlite3* db = bench::openDatabase (emptyDatabase);
    exec (db, content_tables::subPresetsTable);
    sqlite3_close (db);
}

//==============================================================================
// Comparisons

// One program run of a comparison: its command, what puts its input files in
// place before the clock starts, and the database it leaves its rows in.
struct Side
{
    std::vector<std::string> command;
    std::function<void()> prepare;
    std::string result;
};

// A table compared between the two results, over the named columns.
struct ComparedTable { std::string table; std::vector<std::string> columns; };

struct Targets
{
    double ratio = 0;       // our time at most this many times the floor's
    double peakMB = 0;      // our peak under this; 0 when there is none
    double cpuSeconds = 0;  // our processor time under this; 0 when there is none
};

struct Comparison
{
    std::string work;
    Side ours, floor;
    std::vector<ComparedTable> compared;
    Targets targets;
};

// True when `a` and `b` hold the same rows in `compared`: the same number,
// and no row of one whose quoted values (type included) the other lacks.
bool sameRows (const std::string& a, const std::string& b, const std::vector<ComparedTable>& compared)
{
    sqlite3* db = bench::openDatabase (a);
    sqlite3_stmt* attach = bench::prepare (db, "ATTACH ? AS other");
    sqlite3_bind_text (attach, 1, b.c_str(), -1, SQLITE_TRANSIENT);
    bench::stepToDone (db, attach);
    sqlite3_finalize (attach);
    bool same = true;

    for (const auto& t : compared)
    {
        std::string row;

        for (const auto& c : t.columns)
            row += (row.empty() ? "quote(" : " || '|' || quote(") + c + ")";

        const auto rows = [&] (const char* schema) { return "select " + row + " from " + schema + "." + t.table; };
        const auto count = [&] (const char* schema) { return "(select count(*) from " + std::string (schema) + "." + t.table + ")"; };
        sqlite3_stmt* differences = bench::prepare (db, "select (select count(*) from (" + rows ("main") + " except " + rows ("other") + "))"
                                                        " + (select count(*) from (" + rows ("other") + " except " + rows ("main") + "))"
                                                        " + (" + count ("main") + " != " + count ("other") + ")");
        same = same && sqlite3_step (differences) == SQLITE_ROW && sqlite3_column_int64 (differences, 0) == 0;
        sqlite3_finalize (differences);
    }

    sqlite3_close (db);
    return same;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

const int workWidth = 86;

void printHeader()
{
    std::printf ("%-*s %7s %7s %6s %7s %7s %9s %7s %8s %7s %4s  %s\n", workWidth, "work", "ours s", "floor s", "ratio",
                 "target", "cpu s", "floor cpu", "peak MB", "floor MB", "target", "same", "targets");
}

std::string describeFailure (const char* who, const Run& run)
{
    return std::string (who) + (run.status < 0 ? " did not exit" : " ended with status " + std::to_string (run.status));
}

// Runs the comparison for `rounds` rounds and prints its line.
void measure (const Comparison& c, int rounds)
{
    std::vector<double> ours, floor, ratios, cpu, floorCpu;
    double peak = 0, floorPeak = 0;

    for (int round = 0; round < rounds; ++round)
    {
        Run runs[2];

        for (int k = 0; k < 2; ++k)
        {
            const int which = (round + k) % 2; // 0: ours, 1: the floor; the first of the round alternates
            const Side& side = which == 0 ? c.ours : c.floor;
            side.prepare();
            runs[which] = runProgram (side.command);

            if (runs[which].status != 0)
            {
                std::printf ("%-*s %s\n", workWidth, c.work.c_str(), describeFailure (which == 0 ? "ours" : "the floor", runs[which]).c_str());
                return;
            }
        }

        ours.push_back (runs[0].seconds);
        floor.push_back (runs[1].seconds);
        ratios.push_back (runs[0].seconds / runs[1].seconds);
        cpu.push_back (runs[0].cpuSeconds);
        floorCpu.push_back (runs[1].cpuSeconds);
        peak = std::max (peak, runs[0].peakMB);
        floorPeak = std::max (floorPeak, runs[1].peakMB);
    }

    const bool same = sameRows (c.ours.result, c.floor.result, c.compared);
    const double ratio = median (ratios);
    const auto& t = c.targets;
    const bool met = ratio <= t.ratio && (t.peakMB == 0 || peak < t.peakMB)
                  && (t.cpuSeconds == 0 || *std::max_element (cpu.begin(), cpu.end()) < t.cpuSeconds);

    char ratioTarget[16], peakTarget[16], missedBy[32] = "";
    std::snprintf (ratioTarget, sizeof (ratioTarget), "<= %.4gx", t.ratio);

    if (ratio > t.ratio)
        std::snprintf (missedBy, sizeof (missedBy), " (ratio %.0f%% over)", (ratio / t.ratio - 1) * 100);

    std::snprintf (peakTarget, sizeof (peakTarget), t.peakMB > 0 ? "< %.0f" : "-", t.peakMB);
    const std::string cpuTarget = t.cpuSeconds > 0 ? " (with cpu < " + std::to_string ((int) t.cpuSeconds) + " s)" : "";

    std::printf ("%-*s %7.3f %7.3f %6.2f %7s %7.3f %9.3f %7.1f %8.1f %7s %4s  %s%s%s\n", workWidth, c.work.c_str(),
                 median (ours), median (floor), ratio, ratioTarget, median (cpu), median (floorCpu), peak, floorPeak, peakTarget,
                 same ? "yes" : "NO", met ? "met" : "missed", missedBy, cpuTarget.c_str());
    std::fflush (stdout);
}

//==============================================================================

struct Setting
{
    std::string scratch;
    int rounds = 5;
    bool quick = false;
    std::string only;       // one kind of work alone (--only); all when empty
    bool asAccount = false; // inputs belong to the account; the floor runs as it
};

// The label of a row of `s`.
std::string work (const Setting& s, const std::string& what)
{
    return what + (s.asAccount ? " as root on an account's files" : "");
}

// Gives `path` and everything in it to the account, for the rows as root on
// an account's files; does nothing for the others.
void handOver (const Setting& s, const std::string& path)
{
    if (! s.asAccount)
        return;

    const auto give = [] (const fs::path& p)
    {
        if (lchown (p.c_str(), unprivileged_account::uid, unprivileged_account::gid) != 0)
            fail ("cannot give " + p.string() + " to the account");
    };

    give (path);

    if (fs::is_directory (fs::symlink_status (path)))
        for (const auto& entry : fs::recursive_directory_iterator (path))
            give (entry.path());
}

// The floor's command: run as the account for the rows on its files.
std::vector<std::string> floorCommand (const Setting& s, const std::vector<std::string>& command)
{
    if (! s.asAccount)
        return command;

    auto asAccount = unprivileged_account::command (command.front(), { command.begin() + 1, command.end() });
    asAccount.arguments.insert (asAccount.arguments.begin(), asAccount.program);
    return asAccount.arguments;
}

// A folder of the scratch folder for one comparison, the account's for the
// rows on its files.
std::string makeFolder (const Setting& s, const std::string& name)
{
    const std::string folder = s.scratch + "/" + name;
    fs::create_directories (folder);
    handOver (s, folder);
    return folder;
}

std::function<void()> copying (const Setting& s, const std::vector<std::pair<std::string, std::string>>& files)
{
    return [s, files]
    {
        for (const auto& [from, to] : files)
        {
            fs::copy_file (from, to, fs::copy_options::overwrite_existing);
            handOver (s, to);
        }
    };
}

void benchRebuild (const Setting& s, int rows)
{
    const std::string folder = makeFolder (s, "rebuild");
    ContentRows content;
    content.loops = rows;
    content.loopsHavePath = false;
    makeContentDatabase (folder + "/input.db", content);

    Comparison c;
    c.work = work (s, "rebuild, " + withThousands (rows) + " loops rows");
    c.ours = { { MIGRATION_TOOL_PATH, folder + "/ours.db", folder + "/no-update.db" },
               copying (s, { { folder + "/input.db", folder + "/ours.db" } }), folder + "/ours.db" };
    c.floor = { floorCommand (s, { FLOOR_PATH, "rebuild", folder + "/floor.db" }),
                copying (s, { { folder + "/input.db", folder + "/floor.db" } }), folder + "/floor.db" };
    c.compared = { { "loops", columnNames (content_tables::loopsColumns) } };
    c.targets.ratio = 1.15;
    c.targets.peakMB = 20;
    measure (c, s.rounds);
    fs::remove_all (folder);
}

void benchColourCopy (const Setting& s, int products)
{
    const std::string folder = makeFolder (s, "copy");
    ContentRows content;
    content.version = "7";
    content.products = products;
    makeContentDatabase (folder + "/input.db", content);
    content.version = "8";
    content.coloured = true;
    content.reversed = true;
    makeContentDatabase (folder + "/input-update.db", content);

    const auto side = [&] (const std::string& name, std::vector<std::string> command)
    {
        const std::string database = folder + "/" + name + ".db", update = folder + "/" + name + "-update.db";
        command.push_back (database);
        command.push_back (update);
        return Side { command, copying (s, { { folder + "/input.db", database }, { folder + "/input-update.db", update } }), database };
    };

    Comparison c;
    c.work = work (s, "colour copy, " + withThousands (products) + " products");
    c.ours = side ("ours", { MIGRATION_TOOL_PATH });
    c.floor = side ("floor", { FLOOR_PATH, "copy" });
    c.floor.command = floorCommand (s, c.floor.command);
    c.compared = { { "products", columnNames (content_tables::productsColumns) }, { "info", { "key", "value" } } };
    c.targets.ratio = 1.25;
    c.targets.peakMB = 60;
    measure (c, s.rounds);
    fs::remove_all (folder);
}

const std::vector<ComparedTable> subPresetRows = { { "subpresets", { "uuid", "name", "type", "source" } } };

void benchRegistration (const Setting& s, int files, FileShape shape)
{
    const std::string folder = makeFolder (s, "registration");
    const std::string oursData = folder + "/ours", floorData = folder + "/floor";
    const std::string emptyDatabase = folder + "/empty.db";
    makeDataDirectories ({ oursData, floorData }, files, shape, emptyDatabase);
    handOver (s, oursData);
    handOver (s, floorData);
    const std::string what = withThousands (files) + (shape == FileShape::small ? " small files" : " instrument files");

    Comparison c;
    c.work = work (s, "registration, " + what);
    c.ours = { { SUBPRESET_UPDATER_PATH, oursData }, copying (s, { { emptyDatabase, oursData + "/local.db" } }), oursData + "/local.db" };
    c.floor = { floorCommand (s, { FLOOR_PATH, "register", floorData }), copying (s, { { emptyDatabase, floorData + "/local.db" } }),
                floorData + "/local.db" };
    c.compared = subPresetRows;
    c.targets.ratio = 2;
    measure (c, s.rounds);

    // Every file is registered now: the next runs read them all and add nothing.
    c.work = work (s, "registration again, " + what + " registered");
    c.ours.prepare = c.floor.prepare = [] {};
    measure (c, s.rounds);
    fs::remove_all (folder);
}

// The number of entries of `folder`; 0 when it is missing.
int countEntries (const std::string& folder)
{
    std::error_code error;
    int n = 0;

    for (fs::directory_iterator i (folder, error), end; ! error && i != end; i.increment (error))
        ++n;

    return n;
}

void benchDefaultFolderCopy (const Setting& s, int files)
{
    const std::string folder = makeFolder (s, "default-copy");
    const std::string oursData = folder + "/ours", floorData = folder + "/floor";
    const std::string emptyDatabase = folder + "/empty.db", registeredDatabase = folder + "/registered.db";
    makeDataDirectories ({ oursData, floorData }, files, FileShape::instrument, emptyDatabase);

    // A database that holds every file's row: the floor's registration of the
    // default folder itself, before any content folder is named.
    fs::copy_file (emptyDatabase, floorData + "/local.db");

    if (runProgram ({ FLOOR_PATH, "register", floorData }).status != 0)
        fail ("cannot register the default folder");

    fs::rename (floorData + "/local.db", registeredDatabase);

    for (const auto& d : { oursData, floorData })
    {
        fs::create_directories (d + "/content");
        std::ofstream (d + "/paths.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<paths><content_path path=\"" << d
                                         << "/content\"/></paths>\n";
        handOver (s, d);
    }

    const auto fresh = [&] (const std::string& data)
    {
        return [s, data, registeredDatabase, copy = copying (s, { { registeredDatabase, data + "/local.db" } })]
        {
            fs::remove_all (data + "/content/SubPresets");
            copy();
        };
    };

    Comparison c;
    c.work = work (s, "default folder copy, " + withThousands (files) + " instrument files");
    c.ours = { { SUBPRESET_UPDATER_PATH, oursData }, fresh (oursData), oursData + "/local.db" };
    c.floor = { floorCommand (s, { "/bin/sh", "-c", "cp -a \"$1\" \"$2\" && exec \"$3\" register \"$4\" \"$2\"", "sh",
                                   subPresetFolder (floorData), floorData + "/content/SubPresets", FLOOR_PATH, floorData }),
                fresh (floorData), floorData + "/local.db" };
    c.compared = subPresetRows;
    c.targets.ratio = 1.5;
    measure (c, s.rounds);

    for (const auto& d : { oursData, floorData })
        if (countEntries (d + "/content/SubPresets") != files)
            std::printf ("%-*s the copy in %s holds %d files, not %d\n", workWidth, "", d.c_str(),
                         countEntries (d + "/content/SubPresets"), files);

    fs::remove_all (folder);
}

void benchEverything (const Setting& s)
{
    const auto wanted = [&s] (const char* work) { return s.only.empty() || s.only == work; };

    for (int rows : s.quick ? std::vector<int> { 100000 } : std::vector<int> { 100000, 1000000 })
        if (wanted ("rebuild"))
            benchRebuild (s, rows);

    for (int products : s.quick ? std::vector<int> { 10000 } : std::vector<int> { 10000, 100000 })
        if (wanted ("colours"))
            benchColourCopy (s, products);

    for (auto shape : { FileShape::small, FileShape::instrument })
        for (int files : s.quick ? std::vector<int> { 10000 } : std::vector<int> { 10000, 50000 })
            if (wanted ("registration"))
                benchRegistration (s, files, shape);

    if (wanted ("copy"))
        benchDefaultFolderCopy (s, 10000);
}
} // namespace

int main (int argc, char* argv[])
try
{
    Setting s;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--quick") == 0)
            s.quick = true;
        else if (std::strcmp (argv[i], "--only") == 0 && i + 1 < argc)
            s.only = argv[++i];
        else
            s.scratch = argv[i];
    }

    if (s.scratch.empty())
        fail ("usage: orvane_bench <scratch folder> [--quick] [--only rebuild|colours|registration|copy]");

    s.rounds = s.quick ? 3 : 5;
    std::printf ("%d rounds; ours and the floor alternate within each round\n", s.rounds);
    printHeader();
    benchEverything (s);

    if (geteuid() != 0)
    {
        std::printf ("not run as root: the rows as root on an account's files are skipped\n");
        return 0;
    }

    // The account must be able to search its way to its files.
    if (chmod (s.scratch.c_str(), 0755) != 0)
        fail ("cannot make " + s.scratch + " searchable");

    s.asAccount = true;
    benchEverything (s);
    return 0;
}
catch (const std::exception& e)
{
    fail (e.what());
}
