// KXDatabaseTable's migration: rebuilding a stored table to the current layout.
//
// The rebuild follows SQLite's procedure for schema changes that ALTER TABLE
// cannot make, in one transaction: create "new_<table>", copy the rows, drop
// the old table, rename the new one into its place (with legacy_alter_table on,
// so that views and triggers elsewhere that name the table are neither parsed
// nor rewritten), then re-create the table's own indexes and triggers from
// their stored texts.

#include "KXDatabaseTable.h"
#include "KXSqlConversions.h"
#include "KXValueText.h"
#include "sql/Statement.h"
#include "sql/Transaction.h"

#include <algorithm>

namespace
{
    // The value a column of type code `type` (0 to 3) gets when the old table
    // has none for it.
    std::string defaultOf (int type)
    {
        switch (type)
        {
            case kKXDatabaseColumnType_Int:     return "0";
            case kKXDatabaseColumnType_Float:   return "0.0";
            case kKXDatabaseColumnType_String:  return "''";
            default:                            return KXValueText::writeTime (KXValueText::defaultTime());
        }
    }

    std::string oldColumn (int index) { return "c" + std::to_string (index); }

    // Reads a one-row, one-integer pragma. False when it could not be read.
    bool readFlag (sql::Database& database, const std::string& pragma, bool& value)
    {
        sql::Statement statement (database, pragma);

        if (statement.next() != sql::Statement::Step::row)
            return false;

        value = statement.columnInt64 (0) != 0;
        return true;
    }

    // Gives a connection setting (a pragma taking ON or OFF) the value `wanted`
    // for its own lifetime when it holds `current`, and sets it back after.
    // Settings a transaction ignores (foreign_keys) must be changed outside one.
    class ScopedSetting
    {
    public:
        ScopedSetting (sql::Database& db, const char* pragmaName, bool current, bool wanted)
            : database (db), name (pragmaName), original (current),
              changed (current != wanted && database.execute (statementFor (wanted))),
              holds (changed || current == wanted)
        {
        }

        ~ScopedSetting()
        {
            if (changed)
                (void) database.execute (statementFor (original));
        }

        ScopedSetting (const ScopedSetting&) = delete;
        ScopedSetting& operator= (const ScopedSetting&) = delete;

        // False when the setting could not be given the wanted value.
        [[nodiscard]] bool isSet() const { return holds; }

    private:
        std::string statementFor (bool on) const { return std::string ("PRAGMA ") + name + (on ? "=ON" : "=OFF"); }

        sql::Database& database;
        const char* name;
        bool original, changed, holds;
    };
}

bool KXDatabaseTable::migrate()
{
    return rebuildIfOutdated (RebuildWay::inSql);
}

bool KXDatabaseTable::migrateThroughRows()
{
    return rebuildIfOutdated (RebuildWay::throughRows);
}

