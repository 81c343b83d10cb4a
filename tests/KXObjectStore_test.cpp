// The object store, through the database information store of the "info" table.

#include "LayerTestSupport.h"

#include "KXContentSchema.h"
#include "KXDatabaseInfoStore.h"

using layer_testing::StatementLog;
using testing_support::createStatementOf;

namespace
{
    // Wraps a C string in a juce::String, so that keys and the braced KXDatabaseInfo values in
    // these tests are juce strings.
    const juce::String text (const char* t) { return juce::String (t); }

    // Fixture for the store; the base SetUp runs first so that `database` and `raw` exist before
    // the store is built on that connection, which creates the info table.
    class InfoStore : public layer_testing::LayerDatabaseTest
    {
    protected:
        void SetUp() override
        {
            LayerDatabaseTest::SetUp();
            store = std::make_unique<KXDatabaseInfoStore> (database);
        }

        // Row ids 1, 4 and 9 leave gaps, so reads by row id, by position and by uuid can be told
        // apart; the doubled apostrophe stores the key O'Brien to exercise quoting, and the empty
        // value checks that an empty string still counts as found.
        void insertEntries()
        {
            raw.exec ("INSERT INTO info VALUES (1, 'database_version', '7'), (4, 'O''Brien', 'quoted'), (9, 'empty', '')");
        }

        // Made anew in each SetUp, so each test starts from its own store.
        std::unique_ptr<KXDatabaseInfoStore> store;
    };

    // An information store whose relationship hook fails and counts its calls.
    class StoreWithFailingRelationships : public KXDatabaseInfoStore
    {
    public:
        using KXDatabaseInfoStore::KXDatabaseInfoStore;

        // Fails every call and counts it, so a test can see that deletion still removes the row,
        // reports false, and asks the hook only when a row matched.
        bool deleteRelationshipsForObject (const KXDatabaseInfo&) override
        {
            ++calls;
            return false;
        }

        int calls = 0;
    };

    // Joins key and value into one string, so a whole object is compared at once; "kept=kept"
    // shows that a failed read left the object untouched.
    std::string describe (const KXDatabaseInfo& info)
    {
        return (info.key + "=" + info.value).toStdString();
    }
}

// The two getTable calls must return the same object, and migrate on a table that is already
// current must succeed.
TEST_F (InfoStore, ConstructionCreatesTheInfoTable)
{
    EXPECT_EQ ("CREATE TABLE info (_ID INTEGER PRIMARY KEY, key TEXT, value TEXT)", createStatementOf (raw, "info"));
    EXPECT_EQ (juce::String ("info"), store->getName());
    EXPECT_EQ (&store->getTable(), &store->getTable());
    EXPECT_EQ (0, store->getNumberOfObjects());
    EXPECT_TRUE (store->migrate());
}

// The first call finds no row and inserts with a null _ID, so SQLite assigns 1; the second finds
// the key and updates row 1 in place instead of adding a second row.
TEST_F (InfoStore, SetIntValueForKeyAddsThenUpdates)
{
    StatementLog log (database.getHandle());

    store->setIntValueForKey (kKXDatabaseInfo_DatabaseVersionKey, 0);
    EXPECT_EQ (1u, log.startingWith ("insert ").size());
    EXPECT_EQ (1, log.countOf ("insert into info (_ID, key, value) values (null, 'database_version', '0')"));
    EXPECT_EQ ("int:1|text:database_version|text:0\n", raw.dump ("select * from info"));

    log.clear();
    store->setIntValueForKey (kKXDatabaseInfo_DatabaseVersionKey, 8);
    EXPECT_TRUE (log.startingWith ("insert ").empty());
    EXPECT_EQ ((std::vector<std::string> { "update info set key='database_version', value='8' where _ID = 1" }),
               log.startingWith ("update "));
    EXPECT_EQ ("int:1|text:database_version|text:8\n", raw.dump ("select * from info"));
}

// Every case writes the same key, so each one overwrites the last; the smallest int is written as
// -2147483647 - 1 because 2147483648 does not fit in an int.
TEST_F (InfoStore, SetIntValueForKeyWritesDecimalText)
{
    struct Case { const char* name; int value; std::string expected; };
    const Case cases[] = {
        { "zero",     0,               "0" },
        { "eight",    8,               "8" },
        { "negative", -12,             "-12" },
        { "largest",  2147483647,      "2147483647" },
        { "smallest", -2147483647 - 1, "-2147483648" },
    };

    for (const auto& c : cases)
    {
        store->setIntValueForKey (text ("number"), c.value);
        EXPECT_EQ ("text:" + c.expected + "\n", raw.dump ("select value from info where key = 'number'")) << c.name;
    }

    // One row after five writes shows that every later write updated the row rather than
    // inserting.
    EXPECT_EQ ("1", raw.scalar ("select count(*) from info"));
}

