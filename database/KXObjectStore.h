#pragma once

#include "KXDatabaseTable.h"
#include "KXValueText.h"

// The operations every object store offers on objects of type T.
template <typename T>
class KXObjectStoreInterface
{
public:
    virtual ~KXObjectStoreInterface() = default;

    virtual const juce::String& getName() const = 0;
    virtual KXDatabaseTable& getTable() = 0;

    // 0 on failure.
    [[nodiscard]] virtual int getNumberOfObjects() = 0;

    // True when the object is stored afterwards (an object whose uuid is
    // stored already is left as it is stored).
    [[nodiscard]] virtual bool addObjectToStore (const T& object) = 0;

    // False when no row holds the object's uuid or the write failed.
    [[nodiscard]] virtual bool updateObject (const T& object) = 0;

    // True with `object` filled; false with `object` untouched.
    [[nodiscard]] virtual bool getObject (const juce::String& uuid, T& object) = 0;
    [[nodiscard]] virtual bool getObjectAtRow (int rowID, T& object) = 0;
    [[nodiscard]] virtual bool getObjectAtIndex (int index, T& object) = 0;

    // True when relationships and row were deleted, or nothing was stored.
    [[nodiscard]] virtual bool deleteObjectFromStore (const T& object) = 0;
    [[nodiscard]] virtual bool deleteObjectWithUUIDFromStore (const juce::String& uuid) = 0;

    // -1 when no row holds the uuid.
    [[nodiscard]] virtual int getRowIDForUUID (const juce::String& uuid) = 0;

    // Empty when no row has that id.
    [[nodiscard]] virtual juce::String getUUIDForRowID (int rowID) = 0;

    [[nodiscard]] virtual bool objectWithUUIDExists (const juce::String& uuid) = 0;
    [[nodiscard]] virtual bool migrate() = 0;
};

// A typed face on one table. Subclasses supply the three hooks and say how an
// object carries its uuid through uuidOf(). Owns its table; the database is
// borrowed, and destroying the store touches neither it nor the file.
template <typename T>
class KXObjectStore : public KXObjectStoreInterface<T>
{
public:
    KXObjectStore (sql::Database& database, const juce::String& tableName,
                   const KXDatabaseColumnList& columnList, const juce::String& keyColumnName)
        : table (database, tableName, columnList, keyColumnName), columns (columnList)
    {
    }

    const juce::String& getName() const override            { return table.getTableName(); }
    KXDatabaseTable& getTable() override                     { return table; }
    int getNumberOfObjects() override                        { return table.numberOfRows(); }
    int getRowIDForUUID (const juce::String& uuid) override  { return table.getRowIDForUUID (uuid); }
    bool objectWithUUIDExists (const juce::String& uuid) override { return table.rowExists (uuid); }
    bool migrate() override                                  { return table.migrate(); }

    bool addObjectToStore (const T& object) override
    {
        if (table.rowExists (uuidOf (object)))
            return true;

        KXDatabaseRow row (columns);
        return convertObjectToRow (object, row) && table.addRow (row);
    }

    bool updateObject (const T& object) override
    {
        KXDatabaseRow row (columns);
        return convertObjectToRow (object, row) && table.updateRow (uuidOf (object), row);
    }

    bool getObject (const juce::String& uuid, T& object) override
    {
        KXDatabaseRow row (columns);
        return table.getRowFromTable (uuid, row) && convertRowToObject (row, object);
    }

    bool getObjectAtRow (int rowID, T& object) override
    {
        KXDatabaseRow row (columns);
        return table.getRowFromTable (rowID, row) && convertRowToObject (row, object);
    }

    bool getObjectAtIndex (int index, T& object) override
    {
        KXDatabaseRow row (columns);
        bool found = false;

        {
            const juce::ScopedLock sl (table.lock);

            if (! table.isUsable())
                return false;

            const auto name = KXValueText::toUtf8 (table.tableName);
            sql::Table query (table.database, name, table.fieldSet.get());

            if (auto* record = query.selectFirst ("SELECT * FROM " + name + " LIMIT 1 OFFSET " + KXValueText::writeInt (index)))
            {
                table._convertRecordToRow (record, row, false);
                found = true;
            }
        }

        return found && convertRowToObject (row, object);
    }

    bool deleteObjectFromStore (const T& object) override
    {
        const bool relationshipsDeleted = deleteRelationshipsForObject (object);
        return table.deleteRow (uuidOf (object)) && relationshipsDeleted;
    }

    bool deleteObjectWithUUIDFromStore (const juce::String& uuid) override
    {
        T object;

        if (! this->getObject (uuid, object))
            return true;

        const bool relationshipsDeleted = deleteRelationshipsForObject (object);
        return table.deleteRow (uuid) && relationshipsDeleted;
    }

    juce::String getUUIDForRowID (int rowID) override
    {
        const juce::ScopedLock sl (table.lock);

        if (! table.isUsable())
            return {};

        sql::Table query (table.database, KXValueText::toUtf8 (table.tableName), table.fieldSet.get());
        auto* record = query.getRecordByKeyId (rowID);

        if (record == nullptr)
            return {};

        auto* value = record->getValue (KXValueText::toUtf8 (table.keyColumnName));

        if (value == nullptr || value->isNull())
            return {};

        return KXValueText::fromUtf8 (value->getText());
    }

    // Hooks. False stops the operation before any statement runs.
    [[nodiscard]] virtual bool convertObjectToRow (const T& object, KXDatabaseRow& row) = 0;
    [[nodiscard]] virtual bool convertRowToObject (const KXDatabaseRow& row, T& object) = 0;
    [[nodiscard]] virtual bool deleteRelationshipsForObject (const T& object) = 0;

protected:
    // The uuid (key text) an object is stored under.
    virtual juce::String uuidOf (const T& object) const = 0;

private:
    KXDatabaseTable table;
    KXDatabaseColumnList columns;

    JUCE_DECLARE_NON_COPYABLE (KXObjectStore)
};
