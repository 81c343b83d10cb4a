// Measures the tools on generated data and prints one table:
//  - the rebuild of a loops table that lacks its last column, against SQLite's
//    own INSERT ... SELECT rebuild of the same file (the physical limit);
//  - the colour copy at two sizes, with the growth exponent between them;
//  - the sub-preset registration at two sizes, likewise.
// Every figure is the median of several runs; ratios are taken within a run.
//
// Usage: orvane_bench [scratch folder] [--quick]

#include <sqlite3.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

void fail (const std::string& what)
{
    std::fprintf (stderr, "bench: %s\n", what.c_str());
    std::exit (1);
}

void exec (sqlite3* db, const std::string& sql)
{
    char* error = nullptr;

    if (sqlite3_exec (db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
        fail (sql.substr (0, 80) + ": " + (error != nullptr ? error : ""));
}

sqlite3* openDatabase (const std::string& path)
{
    sqlite3* db = nullptr;

    if (sqlite3_open (path.c_str(), &db) != SQLITE_OK)
        fail ("cannot open " + path);

    return db;
}

void run (const std::string& command)
{
    if (std::system (command.c_str()) != 0)
        fail ("failed: " + command);
}

void copyFile (const std::string& from, const std::string& to)
{
    run ("cp '" + from + "' '" + to + "'");
}

// Runs a program to its end; its wall time in seconds and its peak resident
// memory in bytes. Its output is discarded; a status other than 0 is fatal.
struct Measured { double seconds = 0; long peakBytes = 0; };

Measured runProgram (const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;

    for (const auto& a : arguments)
        argv.push_back (const_cast<char*> (a.c_str()));

    argv.push_back (nullptr);

    std::fflush (stdout);
    const auto start = Clock::now();
    const pid_t pid = fork();

    if (pid == 0)
    {
        freopen ("/dev/null", "w", stdout);
        execv (argv[0], argv.data());
        _exit (127);
    }

    int status = 0;
    struct rusage usage {};
    wait4 (pid, &status, 0, &usage);

    Measured m;
    m.seconds = secondsSince (start);
    m.peakBytes = usage.ru_maxrss * 1024L;

    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        fail ("program failed: " + arguments[0]);

    return m;
}

const char* const loopColumns15 =
    "_ID INTEGER PRIMARY KEY, uuid TEXT, checksum TEXT, name TEXT, description TEXT, key INTEGER, bpm REAL, "
    "num_measures INTEGER, time_sig_top INTEGER, time_sig_bot INTEGER, created_at INTEGER, updated_at INTEGER, "
    "fresh INTEGER, favorite INTEGER, source INTEGER";

// A content database at generation 8 whose loops table lacks "path".
void makeLoopsDatabase (const std::string& path, int rows)
{
    unlink (path.c_str());
    sqlite3* db = openDatabase (path);
    exec (db, std::string ("CREATE TABLE loops (") + loopColumns15 + ");"
              "CREATE TABLE info (_ID INTEGER PRIMARY KEY, key TEXT, value TEXT);"
              "insert into info (key, value) values ('database_version', '8');"
              "BEGIN");

    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2 (db, "insert into loops values (?, ?, ?, ?, ?, ?, ?, ?, 4, 4, ?, ?, 0, ?, 0)", -1, &insert, nullptr);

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
        sqlite3_bind_text (insert, 5, "A loop of the example library", -1, SQLITE_STATIC);
        sqlite3_bind_int (insert, 6, i % 12);
        sqlite3_bind_double (insert, 7, 80.0 + (i % 90) + 0.5);
        sqlite3_bind_int (insert, 8, 1 + i % 8);
        sqlite3_bind_int64 (insert, 9, 1500000000 + i);
        sqlite3_bind_int64 (insert, 10, 1600000000 + i);
        sqlite3_bind_int (insert, 11, i % 7 == 0);

        if (sqlite3_step (insert) != SQLITE_DONE)
            fail ("insert");

        sqlite3_reset (insert);
    }

    sqlite3_finalize (insert);
    exec (db, "COMMIT");
    sqlite3_close (db);
}

// SQLite's own rebuild of the same table, in one transaction.
double referenceRebuild (const std::string& path)
{
    const auto start = Clock::now();
    sqlite3* db = openDatabase (path);
    exec (db, std::string ("BEGIN;"
                           "CREATE TABLE new_loops (") + loopColumns15 + ", path TEXT);"
              "INSERT INTO new_loops SELECT *, '' FROM loops;"
              "DROP TABLE loops;"
              "ALTER TABLE new_loops RENAME TO loops;"
              "COMMIT");
    sqlite3_close (db);
    return secondsSince (start);
}

const char* const productColumns20 =
    "_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT, description TEXT, released INTEGER, primary_color TEXT, "
    "secondary_color TEXT, tertiary_color TEXT, created_at INTEGER, updated_at INTEGER, fresh INTEGER, "
    "has_fresh INTEGER, favorite INTEGER, main_color TEXT, macro_track_color TEXT, top_bar_bg_color TEXT, "
    "nav_bar_bg_color TEXT, nav_bar_border_color TEXT, nav_bar_accent_color TEXT, logo_accent_color TEXT";

void makeProductsDatabase (const std::string& path, int rows, const char* version, bool withColours)
{
    unlink (path.c_str());
    sqlite3* db = openDatabase (path);
    exec (db, std::string ("CREATE TABLE products (") + productColumns20 + ");"
              "CREATE TABLE info (_ID INTEGER PRIMARY KEY, key TEXT, value TEXT);"
              "insert into info (key, value) values ('database_version', '" + version + "');"
              "BEGIN");

    for (int i = 1; i <= rows; ++i)
    {
        const std::string colour = withColours ? "'#" + std::to_string (100000 + i) + "'" : "NULL";
        exec (db, "insert into products (uuid, name, released, primary_color, main_color, logo_accent_color) values "
                  "('product-" + std::to_string (i) + "', 'Product " + std::to_string (i) + "', 1, '#222222', "
                  + colour + ", " + colour + ")");
    }

    exec (db, "COMMIT");
    sqlite3_close (db);
}

void writePfl (const std::string& path, const std::string& xml)
{
    const std::string text = xml + '\0';
    const int32_t length = (int32_t) text.size();
    std::ofstream out (path, std::ios::binary);
    out.write ("VC2!", 4);
    out.write (reinterpret_cast<const char*> (&length), 4); // little-endian host
    out.write (text.data(), (std::streamsize) text.size());
}

void makeSubPresetFolder (const std::string& dataDirectory, int files)
{
    run ("rm -rf '" + dataDirectory + "' && mkdir -p '" + dataDirectory + "/Orvane Content/SubPresets'");

    for (int i = 0; i < files; ++i)
        writePfl (dataDirectory + "/Orvane Content/SubPresets/preset" + std::to_string (i) + ".pfl",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<subpreset><info name=\"Preset " + std::to_string (i)
                  + "\" type=\"pad\" uuid=\"sp-" + std::to_string (i) + "\" source=\"0\"/></subpreset>");
}

double growthExponent (double t1, double t2, double n1, double n2)
{
    return std::log (t2 / t1) / std::log (n2 / n1);
}
} // namespace

