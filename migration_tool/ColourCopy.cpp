#include "ColourCopy.h"
#include "MigrationRun.h"

#include "KXContentSchema.h"
#include "KXFileSystem.h"
#include "KXPaths.h"
#include "KXSqlConversions.h"
#include "KXValueText.h"
#include "sql/Statement.h"
#include "sql/Transaction.h"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

namespace
{
    const std::string productsTable = "products";
    const std::string uuidColumn = "uuid";
    constexpr int colourCount = 7;

    //==========================================================================
    // The update database: opened in one place, deleted in one place.

    enum class UpdateFile { opened, missing, unopenable };

    // Opens the update database read-only, with the rights of its folder's
    // owner (it is the installer's file): nothing is created or changed in it.
    // Missing only when the file system says no such file exists; a path it
    // refuses (too long, say), one naming anything but a regular file, or a
    // folder whose owner cannot be taken on is unopenable.
    UpdateFile openUpdateDatabase (const juce::String& path, sql::Database& update)
    {
        const auto file = fileForPath (path);
        const KXFileSystem::ScopedOwnerIdentity asUpdateOwner (file.getParentDirectory());

        if (! asUpdateOwner.isActive())
            return UpdateFile::unopenable;

        if (KXFileSystem::isMissing (file))
            return UpdateFile::missing;

        if (! KXFileSystem::isRegularFileOrMissing (file) || ! update.openReadOnly (KXValueText::toUtf8 (path)))
            return UpdateFile::unopenable;

        return UpdateFile::opened;
    }

    // Removes the update database once its colours are all applied, with the
    // rights of its folder's owner. A missing path is left alone; a symbolic
    // link is removed itself. The result is not reported.
    void deleteUpdateDatabase (const juce::String& path)
    {
        const auto file = fileForPath (path);
        const KXFileSystem::ScopedOwnerIdentity asUpdateOwner (file.getParentDirectory());

        if (asUpdateOwner.isActive())
            (void) KXFileSystem::removeFile (file);
    }

    //==========================================================================
    // One update row: its uuid (when read) and its seven colours, the exact
    // bytes of each text, empty for NULL or a missing column, in one block.
    class UpdateRow
    {
    public:
        // From the current row of `select`: the uuid at column `uuidAt` (none
        // when negative), the colours from column `firstColour` on.
        UpdateRow (const sql::Statement& select, int uuidAt, int firstColour)
        {
            for (int part = 0; part <= colourCount; ++part)
            {
                if (part > 0 || uuidAt >= 0)
                    bytes += select.columnBytes (part == 0 ? uuidAt : firstColour + part - 1);

                ends[(size_t) part] = (std::uint32_t) bytes.size();
            }
        }

        std::string_view uuid() const { return part (0); }
        std::string_view colour (int c) const { return part (c + 1); }

    private:
        std::string_view part (int index) const
        {
            const std::uint32_t begin = index == 0 ? 0 : ends[(size_t) index - 1];
            return std::string_view (bytes).substr (begin, ends[(size_t) index] - begin);
        }

        std::string bytes;
        std::array<std::uint32_t, colourCount + 1> ends {};
    };

    enum class ReadResult { read, noProductsTable, unreadable, failed };

    // Reads what the copy needs from a failed read: a damaged file or one that
    // is no database has nothing to copy; anything else may pass.
    ReadResult failedRead (const sql::Database& database)
    {
        return database.lastFailure() == sql::Database::Failure::damagedFile ? ReadResult::unreadable
                                                                             : ReadResult::failed;
    }

    // The update database's products table, read by column name. Answers
    // "which colours does `uuid = ?` find first" as SQLite would: from a map
    // of its text uuids where the uuid column compares as bytes, otherwise
    // by asking the table for each uuid.
    class UpdateColours
    {
    public:
        explicit UpdateColours (sql::Database& db) : update (db) {}

