// KXDatabaseTable's migration: rebuilding a stored table to the current layout.

#include "KXDatabaseTable.h"
#include "KXValueText.h"
#include "sql/RecordSet.h"
#include "sql/Statement.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace
{
    // How one field of the new layout gets its value from the old row, found
    // once per rebuild: the same outcome, field for field, as the conversion
    // through a typed row (record to row with defaults, row to record).
    struct FieldPlan
    {
        bool alwaysNull = false;    // no column of a known type stands behind the field
        bool isKey = false;         // "_ID": carried over as a whole 64-bit integer
        int columnType = kKXDatabaseColumnType_Int;
    };

    // The value that the typed round trip gives old column `column` of the
    // current row of `select`, bound to parameter `index`. False when the value
    // has no SQL form (a float that is not finite), where the literal would be
    // rejected too.
    bool bindConverted (sql::Statement& insert, int index, const FieldPlan& plan, sql::Statement& select, int column)
    {
        // A stored integer reads back as itself: no need to print and parse it.
        const bool isInteger = sqlite3_column_type (select.get(), column) == SQLITE_INTEGER;

        switch (plan.columnType)
        {
            case kKXDatabaseColumnType_Int:
            {
                long long value = 0;

                if (isInteger)
                    value = sqlite3_column_int64 (select.get(), column);
                else if (const char* text = select.columnText (column); plan.isKey && text != nullptr)
                    value = KXValueText::parseInt64 (text);
                else
                    value = KXValueText::readInt (text);

                if (! plan.isKey)
                    value = (int) (unsigned int) (unsigned long long) value; // the row keeps 32 bits

                // The literal of the smallest integer is read by SQL as a real.
                if (value == LLONG_MIN)
                    return sqlite3_bind_double (insert.get(), index, (double) value) == SQLITE_OK;

                return insert.bindInt64 (index, value);
            }

            case kKXDatabaseColumnType_Float:
            {
                const float value = KXValueText::readFloat (select.columnText (column));

                if (! std::isfinite (value))
                    return false;

                return insert.bindText (index, KXValueText::writeFloat (value)); // CAST to REAL in the statement
            }

            case kKXDatabaseColumnType_String:
            {
                // Bound without a copy: the insert runs before the read moves on.
                const char* text = select.columnText (column);
                return sqlite3_bind_text (insert.get(), index, text == nullptr ? "" : text, -1, SQLITE_STATIC) == SQLITE_OK;
            }

            case kKXDatabaseColumnType_Time:
            {
                if (! isInteger)
                {
                    const char* text = select.columnText (column);
                    return insert.bindInt64 (index, text == nullptr ? 0 : KXValueText::readTime (text).toMilliseconds() / 1000);
                }

                // Seconds to milliseconds and back, wrapping as the time value does.
                const auto seconds = (unsigned long long) sqlite3_column_int64 (select.get(), column);
                return insert.bindInt64 (index, (long long) (seconds * 1000ull) / 1000);
            }

            default:
                return false;
        }
    }

    // The default a column gets when the old table has no value for it.
    bool bindDefault (sql::Statement& insert, int index, const FieldPlan& plan)
    {
        switch (plan.columnType)
        {
            case kKXDatabaseColumnType_Int:     return insert.bindInt64 (index, 0);
            case kKXDatabaseColumnType_Float:   return insert.bindText (index, KXValueText::writeFloat (0.0f));
            case kKXDatabaseColumnType_String:  return insert.bindText (index, {});
            case kKXDatabaseColumnType_Time:    return insert.bindInt64 (index, KXValueText::defaultTime().toMilliseconds() / 1000);
            default:                            return false;
        }
    }
}

bool KXDatabaseTable::migrate()
{
    return rebuildIfOutdated (true);
}

bool KXDatabaseTable::migrateThroughRows()
{
    return rebuildIfOutdated (false);
}

bool KXDatabaseTable::rebuildIfOutdated (bool streaming)
{
    const juce::ScopedLock sl (lock);

    {
        sql::RecordSet layout (db);

        if (! layout.query ("pragma table_info(" + KXValueText::toUtf8 (tableName) + ")"))
            return true;

        if (layout.count() == fieldCount())
            return true;
    }

    database.transactionBeginImmediate();

    bool committed = false;

    if (fieldSet != nullptr && db != nullptr)
    {
        sql::Table newTable (db, "new_" + KXValueText::toUtf8 (tableName), fieldSet.get());

        committed = newTable.create()
                 && (streaming ? copyRowsStreaming() : copyRowsThroughRecords (newTable))
                 && runStatement ("DROP TABLE " + tableName)
                 && runStatement ("ALTER TABLE new_" + tableName + " RENAME TO " + tableName)
                 && database.transactionCommit();
    }

    if (! committed)
        database.transactionRollback();

    return committed;
}