int main (int argc, char* argv[])
{
    std::string scratch = "/tmp/orvane_bench";
    bool quick = false;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--quick") == 0)
            quick = true;
        else
            scratch = argv[i];
    }

    run ("mkdir -p '" + scratch + "'");
    const int repeats = quick ? 1 : 3;

    std::printf ("%-34s %12s %12s %8s %12s\n", "measurement", "ours (s)", "SQLite (s)", "ratio", "peak (MB)");

    std::vector<int> rebuildSizes { 10000, 100000, 1000000 };

    if (quick)
        rebuildSizes = { 10000, 100000 };

    for (int rows : rebuildSizes)
    {
        const std::string original = scratch + "/loops.db";
        const std::string work = scratch + "/work.db";
        makeLoopsDatabase (original, rows);

        std::vector<double> ours, reference, ratios, peaks;

        for (int r = 0; r < repeats; ++r)
        {
            copyFile (original, work);
            const auto m = runProgram ({ MIGRATION_TOOL_PATH, work, scratch + "/no-update.db" });
            copyFile (original, work);
            const double limit = referenceRebuild (work);

            ours.push_back (m.seconds);
            reference.push_back (limit);
            ratios.push_back (m.seconds / limit);
            peaks.push_back ((double) m.peakBytes / 1e6);
        }

        std::printf ("%-34s %12.3f %12.3f %8.2f %12.1f\n", ("rebuild, " + std::to_string (rows) + " loops").c_str(),
                     median (ours), median (reference), median (ratios), median (peaks));
        std::fflush (stdout);
        unlink (original.c_str());
        unlink (work.c_str());
    }

    const auto measureCopy = [&] (int rows)
    {
        const std::string content = scratch + "/content.db", update = scratch + "/update.db";
        makeProductsDatabase (scratch + "/content-original.db", rows, "7", false);
        makeProductsDatabase (scratch + "/update-original.db", rows, "8", true);
        std::vector<double> times;

        for (int r = 0; r < repeats; ++r)
        {
            copyFile (scratch + "/content-original.db", content);
            copyFile (scratch + "/update-original.db", update);
            times.push_back (runProgram ({ MIGRATION_TOOL_PATH, content, update }).seconds);
        }

        return median (times);
    };

    const double copySmall = measureCopy (1000), copyLarge = measureCopy (10000);
    std::printf ("%-34s %12.3f\n", "colour copy, 1000 products", copySmall);
    std::printf ("%-34s %12.3f %12s growth exponent %.2f\n", "colour copy, 10000 products", copyLarge, "",
                 growthExponent (copySmall, copyLarge, 1000, 10000));
    std::fflush (stdout);

    const auto measureRegistration = [&] (int files)
    {
        const std::string data = scratch + "/data";
        makeSubPresetFolder (data, files);
        std::vector<double> times;

        for (int r = 0; r < repeats; ++r)
        {
            unlink ((data + "/local.db").c_str());
            times.push_back (runProgram ({ SUBPRESET_UPDATER_PATH, data }).seconds);
        }

        return median (times);
    };

    const double registerSmall = measureRegistration (1000), registerLarge = measureRegistration (10000);
    std::printf ("%-34s %12.3f\n", "registration, 1000 files", registerSmall);
    std::printf ("%-34s %12.3f %12s growth exponent %.2f\n", "registration, 10000 files", registerLarge, "",
                 growthExponent (registerSmall, registerLarge, 1000, 10000));

    run ("rm -rf '" + scratch + "'");
    return 0;
}
