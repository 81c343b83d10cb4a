#pragma once

// Helpers for the unit tests of the content database layer: a fixture giving
// each test its own database file, a log of the statements a connection really
// runs, and a scoped change of the local time zone.

#include "TestSupport.h"

#include "sql/Database.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace layer_testing
{

// Records the text of every statement that starts running on a connection,
// as SQLite reports it (SQLITE_TRACE_STMT). Comment lines that SQLite reports
// for trigger programs are left out.
class StatementLog
{
public:
    // Starts recording on `connection`, which must outlive the log; the
    // destructor stops it. One log a connection at a time.
    explicit StatementLog (sqlite3* connection);
    ~StatementLog();

    StatementLog (const StatementLog&) = delete;
    StatementLog& operator= (const StatementLog&) = delete;

    const std::vector<std::string>& statements() const { return texts; }
    void clear() { texts.clear(); }

    // How many recorded statements have exactly the text `text`.
    int countOf (const std::string& text) const;

    // The statements whose text begins with `prefix`.
    std::vector<std::string> startingWith (const std::string& prefix) const;

private:
    static int onStatement (unsigned type, void* context, void*, void* x);

    sqlite3* handle;
    std::vector<std::string> texts;
};

// Each test gets a fresh database file in its own temporary folder, opened
// through the layer, and a raw connection on the same file for building
// fixtures and checking results behind the layer's back.
class LayerDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (database.open (path)); }

    testing_support::TemporaryFolder folder;
    std::string path = folder.path ("content.db");
    sql::Database database;
    testing_support::RawDatabase raw { path };
};

// Sets the TZ environment variable for the lifetime of the object and puts
// the previous value back afterwards.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone (const char* zone);
    ~ScopedTimeZone();

    ScopedTimeZone (const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator= (const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> previous;
};

} // namespace layer_testing
