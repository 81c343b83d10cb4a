/*
 * Maps a field kind to its CREATE TABLE type word; time fields are stored as INTEGER, and kinds
 * not listed get an empty word.
 */
#include "Field.h"

namespace sql
{

const char* typeWordOf (int type)
{
    switch (type)
    {
        case field_type_integer: return "INTEGER";
        case field_type_text:    return "TEXT";
        case field_type_float:   return "REAL";
        case 4:                  return "INTEGER";
        case field_type_time:    return "INTEGER";
        default:                 return "";
    }
}

} // namespace sql
