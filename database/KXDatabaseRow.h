#pragma once

#include <juce_core/juce_core.h>

// The type code of a column and of a value.
enum KXDatabaseColumnType
{
    kKXDatabaseColumnType_Int = 0,
    kKXDatabaseColumnType_Float = 1,
    kKXDatabaseColumnType_String = 2,
    kKXDatabaseColumnType_Time = 3
};

// One column: its name exactly as the database spells it, and its type code.
struct KXDatabaseColumn
{
    juce::String name;
    int type = kKXDatabaseColumnType_Int;
};

using KXDatabaseColumnList = juce::Array<KXDatabaseColumn>;

// A column list from a brace-enclosed list: makeColumnList ({ { "_ID", 0 }, { "uuid", 2 } }).
inline KXDatabaseColumnList makeColumnList (std::initializer_list<KXDatabaseColumn> columns)
{
    return KXDatabaseColumnList (columns);
}

// The first column of `columns` named `name`, when its type code is one of
// the four above; null when no column has that name or the first one's code
// is another.
const KXDatabaseColumn* findTypedColumn (const KXDatabaseColumnList& columns, const juce::String& name);

// One named, typed value. The members its type does not use hold their zero
// forms: 0, 0.0, the empty text, the time 0.
struct KXDatabaseValue
{
    juce::String name;
    int type = kKXDatabaseColumnType_Int;
    int intValue = 0;
    float floatValue = 0.0f;
    juce::String stringValue;
    juce::Time timeValue;
};

// A row of values obeying a column list. A value is stored only under a name
// the list holds, and only through the setter of that column's type; anything
// else is silently ignored. Plain value: copies are independent.
class KXDatabaseRow
{
public:
    KXDatabaseRow() = default;
    explicit KXDatabaseRow (const KXDatabaseColumnList& columnList) : columns (columnList) {}

    // False when nothing was stored (unknown name, or not a String column).
    bool set (const juce::String& name, const juce::String& value);

    // The same for a text in UTF-8, as a literal in this source is; a null
    // pointer stores the empty text.
    bool set (const juce::String& name, const char* value);

    void set (const juce::String& name, int value);
    void set (const juce::String& name, float value);
    void set (const juce::String& name, const juce::Time& value);

    // True and `result` assigned when the row holds a text value of that name;
    // otherwise false with `result` untouched.
    bool get (const juce::String& name, juce::String& result) const;

    const KXDatabaseColumnList& getColumns() const { return columns; }
    const juce::Array<KXDatabaseValue>& getValues() const { return values; }

private:
    // The first column of that name if it has type code `type`; null otherwise.
    const KXDatabaseColumn* columnAccepting (const juce::String& name, int type) const;

    template <typename T>
    void setNumeric (const juce::String& name, int type, T KXDatabaseValue::* member, const T& value);

    KXDatabaseColumnList columns;
    juce::Array<KXDatabaseValue> values;
};
