#pragma once

// Helpers shared by the unit and end-to-end tests, on the test framework:
// temporary folders, raw SQLite access that bypasses the layer, and running
// the built programs (as this user or as the unprivileged account). What the
// bench and the fuzz targets use too is in testing/.

#include "TemporaryFolder.h"

#include <juce_core/juce_core.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_support
{

// A fresh folder of its own under testing::TempDir() (TEST_TMPDIR or TMPDIR
// when set), deleted with its contents when the object goes. A folder that
// cannot be made fails the current test.
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    const juce::File& getFile() const { return folder; }
    juce::File child (const juce::String& name) const { return folder.getChildFile (name); }
    std::string path (const juce::String& name) const { return child (name).getFullPathName().toStdString(); }

private:
    temporary_files::Folder made;
    juce::File folder;
};

// A raw connection for building fixtures and checking results without the
// layer. Fails the current test on any SQLite error.
class RawDatabase
{
public:
    explicit RawDatabase (const std::string& path);
    ~RawDatabase();

    RawDatabase (const RawDatabase&) = delete;
    RawDatabase& operator= (const RawDatabase&) = delete;

    // Runs one or more statements; false (and a test failure unless `mayFail`) on error.
    bool exec (const std::string& sql, bool mayFail = false);

    // The rows of one query, each column as its text, "NULL" for SQL NULL.
    std::vector<std::vector<std::string>> rows (const std::string& sql);

    // The first column of the first row; empty when there is no row.
    std::string scalar (const std::string& sql);

    // The rows of a query rendered as "typeof:value" cells joined by '|', one
    // line a row: a complete picture of stored values and their types.
    std::string dump (const std::string& sql);

    sqlite3* handle() const { return db; }

private:
    sqlite3* db = nullptr;
};

// The CREATE statement that sqlite_master holds for a table; empty when absent.
std::string createStatementOf (RawDatabase& db, const std::string& table);

// Runs a program to its end with the given arguments, capturing both streams
// (through process_runner::run(), which the kill tests and the benchmarks
// share).
struct ProgramResult
{
    int exitCode = -1;      // -1 when it did not exit normally
    std::string out, err;
};

ProgramResult runProgram (const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& workingDirectory = {});

// runProgram() as the unprivileged account when the tests run as root, which
// may write any file whatever its mode; as this user otherwise.
ProgramResult runUnprivileged (const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& workingDirectory = {});

// Every entry below `folder`, by its path relative to it (raw bytes), with the
// bytes of each file; a folder maps to "<folder>". Compared before and after a
// run, it tells whether any file changed, appeared or went.
std::map<std::string, std::string> snapshotOf (const std::filesystem::path& folder);

// Writes bytes to a file, creating its parent folders.
void writeBytes (const juce::File& file, const std::string& bytes);

} // namespace testing_support
