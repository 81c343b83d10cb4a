#pragma once

// Fixtures and checks shared by the reliability tests (lock waiting, killed
// runs, injected I/O faults, hostile input): content databases whose tables
// are stored in an older, shorter layout so that a run rebuilds them, update
// databases with product colours, sub-preset files, and snapshots that tell
// whether a table is whole in its old or in its new layout. Every function
// reports a failure as a failure of the current test.

#include "ContentTables.h"
#include "SubPresetBytes.h"
#include "TestSupport.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>

namespace reliability
{

// The table layouts, defined once for every test in ContentTables.h.
using content_tables::createTable;
using content_tables::infoColumns;
using content_tables::kitsColumns;
using content_tables::kitsNewCount;
using content_tables::kitsOldCount;
using content_tables::loopsColumns;
using content_tables::loopsNewCount;
using content_tables::loopsOldCount;
using content_tables::productsColumns;
using content_tables::productsNewCount;
using content_tables::productsOldCount;
using content_tables::subPresetsColumns;
using content_tables::subPresetsNewCount;
using content_tables::subPresetsOldCount;

// Runs `sql` on `db`, failing the current test on error.
void execOrFail (sqlite3* db, const std::string& sql);

// Inserts `count` rows through one prepared statement with `columnCount`
// parameters; `value (row, column, buffer)` gives each as text, nullptr for
// NULL. The text it returns must live until it is next called; `buffer` is
// a string it may use for that.
void insertRows (sqlite3* db, const std::string& table, int columnCount, int count,
                 const std::function<const char* (int row, int column, std::string& buffer)>& value);

struct ContentSize
{
    int loops = 0, kits = 0, products = 0;
};

// A content database of the older generation: "info" with database_version
// `version`, "loops", "kits" and "products" stored with fewer columns than
// their current layout, "subpresets" current with two rows. Loops have row
// ids with gaps (3, 6, 9, ...); kits and products have ids 1 to n. Values mix
// numbers stored as text, NULLs, quotes and non-ASCII text.
void buildOldContent (const std::string& path, ContentSize size, const std::string& version = "7");

// An update database whose products hold colours for every second product
// of a content database with `products` products, and some unknown ones.
void buildUpdate (const std::string& path, int products);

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

std::ostream& operator<< (std::ostream& s, const TableState& t);

// The state of `table` in `db`; columns 0 and nothing else when it is absent.
TableState tableState (testing_support::RawDatabase& db, const std::string& table);

// Every table of a content database, by name, plus "integrity" (the answer of
// PRAGMA integrity_check) and the names of tables left behind by a rebuild.
struct DatabaseState
{
    std::string integrity;
    std::string leftovers;
    std::map<std::string, TableState> tables;
};

// The state of the database file at `path`, read through a connection of
// its own.
DatabaseState databaseState (const std::string& path);

// Replaces the file `to` with a copy of the file `from`.
void copyFile (const std::string& from, const std::string& to);

// The bytes of a sub-preset file: magic, little-endian length, XML text.
// `claimedLength` < 0 means the real length of `xml`.
std::string subPresetFileBytes (const std::string& xml, int64_t claimedLength = -1);

// The XML of a sub-preset with an info element; no source attribute when
// `source` is nullptr.
std::string subPresetXml (const std::string& uuid, const std::string& name = "Name", const char* source = "0");

// A data directory for the sub-preset updater: "local.db" with an outdated
// "subpresets" table of `storedRows` rows (uuids "stored-0", ...), and
// `files` sub-preset files in "Orvane Content/SubPresets" (uuids "file-0",
// ...; every tenth one has source 1 and is not to be registered).
void buildSubPresetData (const juce::File& dataDirectory, int storedRows, int files);

// How many of the files buildSubPresetData() writes are to be registered.
int registrableFiles (int files);

// A digest of every stored value of the rows buildSubPresetData() stores.
size_t storedSubPresetRowsHash (testing_support::RawDatabase& db);

// The checks a sub-preset database made by buildSubPresetData() must pass after
// any run, however disturbed: a sound file, the table in its old or its new
// layout with the stored rows as storedSubPresetRowsHash() gave `oldHash` and
// `newHash` for each, no uuid twice, and every registered file's row whole
// and right. `phase` names the moment in failure messages.
void expectSubPresetTableWhole (testing_support::RawDatabase& db, size_t oldHash, size_t newHash,
                                const std::string& phase);

} // namespace reliability