bool KXDatabaseTable::rebuildIfOutdated (RebuildWay way)
{
    const juce::ScopedLock sl (lock);

    if (! database.isOpen())
        return true; // no connection: no stored table to compare

    const auto name = KXValueText::toUtf8 (tableName);

    {
        // A name the pragma cannot take names no stored table: nothing to do.
        // A layout that could not be read (busy, an I/O error) is a failure.
        sql::Statement layout (database, "pragma table_info(" + name + ")");

        if (layout.getPrepareResult() == sql::resultError)
            return true;

        int storedColumns = 0;
        auto step = layout.next();

        for (; step == sql::Statement::Step::row; step = layout.next())
            ++storedColumns;

        if (step != sql::Statement::Step::done)
            return false;

        if (storedColumns == fieldCount())
            return true;
    }

    // Foreign keys are off for the rebuild, or dropping the old table would
    // delete (or refuse) through them; the setting cannot change inside a
    // transaction, so it is read and changed before the transaction begins.
    bool foreignKeys = false;

    if (! readFlag (database, "PRAGMA foreign_keys", foreignKeys))
        return false;

    const ScopedSetting foreignKeysOff (database, "foreign_keys", foreignKeys, false);

    if (! foreignKeysOff.isSet())
        return false;

    sql::Transaction transaction (database);

    if (! transaction.hasBegun() || fieldSet == nullptr)
        return false;

    std::vector<std::string> dependents;
    sql::Table newTable (database, "new_" + name, fieldSet.get());

    if (! readDependents (dependents)
         || ! newTable.create()
         || ! (way == RebuildWay::throughRows ? copyRowsThroughRecords (newTable) : copyRowsInSql())
         || ! database.execute ("DROP TABLE " + name))
        return false;

    {
        bool legacyRename = false;

        if (! readFlag (database, "PRAGMA legacy_alter_table", legacyRename))
            return false;

        const ScopedSetting legacy (database, "legacy_alter_table", legacyRename, true);

        if (! legacy.isSet() || ! database.execute ("ALTER TABLE new_" + name + " RENAME TO " + name))
            return false;
    }

    if (! recreateDependents (dependents) || ! transaction.isOpen())
        return false;

    if (foreignKeys)
    {
        // SQLite's procedure: the rebuilt table must leave no reference broken.
        sql::Statement check (database, "PRAGMA foreign_key_check");

        if (check.next() != sql::Statement::Step::done)
            return false;
    }

    return transaction.commit();
}

// The CREATE texts of the table's own indexes and triggers, which DROP TABLE
// takes along, in the order they were created, appended to `creates`. Indexes that SQLite made for a
// constraint of the old table's definition have no text and are not kept: the
// new table has this object's definition.
bool KXDatabaseTable::readDependents (std::vector<std::string>& creates)
{
    sql::Statement read (database, "SELECT sql FROM sqlite_schema WHERE tbl_name = ? COLLATE NOCASE "
                                   "AND type IN ('index', 'trigger') AND sql IS NOT NULL ORDER BY rowid");

    if (! read.bindText (1, KXValueText::toUtf8 (tableName)))
        return false;

    return read.forEachRow ([&]
    {
        creates.emplace_back (read.columnBytes (0));
        return true;
    });
}

// Creates the indexes and triggers again on the rebuilt table. One whose text
// no longer fits the new layout (a column it names is gone, a unique index
// whose values now collide) is left out: it holds no rows, and failing would
// keep the table from ever reaching the current layout. Any other failure (an
// I/O error, a full disk) fails the rebuild.
bool KXDatabaseTable::recreateDependents (const std::vector<std::string>& creates)
{
    for (const auto& text : creates)
    {
        if (database.execute (text))
            continue;

        const auto failure = database.lastFailure();

        if (failure != sql::Database::Failure::statementError && failure != sql::Database::Failure::refused)
            return false;
    }

    return true;
}

// The SQL for the value that field `index` of the new layout gets in the
// copy, from the old row's `oldCount` columns, taken by position as
// "select *" gives them and named by oldColumn(). It is what the typed row
// form gives the field: the row starts from every column's default, the old
// value of each leading field whose type matches its column overwrites it,
// and the record is written back by field name (fields sharing a name all
// take the value of the field the field set finds by that name). The row id
// and text fields then carry the old value whole when it is not NULL. NULL
// for a field without a column of a known type.
std::string KXDatabaseTable::rebuiltValueSql (int index, int oldCount) const
{
    const auto& written = *fieldSet->getByName (fieldSet->getByIndex (index)->name); // where the value is written
    const auto* column = findTypedColumn (columns, KXValueText::fromUtf8 (written.name));

    if (column == nullptr)
        return "NULL";

    // The typed value: that of the last leading old field of this name and
    // type, converted, or the column's default.
    const int leading = std::min (fieldSet->count(), oldCount);
    int from = -1;

    for (int i = 0; i < leading; ++i)
        if (fields[(size_t) i].name == written.name && fields[(size_t) i].type == fieldTypeOf (column->type))
            from = i;

    const auto typed = from >= 0 ? convertedSql (column->type, oldColumn (from)) : defaultOf (column->type);
    const bool isKey = written.role == sql::field_role_key;

    if (written.index >= oldCount || ! (isKey || written.type == sql::field_type_text))
        return typed;

    // The old value at the field's own position, whole; the typed value is
    // that already when it comes from there through the whole conversion.
    const auto old = oldColumn (written.index);
    const auto whole = isKey ? rowIdSql (old) : convertedSql (kKXDatabaseColumnType_String, old);
    const bool typedIsWhole = from == written.index
                              && column->type == (isKey ? kKXDatabaseColumnType_Int : kKXDatabaseColumnType_String);

    return typedIsWhole ? whole : "CASE WHEN " + old + " IS NULL THEN " + typed + " ELSE " + whole + " END";
}

