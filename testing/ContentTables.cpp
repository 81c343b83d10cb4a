/*
 * Builds CREATE TABLE statements from the leading column definitions of a comma-separated list, so
 * tests can make older table layouts as prefixes of the current ones.
 */
#include "ContentTables.h"

namespace content_tables
{

std::string leadingColumns (const std::string& columns, int count)
{
    std::string kept;
    size_t start = 0;

    for (int i = 0; i < count && start < columns.size(); ++i)
    {
        // Definitions are split only on ", "; for example, count 2 over "a X, b Y, c Z" gives "a
        // X, b Y", and a count of 0 or less gives an empty list.
        const size_t comma = columns.find (", ", start);
        kept += (i > 0 ? ", " : "") + columns.substr (start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? columns.size() : comma + 2;
    }

    return kept;
}

std::string createTable (const std::string& name, const std::string& columns, int count)
{
    return "CREATE TABLE " + name + " (" + leadingColumns (columns, count) + ")";
}

} // namespace content_tables
