#include "Value.h"

namespace sql
{

std::string quoted (const std::string& text)
{
    std::string result;
    result.reserve (text.size() + 2);
    result += '\'';

    for (char c : text)
    {
        if (c == '\'')
            result += '\'';

        result += c;
    }

    result += '\'';
    return result;
}

std::string Value::toSql (int type) const
{
    if (nullFlag)
        return "null";

    if (type == field_type_text)
        return quoted (text);

    return text;
}

} // namespace sql
