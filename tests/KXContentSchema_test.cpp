// The content database schema: the column lists of the five tables in both
// generations, and the tables they create.

#include "ContentTables.h"
#include "LayerTestSupport.h"

#include "KXContentSchema.h"
#include "KXDatabaseTable.h"

namespace
{
    // "name:type" for every column, joined by spaces; types by their code.
    std::string signatureOf (const KXDatabaseColumnList& columns)
    {
        // Types appear as their integer codes, so a list reads as "_ID:0 uuid:2"; the key-column
        // check below shows that 2 is the text code.
        juce::StringArray parts;

        for (const auto& c : columns)
            parts.add (c.name + ":" + juce::String (c.type));

        return parts.joinIntoString (" ").toStdString();
    }

    // The 13 product columns; the list the migration tool uses is these plus seven colour columns,
    // 20 in all.
    const std::string productColumns =
        "_ID:0 uuid:2 name:2 description:2 released:0 primary_color:2 secondary_color:2 tertiary_color:2 "
        "created_at:3 updated_at:3 fresh:0 has_fresh:0 favorite:0";

    // columns refers to one of the global lists; count and signature are checked separately.
    struct ListCase
    {
        const char* name;
        const KXDatabaseColumnList& columns;
        const char* table;
        const char* keyColumn;
        int count;
        std::string signature;
    };

    // Two cases name the table products with different lists: 13 columns for the sub-preset
    // updater and 20 for the migration tool.
    const ListCase lists[] = {
        { "information", KXDatabaseInfoStoreColumns, "info", "key", 3, "_ID:0 key:2 value:2" },
        { "loops", KXLoopStoreColumns, "loops", "uuid", 16,
          "_ID:0 uuid:2 checksum:2 name:2 description:2 key:0 bpm:1 num_measures:0 time_sig_top:0 time_sig_bot:0 "
          "created_at:3 updated_at:3 fresh:0 favorite:0 source:0 path:2" },
        { "kits", KXKitStoreColumns, "kits", "uuid", 16,
          "_ID:0 uuid:2 product_id:2 name:2 instructions:2 description:2 macro1_description:2 macro2_description:2 "
          "macro3_description:2 macro4_description:2 key:0 source:0 fresh:0 created_at:3 updated_at:3 favorite:0" },
        { "products of the sub-preset updater", KXProductStoreColumns, "products", "uuid", 13, productColumns },
        { "products of the migration tool", KXLineStoreColumns, "products", "uuid", 20,
          productColumns + " main_color:2 macro_track_color:2 top_bar_bg_color:2 nav_bar_bg_color:2 "
                           "nav_bar_border_color:2 nav_bar_accent_color:2 logo_accent_color:2" },
        { "sub-presets", KXSubPresetStoreColumns, "subpresets", "uuid", 7,
          "_ID:0 uuid:2 name:2 type:2 created_at:3 updated_at:3 source:0" },
    };

    // Returns the type code of the first column with that name, or -1 when no column has it, so a
    // missing key column fails the text check.
    int typeOf (const KXDatabaseColumnList& columns, const juce::String& name)
    {
        for (const auto& c : columns)
            if (c.name == name)
                return c.type;

        return -1;
    }
}

TEST (ContentSchema, ColumnLists)
{
    EXPECT_EQ (juce::String ("database_version"), kKXDatabaseInfo_DatabaseVersionKey);

    for (const auto& c : lists)
    {
        EXPECT_EQ (c.count, c.columns.size()) << c.name;
        EXPECT_EQ (c.signature, signatureOf (c.columns)) << c.name;
        EXPECT_EQ (kKXDatabaseColumnType_String, typeOf (c.columns, c.keyColumn)) << c.name << ": the key column is text";
    }

    // Pins the column each product list ends with, on top of the signatures.
    EXPECT_EQ (juce::String ("favorite"), KXProductStoreColumns.getLast().name);
    EXPECT_EQ (juce::String ("logo_accent_color"), KXLineStoreColumns.getLast().name);
}

TEST (ContentSchema, FloatAndTimeColumns)
{
    // For each list, only loops has a float column, bpm, and every table but info has exactly
    // created_at then updated_at as its time columns.
    for (const auto& c : lists)
    {
        juce::StringArray floats, times;

        for (const auto& column : c.columns)
        {
            if (column.type == kKXDatabaseColumnType_Float) floats.add (column.name);
            if (column.type == kKXDatabaseColumnType_Time)  times.add (column.name);
        }

        const bool isLoops = juce::String (c.table) == "loops";
        const bool isInfo = juce::String (c.table) == "info";
        EXPECT_EQ (isLoops ? "bpm" : "", floats.joinIntoString (" ").toStdString()) << c.name;
        EXPECT_EQ (isInfo ? "" : "created_at updated_at", times.joinIntoString (" ").toStdString()) << c.name;
    }
}

// Uses the fixture's database and its raw connection to the same file.
class ContentSchemaTables : public layer_testing::LayerDatabaseTest {};

TEST_F (ContentSchemaTables, EachListCreatesItsTable)
{
    // create is the exact CREATE statement expected for the table; products pairs the 13-column
    // list with its statement.
    struct Case { const char* name; const KXDatabaseColumnList& columns; const char* table; const char* keyColumn; std::string create; };
    const Case cases[] = {
        { "information", KXDatabaseInfoStoreColumns, "info", "key", content_tables::infoTable },
        { "sub-presets", KXSubPresetStoreColumns, "subpresets", "uuid", content_tables::subPresetsTable },
        { "loops", KXLoopStoreColumns, "loops", "uuid", content_tables::loopsTable },
        { "kits", KXKitStoreColumns, "kits", "uuid", content_tables::kitsTable },
        { "products", KXProductStoreColumns, "products", "uuid", content_tables::products13 },
    };

    for (const auto& c : cases)
    {
        // Constructing the table creates it, and the statement stored in the schema must match.
        KXDatabaseTable table (database, c.table, c.columns, c.keyColumn);
        EXPECT_EQ (c.create, testing_support::createStatementOf (raw, c.table)) << c.name;

        KXDatabaseRow row (c.columns);
        EXPECT_TRUE (row.set (c.keyColumn, juce::String ("k1"))) << c.name;
        EXPECT_TRUE (table.addRow (row)) << c.name;
        EXPECT_TRUE (table.rowExists (juce::String ("k1"))) << c.name;
        // The first row of a fresh table gets row id 1, because addRow leaves the row id to
        // SQLite.
        EXPECT_EQ (1, table.getRowIDForUUID (juce::String ("k1"))) << c.name;
    }
}
