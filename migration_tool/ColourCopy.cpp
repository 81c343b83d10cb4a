#include "ColourCopy.h"
#include "Generation.h"

#include "KXContentSchema.h"
#include "KXPaths.h"
#include "KXSqlConversions.h"
#include "KXValueText.h"
#include "sql/Statement.h"
#include "sql/Transaction.h"

#include "Descriptor.h"
#include "Identity.h"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

namespace
{
    const std::string productsTable (kKXProductsTableName);
    const std::string uuidColumn (kKXUuidColumnName);
    constexpr int colourCount = 7;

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
            std::array<std::string_view, colourCount + 1> parts {};
            size_t size = 0;

            for (int part = 0; part <= colourCount; ++part)
            {
                if (part > 0 || uuidAt >= 0)
                    parts[(size_t) part] = select.columnBytes (part == 0 ? uuidAt : firstColour + part - 1);

                size += parts[(size_t) part].size();
            }

            bytes.reserve (size);

            for (size_t part = 0; part < parts.size(); ++part)
            {
                bytes += parts[part];
                ends[part] = (std::uint32_t) bytes.size();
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

    // What one step of the copy's pass gave: it found something (the next
    // products row, or the colours at `index`), found nothing (no row left,
    // no colours for a uuid), or failed, which ends the copy.
    struct CopyStep
    {
        enum class Outcome { found, nothing, failed };

        Outcome outcome = Outcome::failed;
        size_t index = 0;

        static CopyStep found (size_t at = 0) { return { Outcome::found, at }; }
        static CopyStep nothing()             { return { Outcome::nothing, 0 }; }
        static CopyStep failed()              { return { Outcome::failed, 0 }; }
    };

    // Reads what the copy needs from a failed read: a damaged file or one that
    // is no database has nothing to copy; anything else may pass.
    ReadResult failedRead (const sql::Database& database)
    {
        return database.lastFailure() == sql::Database::Failure::damagedFile ? ReadResult::unreadable
                                                                             : ReadResult::failed;
    }
}

// The update database's products table, read by column name. Answers
// "which colours does `uuid = ?` find first" as SQLite would: from a map
// of its text uuids where the uuid column compares as bytes, otherwise
// by asking the table for each uuid.
class UpdateColours
{
public:
    // Reads what the copy needs from `update`, which may be closed once
    // this returns: the rows when a map answers as SQL would, otherwise
    // a copy of the database in memory to ask.
    ReadResult read (sql::Database& update)
    {
        const auto selection = selectColours (update);

        if (selection.result != ReadResult::read)
            return selection.result;

        if (! update.columnComparesTextAsBytes (productsTable, uuidColumn))
            return prepareLookup (update, selection.columns);

        return readMap (update, selection.columns);
    }

    // The colours that `uuid` finds: found with their index in store(),
    // nothing when it finds none, or failed when the lookup could not be
    // made.
    CopyStep find (std::string_view uuid)
    {
        if (lookup == nullptr)
        {
            const auto match = byUuid.find (uuid);
            return match == byUuid.end() ? CopyStep::nothing() : CopyStep::found (match->second);
        }

        auto result = CopyStep::failed();

        switch (lookup->bindText (1, uuid) ? lookup->next() : sql::Statement::Step::failed)
        {
            case sql::Statement::Step::row:    result = CopyStep::found (store.size()); store.emplace_back (*lookup, -1, 0); break;
            case sql::Statement::Step::done:   result = CopyStep::nothing(); break;
            case sql::Statement::Step::failed: break;
        }

        (void) lookup->reset();
        return result;
    }

    const UpdateRow& at (size_t index) const { return store[index]; }

private:
    // The columns of the update's products table that the copy selects: the
    // seven colour columns in order, NULL for each one the table lacks.
    // `columns` is set when `result` is `read`; otherwise `result` says why
    // nothing can be selected (no products table, no uuid column, a failed
    // read).
    struct ColourSelection
    {
        ReadResult result = ReadResult::failed;
        std::string columns;
    };

