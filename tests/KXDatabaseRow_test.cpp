// Typed rows: which setter stores what under which column, and reading texts back.

#include "KXDatabaseRow.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    // Short names for the type codes used in the literal test at the end.
    constexpr int Int = kKXDatabaseColumnType_Int;
    constexpr int String = kKXDatabaseColumnType_String;

    // odd carries a code no setter accepts, and twice appears twice with different types, so the
    // first-match rule can be seen.
    const KXDatabaseColumnList demoColumns = makeColumnList ({
        { "_ID", kKXDatabaseColumnType_Int },
        { "uuid", kKXDatabaseColumnType_String },
        { "bpm", kKXDatabaseColumnType_Float },
        { "created_at", kKXDatabaseColumnType_Time },
        { "odd", 9 },
        { "twice", kKXDatabaseColumnType_String },
        { "twice", kKXDatabaseColumnType_Int },
    });

    // Every value of a row with all six members: name/type/int/float/text/milliseconds.
    std::string describe (const KXDatabaseRow& row)
    {
        // Values appear in the order they were first set, not in column order; a row without
        // values gives an empty string.
        juce::StringArray parts;

        for (const auto& v : row.getValues())
            parts.add (v.name + "/" + juce::String (v.type) + "/" + juce::String (v.intValue) + "/"
                       + juce::String (v.floatValue) + "/" + v.stringValue + "/"
                       + juce::String (v.timeValue.toMilliseconds()));

        return parts.joinIntoString (" ").toStdString();
    }

    // Wrapping the literal picks the juce::String overload of set; a bare literal takes the const
    // char* overload tested at the end.
    const juce::String text (const char* t) { return juce::String (t); }
}

TEST (DatabaseRow, SetterRules)
{
    struct Case
    {
        const char* name;
        std::function<void (KXDatabaseRow&)> set;
        std::string expected;
    };

    // A setter stores only when the first column with exactly that name has the setter's type. The
    // value takes that column's code, and its other members stay zero or empty. Example: set
    // ("_ID", 7) gives "_ID/0/7/0//0". A rejected call adds no value.
    const Case cases[] = {
        { "text setter on a text column appends",
          [] (KXDatabaseRow& r) { r.set ("uuid", text ("a1")); },
          "uuid/2/0/0/a1/0" },
        { "integer setter on an integer column",
          [] (KXDatabaseRow& r) { r.set ("_ID", 7); },
          "_ID/0/7/0//0" },
        { "float setter on a float column",
          [] (KXDatabaseRow& r) { r.set ("bpm", 120.5f); },
          "bpm/1/0/120.5//0" },
        { "time setter on a time column",
          [] (KXDatabaseRow& r) { r.set ("created_at", juce::Time (1999)); },
          "created_at/3/0/0//1999" },
        { "integer setter on a float column stores nothing",
          [] (KXDatabaseRow& r) { r.set ("bpm", 120); },
          "" },
        { "text setter on a time column stores nothing",
          [] (KXDatabaseRow& r) { r.set ("created_at", text ("2018")); },
          "" },
        { "unknown name stores nothing",
          [] (KXDatabaseRow& r) { r.set ("missing", 1); r.set ("missing", text ("x")); },
          "" },
        { "names are case-sensitive",
          [] (KXDatabaseRow& r) { r.set ("UUID", text ("a1")); },
          "" },
        { "a column of an unknown code takes no setter",
          [] (KXDatabaseRow& r) { r.set ("odd", 1); r.set ("odd", 1.0f); r.set ("odd", text ("x")); r.set ("odd", juce::Time (1)); },
          "" },
        { "only the first column of a repeated name counts",
          [] (KXDatabaseRow& r) { r.set ("twice", 5); r.set ("twice", text ("t")); },
          "twice/2/0/0/t/0" },
        { "setting again replaces in the first position",
          [] (KXDatabaseRow& r) { r.set ("uuid", text ("a")); r.set ("bpm", 1.5f); r.set ("uuid", text ("b")); r.set ("bpm", 2.5f); },
          "uuid/2/0/0/b/0 bpm/1/0/2.5//0" },
        { "values keep the order their names were first set",
          [] (KXDatabaseRow& r) { r.set ("created_at", juce::Time (-1000)); r.set ("_ID", -3); r.set ("uuid", text ("")); },
          "created_at/3/0/0//-1000 _ID/0/-3/0//0 uuid/2/0/0//0" },
    };

    for (const auto& c : cases)
    {
        // A fresh row for each case, so no case sees another's values.
        KXDatabaseRow row (demoColumns);
        c.set (row);
        EXPECT_EQ (c.expected, describe (row)) << c.name;
    }
}

