/*
 * Reads and records the schema generation kept under the version key of the info table.
 * readGeneration selects that key's value and reads it as a number; recordCurrentGeneration stores
 * the current generation and confirms it by reading it back; recordCurrentGenerationAlone does
 * that inside a transaction of its own, committing only after the check passes.
 */
#include "Generation.h"

#include "KXContentSchema.h"
#include "KXValueText.h"
#include "sql/Statement.h"
#include "sql/Transaction.h"

#include <cstdlib>

std::optional<int> readGeneration (KXDatabaseInfoStore& infoStore)
{
    auto& table = infoStore.getTable();
    sql::Statement select (table.getDatabase(), "select value from " + KXValueText::toUtf8 (table.getTableName())
                                                    + " where " + kKXInfoKeyColumnName + " = ?");

    if (! select.isValid() || ! select.bindText (1, KXValueText::toUtf8 (kKXDatabaseInfo_DatabaseVersionKey)))
        return std::nullopt;

    switch (select.next())
    {
        case sql::Statement::Step::row:
        {
            const char* text = select.columnText (0);
            // NULL reads as 0, and atoi takes the leading integer, so "8.0" reads as 8 and text
            // without leading digits reads as 0.
            return text == nullptr ? 0 : std::atoi (text);
        }

        case sql::Statement::Step::done:    return 0;
        case sql::Statement::Step::failed:  return std::nullopt;
    }

    return std::nullopt;
}

bool recordCurrentGeneration (KXDatabaseInfoStore& infoStore)
{
    // Checked with the reading the run decides by, whatever the column's
    // affinity made of the text (a REAL "value" column gives back "8.0").
    infoStore.setIntValueForKey (kKXDatabaseInfo_DatabaseVersionKey, kCurrentGeneration);
    return readGeneration (infoStore) == kCurrentGeneration;
}

bool recordCurrentGenerationAlone (KXDatabaseInfoStore& infoStore)
{
    sql::Transaction transaction (infoStore.getTable().getDatabase());
    return transaction.hasBegun() && recordCurrentGeneration (infoStore) && transaction.commit();
}