// Copies every row of the old table into the new one through the typed row
// form. Row ids are carried over whole (64 bits) and text columns byte for
// byte; every other value takes the row's typed round trip.
bool KXDatabaseTable::copyRowsThroughRecords (sql::Table& newTable)
{
    sql::Table oldTable (db, KXValueText::toUtf8 (tableName), fieldSet.get());

    if (! oldTable.open())
        return false;

    for (int i = 0; i < oldTable.recordCount(); ++i)
    {
        auto* oldRecord = oldTable.getRecord (i);

        KXDatabaseRow row;
        _convertRecordToRow (oldRecord, row, true);

        sql::Record record (fieldSet.get());
        _convertRowToRecord (row, &record);

        for (int j = 0; j < oldRecord->count() && j < record.count(); ++j)
        {
            const auto* field = fieldSet->getByIndex (j);
            const auto* oldValue = oldRecord->getValueAt (j);

            if (oldValue->isNull() || record.getValueAt (j)->isNull())
                continue;

            if (field->role == sql::field_role_key)
                record.getValueAt (j)->setText (KXValueText::writeInt (KXValueText::parseInt64 (oldValue->getText().c_str())));
            else if (field->type == sql::field_type_text)
                record.getValueAt (j)->setText (oldValue->getText());
        }

        if (! newTable.addRecord (&record))
            return false;
    }

    return true;
}

// The same copy with one prepared read and one prepared insert, one row in
// memory at a time. Falls back to the copy through records for a layout whose
// fields do not map one to one onto columns of known types.
bool KXDatabaseTable::copyRowsStreaming()
{
    const int count = fieldSet->count();
    std::vector<FieldPlan> plans ((size_t) count);
    std::string names, parameters;

    const auto copyThroughRecords = [this]
    {
        sql::Table newTable (db, "new_" + KXValueText::toUtf8 (tableName), fieldSet.get());
        return copyRowsThroughRecords (newTable);
    };

    for (int j = 0; j < count; ++j)
    {
        const auto* field = fieldSet->getByIndex (j);
        const auto name = KXValueText::fromUtf8 (field->name);
        auto& plan = plans[(size_t) j];

        if (fieldSet->getByName (field->name) != &fields[(size_t) j])
            return copyThroughRecords(); // two fields share a name

        const KXDatabaseColumn* column = nullptr;

        for (const auto& c : columns)
            if (column == nullptr && c.name == name)
                column = &c;

        if (column == nullptr || column->type < 0 || column->type > 3)
        {
            plan.alwaysNull = true;
        }
        else if (field->type != fieldTypeOf (column->type))
        {
            return copyThroughRecords();
        }

        plan.isKey = field->role == sql::field_role_key;
        plan.columnType = column == nullptr ? -1 : column->type;

        names += (j > 0 ? ", " : "") + field->name;
        parameters += j > 0 ? ", " : "";
        parameters += plan.columnType == kKXDatabaseColumnType_Float ? "CAST(? AS REAL)" : "?";
    }

    const auto oldName = KXValueText::toUtf8 (tableName);
    sql::Statement select (db, "select * from " + oldName);
    sql::Statement insert (db, "insert into new_" + oldName + " (" + names + ") values (" + parameters + ")");

    if (! select.isValid() || ! insert.isValid())
        return false;

    bool failed = false;

    const bool read = select.forEachRow ([&]
    {
        const int oldCount = select.columnCount();

        for (int j = 0; j < count && ! failed; ++j)
        {
            const auto& plan = plans[(size_t) j];
            const int index = j + 1;

            failed = ! (plan.alwaysNull ? insert.bindNull (index)
                        : j < oldCount  ? bindConverted (insert, index, plan, select, j)
                                        : bindDefault (insert, index, plan));
        }

        failed = failed || insert.step() != SQLITE_DONE;
        insert.reset();
        return ! failed;
    });

    return read && ! failed;
}
