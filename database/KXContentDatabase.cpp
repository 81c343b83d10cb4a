#include "KXContentDatabase.h"
#include "sql/RecordSet.h"

bool openContentDatabase (sql::Database& database, const juce::String& path)
{
    if (! database.open (path.toStdString()))
        return false;

    if (sqlite3_db_readonly (database.getHandle(), "main") != 0)
        return false;

    // Reading the schema is what finds a file that is not a database.
    sql::RecordSet schema (database.getHandle());
    return schema.query ("select count(*) from sqlite_master");
}
