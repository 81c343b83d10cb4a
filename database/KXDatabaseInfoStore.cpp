/*
 * Maps the key and value pairs of the "info" table to rows and back. The key doubles as the uuid,
 * which the inherited store uses to look entries up.
 */
#include "KXDatabaseInfoStore.h"
#include "KXContentSchema.h"

KXDatabaseInfoStore::KXDatabaseInfoStore (sql::Database& database)
    : KXObjectStore (database, kKXInfoTableName, KXDatabaseInfoStoreColumns, kKXInfoKeyColumnName)
{
}

KXDatabaseInfoStore::~KXDatabaseInfoStore() = default;

void KXDatabaseInfoStore::setIntValueForKey (const juce::String& key, int value)
{
    const KXDatabaseInfo info { key, juce::String (value) };

    // Checking first means that a repeated key replaces its value instead of adding a second
    // entry. The results of both calls are dropped.
    if (objectWithUUIDExists (key))
        (void) updateObject (info);
    else
        (void) addObjectToStore (info);
}

bool KXDatabaseInfoStore::convertObjectToRow (const KXDatabaseInfo& info, KXDatabaseRow& row)
{
    return row.set (kKXInfoKeyColumnName, info.key) && row.set ("value", info.value);
}

bool KXDatabaseInfoStore::convertRowToObject (const KXDatabaseRow& row, KXDatabaseInfo& info)
{
    juce::String key, value;

    if (! row.get (kKXInfoKeyColumnName, key) || ! row.get ("value", value))
        return false;

    info.key = key;
    info.value = value;
    return true;
}

bool KXDatabaseInfoStore::deleteRelationshipsForObject (const KXDatabaseInfo&)
{
    return true;
}
