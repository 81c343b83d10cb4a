/*
 * Builds the SQLite fixtures the reliability tests disturb and takes the snapshots they compare
 * afterwards. Every builder writes through a testing_support::RawDatabase and either one
 * `execOrFail` call or a BEGIN/COMMIT pair around its inserts. Bulk rows go through `insertRows`,
 * which asks a per-table lambda for each cell as text or NULL. The checks (`tableState`,
 * `databaseState`, `storedSubPresetRowsHash`, `expectSubPresetTableWhole`) read a finished file
 * and either return comparable values or record failures on the running test instead of throwing.
 */
#include "ReliabilitySupport.h"

namespace reliability
{

void execOrFail (sqlite3* db, const std::string& sql)
{
    char* error = nullptr;

    if (sqlite3_exec (db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
        ADD_FAILURE() << sql << ": " << (error != nullptr ? error : "");

    // sqlite3_exec allocates the message only on error; sqlite3_free of nullptr does nothing, so
    // freeing unconditionally covers both outcomes.
    sqlite3_free (error);
}

void insertRows (sqlite3* db, const std::string& table, int columnCount, int count,
                 const std::function<const char* (int row, int column, std::string& buffer)>& value)
{
    // Builds one placeholder per column, e.g. columnCount 3 gives "insert into t values (?, ?,
    // ?)".
    std::string sql = "insert into " + table + " values (";

    for (int c = 0; c < columnCount; ++c)
        sql += c == 0 ? "?" : ", ?";

    sql += ")";
    sqlite3_stmt* statement = nullptr;

    if (sqlite3_prepare_v2 (db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
    {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg (db);
        // Without a statement no row can be inserted, so the whole call is reported once and
        // abandoned.
        return;
    }

    std::string buffer;

    for (int r = 0; r < count; ++r)
    {
        for (int c = 0; c < columnCount; ++c)
        {
            // Every column is rebound for every row, so bindings left over from the previous row
            // never leak into this one.
            const char* text = value (r, c, buffer);

            if (text == nullptr)
                sqlite3_bind_null (statement, c + 1);
            else
                sqlite3_bind_text (statement, c + 1, text, -1, SQLITE_TRANSIENT);
        }

        // A failed row is reported and the loop goes on, so one refused row does not hide failures
        // of later ones.
        if (sqlite3_step (statement) != SQLITE_DONE)
            ADD_FAILURE() << "insert into " << table << ": " << sqlite3_errmsg (db);

        // Reset lets the same prepared statement run again for the next row.
        sqlite3_reset (statement);
    }

    sqlite3_finalize (statement);
}

void buildOldContent (const std::string& path, ContentSize size, const std::string& version)
{
    testing_support::RawDatabase raw (path);
    sqlite3* db = raw.handle();
    // All tables and rows are written in one transaction, so a large fixture is one commit rather
    // than one per row.
    execOrFail (db, "BEGIN");
    execOrFail (db, createTable ("info", infoColumns, 3) + ";"
                    "insert into info (key, value) values ('database_version', '" + version + "');"
                    + createTable ("loops", loopsColumns, loopsOldCount) + ";"
                    + createTable ("kits", kitsColumns, kitsOldCount) + ";"
                    + createTable ("products", productsColumns, productsOldCount) + ";"
                    + createTable ("subpresets", subPresetsColumns, subPresetsNewCount) + ";"
                    "insert into subpresets values (1, 's1', 'One', 'drum', 100, 200, 0), (2, 's2', 'Two', 'bass', 100, 200, 0)");

    // Stores the value in the caller's buffer and returns a pointer into it, valid until the next
    // cell overwrites the buffer.
    auto text = [] (std::string& buffer, const std::string& value) { buffer = value; return buffer.c_str(); };

    insertRows (db, "loops", loopsOldCount, size.loops, [&] (int r, int c, std::string& b) -> const char*
    {
        switch (c)
        {
            // Ids skip by three: rows 0, 1, 2 get ids 3, 6, 9.
            case 0: return text (b, std::to_string ((r + 1) * 3));
            case 1: return text (b, "loop-" + std::to_string (r));
            // Rows 0, 7, 14, ... store NULL here.
            case 2: return r % 7 == 0 ? nullptr : text (b, "sum" + std::to_string (r * 31));
            case 3: return text (b, "Loop \xc3\xa9 it's " + std::to_string (r));
            // Row 0 and row 50 store an empty string; row 49 stores 49 'd's.
            case 4: return text (b, std::string (r % 50, 'd'));
            // Text that looks like a decimal, e.g. row 0 gives "60.5" and row 130 gives "70.5".
            case 6: return text (b, std::to_string (60 + r % 120) + ".5");
            // Column 5 and any column past 6 land here, e.g. row 2, column 5 gives (2*8)%1000 =
            // "16".
            default: return text (b, std::to_string ((r * (c + 3)) % 1000));
        }
    });

    insertRows (db, "kits", kitsOldCount, size.kits, [&] (int r, int c, std::string& b) -> const char*
    {
        if (c == 0)
            return text (b, std::to_string (r + 1));

        // Every fifth kit, starting with the first, has NULL in column 5.
        if (c == 5 && r % 5 == 0)
            return nullptr;

        return text (b, "kit" + std::to_string (c) + "-" + std::to_string (r));
    });

    insertRows (db, "products", productsOldCount, size.products, [&] (int r, int c, std::string& b) -> const char*
    {
        switch (c)
        {
            case 0: return text (b, std::to_string (r + 1));
            case 1: return text (b, "product-" + std::to_string (r));
            case 2: return text (b, "Product " + std::to_string (r));
            case 3: return r % 3 == 0 ? nullptr : text (b, "about 'it'");
            // Row 3 gives "#100003" in all three of these columns.
            case 5: case 6: case 7: return text (b, "#" + std::to_string (100000 + r));
            // Row 4, column 4 gives "4" (sum even, so the row); row 4, column 9 gives "9" (sum
            // odd, so the column).
            default: return text (b, std::to_string ((r + c) % 2 == 0 ? r : c));
        }
    });

    execOrFail (db, "COMMIT");
}

void buildUpdate (const std::string& path, int products)
{
    testing_support::RawDatabase raw (path);
    sqlite3* db = raw.handle();
    execOrFail (db, "BEGIN;" + createTable ("products", productsColumns, productsNewCount));

    // With 100 products this makes 60 rows whose uuids are "product-0", "product-2", ...
    // "product-118"; the ones from "product-100" on match no content product.
    const int rows = products / 2 + 10;
    insertRows (db, "products", productsNewCount, rows, [] (int r, int c, std::string& b) -> const char*
    {
        if (c == 0)
            return (b = std::to_string (r + 1)).c_str();

        if (c == 1)
            return (b = "product-" + std::to_string (r * 2)).c_str();

        // Columns the old layout also has stay NULL; only the columns added by the new layout
        // carry colours, e.g. "colour9-3".
        if (c < productsOldCount)
            return nullptr;

        return (b = "colour" + std::to_string (c) + "-" + std::to_string (r)).c_str();
    });

    execOrFail (db, "COMMIT");
}

std::ostream& operator<< (std::ostream& s, const TableState& t)
{
    return s << "{" << t.columns << " columns, " << t.rows << " rows, hash " << t.hash << "}";
}

TableState tableState (testing_support::RawDatabase& db, const std::string& table)
{
    TableState state;
    // table_info returns one row per column and no rows for an absent table, which is how a
    // missing table ends up with 0 columns and no count or hash.
    state.columns = (int) db.rows ("pragma table_info(" + table + ")").size();

    if (state.columns > 0)
    {
        state.rows = std::stoll (db.scalar ("select count(*) from " + table));
        // Ordering by _ID makes the hash independent of the physical row order a rebuild may
        // leave.
        state.hash = std::hash<std::string>() (db.dump ("select * from " + table + " order by _ID"));
    }

    return state;
}

DatabaseState databaseState (const std::string& path)
{
    testing_support::RawDatabase db (path);
    DatabaseState state;
    state.integrity = db.scalar ("pragma integrity_check");
    // The escape makes the underscore literal, otherwise it would match any character; coalesce
    // turns "no such table" into an empty string rather than NULL.
    state.leftovers = db.scalar ("select coalesce(group_concat(name), '') from sqlite_master where name like 'new\\_%' escape '\\'");

    for (const char* table : { "info", "loops", "kits", "products", "subpresets" })
        state.tables[table] = tableState (db, table);

    return state;
}

void copyFile (const std::string& from, const std::string& to)
{
    // Deleting first lets the copy replace an existing file.
    juce::File (to).deleteFile();
    ASSERT_TRUE (juce::File (from).copyFileTo (juce::File (to))) << from << " -> " << to;
}

std::string subPresetFileBytes (const std::string& xml, int64_t claimedLength)
{
    // A negative claim means the real size; a non-negative one is written as given, so a test can
    // store a length that disagrees with the XML.
    const auto length = (uint32_t) (claimedLength < 0 ? (int64_t) xml.size() : claimedLength);
    return subpreset_bytes::magic + subpreset_bytes::littleEndian ((int32_t) length) + xml;
}

std::string subPresetXml (const std::string& uuid, const std::string& name, const char* source)
{
    return "<subpreset><info uuid=\"" + uuid + "\" name=\"" + name + "\" type=\"drum\""
         + (source != nullptr ? std::string (" source=\"") + source + "\"" : std::string()) + "/></subpreset>";
}

void buildSubPresetData (const juce::File& dataDirectory, int storedRows, int files)
{
    const auto folder = dataDirectory.getChildFile ("Orvane Content").getChildFile ("SubPresets");
    folder.createDirectory();

    // Files 9, 19, 29, ... get source "1"; all others "0".
    for (int i = 0; i < files; ++i)
        testing_support::writeBytes (folder.getChildFile ("p" + juce::String (i) + ".pfl"),
                                     subPresetFileBytes (subPresetXml ("file-" + std::to_string (i), "File " + std::to_string (i),
                                                                       i % 10 == 9 ? "1" : "0")));

    testing_support::RawDatabase raw (dataDirectory.getChildFile ("local.db").getFullPathName().toStdString());
    execOrFail (raw.handle(), "BEGIN;" + createTable ("subpresets", subPresetsColumns, subPresetsOldCount));
    insertRows (raw.handle(), "subpresets", subPresetsOldCount, storedRows, [] (int r, int c, std::string& b) -> const char*
    {
        switch (c)
        {
            case 0: return (b = std::to_string (r + 1)).c_str();
            case 1: return (b = "stored-" + std::to_string (r)).c_str();
            case 2: return (b = "Stored " + std::to_string (r)).c_str();
            case 3: return "bass";
            // Columns 4 and onward of the old layout get integer-like text, e.g. row 2 gives
            // "1500000002".
            default: return (b = std::to_string (1500000000 + r)).c_str();
        }
    });
    execOrFail (raw.handle(), "COMMIT");
}

int registrableFiles (int files)
{
    // Removes the files with index ending in 9, e.g. 25 files give 25 - 2 = 23.
    return files - files / 10;
}

size_t storedSubPresetRowsHash (testing_support::RawDatabase& db)
{
    // Only the fixture's stored rows are hashed, so registering files leaves it unchanged; `select
    // *` still sees added columns, hence a separate hash per layout.
    return std::hash<std::string>() (db.dump ("select * from subpresets where uuid like 'stored-%' order by _ID"));
}

void expectSubPresetTableWhole (testing_support::RawDatabase& db, size_t oldHash, size_t newHash,
                                const std::string& phase)
{
    const auto columns = db.rows ("pragma table_info(subpresets)").size();
    EXPECT_TRUE (columns == (size_t) subPresetsOldCount || columns == (size_t) subPresetsNewCount) << phase;
    // The column count decides which layout the table is in, and with it which of the two hashes
    // the stored rows must match.
    EXPECT_EQ (columns == (size_t) subPresetsOldCount ? oldHash : newHash, storedSubPresetRowsHash (db)) << phase;

    EXPECT_EQ ("ok", db.scalar ("pragma integrity_check")) << phase;
    EXPECT_EQ ("0", db.scalar ("select count(*) from (select uuid from subpresets group by uuid having count(*) > 1)")) << phase;

    if (db.scalar ("select count(*) from subpresets where uuid like 'file-%'") == "0")
        return; // nothing registered; the table may still have its old layout

    // substr from 6 skips "file-", so "file-12" must be named "File 12"; the final term rejects
    // any registered file whose index ends in 9, which had source 1.
    EXPECT_EQ ("0", db.scalar ("select count(*) from subpresets where uuid like 'file-%' and not ("
                               "name = 'File ' || substr(uuid, 6) and type = 'drum' and source = 0 "
                               "and typeof(created_at) = 'integer' and updated_at >= created_at "
                               "and cast(substr(uuid, 6) as integer) % 10 != 9)")) << phase;
}

} // namespace reliability
