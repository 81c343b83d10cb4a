/*
 * Maps a column list onto an sql::FieldSet and runs each table operation under one lock. withTable
 * takes the lock, checks isUsable and builds a fresh sql::Table for that one call. The constructor
 * puts the primary-key field "_ID" first, then one field per other column, then an end marker. A
 * row becomes a record by writing each value as text into the field of the same name. A record
 * becomes a row again by matching field names and sql types against the column list. Updates first
 * find the row's "_ID" through the key column and then build an update statement.
 */
#include "KXDatabaseTable.h"
#include "KXValueText.h"

namespace
{
    // This is the integer primary key of every table. A column with this name in the list is
    // skipped so that the field is not declared twice.
    const char* const keyFieldName = "_ID";

    // The key field of a record's field set and its value; null when the set has
    // no key field or the record has no value at its position.
    sql::Value* keyValueOf (sql::Record& record)
    {
        // Fields are scanned in order and the first one with the key role wins. The constructor
        // places "_ID" first, so that is the field found.
        auto* fieldSet = record.getFieldSet();

        for (int i = 0; fieldSet != nullptr && i < fieldSet->count(); ++i)
            if (auto* field = fieldSet->getByIndex (i); field->role == sql::field_role_key)
                return record.getValueAt (field->index);

        return nullptr;
    }
}

// Any code other than Float, String or Time maps to an integer field. _convertRecordToRow compares
// a record's field type against this mapping.
int KXDatabaseTable::fieldTypeOf (int columnType)
{
    switch (columnType)
    {
        case kKXDatabaseColumnType_Float:   return sql::field_type_float;
        case kKXDatabaseColumnType_String:  return sql::field_type_text;
        case kKXDatabaseColumnType_Time:    return sql::field_type_time;
        default:                            return sql::field_type_integer;
    }
}

KXDatabaseTable::KXDatabaseTable (sql::Database& databaseToUse, const juce::String& name,
                                  const KXDatabaseColumnList& columnList, const juce::String& keyColumn)
    : database (databaseToUse),
      tableName (name),
      columns (columnList),
      keyColumnName (keyColumn)
{
    // fieldSet is built over fields.data(), so fields must not grow after the set is made.
    const juce::ScopedLock sl (lock);

    fields.clear();
    fields.push_back ({ keyFieldName, sql::field_role_key, sql::field_type_integer, -1, sql::field_flag_primary_key });

    // With an empty column list, no end marker or field set is made and fieldSet stays null.
    // deleteRow then reports success without touching the database.
    if (columns.isEmpty())
        return;

    for (const auto& column : columns)
    {
        if (column.name == keyFieldName)
            continue;

        fields.push_back ({ KXValueText::toUtf8 (column.name), sql::field_role_normal, fieldTypeOf (column.type), -1, 0 });

        // hasTextKey is set only when the key column is in the list with String type. A key column
        // named "_ID" is skipped above and never sets it, so lookups by text, updateRow and
        // deleteRow all return false for that table.
        if (column.name == keyColumnName && column.type == kKXDatabaseColumnType_String)
            hasTextKey = true;
    }

    fields.push_back ({ "", sql::field_role_end, sql::field_type_none, -1, 0 });
    fieldSet = std::make_unique<sql::FieldSet> (fields.data());

    withTable (false, [] (sql::Table& table) { return table.create(); });
}

KXDatabaseTable::~KXDatabaseTable() = default;

template <typename Result, typename Work>
Result KXDatabaseTable::withTable (Result failure, Work&& work)
{
    const juce::ScopedLock sl (lock);

    if (! isUsable())
        return failure;

    // The lock is held while the work runs, so the lambdas may read members and call the
    // conversion helpers.
    sql::Table table (database, KXValueText::toUtf8 (tableName), fieldSet.get());
    return work (table);
}

int KXDatabaseTable::numberOfRows()
{
    return withTable (0, [] (sql::Table& table) { return table.open() ? table.recordCount() : 0; });
}

