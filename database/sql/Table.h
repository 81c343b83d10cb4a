#pragma once

#include "FieldSet.h"
#include "Record.h"
#include "RecordSet.h"

#include <string>

struct sqlite3;

namespace sql
{

class Database;

// A named table over a field set. Every statement is composed as text; the
// table name and field names are inserted unquoted, text values quoted with
// their single quotes doubled.
//
// The connection is borrowed. open(), the lookups and create()'s CREATE statement
// run through the table's own record set, so a record they return lives until
// the next of those calls. The existence check and addRecord() use temporary
// record sets and leave the table's rows alone.
class Table
{
public:
    Table (sqlite3* handle, const std::string& tableName, FieldSet* fieldSet);

    // The same on a connection, which must stay open while statements run.
    Table (Database& database, const std::string& tableName, FieldSet* fieldSet);

    Table (const Table&) = delete;
    Table& operator= (const Table&) = delete;

    // True when a table of this name exists (its columns are not compared) or
    // was created from the field set.
    [[nodiscard]] bool create();

    // Reads every row into the table's record set. False on failure.
    [[nodiscard]] bool open();

    // The row whose "_ID" equals `id`; null when none or on failure.
    Record* getRecordByKeyId (long long id);

    // The first row whose column `fieldName` holds the text `value`; null when
    // none or on failure. `fieldName` is inserted unchanged.
    Record* getRecordByIdentifer (const std::string& fieldName, const std::string& value);

    // Runs `sql` through the table's own record set; its first row, or null
    // when there is none or the statement failed.
    Record* selectFirst (const std::string& sql);

    // Inserts `record` as a new row, writing every field of the record's own
    // field set that has a value. False for a null record or a failed insert.
    [[nodiscard]] bool addRecord (Record* record);

    int recordCount() const { return recordSet.count(); }
    Record* getRecord (int index) { return recordSet.getRecord (index); }
    FieldSet* getFieldSet() { return recordSet.getFieldSet(); }

    // The code and text of the last statement run through the table's own record set.
    int getResultCode() const { return recordSet.getResultCode(); }
    const std::string& getErrorMessage() const { return recordSet.getErrorMessage(); }

    // The exact texts this table sends.
    std::string existenceCheckSql() const;
    std::string createSql();
    std::string insertSql (Record& record) const;

private:
    sqlite3* handle;
    std::string tableName;
    RecordSet recordSet;
};

} // namespace sql
