/*
 * A value is stored in a row only after the row's column list is checked for a column with that
 * name and exactly that type code. As a result, a row never holds a value that its list rejects.
 * The text setters report a refusal. The numeric setters share one template that writes through a
 * member pointer and drops refusals silently.
 */
#include "KXDatabaseRow.h"

const KXDatabaseColumn* findTypedColumn (const KXDatabaseColumnList& columns, const juce::String& name)
{
    for (const auto& column : columns)
        if (column.name == name)
            return column.type >= kKXDatabaseColumnType_Int && column.type <= kKXDatabaseColumnType_Time ? &column : nullptr;

    return nullptr;
}

const KXDatabaseColumn* KXDatabaseRow::columnAccepting (const juce::String& name, int type) const
{
    for (const auto& column : columns)
        if (column.name == name)
            return column.type == type ? &column : nullptr;

    return nullptr;
}

bool KXDatabaseRow::set (const juce::String& name, const juce::String& value)
{
    if (columnAccepting (name, kKXDatabaseColumnType_String) == nullptr)
        return false;

    // An existing value with that name is overwritten in place, so setting the same name twice
    // leaves a single value holding the later text.
    for (auto& existing : values)
    {
        if (existing.name == name)
        {
            existing.stringValue = value;
            return true;
        }
    }

    KXDatabaseValue fresh;
    fresh.name = name;
    fresh.type = kKXDatabaseColumnType_String;
    fresh.stringValue = value;
    values.add (fresh);
    return true;
}

bool KXDatabaseRow::set (const juce::String& name, const char* value)
{
    return set (name, juce::String::fromUTF8 (value));
}

template <typename T>
void KXDatabaseRow::setNumeric (const juce::String& name, int type, T KXDatabaseValue::* member, const T& value)
{
    if (columnAccepting (name, type) == nullptr)
        return;

    // Unlike the text setter, this loop runs to the end and overwrites every stored value with
    // that name, not just the first.
    bool found = false;

    for (auto& existing : values)
    {
        if (existing.name == name)
        {
            existing.*member = value;
            found = true;
        }
    }

    if (found)
        return;

    KXDatabaseValue fresh;
    fresh.name = name;
    fresh.type = type;
    fresh.*member = value;
    values.add (fresh);
}

void KXDatabaseRow::set (const juce::String& name, int value)
{
    setNumeric (name, kKXDatabaseColumnType_Int, &KXDatabaseValue::intValue, value);
}

void KXDatabaseRow::set (const juce::String& name, float value)
{
    setNumeric (name, kKXDatabaseColumnType_Float, &KXDatabaseValue::floatValue, value);
}

void KXDatabaseRow::set (const juce::String& name, const juce::Time& value)
{
    setNumeric (name, kKXDatabaseColumnType_Time, &KXDatabaseValue::timeValue, value);
}

bool KXDatabaseRow::get (const juce::String& name, juce::String& result) const
{
    // The type is matched as well as the name, so a number stored under the name is passed over
    // and the call returns false.
    for (const auto& value : values)
    {
        if (value.name == name && value.type == kKXDatabaseColumnType_String)
        {
            result = value.stringValue;
            return true;
        }
    }

    return false;
}
