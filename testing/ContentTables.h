#pragma once

// The one definition of the content tables for the tests and the bench: the
// column lists of their current layouts, how many leading columns the older
// layouts store, the CREATE TABLE statements built from them, and the tools'
// open error.

#include <string>

namespace content_tables
{

inline const std::string openErrorText = "\n**Error: unable to open database. terminating.";

// Column lists of the current layouts, as the tools write them.
inline const std::string infoColumns = "_ID INTEGER PRIMARY KEY, key TEXT, value TEXT";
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

// How many leading columns of each list the older layout stores, and how
// many the current one has.
inline constexpr int loopsOldCount = 12, loopsNewCount = 16;
inline constexpr int kitsOldCount = 10, kitsNewCount = 16;
inline constexpr int productsOldCount = 13, productsNewCount = 20;
inline constexpr int subPresetsOldCount = 5, subPresetsNewCount = 7;

// The first `count` column definitions of `columns`; all of them when `count`
// is at least their number.
std::string leadingColumns (const std::string& columns, int count);

// "CREATE TABLE name (leadingColumns (columns, count))".
std::string createTable (const std::string& name, const std::string& columns, int count);

// The statements of whole tables: the current layouts, and "products" in its
// older layout of 13 columns.
inline const std::string infoTable = "CREATE TABLE info (" + infoColumns + ")";
inline const std::string loopsTable = "CREATE TABLE loops (" + loopsColumns + ")";
inline const std::string kitsTable = "CREATE TABLE kits (" + kitsColumns + ")";
inline const std::string subPresetsTable = "CREATE TABLE subpresets (" + subPresetsColumns + ")";
inline const std::string products20 = "CREATE TABLE products (" + productsColumns + ")";
inline const std::string products13 = createTable ("products", productsColumns, productsOldCount);

// The colour columns the current "products" layout adds, as a select list.
inline const char* const colourColumns =
    "main_color, macro_track_color, top_bar_bg_color, nav_bar_bg_color, nav_bar_border_color, "
    "nav_bar_accent_color, logo_accent_color";

} // namespace content_tables
