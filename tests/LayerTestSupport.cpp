/*
 * Implements the test helpers: StatementLog hooks SQLite's statement trace on construction and
 * unhooks it in its destructor, and tests query the collected texts by exact text or prefix.
 * ScopedTimeZone saves TZ, sets the given zone, and restores or unsets it on destruction.
 */
#include "LayerTestSupport.h"

#include <cstdlib>
#include <ctime>

namespace layer_testing
{

StatementLog::StatementLog (sqlite3* connection) : handle (connection)
{
    // Passing this as the context lets the static callback reach this log's vector.
    sqlite3_trace_v2 (handle, SQLITE_TRACE_STMT, &StatementLog::onStatement, this);
}

StatementLog::~StatementLog()
{
    sqlite3_trace_v2 (handle, 0, nullptr, nullptr);
}

int StatementLog::countOf (const std::string& text) const
{
    int n = 0;

    for (const auto& t : texts)
        n += t == text ? 1 : 0;

    return n;
}

std::vector<std::string> StatementLog::startingWith (const std::string& prefix) const
{
    std::vector<std::string> result;

    for (const auto& t : texts)
        if (t.compare (0, prefix.size(), prefix) == 0)
            result.push_back (t);

    return result;
}

int StatementLog::onStatement (unsigned type, void* context, void*, void* x)
{
    if (type == SQLITE_TRACE_STMT && x != nullptr)
    {
        const std::string text (static_cast<const char*> (x));

        // Trigger programs are reported as lines starting with "--", which are left out.
        if (text.compare (0, 2, "--") != 0)
            static_cast<StatementLog*> (context)->texts.push_back (text);
    }

    return 0;
}

ScopedTimeZone::ScopedTimeZone (const char* zone)
{
    if (const char* old = std::getenv ("TZ"))
        previous = std::string (old);

    setenv ("TZ", zone, 1);
    // Without tzset the C time functions would keep using the zone they last read.
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    if (previous)
        setenv ("TZ", previous->c_str(), 1);
    else
        unsetenv ("TZ");

    tzset();
}

} // namespace layer_testing
