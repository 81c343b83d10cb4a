#include "SubPresetRegistration.h"
#include "SubPresetFileReader.h"

#include "KXContentSchema.h"
#include "Descriptor.h"
#include "KXValueText.h"
#include "sql/Statement.h"
#include "sql/Transaction.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace
{
    const juce::String subPresetWildcard ("*.pfl");

    using UuidSet = std::unordered_set<std::string>;

    // The column definitions of a CREATE TABLE text: everything from the first
    // '(' on. Empty when there is none.
    std::string_view definitionsOf (std::string_view createText)
    {
        const auto open = createText.find ('(');
        return open == std::string_view::npos ? std::string_view() : createText.substr (open);
    }

    // True when the stored table has exactly the column definitions this tool
    // gives it (after a rebuild SQLite keeps them and only re-quotes the name).
    // Then "uuid" is TEXT with the BINARY collation, so `uuid = 'text'` holds
    // exactly for the stored text values byte-equal to `text`, and the row of
    // a file is inserted by the statement of SubPresetRows below.
    bool hasTheToolsLayout (KXDatabaseTable& table)
    {
        const std::string expected = table.createStatement();
        sql::Statement select (table.getDatabase(), "select sql from sqlite_master where type = 'table' and name = ?");

        if (expected.empty() || ! select.bindText (1, KXValueText::toUtf8 (table.getTableName()))
            || select.next() != sql::Statement::Step::row)
            return false;

        const auto stored = definitionsOf (select.columnBytes (0));
        return ! stored.empty() && stored == definitionsOf (expected);
    }

    // Adds the rows of one registration, inside its transaction.
    //
    // On the table layout this tool creates, the registered uuids are read
    // once and the rows are inserted by one prepared statement whose bound
    // values are those addRow() writes as literals (texts as text, times as
    // whole seconds and the source as integers, "_ID" null), so the stored
    // values and their types are the same. On any other layout, or when that
    // set-up fails, every file asks the table: rowExists() and addRow().
    class SubPresetRows
    {
    public:
        explicit SubPresetRows (KXDatabaseTable& tableToUse) : table (tableToUse)
        {
            if (! hasTheToolsLayout (table))
                return;

            insert.emplace (table.getDatabase(), "insert into " + KXValueText::toUtf8 (table.getTableName())
                                                     + " (_ID, uuid, name, type, created_at, updated_at, source)"
                                                       " values (null, ?, ?, ?, ?, ?, ?)");
            registered = readRegisteredUuids();

            if (! insert->isValid() || ! registered.has_value())
            {
                insert.reset();
                registered.reset();
            }
        }

        // True when a row holds `uuid`, counting the rows added here.
        [[nodiscard]] bool contains (const juce::String& uuid)
        {
            return registered.has_value() ? registered->count (KXValueText::toUtf8 (uuid)) != 0
                                          : table.rowExists (uuid);
        }

        // Adds the row of a file with source 0. A failed insert only means one
        // row less.
        void add (const SubPresetInfo& info, const juce::Time& createdAt, const juce::Time& updatedAt)
        {
            if (! insert.has_value())
            {
                (void) table.addRow (rowFor (info, createdAt, updatedAt));
                return;
            }

            // Borrowed by the statement until it runs.
            auto uuid = KXValueText::toUtf8 (info.uuid);
            const auto name = KXValueText::toUtf8 (info.name), type = KXValueText::toUtf8 (info.type);
            const bool bound = insert->bindBorrowedText (1, uuid)
                            && insert->bindBorrowedText (2, name)
                            && insert->bindBorrowedText (3, type)
                            && insert->bindInt64 (4, secondsOf (createdAt))
                            && insert->bindInt64 (5, secondsOf (updatedAt))
                            && insert->bindInt64 (6, 0);

            if (bound && insert->run())
                registered->insert (std::move (uuid));
        }

    private:
        KXDatabaseTable& table;
        std::optional<sql::Statement> insert;
        std::optional<UuidSet> registered;

        // The stored form of a time: whole seconds, as KXValueText::writeTime.
        static long long secondsOf (const juce::Time& t) { return t.toMilliseconds() / 1000; }

        static KXDatabaseRow rowFor (const SubPresetInfo& info, const juce::Time& createdAt, const juce::Time& updatedAt)
        {
            KXDatabaseRow row (KXSubPresetStoreColumns);
            row.set (kKXUuidColumnName, info.uuid);
            row.set ("name", info.name);
            row.set ("type", info.type);
            row.set ("source", 0);
            row.set ("created_at", createdAt);
            row.set ("updated_at", updatedAt);
            return row;
        }

        // Every text value of "uuid", read in one pass; nothing when the read
        // fails.
        std::optional<UuidSet> readRegisteredUuids()
        {
            const std::string uuid (kKXUuidColumnName);
            sql::Statement select (table.getDatabase(), "select " + uuid + " from " + KXValueText::toUtf8 (table.getTableName())
                                                            + " where typeof(" + uuid + ") = 'text'");
            UuidSet uuids;

            for (;;)
            {
                switch (select.next())
                {
                    case sql::Statement::Step::row:    uuids.emplace (select.columnBytes (0)); break;
                    case sql::Statement::Step::done:   return uuids;
                    case sql::Statement::Step::failed: return std::nullopt;
                }
            }
        }
    };
}

bool registerSubPresets (KXDatabaseTable& table, const juce::File& directory)
{
    const auto folder = KXSystem::openFolder (directory.getFullPathName().toStdString());
    return registerSubPresets (table, folder.get());
}

bool registerSubPresets (KXDatabaseTable& table, int folder)
{
    if (! table.getDatabase().isOpen())
        return false;

    if (folder < 0)
        return true;

    // Immediate: waits (busy timeout) for another writer now rather than
    // failing the first insert later.
    sql::Transaction transaction (table.getDatabase());

    if (! transaction.hasBegun())
        return false;

    SubPresetRows rows (table);

    for (const auto& name : KXSystem::listRegularFiles (folder, subPresetWildcard))
    {
        SubPresetInfo info;

        if (! readSubPresetFile (folder, name, info))
            continue;

        const auto createdAt = juce::Time::getCurrentTime();
        const auto updatedAt = juce::Time::getCurrentTime();

        if (rows.contains (info.uuid) || info.source != 0)
            continue;

        rows.add (info, createdAt, updatedAt);

        // SQLite ended the transaction after an error (an I/O fault, a full
        // disk): the rows added so far are gone.
        if (! transaction.isOpen())
            return false;
    }

    return transaction.commit();
}
