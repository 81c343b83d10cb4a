#pragma once

#include "sql/Database.h"

#include <string>

// The typed round trips of the row form as deterministic SQL functions, so
// that a statement can store exactly what reading a value into a typed row
// and writing the row back as a literal stores, without a round trip through
// this process per value.

// Registers the conversions on `database` (they stay registered for the
// connection's life). False when a registration failed.
[[nodiscard]] bool addSqlConversions (sql::Database& database);

// The SQL expression giving what a column of type code `columnType` (0 to 3)
// stores for the value of the SQL expression `value`: a 32-bit integer, a
// float through its "%0.8f" text, whole seconds for a time, a text with its
// exact bytes; NULL becomes the type's zero form. Needs addSqlConversions()
// on the connection that runs it. A float that is not finite has no stored
// form and fails the statement.
std::string convertedSql (int columnType, const std::string& value);

// The same for a row id: the whole 64-bit integer.
std::string rowIdSql (const std::string& value);
