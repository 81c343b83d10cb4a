#pragma once

#include "FieldSet.h"
#include "Value.h"

#include <string>
#include <vector>

namespace sql
{

// One row: values laid out by the positions of a field set. Plain value; the
// field set is borrowed and must outlive the record.
class Record
{
public:
    // One NULL value per field of `fieldSet` (none for a null set).
    explicit Record (FieldSet* fieldSet);

    int count() const { return (int) values.size(); }

    // Null when out of range.
    Value* getValueAt (int index);

    // The value of the named field; null when the set has no such field or
    // its position has no value in this record.
    Value* getValue (const std::string& name);

    FieldSet* getFieldSet() const { return fieldSet; }

    // Makes the record hold `size` values: surplus ones dropped, missing ones NULL.
    void resize (int size) { values.resize ((size_t) size); }

    // Fills the record from one result row of `columnCount` columns, paired
    // with the fields by position: the record gets one value per column, and
    // a column at or beyond the field count stays NULL. `textAt (i)` gives
    // column i's text, null for SQL NULL.
    template <typename TextAt>
    void setColumns (int columnCount, TextAt&& textAt)
    {
        const int fieldCount = fieldSet == nullptr ? 0 : fieldSet->count();
        values.assign ((size_t) columnCount, Value());

        for (int i = 0; i < columnCount && i < fieldCount; ++i)
            if (const char* text = textAt (i))
                values[(size_t) i].setText (text);
    }

private:
    FieldSet* fieldSet;
    std::vector<Value> values;
};

} // namespace sql
