#include "Value.h"

#include <cstdio>

namespace sql
{

std::string quoted (const std::string& text)
{
    // A statement is sent as a C string, which ends at the first NUL byte: such
    // a text goes as its bytes in hexadecimal, read back as text.
    if (text.find ('\0') != std::string::npos)
    {
        static const char digits[] = "0123456789ABCDEF";
        std::string result = "CAST(X'";
        result.reserve (text.size() * 2 + 16);

        for (unsigned char c : text)
        {
            result += digits[c >> 4];
            result += digits[c & 15];
        }

        return result + "' AS TEXT)";
    }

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

long long parseInt64 (const char* text)
{
    long long value = 0;

    if (text == nullptr || std::sscanf (text, "%lld", &value) != 1)
        value = 0;

    return value;
}

} // namespace sql
