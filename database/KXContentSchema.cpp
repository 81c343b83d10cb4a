/*
 * Defines the constant column list of each table as pairs of a column name and a type code, with
 * the key columns taken from the header's name constants. The migration tool's products list is
 * not written out: it is a copy of the 13-column products list with one String column added per
 * colour name. That makes it depend on two other globals during static initialisation, so all of
 * them are defined here, in the order they are needed.
 */
#include "KXContentSchema.h"

// Everything here lives in one translation unit so that the lists built from
// other lists are initialised after them.

namespace
{
    // Short aliases for the four type codes, so that each entry below reads as a name and a type.
    constexpr int Int = kKXDatabaseColumnType_Int;
    constexpr int Float = kKXDatabaseColumnType_Float;
    constexpr int String = kKXDatabaseColumnType_String;
    constexpr int Time = kKXDatabaseColumnType_Time;

    // Takes the list by value and returns that copy with one String column per colour name added
    // at the end, in the order given. The caller's list is left unchanged. With the 13 products
    // columns and the 7 colour names, the result has 20 columns and ends with logo_accent_color.
    KXDatabaseColumnList withColourColumns (KXDatabaseColumnList list, const juce::StringArray& colours)
    {
        for (const auto& name : colours)
            list.add ({ name, String });

        return list;
    }
}

const juce::String kKXDatabaseInfo_DatabaseVersionKey ("database_version");

const KXDatabaseColumnList KXDatabaseInfoStoreColumns = makeColumnList ({
    { "_ID", Int }, { kKXInfoKeyColumnName, String }, { "value", String }
});

const KXDatabaseColumnList KXLoopStoreColumns = makeColumnList ({
    { "_ID", Int }, { kKXUuidColumnName, String }, { "checksum", String }, { "name", String },
    { "description", String }, { "key", Int }, { "bpm", Float }, { "num_measures", Int },
    { "time_sig_top", Int }, { "time_sig_bot", Int }, { "created_at", Time }, { "updated_at", Time },
    { "fresh", Int }, { "favorite", Int }, { "source", Int }, { "path", String }
});

const KXDatabaseColumnList KXKitStoreColumns = makeColumnList ({
    { "_ID", Int }, { kKXUuidColumnName, String }, { "product_id", String }, { "name", String },
    { "instructions", String }, { "description", String }, { "macro1_description", String },
    { "macro2_description", String }, { "macro3_description", String }, { "macro4_description", String },
    { "key", Int }, { "source", Int }, { "fresh", Int }, { "created_at", Time }, { "updated_at", Time },
    { "favorite", Int }
});

const KXDatabaseColumnList KXSubPresetStoreColumns = makeColumnList ({
    { "_ID", Int }, { kKXUuidColumnName, String }, { "name", String }, { "type", String },
    { "created_at", Time }, { "updated_at", Time }, { "source", Int }
});

const KXDatabaseColumnList KXProductStoreColumns = makeColumnList ({
    { "_ID", Int }, { kKXUuidColumnName, String }, { "name", String }, { "description", String },
    { "released", Int }, { "primary_color", String }, { "secondary_color", String },
    { "tertiary_color", String }, { "created_at", Time }, { "updated_at", Time },
    { "fresh", Int }, { "has_fresh", Int }, { "favorite", Int }
});

const juce::StringArray kKXProductColourColumns {
    "main_color", "macro_track_color", "top_bar_bg_color", "nav_bar_bg_color",
    "nav_bar_border_color", "nav_bar_accent_color", "logo_accent_color"
};

const KXDatabaseColumnList KXLineStoreColumns = withColourColumns (KXProductStoreColumns, kKXProductColourColumns);