    static ColourSelection selectColours (sql::Database& update)
    {
        sql::Statement columns (update, "select name from pragma_table_info('" + productsTable + "')");
        juce::StringArray names;

        if (! columns.isValid() || ! columns.forEachRow ([&]
            {
                names.add (KXValueText::fromUtf8 (std::string (columns.columnBytes (0))));
                return true;
            }))
            return { failedRead (update), {} };

        if (names.isEmpty())
            return { ReadResult::noProductsTable, {} };

        if (! names.contains (uuidColumn, true))
            return { ReadResult::unreadable, {} };

        std::string list;

        for (const auto& colour : kKXProductColourColumns)
            list += (names.contains (colour, true) ? KXValueText::toUtf8 (colour) : std::string ("NULL")) + ", ";

        return { ReadResult::read, list.substr (0, list.size() - 2) };
    }

    // Where the map would not answer as SQL does: copies `update` into
    // memory and prepares the lookup of one uuid's `colours` there.
    ReadResult prepareLookup (sql::Database& update, const std::string& colours)
    {
        if (! inMemory.openInMemoryCopyOf (update))
            return failedRead (update);

        lookup = std::make_unique<sql::Statement> (inMemory,
                     "select " + colours + " from " + productsTable + " where " + uuidColumn + " = ?");
        return lookup->isValid() ? ReadResult::read : failedRead (inMemory);
    }

