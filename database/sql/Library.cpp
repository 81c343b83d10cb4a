#include "Library.h"

#include <sqlite3.h>

namespace sql
{

void prepareLibrary()
{
    static const bool prepared = []
    {
        // SQLITE_MISUSE once SQLite is initialised: the setting stays.
        (void) sqlite3_config (SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();

    (void) prepared;
}

} // namespace sql
