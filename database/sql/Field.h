#pragma once

#include <string>

namespace sql
{

// The kind of a field: decides its type word in CREATE TABLE and whether its
// literal is quoted.
enum field_type
{
    field_type_none = 0,
    field_type_integer = 1,
    field_type_text = 2,
    field_type_float = 3,
    field_type_time = 5
};

enum field_role
{
    field_role_normal = 0,
    field_role_key = 1, // the row-id key column "_ID"
    field_role_end = 2  // closes a definition array; never part of a set
};

enum field_flags
{
    field_flag_not_null = 1,
    field_flag_primary_key = 2
};

// One column definition. Plain value.
struct Field
{
    std::string name;
    int role = field_role_normal;
    int type = field_type_none;
    int index = -1; // position in the field set that holds it; -1 until one is built
    int flags = 0;
};

// The SQL type word of a kind for CREATE TABLE; empty for a kind without one.
const char* typeWordOf (int type);

} // namespace sql
