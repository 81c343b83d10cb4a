// The floors the bench measures the tools against: each does the same work as
// one tool on the bench's inputs with the least a program can do, straight
// through SQLite, and leaves the same rows behind.
//
//   orvane_floor rebuild <database>           adds "path" to "loops": SQLite's
//                                             own INSERT ... SELECT rebuild
//   orvane_floor copy <database> <update>     records generation 8 and copies
//                                             the seven colours in one
//                                             UPDATE ... FROM, then deletes
//                                             the update database
//   orvane_floor register <data directory> [<folder>]
//                                             reads every "*.pfl" file of
//                                             <folder> ("Orvane Content/
//                                             SubPresets" in the data directory
//                                             when not given), scans the info
//                                             element's attributes without an
//                                             XML parser, and adds the new ones
//                                             to the data directory's
//                                             "local.db" through one prepared
//                                             INSERT in one transaction
//
// Status 0 when done; on failure a line on standard output and status 1.
// Like the tools, each floor first runs SQLite's quick check of the content
// database, since the tools refuse a damaged file before they write to it and
// the check reads the whole file. Beyond that the floors assume the bench's
// inputs (the current table layout, well-formed files) and check nothing the
// tools check.

#include "BenchSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_set>

namespace
{
using bench::exec;
using bench::fail;

// A read-write connection on the content database at `path`, which SQLite's
// quick check has found sound, as the tools open it; the caller closes it.
sqlite3* openCheckedDatabase (const std::string& path)
{
    sqlite3* db = bench::openDatabase (path);
    sqlite3_stmt* check = bench::prepare (db, "PRAGMA quick_check(1)");

    const auto* answer = sqlite3_step (check) == SQLITE_ROW ? sqlite3_column_text (check, 0) : nullptr;

    if (answer == nullptr || std::strcmp ((const char*) answer, "ok") != 0)
        fail ("quick check of " + path + " failed");

    sqlite3_finalize (check);
    return db;
}

void rebuild (const std::string& path)
{
    sqlite3* db = openCheckedDatabase (path);
    exec (db, std::string ("BEGIN IMMEDIATE;"
                           "CREATE TABLE new_loops (") + content_tables::loopsColumns + ");"
              "INSERT INTO new_loops SELECT *, '' FROM loops;"
              "DROP TABLE loops;"
              "ALTER TABLE new_loops RENAME TO loops;"
              "COMMIT");
    sqlite3_close (db);
}

void copyColours (const std::string& path, const std::string& updatePath)
{
    sqlite3* db = openCheckedDatabase (path);
    sqlite3_stmt* attach = bench::prepare (db, "ATTACH ? AS u");
    sqlite3_bind_text (attach, 1, updatePath.c_str(), -1, SQLITE_TRANSIENT);
    bench::stepToDone (db, attach);
    sqlite3_finalize (attach);

    std::string assignments;

    for (const auto& column : bench::columnNames (content_tables::colourColumns))
        assignments += (assignments.empty() ? "" : ", ") + column + " = up." + column;

    exec (db, "BEGIN IMMEDIATE;"
              "UPDATE info SET value = '8' WHERE key = 'database_version';"
              "UPDATE products SET " + assignments + " FROM u.products AS up WHERE products.uuid = up.uuid;"
              "COMMIT;"
              "DETACH u");
    sqlite3_close (db);

    if (unlink (updatePath.c_str()) != 0)
        fail ("cannot delete " + updatePath);
}

// The attributes of the first `<info` element of `xml` the registration uses.
struct Info { std::string_view uuid, name, type, source; bool found = false; };

Info scanInfo (std::string_view xml)
{
    Info info;
    const auto start = xml.find ("<info");

    if (start == std::string_view::npos)
        return info;

    info.found = true;
    size_t i = start + 5;

    for (;;)
    {
        while (i < xml.size() && std::strchr (" \t\r\n", xml[i]) != nullptr)
            ++i;

        const auto equals = xml.find ('=', i);

        if (i >= xml.size() || xml[i] == '/' || xml[i] == '>' || equals == std::string_view::npos
            || equals + 1 >= xml.size())
            return info;

        const auto name = xml.substr (i, equals - i);
        const char quote = xml[equals + 1];
        const auto end = xml.find (quote, equals + 2);

        if (end == std::string_view::npos)
            return info;

        const auto value = xml.substr (equals + 2, end - equals - 2);

        if (name == "uuid" && info.uuid.empty())        info.uuid = value;
        else if (name == "name" && info.name.empty())   info.name = value;
        else if (name == "type" && info.type.empty())   info.type = value;
        else if (name == "source" && info.source.empty()) info.source = value;

        i = end + 1;
    }
}

bool isSubPresetFile (const std::string& directory, const dirent& entry)
{
    const size_t length = std::strlen (entry.d_name);

    if (length < 4 || std::strcmp (entry.d_name + length - 4, ".pfl") != 0)
        return false;

    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_REG;

    struct stat info {};
    return stat ((directory + "/" + entry.d_name).c_str(), &info) == 0 && S_ISREG (info.st_mode);
}

// The bytes of the file at `path`; empty when it cannot be read.
std::string readFile (const std::string& path)
{
    std::string bytes;
    const int file = open (path.c_str(), O_RDONLY);
    struct stat info {};

    if (file >= 0 && fstat (file, &info) == 0 && info.st_size > 0)
    {
        bytes.resize ((size_t) info.st_size);

        if (read (file, bytes.data(), bytes.size()) != (ssize_t) bytes.size())
            bytes.clear();
    }

    if (file >= 0)
        close (file);

    return bytes;
}

// The XML text of a sub-preset file: magic, little-endian length (of the
// text and its NUL), text, NUL. Empty when the file is not one.
std::string_view xmlText (const std::string& bytes)
{
    if (bytes.size() < 8 || bytes.compare (0, 4, "VC2!") != 0)
        return {};

    const auto u = [&] (size_t k) { return (uint32_t) (unsigned char) bytes[k]; };
    const uint32_t length = u (4) | (u (5) << 8) | (u (6) << 16) | (u (7) << 24);

    if (length == 0 || length > bytes.size() - 8)
        return {};

    return std::string_view (bytes).substr (8, length - 1);
}

void registerSubPresets (const std::string& dataDirectory, const std::string& folder)
{
    sqlite3* db = openCheckedDatabase (dataDirectory + "/local.db");
    exec (db, "BEGIN IMMEDIATE");

    std::unordered_set<std::string> registered;
    sqlite3_stmt* select = bench::prepare (db, "select uuid from subpresets where typeof(uuid) = 'text'");

    while (sqlite3_step (select) == SQLITE_ROW)
        registered.emplace ((const char*) sqlite3_column_text (select, 0), (size_t) sqlite3_column_bytes (select, 0));

    sqlite3_finalize (select);

    sqlite3_stmt* insert = bench::prepare (db, "insert into subpresets (uuid, name, type, created_at, updated_at, source) "
                                               "values (?, ?, ?, ?, ?, 0)");
    DIR* directory = opendir (folder.c_str());

    if (directory == nullptr)
        fail ("cannot read " + folder);

    while (const dirent* entry = readdir (directory))
    {
        if (! isSubPresetFile (folder, *entry))
            continue;

        const std::string bytes = readFile (folder + "/" + entry->d_name);
        const Info info = scanInfo (xmlText (bytes));

        if (! info.found || info.source != "0" || ! registered.emplace (info.uuid).second)
            continue;

        const auto now = (sqlite3_int64) std::time (nullptr);
        sqlite3_bind_text (insert, 1, info.uuid.data(), (int) info.uuid.size(), SQLITE_STATIC);
        sqlite3_bind_text (insert, 2, info.name.data(), (int) info.name.size(), SQLITE_STATIC);
        sqlite3_bind_text (insert, 3, info.type.data(), (int) info.type.size(), SQLITE_STATIC);
        sqlite3_bind_int64 (insert, 4, now);
        sqlite3_bind_int64 (insert, 5, now);
        bench::stepToDone (db, insert);
    }

    closedir (directory);
    sqlite3_finalize (insert);
    exec (db, "COMMIT");
    sqlite3_close (db);
}
} // namespace

int main (int argc, char* argv[])
{
    const std::string work = argc > 1 ? argv[1] : "";

    if (work == "rebuild" && argc == 3)
        rebuild (argv[2]);
    else if (work == "copy" && argc == 4)
        copyColours (argv[2], argv[3]);
    else if (work == "register" && (argc == 3 || argc == 4))
        registerSubPresets (argv[2], argc == 4 ? argv[3] : std::string (argv[2]) + "/Orvane Content/SubPresets");
    else
        fail ("usage: orvane_floor rebuild <database> | copy <database> <update> | register <data directory> [<folder>]");

    return 0;
}
