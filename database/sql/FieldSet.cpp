/*
 * Copies a definition array into its own vector and indexes it by name. Built from an array, it
 * records each element's position in that element and maps names to the caller's elements; copies
 * point the map at their own fields.
 */
#include "FieldSet.h"

namespace sql
{

FieldSet::FieldSet (Field* definitions)
{
    if (definitions == nullptr)
        return;

    for (int i = 0; definitions[i].role != field_role_end; ++i)
    {
        definitions[i].index = i;
        fields.push_back (definitions[i]);
        // getByName() on a set built this way returns the caller's element, while getByIndex()
        // returns the set's own copy.
        byName[definitions[i].name] = &definitions[i];
    }
}

FieldSet::FieldSet (const FieldSet& other) : fields (other.fields)
{
    // Copied pointers would point into the other set's vector, so the map is rebuilt over this
    // one.
    mapOwnFields();
}

FieldSet& FieldSet::operator= (const FieldSet& other)
{
    if (this != &other)
    {
        fields = other.fields;
        mapOwnFields();
    }

    return *this;
}

void FieldSet::mapOwnFields()
{
    byName.clear();

    for (auto& field : fields)
        byName[field.name] = &field;
}

Field* FieldSet::getByIndex (int index)
{
    if (index < 0 || index >= count())
        return nullptr;

    return &fields[(size_t) index];
}

Field* FieldSet::getByName (const std::string& name)
{
    auto it = byName.find (name);
    return it == byName.end() ? nullptr : it->second;
}

} // namespace sql