bool KXDatabaseTable::getRowFromTable (int rowID, KXDatabaseRow& row)
{
    return withTable (false, [&] (sql::Table& table)
    {
        auto* record = table.getRecordByKeyId (rowID);

        if (record == nullptr)
            return false;

        _convertRecordToRow (record, row, false);
        return true;
    });
}

bool KXDatabaseTable::getRowFromTable (const juce::String& key, KXDatabaseRow& row)
{
    // juce::CriticalSection is re-entrant, so withTable can take the lock again while this scope
    // holds it.
    const juce::ScopedLock sl (lock);

    if (! hasTextKey)
        return false;

    return withTable (false, [&] (sql::Table& table)
    {
        auto* record = table.getRecordByIdentifer (KXValueText::toUtf8 (keyColumnName), KXValueText::toUtf8 (key));

        if (record == nullptr)
            return false;

        _convertRecordToRow (record, row, false);
        return true;
    });
}

bool KXDatabaseTable::rowExists (const juce::String& key)
{
    return withTable (false, [&] (sql::Table& table)
    {
        return table.getRecordByIdentifer (KXValueText::toUtf8 (keyColumnName), KXValueText::toUtf8 (key)) != nullptr;
    });
}

bool KXDatabaseTable::findRowID (const juce::String& key, juce::int64& rowID)
{
    return withTable (false, [&] (sql::Table& table)
    {
        auto* record = table.getRecordByIdentifer (KXValueText::toUtf8 (keyColumnName), KXValueText::toUtf8 (key));
        auto* value = record == nullptr ? nullptr : keyValueOf (*record);

        if (value == nullptr)
            return false;

        rowID = value->isNull() ? 0 : sql::parseInt64 (value->getText().c_str());
        return true;
    });
}

int KXDatabaseTable::getRowIDForUUID (const juce::String& key)
{
    juce::int64 rowID = 0;

    if (! findRowID (key, rowID))
        return -1;

    // For example, an "_ID" of 4294967297 (2^32 + 1) yields 1.
    return (int) (unsigned int) (unsigned long long) rowID; // the low 32 bits, as the id is read
}

bool KXDatabaseTable::addRow (const KXDatabaseRow& row)
{
    return withTable (false, [&] (sql::Table& table)
    {
        sql::Record record (fieldSet.get());
        // The key value is found before conversion, so a field set without a key fails early. It
        // is set to null only after conversion, so an "_ID" carried in the row never reaches the
        // added record.
        auto* key = keyValueOf (record);

        if (key == nullptr)
            return false;

        _convertRowToRecord (row, &record);
        key->setNull();
        return table.addRecord (&record);
    });
}

std::string KXDatabaseTable::createStatement()
{
    return withTable (std::string(), [] (sql::Table& table) { return table.createSql(); });
}

juce::String KXDatabaseTable::updateStatement (sql::Record& record, juce::int64 rowID)
{
    // Table and field names are inserted unquoted, and each value is rendered by its own toSql for
    // the field's type. The key field appears only in the where clause.
    std::string statement = "update " + KXValueText::toUtf8 (tableName) + " set ";
    auto* recordFields = record.getFieldSet();
    const int count = recordFields->count();

    for (int i = 0; i < count; ++i)
    {
        const auto* field = recordFields->getByIndex (i);

        if (field->role == sql::field_role_key)
            continue;

        if (auto* value = record.getValue (field->name))
        {
            statement += field->name + "=" + value->toSql (field->type);

            if (i != count - 1)
                statement += ", ";
        }
    }

    return KXValueText::fromUtf8 (statement + " where _ID = " + KXValueText::writeInt (rowID));
}

bool KXDatabaseTable::updateRowWithID (juce::int64 rowID, const KXDatabaseRow& row)
{
    const juce::ScopedLock sl (lock);

    if (! isUsable())
        return false;

    sql::Record record (fieldSet.get());
    auto* key = keyValueOf (record);

    if (key == nullptr)
        return false;

    _convertRowToRecord (row, &record);
    // The key is set after conversion, so an "_ID" carried in the row cannot replace the target
    // id.
    key->setText (KXValueText::writeInt (rowID));
    return database.execute (KXValueText::toUtf8 (updateStatement (record, rowID)));
}