// The copy as one statement: every old row goes through the conversions inside
// SQLite, which streams it from the old table into the new one, each field
// getting rebuiltValueSql().
bool KXDatabaseTable::copyRowsInSql()
{
    const auto name = KXValueText::toUtf8 (tableName);
    int oldCount = 0;

    {
        sql::Statement select (database, "select * from " + name);

        if (! select.isValid())
            return false;

        oldCount = select.columnCount();
    }

    if (! addSqlConversions (database))
        return false;

    std::string oldNames, names, values;

    for (int j = 0; j < oldCount; ++j)
        oldNames += (j > 0 ? ", " : "") + oldColumn (j);

    for (int j = 0; j < fieldSet->count(); ++j)
    {
        names += (j > 0 ? ", " : "") + fieldSet->getByIndex (j)->name;
        values += (j > 0 ? ", " : "") + rebuiltValueSql (j, oldCount);
    }

    sql::Statement copy (database, "WITH old_rows (" + oldNames + ") AS (SELECT * FROM " + name + ") "
                                   "INSERT INTO new_" + name + " (" + names + ") SELECT " + values + " FROM old_rows");
    return copy.run();
}

// Copies every row of the old table into the new one through the typed row
// form, each with its own composed statement, after reading the whole old
// table. Row ids are carried over whole (64 bits) and text columns byte for
// byte; every other value takes the row's typed round trip.
bool KXDatabaseTable::copyRowsThroughRecords (sql::Table& newTable)
{
    std::vector<sql::Record> oldRecords;
    sql::Statement select (database, "select * from " + KXValueText::toUtf8 (tableName));

    const bool read = select.forEachRow ([&]
    {
        sql::Record record (fieldSet.get());
        record.setColumns (select.columnCount(), [&select] (int i) { return select.columnText (i); });

        for (int i = 0; i < record.count(); ++i)
            if (auto* value = record.getValueAt (i); ! value->isNull())
                value->setText (std::string (select.columnBytes (i)));

        oldRecords.push_back (std::move (record));
        return true;
    });

    if (! read)
        return false;

    for (auto& oldRecord : oldRecords)
    {
        KXDatabaseRow row;
        _convertRecordToRow (&oldRecord, row, true);

        sql::Record record (fieldSet.get());
        _convertRowToRecord (row, &record);

        for (int j = 0; j < oldRecord.count() && j < record.count(); ++j)
        {
            const auto* field = fieldSet->getByIndex (j);
            const auto* oldValue = oldRecord.getValueAt (j);

            if (oldValue->isNull() || record.getValueAt (j)->isNull())
                continue;

            if (field->role == sql::field_role_key)
                record.getValueAt (j)->setText (KXValueText::writeInt (sql::parseInt64 (oldValue->getText().c_str())));
            else if (field->type == sql::field_type_text)
                record.getValueAt (j)->setText (oldValue->getText());
        }

        if (! newTable.addRecord (&record))
            return false;
    }

    return true;
}