// Adding a key that is already stored reports success but issues no insert and keeps the old
// value.
TEST_F (InfoStore, AddObjectKeepsAnAlreadyStoredKey)
{
    insertEntries();
    StatementLog log (database.getHandle());

    EXPECT_TRUE (store->addObjectToStore ({ text ("O'Brien"), text ("new") }));
    EXPECT_TRUE (log.startingWith ("insert ").empty());
    EXPECT_EQ ("quoted", raw.scalar ("select value from info where _ID = 4"));

    EXPECT_TRUE (store->addObjectToStore ({ text ("fresh"), text ("it's") }));
    // The new row gets _ID 10, one past the largest id 9, and the apostrophe in "it's" survives
    // quoting.
    EXPECT_EQ ("10|it's", raw.scalar ("select _ID || '|' || value from info where key = 'fresh'"));
    EXPECT_EQ (4, store->getNumberOfObjects());
}

TEST_F (InfoStore, UpdateObject)
{
    insertEntries();
    const auto before = raw.dump ("select * from info");
    StatementLog log (database.getHandle());

    // An absent key makes the update fail without issuing any update statement, and the table
    // stays byte for byte the same.
    EXPECT_FALSE (store->updateObject ({ text ("absent"), text ("x") }));
    EXPECT_TRUE (log.startingWith ("update ").empty());
    EXPECT_EQ (before, raw.dump ("select * from info"));

    EXPECT_TRUE (store->updateObject ({ text ("O'Brien"), text ("changed") }));
    EXPECT_EQ ("int:4|text:O'Brien|text:changed\n", raw.dump ("select * from info where _ID = 4"));
}

TEST_F (InfoStore, ReadsByUuidRowIdAndPosition)
{
    insertEntries();

    // Each case starts from a "kept" object, so a failed read must leave it as it was; row id 2 is
    // absent even though position 1 exists, and position 3 equals the count of three rows, so it
    // is out of range.
    struct Case { const char* name; std::function<bool (KXDatabaseInfo&)> read; bool found; std::string expected; };
    const Case cases[] = {
        { "by uuid", [this] (KXDatabaseInfo& i) { return store->getObject (text ("O'Brien"), i); }, true, "O'Brien=quoted" },
        { "by uuid, empty value", [this] (KXDatabaseInfo& i) { return store->getObject (text ("empty"), i); }, true, "empty=" },
        { "absent uuid", [this] (KXDatabaseInfo& i) { return store->getObject (text ("absent"), i); }, false, "kept=kept" },
        { "by row id", [this] (KXDatabaseInfo& i) { return store->getObjectAtRow (1, i); }, true, "database_version=7" },
        { "absent row id", [this] (KXDatabaseInfo& i) { return store->getObjectAtRow (2, i); }, false, "kept=kept" },
        { "first position", [this] (KXDatabaseInfo& i) { return store->getObjectAtIndex (0, i); }, true, "database_version=7" },
        { "last position", [this] (KXDatabaseInfo& i) { return store->getObjectAtIndex (2, i); }, true, "empty=" },
        { "position equal to the count", [this] (KXDatabaseInfo& i) { return store->getObjectAtIndex (3, i); }, false, "kept=kept" },
    };

    for (const auto& c : cases)
    {
        KXDatabaseInfo info { text ("kept"), text ("kept") };
        EXPECT_EQ (c.found, c.read (info)) << c.name;
        EXPECT_EQ (c.expected, describe (info)) << c.name;
    }

    // Reading by position issues LIMIT 1 OFFSET n with no ORDER BY, so position 1 follows the
    // order in which SQLite returns the rows.
    StatementLog log (database.getHandle());
    KXDatabaseInfo info;
    EXPECT_TRUE (store->getObjectAtIndex (1, info));
    EXPECT_EQ (std::vector<std::string> { "SELECT * FROM info LIMIT 1 OFFSET 1" }, log.statements());
}

TEST_F (InfoStore, UuidAndRowIdTranslation)
{
    insertEntries();
    // A row whose key is NULL gives the same empty uuid as a row id that is absent.
    raw.exec ("INSERT INTO info VALUES (12, NULL, 'no key')");

    EXPECT_EQ (juce::String ("database_version"), store->getUUIDForRowID (1));
    EXPECT_EQ (juce::String ("O'Brien"), store->getUUIDForRowID (4));
    EXPECT_EQ (juce::String(), store->getUUIDForRowID (2)) << "absent row id";
    EXPECT_EQ (juce::String(), store->getUUIDForRowID (12)) << "NULL key";

    EXPECT_EQ (4, store->getRowIDForUUID (text ("O'Brien")));
    // An absent uuid gives row id -1.
    EXPECT_EQ (-1, store->getRowIDForUUID (text ("absent")));
    EXPECT_TRUE (store->objectWithUUIDExists (text ("empty")));
    EXPECT_FALSE (store->objectWithUUIDExists (text ("absent")));
}