    // Reads the `colours` of every products row with a text uuid into the
    // map; the first row with a given uuid wins, as `uuid = ?` finds it.
    ReadResult readMap (sql::Database& update, const std::string& colours)
    {
        {
            // An upper bound of the map's size, so that it is built without rehashing.
            sql::Statement count (update, "select count(*) from " + productsTable);

            if (! count.isValid() || count.next() != sql::Statement::Step::row)
                return failedRead (update);

            byUuid.reserve ((size_t) std::max (0LL, count.columnInt64 (0)));
        }

        sql::Statement select (update, "select " + uuidColumn + ", " + colours + " from "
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

    sql::Database inMemory;                     // the update database, copied when the map would not answer
    std::unique_ptr<sql::Statement> lookup;     // on inMemory, set when the map would not answer as SQL does
    std::deque<UpdateRow> store;                            // never moves an element
    std::unordered_map<std::string_view, size_t> byUuid;    // views into store
};

namespace
{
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

        // Moves to the next row not met before: found, nothing at the end,
        // or failed when the read failed. A row rewritten during the pass
        // may be met again (SQLite leaves that open); it is passed over.
        CopyStep next()
        {
            for (;;)
            {
                switch (scan->next())
                {
                    case sql::Statement::Step::row:    break;
                    case sql::Statement::Step::done:   return CopyStep::nothing();
                    case sql::Statement::Step::failed: return CopyStep::failed();
                }

                const long long id = scan->columnInt64 (0);

                if (metAny && id <= lastID)
                    continue;

                metAny = true;
                lastID = id;
                return CopyStep::found();
            }
        }

        // The current row's uuid: its exact bytes, empty for NULL.
        std::string_view uuid() const { return scan->columnBytes (1); }

        // Rewrites the current row by its row id, with `colours` in its colour
        // columns and every other column as the typed row form stores it.
        // `colours` is borrowed until the next write or the end of the pass.
        RowWrite write (const UpdateRow& colours)
        {
            for (int c = 0; c < colourCount; ++c)
                if (! update->bindBorrowedText (c + 1, colours.colour (c)))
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

    // The rows the copy wrote, and those refused for good.
    struct RowsWritten
    {
        long long updated = 0;
        long long refused = 0;
    };

    // Gives every products row whose uuid finds colours in `colours` those
    // colours. Nothing when the copy could not be done.
    std::optional<RowsWritten> writeMatchingRows (sql::Database& content, UpdateColours& colours)
    {
        if (! addSqlConversions (content))
            return std::nullopt;

        ProductRows rows (content);

        if (! rows.isValid())
            return std::nullopt;

        RowsWritten written;

        for (;;)
        {
            switch (rows.next().outcome)
            {
                case CopyStep::Outcome::found:   break;
                case CopyStep::Outcome::nothing: return written;
                case CopyStep::Outcome::failed:  return std::nullopt;
            }

            const auto match = colours.find (rows.uuid());

            if (match.outcome == CopyStep::Outcome::failed)
                return std::nullopt;

            if (match.outcome == CopyStep::Outcome::nothing)
                continue;

            switch (rows.write (colours.at (match.index)))
            {
                case RowWrite::written: ++written.updated; break;
                case RowWrite::refused: ++written.refused; break;
                case RowWrite::failed:  return std::nullopt;
            }
        }
    }

    struct CopyCount
    {
        UpdateCopyOutcome outcome = UpdateCopyOutcome::failed;
        long long updated = 0;
    };

    // The copy into the open content database, in one transaction with
    // generation 8, of the colours `read` from the update database.
    CopyCount copyColours (sql::Database& content, UpdateColours& colours, ReadResult read)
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

        RowsWritten written;

        switch (read)
        {
            case ReadResult::failed:
                return result;

            case ReadResult::noProductsTable:
            case ReadResult::unreadable:
                break;

            case ReadResult::read:
                if (const auto rows = writeMatchingRows (content, colours))
                    written = *rows;
                else
                    return result;

                break;
        }

        if (! transaction.commit())
            return result;

        result.updated = written.updated;
        result.outcome = read == ReadResult::unreadable ? UpdateCopyOutcome::nothingToRead
                       : written.refused > 0            ? UpdateCopyOutcome::appliedInPart
                                                        : UpdateCopyOutcome::applied;
        return result;
    }

    //==========================================================================
    // The update database: read in one place, deleted in one place, each
    // time with the rights of those who control its path.

    const char* const companionSuffixes[] = { "-journal", "-wal", "-shm" };

    // True when the database `name` in `folder` has a journal or a log
    // beside it, or is in WAL mode: reading it in place would need SQLite to
    // write there (rolling back a journal, recovering a log, creating the
    // shared memory), which a read-only connection cannot do, and which must
    // not change the installer's file.
    bool needsPrivateCopy (int folder, const std::string& name)
    {
        for (const auto* suffix : { "-journal", "-wal" })
            if (KXSystem::entryKind (folder, name + suffix) != KXSystem::EntryKind::missing)
                return true;

        KXSystem::RegularFileReader header (folder, name);
        unsigned char bytes[20] = {};
        return header.isOpen() && header.read (bytes, sizeof (bytes)) == (long long) sizeof (bytes)
            && (bytes[18] == 2 || bytes[19] == 2);
    }

    // What reading the update database gave: whether it could be opened,
    // and what was read from it.
    struct UpdateRead
    {
        bool opened = false;
        ReadResult result = ReadResult::failed;
    };

    // Reads the colours of the update database at `update` into `colours`,
    // with the rights of those who control its path. Not `opened` when it
    // could not be opened: the path is refused, its folder is missing, or it
    // names anything but a regular file. A missing file in an existing folder
    // holds no products table. A database with a journal or log is read from
    // a private copy of the file and those companions, where SQLite applies
    // what was committed and rolls back what was not; the installer's files
    // are never changed.
    UpdateRead readUpdateDatabase (const UpdateDatabaseLocation& update, UpdateColours& colours)
    {
        const UpdateRead notOpened;
        uid_t uid = 0;
        gid_t gid = 0;

        if (! update.actor (uid, gid))
            return notOpened;

        const KXSystem::ScopedIdentity asController (uid, gid);

        if (! asController.isActive())
            return notOpened;

        if (update.isMissing())
            return { true, ReadResult::noProductsTable };

        const int folder = update.fileFolder();
        const auto& name = update.fileName();

        if (KXSystem::entryKind (folder, name) != KXSystem::EntryKind::regularFile)
            return notOpened;

        std::optional<KXSystem::PrivateFolder> copy;
        sql::Database database;

        if (! needsPrivateCopy (folder, name))
        {
            if (! database.openIn (folder, name, sql::Database::Access::readOnly))
                return notOpened;

            return { true, colours.read (database) };
        }

        // A copy that cannot be made now fails the run, which a later run
        // repeats.
        const UpdateRead copyFailed { true, ReadResult::failed };
        copy.emplace();

        if (! copy->isValid() || ! copy->copyIn (folder, name))
            return copyFailed;

        for (const auto* suffix : { "-journal", "-wal" })
            if (KXSystem::entryKind (folder, name + suffix) == KXSystem::EntryKind::regularFile
                && ! copy->copyIn (folder, name + suffix))
                return copyFailed;

        if (! database.openIn (copy->get(), name, sql::Database::Access::readWrite))
            return copyFailed;

        return { true, colours.read (database) };
    }

    // Removes the update database once its colours are all applied, with the
    // rights of those who control its path, and the journal, log and shared
    // memory files beside it: a journal left there would be rolled back into
    // the next file put at that name. A symbolic link at the name is removed
    // itself. The result is not reported.
    void deleteUpdateDatabase (const UpdateDatabaseLocation& update)
    {
        uid_t uid = 0;
        gid_t gid = 0;

        if (! update.actor (uid, gid))
            return;

        const KXSystem::ScopedIdentity asController (uid, gid);

        if (! asController.isActive() || ! KXSystem::removeEntry (update.nameFolder(), update.name()))
            return;

        for (const auto* suffix : companionSuffixes)
            (void) KXSystem::removeEntry (update.nameFolder(), update.name() + suffix);
    }
}

//==============================================================================
struct UpdateDatabaseLocation::Read
{
    UpdateColours colours;
    UpdateRead read;
};

UpdateDatabaseLocation::UpdateDatabaseLocation (const juce::String& path)
{
    if (path.isEmpty())
        return;

    const auto file = fileForPath (path);
    nameInFolder = file.getFileName().toStdString();
    folder.emplace (KXSystem::ControlledPath::reach (file.getParentDirectory().getFullPathName().toStdString()));

    if (folder->wasWalked() && folder->missing().empty() && folder->leaf().empty() && ! nameInFolder.empty())
        target.emplace (folder->walkFurther (nameInFolder));
}

bool UpdateDatabaseLocation::isReachable() const
{
    return target.has_value() && target->wasWalked()
        && (target->missing().size() == 1 || ! target->leaf().empty());
}

UpdateDatabaseLocation::~UpdateDatabaseLocation() = default;

bool UpdateDatabaseLocation::actor (uid_t& uid, gid_t& gid) const
{
    uid_t folderUid = 0;
    gid_t folderGid = 0;
    return isReachable() && ! refused && target->actor (uid, gid) && folder->actor (folderUid, folderGid) && folderUid == uid
        && (uid == 0 || uid == runner);
}

void UpdateDatabaseLocation::prepare (uid_t contentController, bool readHereWhenRootAlone)
{
    runner = contentController;
    uid_t uid = 0;
    gid_t gid = 0;

    if (! actor (uid, gid))
    {
        refused = true;
        return;
    }

    if (readHereWhenRootAlone && uid == 0 && contentController != 0)
    {
        preRead = std::make_unique<Read>();
        preRead->read = readUpdateDatabase (*this, preRead->colours);
    }
}

void UpdateDatabaseLocation::deleteFile() const
{
    deleteUpdateDatabase (*this);
}

bool UpdateDatabaseLocation::isMissing() const
{
    return isReachable() && target->leaf().empty();
}

int UpdateDatabaseLocation::fileFolder() const { return target->folderDescriptor(); }
const std::string& UpdateDatabaseLocation::fileName() const { return target->leaf(); }
int UpdateDatabaseLocation::nameFolder() const { return folder->folderDescriptor(); }

//==============================================================================
UpdateCopyOutcome runUpdateCopy (const ContentDatabaseLocation& contentDatabase,
                                 UpdateDatabaseLocation& updateDatabase, std::ostream& out)
{
    if (updateDatabase.isReachable() && ! updateDatabase.isMissing()
        && KXSystem::isSameFile (contentDatabase.folder, contentDatabase.name, updateDatabase.fileFolder(), updateDatabase.fileName()))
        return UpdateCopyOutcome::notAttempted;

    UpdateColours ownColours;
    const bool readBefore = updateDatabase.preRead != nullptr;
    const auto read = readBefore ? updateDatabase.preRead->read : readUpdateDatabase (updateDatabase, ownColours);
    auto& colours = readBefore ? updateDatabase.preRead->colours : ownColours;

    sql::Database content;

    if (! read.opened || ! content.openIn (contentDatabase.folder, contentDatabase.name, sql::Database::Access::readWrite))
        return UpdateCopyOutcome::notAttempted;

    const auto copy = copyColours (content, colours, read.result);
    content.close();

    if (copy.outcome == UpdateCopyOutcome::failed)
        return copy.outcome;

    out << "\n**Updated " << copy.updated << " products.\n";

    // A database read by another process is deleted by that process.
    if (copy.outcome == UpdateCopyOutcome::applied && readBefore)
        updateDatabase.deletionWanted = true;
    else if (copy.outcome == UpdateCopyOutcome::applied)
        deleteUpdateDatabase (updateDatabase);

    return copy.outcome;
}
