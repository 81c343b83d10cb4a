#include "TestSupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace testing_support
{

TemporaryFolder::TemporaryFolder()
{
    char pattern[] = "/tmp/orvane_test_XXXXXX";
    const char* made = mkdtemp (pattern);
    folder = juce::File (made != nullptr ? juce::String (made) : juce::String ("/tmp/orvane_test_fallback"));
    folder.createDirectory();
}

TemporaryFolder::~TemporaryFolder()
{
    folder.deleteRecursively (false);
}

RawDatabase::RawDatabase (const std::string& path)
{
    if (sqlite3_open_v2 (path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg (db);

    sqlite3_busy_timeout (db, 10000);
}

RawDatabase::~RawDatabase()
{
    sqlite3_close_v2 (db);
}

bool RawDatabase::exec (const std::string& sql, bool mayFail)
{
    char* error = nullptr;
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
            static const char* const typeNames[] = { "", "int", "real", "text", "blob", "null" };
            const int type = sqlite3_column_type (statement, i);
            const auto* text = sqlite3_column_text (statement, i);

            if (i > 0)
                result += '|';

            result += typeNames[type];
            result += ':';

            if (type == SQLITE_FLOAT)
            {
                char buffer[64];
                snprintf (buffer, sizeof (buffer), "%.17g", sqlite3_column_double (statement, i));
                result += buffer;
            }
            else if (text != nullptr)
            {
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

namespace
{
    std::string readWhole (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }
}

ProgramResult runProgram (const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& workingDirectory)
{
    char outPattern[] = "/tmp/orvane_out_XXXXXX";
    char errPattern[] = "/tmp/orvane_err_XXXXXX";
    const int outFd = mkstemp (outPattern);
    const int errFd = mkstemp (errPattern);

    std::vector<char*> argv;
    argv.push_back (const_cast<char*> (program.c_str()));

    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    argv.push_back (nullptr);

    ProgramResult result;
    const pid_t pid = fork();

    if (pid == 0)
    {
        dup2 (outFd, 1);
        dup2 (errFd, 2);

        if (! workingDirectory.empty() && chdir (workingDirectory.c_str()) != 0)
            _exit (127);

        execv (program.c_str(), argv.data());
        _exit (127);
    }

    int status = 0;

    if (pid > 0 && waitpid (pid, &status, 0) == pid && WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);

    close (outFd);
    close (errFd);
    result.out = readWhole (outPattern);
    result.err = readWhole (errPattern);
    unlink (outPattern);
    unlink (errPattern);
    return result;
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.data(), bytes.size());
}

} // namespace testing_support