        ReadResult read()
        {
            std::optional<std::string> selected;
            bool hasUuid = false;

            {
                sql::Statement columns (update, "select name from pragma_table_info('" + productsTable + "')");
                juce::StringArray names;

                if (! columns.isValid() || ! columns.forEachRow ([&]
                    {
                        names.add (KXValueText::fromUtf8 (std::string (columns.columnBytes (0))));
                        return true;
                    }))
                    return failedRead (update);

                if (names.isEmpty())
                    return ReadResult::noProductsTable;

                hasUuid = names.contains (uuidColumn, true);
                std::string list;

                for (const auto& colour : kKXProductColourColumns)
                    list += (names.contains (colour, true) ? KXValueText::toUtf8 (colour) : std::string ("NULL")) + ", ";

                selected = list.substr (0, list.size() - 2);
            }

            if (! hasUuid)
                return ReadResult::unreadable;

            if (! update.columnComparesTextAsBytes (productsTable, uuidColumn))
            {
                lookup = std::make_unique<sql::Statement> (update,
                             "select " + *selected + " from " + productsTable + " where " + uuidColumn + " = ?");
                return lookup->isValid() ? ReadResult::read : failedRead (update);
            }

            {
                // An upper bound of the map's size, so that it is built without rehashing.
                sql::Statement count (update, "select count(*) from " + productsTable);

                if (! count.isValid() || count.next() != sql::Statement::Step::row)
                    return failedRead (update);

                byUuid.reserve ((size_t) std::max (0LL, count.columnInt64 (0)));
            }

            sql::Statement select (update, "select " + uuidColumn + ", " + *selected + " from "
                                               + productsTable + " where typeof(" + uuidColumn + ") = 'text'");

            const bool read = select.isValid() && select.forEachRow ([&]
            {
                store.emplace_back (select, 0, 1);

                if (! byUuid.try_emplace (store.back().uuid(), store.size() - 1).second)
                    store.pop_back(); // a later row with a uuid already held: the first one wins

                return true;
            });

            return read ? ReadResult::read : failedRead (update);
        }

        // The index in store() of the colours that `uuid` finds; nothing when
        // it finds none. `failed` is set when the lookup could not be made.
        std::optional<size_t> find (std::string_view uuid, bool& failed)
        {
            if (lookup == nullptr)
            {
                const auto match = byUuid.find (uuid);
                return match == byUuid.end() ? std::nullopt : std::optional<size_t> (match->second);
            }

            failed = ! lookup->bindText (1, uuid);
            std::optional<size_t> found;

            switch (failed ? sql::Statement::Step::failed : lookup->next())
            {
                case sql::Statement::Step::row:    found = store.size(); store.emplace_back (*lookup, -1, 0); break;
                case sql::Statement::Step::done:   break;
                case sql::Statement::Step::failed: failed = true; break;
            }

            (void) lookup->reset();
            return found;
        }

        const UpdateRow& at (size_t index) const { return store[index]; }

    private:
        sql::Database& update;
        std::unique_ptr<sql::Statement> lookup;     // set when the map would not answer as SQL does
        std::deque<UpdateRow> store;                            // never moves an element
        std::unordered_map<std::string_view, size_t> byUuid;    // views into store
    };

    //==========================================================================
    enum class RowWrite { written, refused, failed };

    // One pass over the content database's products rows in row id order,
    // with the prepared write of a row by its row id. Both statements are
    // built once.
    class ProductRows
    {
    public:
        // Needs the SQL conversions (addSqlConversions()) on `db`.
        explicit ProductRows (sql::Database& db) : content (db)
        {
            std::string assignments;

            for (const auto& column : KXLineStoreColumns)
            {
                if (column.name == "_ID")
                    continue;

                // Every column is written back as the typed row form stores
                // it (its colours from the update database, the others from
                // the row itself), as a rewrite of the whole row would.
                const auto name = KXValueText::toUtf8 (column.name);
                const int colour = kKXProductColourColumns.indexOf (column.name);
                assignments += (assignments.empty() ? "" : ", ") + name + " = "
                             + (colour >= 0 ? "?" + std::to_string (colour + 1) : convertedSql (column.type, name));
            }

            scan = std::make_unique<sql::Statement> (content, "select _ID, " + uuidColumn + " from "
                                                                  + productsTable + " order by _ID");
            update = std::make_unique<sql::Statement> (content, "update " + productsTable + " set "
                                                                    + assignments + " where _ID = ?"
                                                                    + std::to_string (colourCount + 1));
        }

        bool isValid() const { return scan->isValid() && update->isValid(); }

        // Moves to the next row not met before: false at the end, with
        // `failed` set when the read failed. A row rewritten during the pass
        // may be met again (SQLite leaves that open); it is passed over.
        bool next (bool& failed)
        {
            for (;;)
            {
                const auto step = scan->next();
                failed = step == sql::Statement::Step::failed;

                if (step != sql::Statement::Step::row)
                    return false;

                const long long id = scan->columnInt64 (0);

                if (metAny && id <= lastID)
                    continue;

                metAny = true;
                lastID = id;
                return true;
            }
        }

