#pragma once

#include "Field.h"

#include <map>
#include <string>
#include <vector>

namespace sql
{

// An ordered, name-indexed set of field definitions.
//
// Built from a definition array, the set writes each element's position into
// that element's `index` and maps names to the caller's elements, so the array
// must outlive the set and must not move. A copy maps names to its own fields.
// When two fields share a name, the name maps to the later one.
class FieldSet
{
public:
    // Walks `definitions` up to the first element whose role is field_role_end.
    // A null pointer gives an empty set.
    explicit FieldSet (Field* definitions);

    FieldSet (const FieldSet& other);
    FieldSet& operator= (const FieldSet& other);

    int count() const { return (int) fields.size(); }

    // Null when out of range.
    Field* getByIndex (int index);

    // Null when no field has that name.
    Field* getByName (const std::string& name);

private:
    void mapOwnFields();

    std::vector<Field> fields;
    std::map<std::string, Field*> byName;
};

} // namespace sql
