#include "Function.h"

namespace sql
{

namespace
{
    void callFunction (sqlite3_context* context, int argumentCount, sqlite3_value** arguments)
    {
        auto function = reinterpret_cast<ScalarFunction> (sqlite3_user_data (context));

        if (argumentCount != 1 || function == nullptr)
        {
            sqlite3_result_error (context, "wrong number of arguments", -1);
            return;
        }

        FunctionCall call (context, arguments[0]);
        function (call);
    }
}

Statement::Type FunctionCall::argumentType() const
{
    switch (sqlite3_value_type (argument))
    {
        case SQLITE_INTEGER: return Statement::Type::integer;
        case SQLITE_FLOAT:   return Statement::Type::real;
        case SQLITE_TEXT:    return Statement::Type::text;
        case SQLITE_BLOB:    return Statement::Type::blob;
        default:             return Statement::Type::null;
    }
}

std::string_view FunctionCall::argumentBytes() const
{
    const char* text = argumentText();

    if (text == nullptr)
        return {};

    return { text, (size_t) sqlite3_value_bytes (argument) };
}

bool addFunction (sqlite3* handle, const std::string& name, ScalarFunction function)
{
    if (handle == nullptr || function == nullptr)
        return false;

    return sqlite3_create_function_v2 (handle, name.c_str(), 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                       reinterpret_cast<void*> (function), &callFunction,
                                       nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace sql