TEST (DatabaseRow, TextSetterTellsWhetherItStored)
{
    struct Case { const char* name; const char* column; bool expected; };

    // The cases share one row: the first uuid set appends, the second replaces, and the rest store
    // nothing.
    const Case cases[] = {
        { "appends to a text column",    "uuid",       true },
        { "replaces in a text column",   "uuid",       true },
        { "unknown column",              "missing",    false },
        { "integer column",              "_ID",        false },
        { "float column",                "bpm",        false },
        { "time column",                 "created_at", false },
        { "column of an unknown code",   "odd",        false },
    };

    KXDatabaseRow row (demoColumns);

    for (const auto& c : cases)
        EXPECT_EQ (c.expected, row.set (c.column, text ("value"))) << c.name;

    // Only one value remains after all cases, so none of the rejected calls added anything.
    EXPECT_EQ ("uuid/2/0/0/value/0", describe (row));
}

TEST (DatabaseRow, DefaultRowAcceptsNothingUntilGivenColumns)
{
    // A default row has no columns, so every setter is rejected and get leaves its argument alone.
    KXDatabaseRow row;
    EXPECT_FALSE (row.set ("uuid", text ("a")));
    row.set ("_ID", 1);
    EXPECT_TRUE (row.getValues().isEmpty());

    juce::String result ("untouched");
    EXPECT_FALSE (row.get ("uuid", result));
    EXPECT_EQ (juce::String ("untouched"), result);

    // Assigning a row built from a column list gives it those columns, after which setters work.
    row = KXDatabaseRow (demoColumns);
    EXPECT_TRUE (row.set ("uuid", text ("a")));
    EXPECT_EQ (demoColumns.size(), row.getColumns().size());
}

TEST (DatabaseRow, GetReadsOnlyTextValues)
{
    // get returns true only for a text value under that name; otherwise it leaves its argument
    // unchanged.
    KXDatabaseRow row (demoColumns);
    row.set ("_ID", 4);
    row.set ("uuid", text ("O'Brien"));

    juce::String result ("kept");
    EXPECT_FALSE (row.get ("_ID", result)) << "an integer value is not read as text";
    EXPECT_EQ (juce::String ("kept"), result);
    EXPECT_FALSE (row.get ("bpm", result)) << "no value under that name";
    EXPECT_EQ (juce::String ("kept"), result);

    EXPECT_TRUE (row.get ("uuid", result));
    EXPECT_EQ (juce::String ("O'Brien"), result);
}

TEST (DatabaseRow, CopiesAreIndependent)
{
    // The copy and the assigned row each keep their own values, and changes to them do not reach
    // the original.
    KXDatabaseRow original (demoColumns);
    original.set ("uuid", text ("a"));

    KXDatabaseRow copy (original);
    copy.set ("uuid", text ("b"));
    copy.set ("bpm", 1.0f);

    KXDatabaseRow assigned;
    assigned = original;
    assigned.set ("_ID", 3);

    EXPECT_EQ ("uuid/2/0/0/a/0", describe (original));
    EXPECT_EQ ("uuid/2/0/0/b/0 bpm/1/0/1//0", describe (copy));
    EXPECT_EQ ("uuid/2/0/0/a/0 _ID/0/3/0//0", describe (assigned));
}

TEST (DatabaseRowLiteral, SetWithALiteralStoresItsUtf8Text)
{
    // The const char* overload reads the literal as UTF-8; a null pointer stores empty text and
    // still reports true.
    struct Case { const char* name; const char* column; const char* value; bool stored; juce::String expected; };
    const auto columns = makeColumnList ({ { "name", String }, { "count", Int } });
    const Case cases[] = {
        { "plain", "name", "x", true, "x" },
        { "UTF-8", "name", "Jos\xc3\xa9 \xe2\x99\xab", true, juce::String::fromUTF8 ("Jos\xc3\xa9 \xe2\x99\xab") },
        { "null pointer", "name", nullptr, true, "" },
        { "not a text column", "count", "x", false, "" },
        { "unknown column", "other", "x", false, "" },
    };

    for (const auto& c : cases)
    {
        KXDatabaseRow row (columns);
        EXPECT_EQ (c.stored, row.set (c.column, c.value)) << c.name;

        // Starts empty, so a rejected set followed by a failed get expects empty text.
        juce::String result;
        EXPECT_EQ (c.stored, row.get (c.column, result)) << c.name;
        EXPECT_EQ (c.expected, result) << c.name;
    }
}
