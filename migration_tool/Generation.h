#pragma once

#include "KXDatabaseInfoStore.h"

#include <optional>

// The schema generation, stored as the "database_version" entry of "info".

// The generation above which no update copy is made, and the one recorded.
constexpr int kLastGenerationNeedingUpdate = 7;
constexpr int kCurrentGeneration = 8;

// The stored generation: the atoi reading of the first "database_version"
// entry's value, 0 when there is none or its value is NULL. Nothing when the
// read failed (busy past the timeout, an I/O fault): a failed read is never
// taken for a missing entry.
[[nodiscard]] std::optional<int> readGeneration (KXDatabaseInfoStore& infoStore);

// Stores the current generation through `infoStore` and reads it back; false
// when either failed. Run it inside the caller's write transaction.
[[nodiscard]] bool recordCurrentGeneration (KXDatabaseInfoStore& infoStore);

// The same in a write transaction of its own on the store's connection;
// false also when that transaction could not begin or commit, and then
// nothing is recorded.
[[nodiscard]] bool recordCurrentGenerationAlone (KXDatabaseInfoStore& infoStore);
