#pragma once

#include "Field.h"

#include <string>

namespace sql
{

// One value as UTF-8 text plus a NULL flag. A new value is NULL.
class Value
{
public:
    void setNull()                          { text.clear(); nullFlag = true; }
    void setText (const std::string& t)     { text = t; nullFlag = false; }
    bool isNull() const                     { return nullFlag; }
    const std::string& getText() const      { return text; }

    // The SQL literal of this value for a field of kind `type`: "null" when
    // NULL; quoted with every single quote doubled for text fields; the stored
    // text, unquoted and unchecked, for every other kind.
    std::string toSql (int type) const;

private:
    std::string text;
    bool nullFlag = true;
};

// `text` in single quotes with every single quote doubled; a text holding a NUL
// byte as CAST(X'<its bytes in hexadecimal>' AS TEXT), which keeps every byte.
std::string quoted (const std::string& text);

// The "%lld" reading of `text` in the "C" locale: leading blanks and a sign
// are taken, reading stops at the first byte that is not a digit. 0 for a
// null pointer or a text that does not start with a number. A number out of
// range reads as the C library's sscanf reads it (glibc: clamped).
long long parseInt64 (const char* text);

} // namespace sql
