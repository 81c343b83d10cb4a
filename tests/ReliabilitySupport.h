#pragma once

// Fixtures and checks shared by the reliability tests (lock waiting, killed
// runs, injected I/O faults, hostile input): content databases whose tables
// are stored in an older, shorter layout so that a run rebuilds them, update
// databases with product colours, sub-preset files, and snapshots that tell
// whether a table is whole in its old or in its new layout.

#include "SubPresetBytes.h"
#include "TestSupport.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace reliability
{

// Column lists of the current layout, then how many of their leading columns
// the older layout stores.
inline const std::string loopsColumns =
    "_ID INTEGER PRIMARY KEY, uuid TEXT, checksum TEXT, name TEXT, description TEXT, key INTEGER, bpm REAL, "
    "num_measures INTEGER, time_sig_top INTEGER, time_sig_bot INTEGER, created_at INTEGER, updated_at INTEGER, "
    "fresh INTEGER, favorite INTEGER, source INTEGER, path TEXT";
inline const std::string kitsColumns =
    "_ID INTEGER PRIMARY KEY, uuid TEXT, product_id TEXT, name TEXT, instructions TEXT, description TEXT, "
    "macro1_description TEXT, macro2_description TEXT, macro3_description TEXT, macro4_description TEXT, "
    "key INTEGER, source INTEGER, fresh INTEGER, created_at INTEGER, updated_at INTEGER, favorite INTEGER";
inline const std::string productsColumns =
    "_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT, description TEXT, released INTEGER, primary_color TEXT, "
    "secondary_color TEXT, tertiary_color TEXT, created_at INTEGER, updated_at INTEGER, fresh INTEGER, "
    "has_fresh INTEGER, favorite INTEGER, main_color TEXT, macro_track_color TEXT, top_bar_bg_color TEXT, "
    "nav_bar_bg_color TEXT, nav_bar_border_color TEXT, nav_bar_accent_color TEXT, logo_accent_color TEXT";
inline const std::string subPresetsColumns =
    "_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT, type TEXT, created_at INTEGER, updated_at INTEGER, source INTEGER";
inline const std::string infoColumns = "_ID INTEGER PRIMARY KEY, key TEXT, value TEXT";

inline constexpr int loopsOldCount = 12, loopsNewCount = 16;
inline constexpr int kitsOldCount = 10, kitsNewCount = 16;
inline constexpr int productsOldCount = 13, productsNewCount = 20;
inline constexpr int subPresetsOldCount = 5, subPresetsNewCount = 7;

// "CREATE TABLE name (first `count` columns of `columns`)".
inline std::string createTable (const std::string& name, const std::string& columns, int count)
{
    std::string kept;
    size_t start = 0;

    for (int i = 0; i < count; ++i)
    {
        const size_t comma = columns.find (", ", start);
        kept += (i > 0 ? ", " : "") + columns.substr (start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? columns.size() : comma + 2;
    }

    return "CREATE TABLE " + name + " (" + kept + ")";
}

// Runs `sql` on `db`, failing the current test on error.
inline void execOrFail (sqlite3* db, const std::string& sql)
{
    char* error = nullptr;

    if (sqlite3_exec (db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
        ADD_FAILURE() << sql << ": " << (error != nullptr ? error : "");

    sqlite3_free (error);
}

// Inserts `count` rows through one prepared statement with `columnCount`
// parameters; `value (row, column)` gives each as text, nullptr for NULL.
inline void insertRows (sqlite3* db, const std::string& table, int columnCount, int count,
                        const std::function<const char* (int row, int column, std::string& buffer)>& value)
{
    std::string sql = "insert into " + table + " values (";

    for (int c = 0; c < columnCount; ++c)
        sql += c == 0 ? "?" : ", ?";

    sql += ")";
    sqlite3_stmt* statement = nullptr;

    if (sqlite3_prepare_v2 (db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
    {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg (db);
        return;
    }

    std::string buffer;

    for (int r = 0; r < count; ++r)
    {
        for (int c = 0; c < columnCount; ++c)
        {
            const char* text = value (r, c, buffer);

            if (text == nullptr)
                sqlite3_bind_null (statement, c + 1);
            else
                sqlite3_bind_text (statement, c + 1, text, -1, SQLITE_TRANSIENT);
        }

        if (sqlite3_step (statement) != SQLITE_DONE)
            ADD_FAILURE() << "insert into " << table << ": " << sqlite3_errmsg (db);

        sqlite3_reset (statement);
    }

    sqlite3_finalize (statement);
}

struct ContentSize
{
    int loops = 0, kits = 0, products = 0;
};

// A content database of the older generation: "info" with database_version
// `version`, "loops", "kits" and "products" stored with fewer columns than
// their current layout, "subpresets" current with two rows. Loops have row
// ids with gaps (3, 6, 9, ...); kits and products have ids 1 to n. Values mix
// numbers stored as text, NULLs, quotes and non-ASCII text.
inline void buildOldContent (const std::string& path, ContentSize size, const std::string& version = "7")
{
    testing_support::RawDatabase raw (path);
    sqlite3* db = raw.handle();
    execOrFail (db, "BEGIN");
    execOrFail (db, createTable ("info", infoColumns, 3) + ";"
                    "insert into info (key, value) values ('database_version', '" + version + "');"
                    + createTable ("loops", loopsColumns, loopsOldCount) + ";"
                    + createTable ("kits", kitsColumns, kitsOldCount) + ";"
                    + createTable ("products", productsColumns, productsOldCount) + ";"
                    + createTable ("subpresets", subPresetsColumns, subPresetsNewCount) + ";"
                    "insert into subpresets values (1, 's1', 'One', 'drum', 100, 200, 0), (2, 's2', 'Two', 'bass', 100, 200, 0)");

    auto text = [] (std::string& buffer, const std::string& value) { buffer = value; return buffer.c_str(); };

    insertRows (db, "loops", loopsOldCount, size.loops, [&] (int r, int c, std::string& b) -> const char*
    {
        switch (c)
        {
            case 0: return text (b, std::to_string ((r + 1) * 3));
            case 1: return text (b, "loop-" + std::to_string (r));
            case 2: return r % 7 == 0 ? nullptr : text (b, "sum" + std::to_string (r * 31));
            case 3: return text (b, "Loop \xc3\xa9 it's " + std::to_string (r));
            case 4: return text (b, std::string (r % 50, 'd'));
            case 6: return text (b, std::to_string (60 + r % 120) + ".5");
            default: return text (b, std::to_string ((r * (c + 3)) % 1000));
        }
    });

    insertRows (db, "kits", kitsOldCount, size.kits, [&] (int r, int c, std::string& b) -> const char*
    {
        if (c == 0)
            return text (b, std::to_string (r + 1));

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
            case 5: case 6: case 7: return text (b, "#" + std::to_string (100000 + r));
            default: return text (b, std::to_string ((r + c) % 2 == 0 ? r : c));
        }
    });

    execOrFail (db, "COMMIT");
}

// An update database whose products hold colours for every second product
// of a content database with `products` products, and some unknown ones.
inline void buildUpdate (const std::string& path, int products)
{
    testing_support::RawDatabase raw (path);
    sqlite3* db = raw.handle();
    execOrFail (db, "BEGIN;" + createTable ("products", productsColumns, productsNewCount));

    const int rows = products / 2 + 10;
    insertRows (db, "products", productsNewCount, rows, [] (int r, int c, std::string& b) -> const char*
    {
        if (c == 0)
            return (b = std::to_string (r + 1)).c_str();

        if (c == 1)
            return (b = "product-" + std::to_string (r * 2)).c_str();

        if (c < productsOldCount)
            return nullptr;

        return (b = "colour" + std::to_string (c) + "-" + std::to_string (r)).c_str();
    });

    execOrFail (db, "COMMIT");
}

// What one table holds: its stored column count and its rows in id order as
// "typeof:value" cells, reduced to a hash (and the row count for messages).
struct TableState
{
    int columns = 0;
    long long rows = 0;
    size_t hash = 0;

    bool operator== (const TableState& o) const { return columns == o.columns && rows == o.rows && hash == o.hash; }
    bool operator!= (const TableState& o) const { return ! (*this == o); }
};

inline std::ostream& operator<< (std::ostream& s, const TableState& t)
{
    return s << "{" << t.columns << " columns, " << t.rows << " rows, hash " << t.hash << "}";
}

inline TableState tableState (testing_support::RawDatabase& db, const std::string& table)
{
    TableState state;
    state.columns = (int) db.rows ("pragma table_info(" + table + ")").size();

    if (state.columns > 0)
    {
        state.rows = std::stoll (db.scalar ("select count(*) from " + table));
        state.hash = std::hash<std::string>() (db.dump ("select * from " + table + " order by _ID"));
    }

    return state;
}

// Every table of a content database, by name, plus "integrity" (the answer of
// PRAGMA integrity_check) and the names of tables left behind by a rebuild.
struct DatabaseState
{
    std::string integrity;
    std::string leftovers;
    std::map<std::string, TableState> tables;
};

inline DatabaseState databaseState (const std::string& path)
{
    testing_support::RawDatabase db (path);
    DatabaseState state;
    state.integrity = db.scalar ("pragma integrity_check");
    state.leftovers = db.scalar ("select coalesce(group_concat(name), '') from sqlite_master where name like 'new\\_%' escape '\\'");

    for (const char* table : { "info", "loops", "kits", "products", "subpresets" })
        state.tables[table] = tableState (db, table);

    return state;
}

inline void copyFile (const std::string& from, const std::string& to)
{
    juce::File (to).deleteFile();
    ASSERT_TRUE (juce::File (from).copyFileTo (juce::File (to))) << from << " -> " << to;
}

// The bytes of a sub-preset file: magic, little-endian length, XML text.
// `claimedLength` < 0 means the real length of `xml`.
inline std::string subPresetFileBytes (const std::string& xml, int64_t claimedLength = -1)
{
    const auto length = (uint32_t) (claimedLength < 0 ? (int64_t) xml.size() : claimedLength);
    return subpreset_bytes::magic + subpreset_bytes::littleEndian ((int32_t) length) + xml;
}

inline std::string subPresetXml (const std::string& uuid, const std::string& name = "Name", const char* source = "0")
{
    return "<subpreset><info uuid=\"" + uuid + "\" name=\"" + name + "\" type=\"drum\""
         + (source != nullptr ? std::string (" source=\"") + source + "\"" : std::string()) + "/></subpreset>";
}

// A data directory for the sub-preset updater: "local.db" with an outdated
// "subpresets" table of `storedRows` rows (uuids "stored-0", ...), and
// `files` sub-preset files in "Orvane Content/SubPresets" (uuids "file-0",
// ...; every tenth one has source 1 and is not to be registered).
inline void buildSubPresetData (const juce::File& dataDirectory, int storedRows, int files)
{
    const auto folder = dataDirectory.getChildFile ("Orvane Content").getChildFile ("SubPresets");
    folder.createDirectory();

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
            default: return (b = std::to_string (1500000000 + r)).c_str();
        }
    });
    execOrFail (raw.handle(), "COMMIT");
}

// How many of the files buildSubPresetData() writes are to be registered.
inline int registrableFiles (int files)
{
    return files - files / 10;
}

// A digest of every stored value of the rows buildSubPresetData() stores.
inline size_t storedSubPresetRowsHash (testing_support::RawDatabase& db)
{
    return std::hash<std::string>() (db.dump ("select * from subpresets where uuid like 'stored-%' order by _ID"));
}

// The checks a sub-preset database made by buildSubPresetData() must pass after
// any run, however disturbed: a sound file, the table in its old or its new
// layout with the stored rows as storedSubPresetRowsHash() gave `oldHash` and
// `newHash` for each, no uuid twice, and every registered file's row whole
// and right.
inline void expectSubPresetTableWhole (testing_support::RawDatabase& db, size_t oldHash, size_t newHash,
                                       const std::string& phase)
{
    const auto columns = db.rows ("pragma table_info(subpresets)").size();
    EXPECT_TRUE (columns == (size_t) subPresetsOldCount || columns == (size_t) subPresetsNewCount) << phase;
    EXPECT_EQ (columns == (size_t) subPresetsOldCount ? oldHash : newHash, storedSubPresetRowsHash (db)) << phase;

    EXPECT_EQ ("ok", db.scalar ("pragma integrity_check")) << phase;
    EXPECT_EQ ("0", db.scalar ("select count(*) from (select uuid from subpresets group by uuid having count(*) > 1)")) << phase;

    if (db.scalar ("select count(*) from subpresets where uuid like 'file-%'") == "0")
        return; // nothing registered; the table may still have its old layout

    EXPECT_EQ ("0", db.scalar ("select count(*) from subpresets where uuid like 'file-%' and not ("
                               "name = 'File ' || substr(uuid, 6) and type = 'drum' and source = 0 "
                               "and typeof(created_at) = 'integer' and updated_at >= created_at "
                               "and cast(substr(uuid, 6) as integer) % 10 != 9)")) << phase;
}

} // namespace reliability
