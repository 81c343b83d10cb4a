/*
 * Connects plain C++ function pointers to SQLite's scalar-function callback. addFunction() stores
 * the pointer as the function's user data in a deterministic one-argument UTF-8 registration. The
 * shared callFunction() gets the pointer back, checks the argument count, and wraps the context
 * and the argument in a FunctionCall. The function reads its argument from that object and sets
 * its result through it.
 */
#include "Function.h"
#include "Database.h"

#include <sqlite3.h>

namespace sql
{

namespace
{
    Statement::Type typeOf (sqlite3_value* value)
    {
        switch (sqlite3_value_type (value))
        {
            case SQLITE_INTEGER: return Statement::Type::integer;
            case SQLITE_FLOAT:   return Statement::Type::real;
            case SQLITE_TEXT:    return Statement::Type::text;
            case SQLITE_BLOB:    return Statement::Type::blob;
            // SQLITE_NULL and any unknown class map to null.
            default:             return Statement::Type::null;
        }
    }

    void callFunction (sqlite3_context* context, int argumentCount, sqlite3_value** arguments)
    {
        // The user data is the pointer that addFunction() registered.
        auto function = reinterpret_cast<ScalarFunction> (sqlite3_user_data (context));

        // On a mismatch the statement gets an error result and the function is never called.
        if (argumentCount != 1 || function == nullptr)
        {
            sqlite3_result_error (context, "wrong number of arguments", -1);
            return;
        }

        FunctionCall call (context, arguments[0], typeOf (arguments[0]));
        function (call);
    }
}

long long FunctionCall::argumentInt64() const
{
    return sqlite3_value_int64 (argument);
}

double FunctionCall::argumentDouble() const
{
    return sqlite3_value_double (argument);
}

const char* FunctionCall::argumentText() const
{
    return reinterpret_cast<const char*> (sqlite3_value_text (argument));
}

std::string_view FunctionCall::argumentBytes() const
{
    const char* text = argumentText();

    // SQL NULL gives an empty view, like an empty text; argumentType() tells the two apart.
    if (text == nullptr)
        return {};

    // The length is read after the text, so it counts the bytes of the converted text form.
    return { text, (size_t) sqlite3_value_bytes (argument) };
}

void FunctionCall::resultInt64 (long long value)
{
    sqlite3_result_int64 (context, value);
}

void FunctionCall::resultDouble (double value)
{
    sqlite3_result_double (context, value);
}

void FunctionCall::resultNull()
{
    sqlite3_result_null (context);
}

void FunctionCall::resultText (std::string_view text)
{
    // The explicit length keeps embedded NUL bytes.
    sqlite3_result_text (context, text.data(), (int) text.size(), SQLITE_TRANSIENT);
}

void FunctionCall::resultError (const char* message)
{
    sqlite3_result_error (context, message, -1);
}

bool addFunction (Database& database, const std::string& name, ScalarFunction function)
{
    sqlite3* handle = database.getHandle();

    if (handle == nullptr || function == nullptr)
        return false;

    // No destructor is passed, because the user data is a plain function pointer with nothing to
    // free.
    return sqlite3_create_function_v2 (handle, name.c_str(), 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                       reinterpret_cast<void*> (function), &callFunction,
                                       nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace sql
