#include "KXSqlConversions.h"
#include "KXDatabaseRow.h"
#include "KXValueText.h"
#include "sql/Function.h"
#include "sql/Statement.h"
#include "sql/Value.h"

#include <cfloat>
#include <cmath>

namespace
{
    // The typed round trips of the row form, as SQL functions of one argument.
    // Each gives what reading the value's text into the row and writing the
    // row back as a literal stores; SQL NULL reads as the type's zero.

    // "%lld" read, truncated to 32 bits.
    void convertInt (sql::FunctionCall& call)
    {
        if (call.argumentType() == sql::Statement::Type::integer)
            call.resultInt64 ((int) (unsigned int) (unsigned long long) call.argumentInt64());
        else
            call.resultInt64 (KXValueText::readInt (call.argumentText()));
    }

    // "%lld" read kept whole: the row id, the smallest integer included (its
    // literal is an integer to SQL as well).
    void convertRowId (sql::FunctionCall& call)
    {
        call.resultInt64 (call.argumentType() == sql::Statement::Type::integer ? call.argumentInt64()
                                                                               : sql::parseInt64 (call.argumentText()));
    }

    // The float that "%lf" reads from the argument's text, rounded to float.
    float readFloat (const sql::FunctionCall& call)
    {
        // Shortcuts that give the same float without the text. A real that is
        // already a float of ordinary size: its 15-digit text reads back within
        // far less than half a float step of it. An integer of at most 53 bits:
        // its text reads back as exactly it.
        if (call.argumentType() == sql::Statement::Type::real)
        {
            const double value = call.argumentDouble();
            const double magnitude = std::fabs (value);

            if ((double) (float) value == value && (value == 0.0 || (magnitude >= FLT_MIN && magnitude <= 1.0e38)))
                return (float) value;
        }
        else if (call.argumentType() == sql::Statement::Type::integer)
        {
            const long long value = call.argumentInt64();

            if (value >= -(1LL << 53) && value <= (1LL << 53))
                return (float) (double) value;
        }

        return KXValueText::readFloat (call.argumentText());
    }

    // "%lf" read rounded to float, written with "%0.8f", read back by SQL as a
    // real. A value that is not finite has no literal and fails the statement.
    // The result is the "%0.8f" text, which the statement casts to a real just as
    // SQL reads the literal; or, when that text is the float's exact value (its
    // value in units of 1e-8 is a whole number below 2^53, which SQL reads back
    // exactly), the float itself.
    void convertFloat (sql::FunctionCall& call)
    {
        const float value = readFloat (call);

        if (! std::isfinite (value))
        {
            call.resultError ("a float that is not finite has no SQL form");
            return;
        }

        const double units = (double) value * 1.0e8; // exact: 24 bits times 5^8 times 2^8

        if (units == std::floor (units) && std::fabs (units) < 9007199254740992.0)
            call.resultDouble ((double) value);
        else
            call.resultText (KXValueText::writeFloat (value));
    }

    // Whole seconds through the time value (milliseconds), wrapping as it does.
    void convertTime (sql::FunctionCall& call)
    {
        if (call.argumentType() == sql::Statement::Type::null)
            call.resultInt64 (0);
        else if (call.argumentType() == sql::Statement::Type::integer)
            call.resultInt64 ((long long) ((unsigned long long) call.argumentInt64() * 1000ull) / 1000);
        else
            call.resultInt64 (KXValueText::readTime (call.argumentText()).toMilliseconds() / 1000);
    }

    struct Conversion
    {
        const char* name;
        sql::ScalarFunction function;
    };

    const Conversion conversions[] = {
        { "kx_int", &convertInt },
        { "kx_rowid", &convertRowId },
        { "kx_float", &convertFloat },
        { "kx_time", &convertTime },
    };
}

bool addSqlConversions (sql::Database& database)
{
    for (const auto& c : conversions)
        if (! sql::addFunction (database, c.name, c.function))
            return false;

    return true;
}

std::string convertedSql (int columnType, const std::string& value)
{
    switch (columnType)
    {
        case kKXDatabaseColumnType_Int:     return "kx_int(" + value + ")";
        case kKXDatabaseColumnType_Float:   return "CAST(kx_float(" + value + ") AS REAL)";
        case kKXDatabaseColumnType_String:  return "ifnull(CAST(" + value + " AS TEXT), '')";
        default:                            return "kx_time(" + value + ")";
    }
}

std::string rowIdSql (const std::string& value)
{
    return "kx_rowid(" + value + ")";
}