bool KXDatabaseTable::updateRow (const juce::String& key, const KXDatabaseRow& row)
{
    const juce::ScopedLock sl (lock);

    if (! hasTextKey || ! isUsable())
        return false;

    juce::int64 id = 0;

    if (! findRowID (key, id))
        return false;

    return updateRowWithID (id, row);
}

juce::String KXDatabaseTable::deleteStatement (const juce::String& key) const
{
    return "delete from " + tableName + " where " + keyColumnName + " = "
           + KXValueText::fromUtf8 (sql::quoted (KXValueText::toUtf8 (key)));
}

bool KXDatabaseTable::deleteRow (const juce::String& key)
{
    const juce::ScopedLock sl (lock);

    if (fieldSet == nullptr)
        return true;

    if (! hasTextKey || ! database.isOpen())
        return false;

    return database.execute (KXValueText::toUtf8 (deleteStatement (key)));
}

void KXDatabaseTable::_convertRecordToRow (sql::Record* record, KXDatabaseRow& row, bool withDefaults)
{
    const juce::ScopedLock sl (lock);

    if (record == nullptr)
        return;

    // The row is rebuilt from the column list, which discards whatever it held before. With
    // withDefaults, each typed column first gets its zero value, so columns missing from the
    // record still appear in the row.
    row = KXDatabaseRow (columns);

    if (withDefaults)
    {
        for (const auto& column : columns)
        {
            switch (column.type)
            {
                case kKXDatabaseColumnType_Int:     row.set (column.name, 0); break;
                case kKXDatabaseColumnType_Float:   row.set (column.name, 0.0f); break;
                case kKXDatabaseColumnType_String:  row.set (column.name, juce::String()); break;
                case kKXDatabaseColumnType_Time:    row.set (column.name, KXValueText::defaultTime()); break;
                default: break;
            }
        }
    }

    auto* recordFields = record->getFieldSet();
    const int n = recordFields == nullptr ? 0 : juce::jmin (recordFields->count(), record->count());

    for (int j = 0; j < n; ++j)
    {
        const auto* field = recordFields->getByIndex (j);
        const auto name = KXValueText::fromUtf8 (field->name);
        const auto* column = findTypedColumn (columns, name);

        // A field is read only when its name belongs to a typed column and its sql type equals
        // that column's mapping. Any other field is skipped.
        if (column == nullptr || field->type != fieldTypeOf (column->type))
            continue;

        const auto* value = record->getValueAt (j);
        // A null value becomes a null pointer: String then stores the empty text and Time stores
        // juce::Time(), while the Int and Float readers receive the null pointer.
        const char* text = value->isNull() ? nullptr : value->getText().c_str();

        switch (column->type)
        {
            case kKXDatabaseColumnType_Int:     row.set (name, KXValueText::readInt (text)); break;
            case kKXDatabaseColumnType_Float:   row.set (name, KXValueText::readFloat (text)); break;
            case kKXDatabaseColumnType_String:  row.set (name, text == nullptr ? juce::String() : KXValueText::fromUtf8 (value->getText())); break;
            case kKXDatabaseColumnType_Time:    row.set (name, text == nullptr ? juce::Time() : KXValueText::readTime (text)); break;
            default: break;
        }
    }
}

void KXDatabaseTable::_convertRowToRecord (const KXDatabaseRow& row, sql::Record* record)
{
    if (record == nullptr || record->getFieldSet() == nullptr)
        return;

    for (const auto& value : row.getValues())
    {
        std::string text;

        // A value that write refuses, or whose name has no field, is skipped, and that field keeps
        // whatever the record was built with.
        if (! KXValueText::write (value, text))
            continue;

        const auto* field = record->getFieldSet()->getByName (KXValueText::toUtf8 (value.name));

        if (field == nullptr)
            continue;

        if (auto* target = record->getValueAt (field->index))
            target->setText (text);
    }
}
