#pragma once

#include "KXDatabaseRow.h"

// The content database schema: the table names, their key columns and one
// constant column list per table. Every list begins with "_ID" (Int); the key
// column is "key" for "info" and "uuid" elsewhere. Built before main() runs
// and never changed.
//
// Two generations exist: the migration tool's products table has the 20
// columns of KXLineStoreColumns, the sub-preset updater's the first 13 of them
// (KXProductStoreColumns). Every other list is shared.

// The names of the tables and of their key columns, exactly as stored. Plain
// constants, so that they can be used wherever a name is needed, also before
// main() runs.
inline constexpr char kKXInfoTableName[] = "info";
inline constexpr char kKXLoopsTableName[] = "loops";
inline constexpr char kKXKitsTableName[] = "kits";
inline constexpr char kKXProductsTableName[] = "products";
inline constexpr char kKXSubPresetsTableName[] = "subpresets";
inline constexpr char kKXInfoKeyColumnName[] = "key";   // the key column of "info"
inline constexpr char kKXUuidColumnName[] = "uuid";     // the key column of every other table

extern const juce::String kKXDatabaseInfo_DatabaseVersionKey; // "database_version"

extern const KXDatabaseColumnList KXDatabaseInfoStoreColumns;  // "info", 3 columns
extern const KXDatabaseColumnList KXLoopStoreColumns;          // "loops", 16 columns
extern const KXDatabaseColumnList KXKitStoreColumns;           // "kits", 16 columns
extern const KXDatabaseColumnList KXSubPresetStoreColumns;     // "subpresets", 7 columns
extern const KXDatabaseColumnList KXProductStoreColumns;       // "products", 13 columns (sub-preset updater)
extern const KXDatabaseColumnList KXLineStoreColumns;          // "products", 20 columns (migration tool)

// The seven colour columns that KXLineStoreColumns adds, in order.
extern const juce::StringArray kKXProductColourColumns;
