// KXDatabaseTable::migrate(): rebuilding a stored table to the current layout.

#include "KXDatabaseTable.h"
#include "KXValueText.h"
#include "sql/RecordSet.h"

bool KXDatabaseTable::migrate()
{
    const juce::ScopedLock sl (lock);

    {
        sql::RecordSet layout (db);

        if (! layout.query ("pragma table_info(" + KXValueText::toUtf8 (tableName) + ")"))
            return true;

        if (layout.count() == fieldCount())
            return true;
    }

    database.transactionBegin();

    bool committed = false;

    if (fieldSet != nullptr && db != nullptr)
    {
        sql::Table newTable (db, "new_" + KXValueText::toUtf8 (tableName), fieldSet.get());

        committed = newTable.create()
                 && migrateRows (newTable)
                 && runStatement ("DROP TABLE " + tableName)
                 && runStatement ("ALTER TABLE new_" + tableName + " RENAME TO " + tableName)
                 && database.transactionCommit();
    }

    if (! committed)
        database.transactionRollback();

    return committed;
}

// Copies every row of the old table into `newTable` through the typed row
// form. Row ids are carried over whole (64 bits) and text columns byte for byte;
// every other value takes the row's typed round trip.
bool KXDatabaseTable::migrateRows (sql::Table& newTable)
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
