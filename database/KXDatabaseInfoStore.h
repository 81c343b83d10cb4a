#pragma once

#include "KXObjectStore.h"

// One entry of the database information table "info".
struct KXDatabaseInfo
{
    juce::String key;   // also the entry's uuid
    juce::String value;
};

// The store of the table "info" (key column "key").
class KXDatabaseInfoStore : public KXObjectStore<KXDatabaseInfo>
{
public:
    explicit KXDatabaseInfoStore (sql::Database& database);
    ~KXDatabaseInfoStore() override;

    // Stores `value` in decimal under `key`, adding or updating as needed.
    // Reports nothing.
    void setIntValueForKey (const juce::String& key, int value);

    bool convertObjectToRow (const KXDatabaseInfo& info, KXDatabaseRow& row) override;
    bool convertRowToObject (const KXDatabaseRow& row, KXDatabaseInfo& info) override;
    bool deleteRelationshipsForObject (const KXDatabaseInfo& info) override;

protected:
    juce::String uuidOf (const KXDatabaseInfo& info) const override { return info.key; }
};
