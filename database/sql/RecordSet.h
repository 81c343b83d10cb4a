#pragma once

#include "FieldSet.h"
#include "Record.h"

#include "ResultCodes.h"

#include <string>
#include <vector>

struct sqlite3;

namespace sql
{

class Database;

// Runs one piece of SQL text at a time and keeps every row it returns as a
// record over the record set's own copy of the field list. Columns are paired
// with fields by position only.
//
// The connection is borrowed. Records live until the next query() or until the
// record set is destroyed. Not copyable: records point at its field set.
class RecordSet
{
public:
    // Copies the field list of `fieldSet`, which must not be null.
    RecordSet (sqlite3* handle, FieldSet* fieldSet);

    // A record set without fields: rows are kept as empty records, enough to count them.
    explicit RecordSet (sqlite3* handle);

    // The same two on a connection, which must stay open while queries run.
    RecordSet (Database& database, FieldSet* fieldSet);
    explicit RecordSet (Database& database);

    RecordSet (const RecordSet&) = delete;
    RecordSet& operator= (const RecordSet&) = delete;

    // Runs `sql` with sqlite3_exec. False when SQLite reports a failure; its
    // code and text are then kept here until the next query. Rows that arrived
    // before a failure stay.
    [[nodiscard]] bool query (const std::string& sql);

    // The row callback given to sqlite3_exec; `recordSet` is the RecordSet.
    static int on_next_record (void* recordSet, int columnCount, char** columnTexts, char** columnNames);

    int count() const { return (int) records.size(); }

    // Null when out of range; lives until the next query().
    Record* getRecord (int index);

    FieldSet* getFieldSet() { return &fieldSet; }
    const std::string& getErrorMessage() const { return errorMessage; }
    int getResultCode() const { return resultCode; }

private:
    sqlite3* handle;
    std::string errorMessage;
    int resultCode = resultError;
    FieldSet fieldSet;
    std::vector<Record> records;
};

} // namespace sql
