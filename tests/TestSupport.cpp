/*
 * Implements the shared test helpers: a temporary folder, a raw SQLite connection whose query
 * helpers report errors as gtest failures, wrappers that run programs and collect their exit code
 * and output, and a byte-exact folder snapshot. Each helper stands alone, with no state shared
 * between them.
 */
#include "TestSupport.h"
#include "ProcessRunner.h"
#include "UnprivilegedAccount.h"

#include <fstream>
#include <sstream>

namespace testing_support
{

TemporaryFolder::TemporaryFolder()
    : made (::testing::TempDir(), "orvane_test_")
{
    // When `made` could not be created, the test is marked failed, but a fallback folder is still
    // made so the rest of the test has a real path to use.
    if (made.exists())
    {
        folder = juce::File (juce::String (made.path()));
        return;
    }

    const auto base = juce::File (juce::String (::testing::TempDir()));
    ADD_FAILURE() << "cannot make a temporary folder under " << base.getFullPathName();
    // The `false` flag asks JUCE for a free name without brackets, such as orvane_test2 if
    // orvane_test is taken.
    folder = base.getNonexistentChildFile ("orvane_test", {}, false);
    folder.createDirectory();
}

TemporaryFolder::~TemporaryFolder()
{
    // The made folder goes with `made`.
    if (! made.exists())
        folder.deleteRecursively (false);
}

RawDatabase::RawDatabase (const std::string& path)
{
    if (sqlite3_open_v2 (path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg (db);

    // Waits up to 10 s on a locked database instead of returning SQLITE_BUSY straight away, since
    // a program under test may hold the file.
    sqlite3_busy_timeout (db, 10000);
}

RawDatabase::~RawDatabase()
{
    sqlite3_close_v2 (db);
}

bool RawDatabase::exec (const std::string& sql, bool mayFail)
{
    char* error = nullptr;
    // sqlite3_exec runs each statement in the string in turn and stops at the first error; the
    // error text it allocates is released below with sqlite3_free.
    const int rc = sqlite3_exec (db, sql.c_str(), nullptr, nullptr, &error);

    if (rc != SQLITE_OK && ! mayFail)
        ADD_FAILURE() << "SQL failed: " << sql << ": " << (error != nullptr ? error : "");

    sqlite3_free (error);
    return rc == SQLITE_OK;
}

std::vector<std::vector<std::string>> RawDatabase::rows (const std::string& sql)
{
    std::vector<std::vector<std::string>> result;
    sqlite3_stmt* statement = nullptr;

    if (sqlite3_prepare_v2 (db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
    {
        ADD_FAILURE() << "SQL failed: " << sql << ": " << sqlite3_errmsg (db);
        return result;
    }

    while (sqlite3_step (statement) == SQLITE_ROW)
    {
        std::vector<std::string> row;

        for (int i = 0; i < sqlite3_column_count (statement); ++i)
        {
            const auto* text = sqlite3_column_text (statement, i);
            // A SQL NULL has no text, so it becomes the string "NULL" and cannot be told apart
            // from the text 'NULL'; use dump() when that matters.
            row.push_back (text == nullptr ? "NULL" : reinterpret_cast<const char*> (text));
        }

        result.push_back (std::move (row));
    }

    sqlite3_finalize (statement);
    return result;
}

std::string RawDatabase::scalar (const std::string& sql)
{
    auto result = rows (sql);
    // A query with no rows gives "", but a row whose first column is NULL gives "NULL".
    return result.empty() || result[0].empty() ? std::string() : result[0][0];
}

std::string RawDatabase::dump (const std::string& sql)
{
    std::string result;
    sqlite3_stmt* statement = nullptr;

    if (sqlite3_prepare_v2 (db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
    {
        ADD_FAILURE() << "SQL failed: " << sql << ": " << sqlite3_errmsg (db);
        return result;
    }

    while (sqlite3_step (statement) == SQLITE_ROW)
    {
        for (int i = 0; i < sqlite3_column_count (statement); ++i)
        {
            // Indexed by sqlite3_column_type, whose codes run from SQLITE_INTEGER (1) to
            // SQLITE_NULL (5); slot 0 is unused.
            static const char* const typeNames[] = { "", "int", "real", "text", "blob", "null" };
            // The type is read before sqlite3_column_text, because fetching the text can convert
            // the stored value.
            const int type = sqlite3_column_type (statement, i);
            const auto* text = sqlite3_column_text (statement, i);

            if (i > 0)
                result += '|';

            result += typeNames[type];
            result += ':';

            if (type == SQLITE_FLOAT)
            {
                char buffer[64];
                // %.17g round-trips every double exactly, so 0.1 prints as 0.10000000000000001.
                snprintf (buffer, sizeof (buffer), "%.17g", sqlite3_column_double (statement, i));
                result += buffer;
            }
            else if (text != nullptr)
            {
                // The length comes from sqlite3_column_bytes, so embedded NUL bytes are kept; a
                // NULL cell stays as "null:" and a row of 3 and 'a' gives "int:3|text:a".
                result.append (reinterpret_cast<const char*> (text), (size_t) sqlite3_column_bytes (statement, i));
            }
        }

        result += '\n';
    }

    sqlite3_finalize (statement);
    return result;
}

std::string createStatementOf (RawDatabase& db, const std::string& table)
{
    return db.scalar ("select sql from sqlite_master where type = 'table' and name = '" + table + "'");
}

ProgramResult runProgram (const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& workingDirectory)
{
    auto output = process_runner::run (program, arguments, workingDirectory);
    return { output.status.code, std::move (output.out), std::move (output.err) };
}

ProgramResult runUnprivileged (const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& workingDirectory)
{
    const auto command = unprivileged_account::command (program, arguments);
    return runProgram (command.program, command.arguments, workingDirectory);
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.data(), bytes.size());
}

std::map<std::string, std::string> snapshotOf (const std::filesystem::path& folder)
{
    std::map<std::string, std::string> entries;

    for (const auto& entry : std::filesystem::recursive_directory_iterator (folder))
    {
        // operator[] creates the entry, keyed by the native relative path, before its contents are
        // filled in.
        auto& bytes = entries[std::filesystem::relative (entry.path(), folder).native()];

        if (entry.is_directory())
        {
            bytes = "<folder>";
            continue;
        }

        // Binary mode keeps the bytes unchanged, so any edit to a file shows up as a changed map
        // value.
        std::ifstream in (entry.path(), std::ios::binary);
        std::ostringstream read;
        read << in.rdbuf();
        bytes = read.str();
    }

    return entries;
}

} // namespace testing_support
