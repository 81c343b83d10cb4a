#pragma once

#include "Statement.h"

#include <string>
#include <string_view>

struct sqlite3_context;
struct sqlite3_value;

namespace sql
{

class Database;

// One call of a scalar SQL function registered with addFunction(): its single
// argument and the place for its result. Lives only for the duration of the
// call; the argument's bytes live until the call returns.
class FunctionCall
{
public:
    // `callArgumentType` is the argument's storage class.
    FunctionCall (sqlite3_context* callContext, sqlite3_value* callArgument, Statement::Type callArgumentType)
        : context (callContext), argument (callArgument), type (callArgumentType) {}

    // The storage class of the argument.
    Statement::Type argumentType() const { return type; }

    long long argumentInt64() const;
    double argumentDouble() const;

    // The argument as SQLite renders it as text, with its exact length
    // (embedded NUL bytes included): a number in SQLite's own text form, a blob
    // byte for byte. Null pointer for SQL NULL, or when SQLite ran out of memory.
    const char* argumentText() const;
    std::string_view argumentBytes() const;

    // Exactly one result is set per call; without one the result is NULL.
    void resultInt64 (long long value);
    void resultDouble (double value);
    void resultNull();

    // Copied by SQLite before the call returns.
    void resultText (std::string_view text);

    // Fails the statement that called the function, with `message` as its error.
    void resultError (const char* message);

private:
    sqlite3_context* context;
    sqlite3_value* argument;
    Statement::Type type;
};

using ScalarFunction = void (*) (FunctionCall&);

// Registers `function` on the connection as the deterministic one-argument SQL
// function `name` (UTF-8), replacing any function of that name and argument
// count; statements prepared before then that use the old one must be
// prepared again. False on failure (a closed connection, a bad name).
[[nodiscard]] bool addFunction (Database& database, const std::string& name, ScalarFunction function);

} // namespace sql
