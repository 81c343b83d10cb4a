#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

// What the update copy did. Every outcome but `failed` leaves generation 8
// recorded (`notAttempted` through the caller).
enum class UpdateCopyOutcome
{
    notAttempted,   // the two paths name one file, or a database did not open: nothing read or written
    applied,        // every matched products row holds its colours, committed with generation 8;
                    // the update database is deleted (also when it had no products table or was missing)
    appliedInPart,  // rows refused for good (a trigger, a constraint) were passed over, the others
                    // committed with generation 8; the update database is kept
    nothingToRead,  // the update database is no readable database, or its products table has no uuid
                    // column: generation 8 committed, nothing applied, the file is kept
    failed          // the copy could not be done (busy past the timeout, an I/O fault, a transaction
                    // SQLite rolled back, a failed read): nothing applied, the generation stays as it
                    // was and the update database is kept, so that a later run repeats the copy
};

// The colour copy from the update database at `updateDatabasePath` into the
// content database at `databasePath`, on a connection of its own, in one
// transaction that also records generation 8. Every products row whose uuid
// the update database's products table holds (as `uuid = ?` there would
// match) gets that row's seven colours, whatever its row id, and is written
// back by its own row id. Writes the count line to `out` for every outcome
// but `notAttempted` and `failed`.
[[nodiscard]] UpdateCopyOutcome runUpdateCopy (const juce::String& databasePath,
                                               const juce::String& updateDatabasePath, std::ostream& out);
