#pragma once

#include "KXDatabaseRow.h"
#include "sql/Database.h"
#include "sql/FieldSet.h"
#include "sql/Record.h"
#include "sql/Table.h"

#include <functional>
#include <memory>
#include <vector>

template <typename T> class KXObjectStore;

// One table of the content database, described by a column list and the name
// of its text key column. The table always has the integer primary key "_ID".
//
// Construction creates the table when no table of that name exists; it cannot
// fail, and a table that could not be created makes later operations fail.
// The database is borrowed and must outlive the object, which never opens or
// closes it. Operations report failure through their results only and leave
// the object usable. Every operation holds `lock` for its whole run.
class KXDatabaseTable
{
public:
    KXDatabaseTable (sql::Database& database, const juce::String& tableName,
                     const KXDatabaseColumnList& columns, const juce::String& keyColumnName);
    ~KXDatabaseTable();

    // Rows in the table; 0 on any failure.
    [[nodiscard]] int numberOfRows();

    // True with `row` replaced by the stored row; false with `row` untouched.
    [[nodiscard]] bool getRowFromTable (int rowID, KXDatabaseRow& row);
    [[nodiscard]] bool getRowFromTable (const juce::String& key, KXDatabaseRow& row);

    // False when no row holds the key or the lookup failed.
    [[nodiscard]] bool rowExists (const juce::String& key);

    // The "_ID" of the first row holding the key, truncated to 32 bits; -1 when
    // there is none or on failure.
    [[nodiscard]] int getRowIDForUUID (const juce::String& key);

    // Inserts `row` with a row id that SQLite assigns. No duplicate check.
    [[nodiscard]] bool addRow (const KXDatabaseRow& row);

    // Rewrites every non-key column of the first row holding `key`: the row's
    // value where it has one, NULL where it has none. False when no row holds
    // the key (nothing is run) or the statement failed.
    [[nodiscard]] bool updateRow (const juce::String& key, const KXDatabaseRow& row);

    // The same by row id. False when the statement failed; a row id that no
    // row has changes nothing and gives true.
    [[nodiscard]] bool updateRowWithID (juce::int64 rowID, const KXDatabaseRow& row);

    // Deletes every row holding `key`. True also when none did, and when
    // the object has no columns (it has no table to delete from). False when
    // the table has no text key column, the connection is not open, or the
    // statement failed.
    [[nodiscard]] bool deleteRow (const juce::String& key);

    // The two ways a rebuild copies the rows: one statement run inside
    // SQLite (migrate()), or every row through the typed row form
    // (migrateThroughRows()).
    enum class RebuildWay { inSql, throughRows };

    // Rebuilds the stored table when its column count differs from this
    // object's layout, keeping every row and row id, inside one transaction.
    // True when nothing was needed (also without a connection) or the rebuild
    // was committed; false when the layout could not be read, the transaction
    // could not begin, or the rebuild was rolled back, leaving the old table as
    // it was. The rows are copied by one statement run inside SQLite; the typed
    // conversions it uses stay registered on the connection as the SQL
    // functions kx_int, kx_rowid, kx_float and kx_time.
    [[nodiscard]] bool migrate();

    // The same rebuild with every row converted through the typed row form and
    // inserted with its own composed statement, the whole old table read into
    // memory first. Gives exactly the result of migrate(), far more slowly.
    //
    // Both keep the table's own indexes and triggers (one that no longer fits
    // the new layout is left out) and leave views and triggers elsewhere that
    // name the table as they were. A table named "new_" + the table's name that
    // already exists is filled as it is: its own rows stay, and when they clash
    // with the copied ones the rebuild fails and changes nothing. Foreign keys,
    // when on, are off during the rebuild and checked before it commits.
    [[nodiscard]] bool migrateThroughRows();

    // Streams every row of the table, in the order a full scan meets them
    // (row id order for the content tables), to `visit` as read by
    // getRowFromTable(); holds no more than one row in memory. Stops when
    // `visit` returns false. False when the table could not be read to its end
    // (a stop asked for by `visit` is not a failure). A non-empty `condition`
    // is an SQL expression of this code's own that limits the rows read.
    [[nodiscard]] bool forEachRow (const std::function<bool (KXDatabaseRow&)>& visit,
                                   const juce::String& condition = {});

    // Fills `row` (replaced whole, with this table's columns) from a record of
    // this table. With `withDefaults`, every column first gets its default.
    void _convertRecordToRow (sql::Record* record, KXDatabaseRow& row, bool withDefaults);

    // Writes the values of `row` into the fields of `record` that match by name.
    static void _convertRowToRecord (const KXDatabaseRow& row, sql::Record* record);

    // The CREATE TABLE statement this object sends for a missing table; empty
    // when it has no columns or no connection.
    std::string createStatement();

    // The connection the table was built on, borrowed from its owner.
    sql::Database& getDatabase() const { return database; }

    const juce::String& getTableName() const { return tableName; }
    const KXDatabaseColumnList& getColumns() const { return columns; }

private:
    template <typename T> friend class KXObjectStore;

    // Runs `work` on a temporary sql::Table under the lock; `failure` when
    // there is no field set or no connection.
    template <typename Result, typename Work>
    Result withTable (Result failure, Work&& work);

    // True when the table has a field set and the connection is open.
    bool isUsable() const { return fieldSet != nullptr && database.isOpen(); }

    // The whole "_ID" of the first row holding the key; false when there is
    // none or on failure.
    [[nodiscard]] bool findRowID (const juce::String& key, juce::int64& rowID);

    // The exact statements updateRow() and deleteRow() send.
    juce::String updateStatement (sql::Record& record, juce::int64 rowID);
    juce::String deleteStatement (const juce::String& key) const;

    // The SQL field kind of a column type code (Int for an unknown code).
    static int fieldTypeOf (int columnType);

    [[nodiscard]] bool rebuildIfOutdated (RebuildWay way);
    [[nodiscard]] bool readDependents (std::vector<std::string>& creates);
    [[nodiscard]] bool recreateDependents (const std::vector<std::string>& creates);
    [[nodiscard]] bool copyRowsInSql();
    std::string rebuiltValueSql (int index, int oldCount) const;
    [[nodiscard]] bool copyRowsThroughRecords (sql::Table& newTable);
    int fieldCount() const { return (int) fields.size() - 1; }

    sql::Database& database;
    juce::String tableName;
    KXDatabaseColumnList columns;
    bool hasTextKey = false;
    std::vector<sql::Field> fields; // never changed once fieldSet points into it
    std::unique_ptr<sql::FieldSet> fieldSet;
    juce::String keyColumnName;

    // Guards every use of the connection, fields and fieldSet by this object. Re-entrant.
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KXDatabaseTable)
};
