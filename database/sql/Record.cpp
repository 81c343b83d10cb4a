/*
 * Sizes a record to its field set and finds values by position or, through the field set, by field
 * name.
 */
#include "Record.h"

namespace sql
{

Record::Record (FieldSet* fs) : fieldSet (fs)
{
    if (fieldSet != nullptr)
        values.resize ((size_t) fieldSet->count());
}

Value* Record::getValueAt (int index)
{
    if (index < 0 || index >= count())
        return nullptr;

    return &values[(size_t) index];
}

Value* Record::getValue (const std::string& name)
{
    if (fieldSet == nullptr)
        return nullptr;

    auto* field = fieldSet->getByName (name);

    if (field == nullptr)
        return nullptr;

    // The field's position can lie past this record's values, for example after resize() or a row
    // with fewer columns, which gives null.
    return getValueAt (field->index);
}

} // namespace sql
