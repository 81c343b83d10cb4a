// KXDatabaseTable's streaming reads: one prepared statement, one row at a time.

#include "KXDatabaseTable.h"
#include "KXValueText.h"
#include "sql/Statement.h"

bool KXDatabaseTable::forEachRow (const std::function<bool (KXDatabaseRow&)>& visit, const juce::String& condition)
{
    const juce::ScopedLock sl (lock);

    if (! isUsable())
        return false;

    auto sql = "select * from " + KXValueText::toUtf8 (tableName);

    // The condition is appended as raw SQL after " where ", so it must be a complete SQL
    // expression; an empty one selects every row.
    if (condition.isNotEmpty())
        sql += " where " + KXValueText::toUtf8 (condition);

    sql::Statement select (database, sql);

    if (! select.isValid())
        return false;

    return select.forEachRow ([&]
    {
        sql::Record record (fieldSet.get());
        // Every column is read as text, and the typed row is parsed from that text.
        record.setColumns (select.columnCount(), [&select] (int i) { return select.columnText (i); });

        KXDatabaseRow row;
        // Each row gets a fresh KXDatabaseRow, so no value carries over from the previous row; the
        // visitor's return value goes back to the statement's row loop.
        _convertRecordToRow (&record, row, false);
        return visit (row);
    });
}