// Deleting an absent uuid succeeds without issuing a delete; each delete matches on key, with
// apostrophes doubled.
TEST_F (InfoStore, DeleteByObjectAndByUuid)
{
    insertEntries();
    StatementLog log (database.getHandle());

    EXPECT_TRUE (store->deleteObjectWithUUIDFromStore (text ("absent")));
    EXPECT_TRUE (log.startingWith ("delete ").empty()) << "nothing stored, nothing deleted";

    EXPECT_TRUE (store->deleteObjectWithUUIDFromStore (text ("O'Brien")));
    EXPECT_TRUE (store->deleteObjectFromStore ({ text ("empty"), text ("whatever") }));
    EXPECT_EQ ((std::vector<std::string> { "delete from info where key = 'O''Brien'", "delete from info where key = 'empty'" }),
               log.startingWith ("delete "));
    EXPECT_EQ ("database_version", raw.scalar ("select group_concat (key) from info"));
}

// The hook runs only for the two keys that exist, and both of those rows are removed even though
// the deletes report false; the value passed with "empty" plays no part.
TEST_F (InfoStore, FailingRelationshipHookStillDeletesTheRowButReportsFailure)
{
    insertEntries();
    StoreWithFailingRelationships failing (database);

    EXPECT_FALSE (failing.deleteObjectFromStore ({ text ("empty"), {} }));
    EXPECT_FALSE (failing.deleteObjectWithUUIDFromStore (text ("O'Brien")));
    EXPECT_TRUE (failing.deleteObjectWithUUIDFromStore (text ("absent"))) << "the hook is not asked for an absent uuid";
    EXPECT_EQ (2, failing.calls);
    EXPECT_EQ ("database_version", raw.scalar ("select group_concat (key) from info"));
}

// convertRowToObject needs both key and value, and leaves the object unchanged when one is
// missing; convertObjectToRow stops at the first column it cannot set; the base relationship hook
// returns true.
TEST_F (InfoStore, ConversionHooks)
{
    KXDatabaseInfo info { text ("kept"), text ("kept") };

    KXDatabaseRow keyOnly (KXDatabaseInfoStoreColumns);
    keyOnly.set ("key", text ("k"));
    EXPECT_FALSE (store->convertRowToObject (keyOnly, info));
    EXPECT_EQ ("kept=kept", describe (info));

    KXDatabaseRow both (KXDatabaseInfoStoreColumns);
    both.set ("value", text ("v"));
    both.set ("key", text ("k"));
    EXPECT_TRUE (store->convertRowToObject (both, info));
    EXPECT_EQ ("k=v", describe (info));

    KXDatabaseRow filled (KXDatabaseInfoStoreColumns);
    EXPECT_TRUE (store->convertObjectToRow ({ text ("a"), text ("b") }, filled));
    juce::String value;
    EXPECT_TRUE (filled.get ("value", value));
    EXPECT_EQ (juce::String ("b"), value);

    // A row built without the store's columns cannot take "key", so conversion fails before
    // "value" is written and the row stays empty.
    KXDatabaseRow wrongColumns;
    EXPECT_FALSE (store->convertObjectToRow ({ text ("a"), text ("b") }, wrongColumns));
    EXPECT_TRUE (wrongColumns.getValues().isEmpty()) << "value is not set once key failed";

    EXPECT_TRUE (store->deleteRelationshipsForObject (info));
}

// On a connection that was never opened, each call gives its failure value (false, 0, -1 or an
// empty string) and leaves the passed object untouched.
TEST (InfoStoreWithoutConnection, EveryOperationReportsFailure)
{
    sql::Database closed;
    KXDatabaseInfoStore store (closed);
    KXDatabaseInfo info { text ("kept"), text ("kept") };

    EXPECT_EQ (0, store.getNumberOfObjects());
    EXPECT_FALSE (store.addObjectToStore (info));
    EXPECT_FALSE (store.updateObject (info));
    EXPECT_FALSE (store.getObject (text ("kept"), info));
    EXPECT_FALSE (store.getObjectAtRow (1, info));
    EXPECT_FALSE (store.getObjectAtIndex (0, info));
    EXPECT_EQ (-1, store.getRowIDForUUID (text ("kept")));
    EXPECT_EQ (juce::String(), store.getUUIDForRowID (1));
    EXPECT_FALSE (store.objectWithUUIDExists (text ("kept")));
    EXPECT_EQ ("kept=kept", describe (info));
    store.setIntValueForKey (text ("x"), 1); // reports nothing and does not crash
}