        // The current row's uuid: its exact bytes, empty for NULL.
        std::string_view uuid() const { return scan->columnBytes (1); }

        // Rewrites the current row by its row id, with `colours` in its colour
        // columns and every other column as the typed row form stores it.
        RowWrite write (const UpdateRow& colours)
        {
            for (int c = 0; c < colourCount; ++c)
                if (! update->bindText (c + 1, colours.colour (c)))
                    return RowWrite::failed;

            if (! update->bindInt64 (colourCount + 1, lastID))
                return RowWrite::failed;

            if (update->run())
                return RowWrite::written;

            return content.isInTransaction() && content.lastFailure() == sql::Database::Failure::refused
                       ? RowWrite::refused : RowWrite::failed;
        }

    private:
        sql::Database& content;
        std::unique_ptr<sql::Statement> scan, update;
        bool metAny = false;
        long long lastID = 0;
    };

    //==========================================================================

    // Gives every products row whose uuid finds colours in `colours` those
    // colours. `refused` counts the rows refused for good; false when the
    // copy could not be done.
    bool writeMatchingRows (sql::Database& content, UpdateColours& colours, long long& updated, long long& refused)
    {
        if (! addSqlConversions (content))
            return false;

        ProductRows rows (content);

        if (! rows.isValid())
            return false;

        bool failed = false;

        while (rows.next (failed))
        {
            const auto found = colours.find (rows.uuid(), failed);

            if (failed)
                return false;

            if (! found.has_value())
                continue;

            switch (rows.write (colours.at (*found)))
            {
                case RowWrite::written: ++updated; break;
                case RowWrite::refused: ++refused; break;
                case RowWrite::failed:  return false;
            }
        }

        return ! failed;
    }

    struct CopyCount
    {
        UpdateCopyOutcome outcome = UpdateCopyOutcome::failed;
        long long updated = 0;
    };

    // The copy on open connections, in one transaction with generation 8.
    // `updateOpened` is false for a missing update database, which holds no
    // products table.
    CopyCount copyColours (sql::Database& content, sql::Database& update, bool updateOpened)
    {
        sql::Transaction transaction (content);
        CopyCount result;

        if (! transaction.hasBegun())
            return result;

        {
            KXDatabaseInfoStore infoStore (content);

            if (! recordCurrentGeneration (infoStore))
                return result;
        }

        UpdateColours colours (update);
        const auto read = updateOpened ? colours.read() : ReadResult::noProductsTable;
        long long refused = 0;

        switch (read)
        {
            case ReadResult::failed:
                return result;

            case ReadResult::noProductsTable:
            case ReadResult::unreadable:
                break;

            case ReadResult::read:
                if (! writeMatchingRows (content, colours, result.updated, refused))
                {
                    result.updated = 0;
                    return result;
                }

                break;
        }

        if (! transaction.commit())
        {
            result.updated = 0;
            return result;
        }

        result.outcome = read == ReadResult::unreadable ? UpdateCopyOutcome::nothingToRead
                       : refused > 0                    ? UpdateCopyOutcome::appliedInPart
                                                        : UpdateCopyOutcome::applied;
        return result;
    }
}

UpdateCopyOutcome runUpdateCopy (const juce::String& databasePath, const juce::String& updateDatabasePath, std::ostream& out)
{
    if (isSameFileOnDisk (fileForPath (databasePath), fileForPath (updateDatabasePath)))
        return UpdateCopyOutcome::notAttempted;

    sql::Database content;
    sql::Database update;
    const auto updateFile = openUpdateDatabase (updateDatabasePath, update);

    if (updateFile == UpdateFile::unopenable || ! content.open (KXValueText::toUtf8 (databasePath)))
        return UpdateCopyOutcome::notAttempted;

    const auto copy = copyColours (content, update, updateFile == UpdateFile::opened);

    content.close();
    update.close();

    if (copy.outcome == UpdateCopyOutcome::failed)
        return copy.outcome;

    out << "\n**Updated " << copy.updated << " products.\n";

    if (copy.outcome == UpdateCopyOutcome::applied)
        deleteUpdateDatabase (updateDatabasePath);

    return copy.outcome;
}
