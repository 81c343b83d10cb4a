#include "SubPresetRegistration.h"
#include "SubPresetFileReader.h"

#include "KXContentSchema.h"
#include "KXFileSystem.h"
#include "KXValueText.h"
#include "sql/RecordSet.h"
#include "sql/Statement.h"

#include <sqlite3.h>

#include <optional>
#include <string>
#include <unordered_set>

namespace
{
    const juce::String subPresetWildcard ("*.pfl");
    const char* const uuidColumnName = "uuid";

    using UuidSet = std::unordered_set<std::string>;

    bool runStatement (sqlite3* db, const char* statement)
    {
        sql::RecordSet recordSet (db);
        return recordSet.query (statement);
    }

    // True when `column = 'text'` in SQLite holds exactly for the stored
    // values of type text that are byte-equal to `text`: the column has TEXT
    // or BLOB affinity (no numeric conversion of the literal) and the BINARY
    // collation.
    bool comparesAsBytes (const char* declaredType, const char* collation)
    {
        if (collation == nullptr || juce::String (collation).compareIgnoreCase ("BINARY") != 0)
            return false;

        const auto type = juce::String (declaredType == nullptr ? "" : declaredType).toUpperCase();

        if (type.contains ("INT"))
            return false;

        return type.contains ("CHAR") || type.contains ("CLOB") || type.contains ("TEXT")
            || type.contains ("BLOB") || type.isEmpty();
    }

    // Every text value of the key column, read in one pass, when a byte
    // comparison with them answers table.rowExists() exactly. Nothing when the
    // table or column is missing, compares otherwise, or cannot be read: the
    // caller then asks the table per file.
    std::optional<UuidSet> readRegisteredUuids (KXDatabaseTable& table)
    {
        sqlite3* db = table.getHandle();
        const std::string tableName = KXValueText::toUtf8 (table.getTableName());
        const char* declaredType = nullptr;
        const char* collation = nullptr;

        if (db == nullptr
            || sqlite3_table_column_metadata (db, nullptr, tableName.c_str(), uuidColumnName,
                                              &declaredType, &collation, nullptr, nullptr, nullptr) != SQLITE_OK
            || ! comparesAsBytes (declaredType, collation))
            return std::nullopt;

        sql::Statement select (db, "select " + std::string (uuidColumnName) + " from " + tableName
                                       + " where typeof(" + uuidColumnName + ") = 'text'");
        UuidSet uuids;

        const bool read = select.isValid() && select.forEachRow ([&]
        {
            const char* text = select.columnText (0);
            const int size = sqlite3_column_bytes (select.get(), 0);
            uuids.emplace (text == nullptr ? std::string() : std::string (text, (size_t) size));
            return true;
        });

        if (! read)
            return std::nullopt;

        return uuids;
    }

    KXDatabaseRow rowFor (const SubPresetInfo& info, const juce::Time& createdAt, const juce::Time& updatedAt)
    {
        KXDatabaseRow row (KXSubPresetStoreColumns);
        row.set ("uuid", info.uuid);
        row.set ("name", info.name);
        row.set ("type", info.type);
        row.set ("source", 0);
        row.set ("created_at", createdAt);
        row.set ("updated_at", updatedAt);
        return row;
    }
}

void registerSubPresets (KXDatabaseTable& table, const juce::File& directory)
{
    sqlite3* db = table.getHandle();

    if (db == nullptr || ! directory.isDirectory())
        return;

    // Immediate: waits (busy timeout) for another writer now rather than
    // failing the first insert later. Without the transaction every insert
    // commits by itself.
    const bool inTransaction = runStatement (db, "BEGIN IMMEDIATE TRANSACTION");
    auto registered = readRegisteredUuids (table);

    for (const auto& file : KXFileSystem::listRegularFiles (directory, subPresetWildcard))
    {
        SubPresetInfo info;

        if (! readSubPresetFile (file, info))
            continue;

        const auto createdAt = juce::Time::getCurrentTime();
        const auto updatedAt = juce::Time::getCurrentTime();
        const auto uuid = KXValueText::toUtf8 (info.uuid);

        const bool exists = registered.has_value() ? registered->count (uuid) != 0
                                                   : table.rowExists (info.uuid);

        if (exists || info.source != 0)
            continue;

        if (table.addRow (rowFor (info, createdAt, updatedAt)) && registered.has_value())
            registered->insert (uuid);
    }

    if (inTransaction && ! runStatement (db, "COMMIT TRANSACTION"))
        (void) runStatement (db, "ROLLBACK TRANSACTION");
}
