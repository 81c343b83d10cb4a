/*
 * Holds constant texts that the end-to-end tests compare whole against what the tools print and
 * what the databases hold. Being inline, each constant has one definition shared by every test
 * file that includes it. The products statements come in two forms: a thirteen-column one and a
 * twenty-column one, which appends the seven colour columns that colourColumns lists in the same
 * order.
 */
#pragma once

// The texts the end-to-end tests share: the tools' open error and the CREATE
// TABLE statements of the current content tables and of the older products.

#include <string>

namespace content_tables
{

// Starts with a newline, so an exact comparison must expect the line break before the message.
inline const std::string openErrorText = "\n**Error: unable to open database. terminating.";

inline const std::string products13 =
    "CREATE TABLE products (_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT, description TEXT, released INTEGER, "
    "primary_color TEXT, secondary_color TEXT, tertiary_color TEXT, created_at INTEGER, updated_at INTEGER, "
    "fresh INTEGER, has_fresh INTEGER, favorite INTEGER)";
// The thirteen columns of products13, unchanged and in order, followed by the seven colour
// columns.
inline const std::string products20 =
    "CREATE TABLE products (_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT, description TEXT, released INTEGER, "
    "primary_color TEXT, secondary_color TEXT, tertiary_color TEXT, created_at INTEGER, updated_at INTEGER, "
    "fresh INTEGER, has_fresh INTEGER, favorite INTEGER, main_color TEXT, macro_track_color TEXT, "
    "top_bar_bg_color TEXT, nav_bar_bg_color TEXT, nav_bar_border_color TEXT, nav_bar_accent_color TEXT, "
    "logo_accent_color TEXT)";
inline const std::string infoTable = "CREATE TABLE info (_ID INTEGER PRIMARY KEY, key TEXT, value TEXT)";
inline const std::string loopsTable =
    "CREATE TABLE loops (_ID INTEGER PRIMARY KEY, uuid TEXT, checksum TEXT, name TEXT, description TEXT, "
    "key INTEGER, bpm REAL, num_measures INTEGER, time_sig_top INTEGER, time_sig_bot INTEGER, "
    "created_at INTEGER, updated_at INTEGER, fresh INTEGER, favorite INTEGER, source INTEGER, path TEXT)";
inline const std::string kitsTable =
    "CREATE TABLE kits (_ID INTEGER PRIMARY KEY, uuid TEXT, product_id TEXT, name TEXT, instructions TEXT, "
    "description TEXT, macro1_description TEXT, macro2_description TEXT, macro3_description TEXT, "
    "macro4_description TEXT, key INTEGER, source INTEGER, fresh INTEGER, created_at INTEGER, "
    "updated_at INTEGER, favorite INTEGER)";
inline const std::string subPresetsTable =
    "CREATE TABLE subpresets (_ID INTEGER PRIMARY KEY, uuid TEXT, name TEXT, type TEXT, created_at INTEGER, "
    "updated_at INTEGER, source INTEGER)";

// Comma-separated like a column list, so it can be placed straight into a statement that names
// these seven columns.
inline const char* const colourColumns =
    "main_color, macro_track_color, top_bar_bg_color, nav_bar_bg_color, nav_bar_border_color, "
    "nav_bar_accent_color, logo_accent_color";

} // namespace content_tables
