/*
 * Runs SQL text through sqlite3_exec, whose row callback turns each returned row into a Record
 * over this set's fields and appends it. query() first clears the previous rows and error, so
 * records from an earlier query do not survive it.
 */
#include "RecordSet.h"
#include "Database.h"

#include <sqlite3.h>

namespace sql
{

RecordSet::RecordSet (sqlite3* h, FieldSet* fs) : handle (h), fieldSet (*fs) {}

RecordSet::RecordSet (sqlite3* h) : handle (h), fieldSet (nullptr) {}

RecordSet::RecordSet (Database& database, FieldSet* fs) : RecordSet (database.getHandle(), fs) {}

RecordSet::RecordSet (Database& database) : RecordSet (database.getHandle()) {}

bool RecordSet::query (const std::string& sql)
{
    errorMessage.clear();
    records.clear();
    resultCode = SQLITE_ERROR;

    char* error = nullptr;
    resultCode = sqlite3_exec (handle, sql.c_str(), &RecordSet::on_next_record, this, &error);

    if (error != nullptr)
    {
        // SQLite can hand back a message even on success; only a failure keeps it, and the buffer
        // is freed either way.
        if (resultCode != SQLITE_OK)
            errorMessage = error;

        sqlite3_free (error);
    }

    return resultCode == SQLITE_OK;
}

int RecordSet::on_next_record (void* recordSet, int columnCount, char** columnTexts, char** /*columnNames*/)
{
    auto& self = *static_cast<RecordSet*> (recordSet);

    Record record (&self.fieldSet);
    record.setColumns (columnCount, [columnTexts] (int i) { return columnTexts[i]; });

    self.records.push_back (std::move (record));
    // Returning nonzero here would make sqlite3_exec abort the query with SQLITE_ABORT.
    return 0;
}

Record* RecordSet::getRecord (int index)
{
    if (index < 0 || index >= count())
        return nullptr;

    return &records[(size_t) index];
}

} // namespace sql
