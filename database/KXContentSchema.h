#pragma once

#include "KXDatabaseRow.h"

// The content database schema: one constant column list per table. Every list
// begins with "_ID" (Int); the key column is "key" for "info" and "uuid"
// elsewhere. Built before main() runs and never changed.
//
// Two generations exist: the migration tool's products table has the 20
// columns of KXLineStoreColumns, the sub-preset updater's the first 13 of them
// (KXProductStoreColumns). Every other list is shared.

extern const juce::String kKXDatabaseInfo_DatabaseVersionKey; // "database_version"

extern const KXDatabaseColumnList KXDatabaseInfoStoreColumns;  // "info", 3 columns
extern const KXDatabaseColumnList KXLoopStoreColumns;          // "loops", 16 columns
extern const KXDatabaseColumnList KXKitStoreColumns;           // "kits", 16 columns
extern const KXDatabaseColumnList KXSubPresetStoreColumns;     // "subpresets", 7 columns
extern const KXDatabaseColumnList KXProductStoreColumns;       // "products", 13 columns (sub-preset updater)
extern const KXDatabaseColumnList KXLineStoreColumns;          // "products", 20 columns (migration tool)

// The seven colour columns that KXLineStoreColumns adds, in order.
extern const juce::StringArray kKXProductColourColumns;
