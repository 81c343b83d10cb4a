/*
 * Composes SQL text from the table name and field set and runs it through RecordSet objects.
 * create() checks sqlite_master before sending CREATE TABLE. open() and the lookups reuse the
 * table's own record set, so a returned record is replaced by the next query through it. Inserts
 * go through a temporary record set.
 */
#include "Table.h"
#include "Database.h"

#include <cstdio>

namespace sql
{

namespace
{
    // Strips leading and trailing blanks; an all-blank text gives the empty string.
    std::string trimmed (const std::string& s)
    {
        const char* blanks = " \t\n\v\f\r";
        const auto first = s.find_first_not_of (blanks);

        if (first == std::string::npos)
            return {};

        return s.substr (first, s.find_last_not_of (blanks) - first + 1);
    }
}

Table::Table (sqlite3* h, const std::string& name, FieldSet* fieldSet)
    : handle (h), tableName (name), recordSet (h, fieldSet)
{
}

Table::Table (Database& database, const std::string& name, FieldSet* fieldSet)
    : Table (database.getHandle(), name, fieldSet)
{
}

std::string Table::existenceCheckSql() const
{
    return "select count(*) from sqlite_master where type = 'table' and name = '" + tableName + "'";
}

std::string Table::createSql()
{
    std::string definitions;
    auto* fields = recordSet.getFieldSet();

    for (int i = 0; i < fields->count(); ++i)
    {
        const auto* field = fields->getByIndex (i);
        // With an empty type word and no flags, the definition ends in a blank, which trimming
        // removes: "name " becomes "name".
        std::string definition = field->name + " " + typeWordOf (field->type);

        if ((field->flags & field_flag_primary_key) != 0)
            definition += " PRIMARY KEY";

        if ((field->flags & field_flag_not_null) != 0)
            definition += " NOT NULL";

        if (i > 0)
            definitions += ", ";

        definitions += trimmed (definition);
    }

    return "CREATE TABLE " + tableName + " (" + definitions + ")";
}

bool Table::create()
{
    // A separate record set keeps the check from replacing the table's loaded rows. The count
    // arrives as text in column 0 and is kept only when the field set has at least one field; with
    // none it stays NULL, and the CREATE is sent.
    RecordSet check (handle, recordSet.getFieldSet());

    if (check.query (existenceCheckSql()) && check.count() > 0)
    {
        auto* value = check.getRecord (0)->getValueAt (0);

        // For example, a count of "1" parses to 1, and the table counts as existing without its
        // columns being compared.
        if (value != nullptr && ! value->isNull() && parseInt64 (value->getText().c_str()) > 0)
            return true;
    }

    return recordSet.query (createSql());
}

bool Table::open()
{
    return recordSet.query ("select * from " + tableName);
}

Record* Table::selectFirst (const std::string& sql)
{
    if (recordSet.query (sql) && recordSet.count() > 0)
        return recordSet.getRecord (0);

    return nullptr;
}

Record* Table::getRecordByKeyId (long long id)
{
    // Any long long fits in 20 characters including the sign, well inside 32 bytes.
    char number[32];
    std::snprintf (number, sizeof (number), "%lld", id);
    return selectFirst ("select * from " + tableName + " where _ID = " + number);
}

Record* Table::getRecordByIdentifer (const std::string& fieldName, const std::string& value)
{
    return selectFirst ("select * from " + tableName + " where " + fieldName + " = " + quoted (value));
}

std::string Table::insertSql (Record& record) const
{
    std::string names, literals;
    bool anyLiteral = false;
    auto* fields = record.getFieldSet();
    const int fieldCount = fields == nullptr ? 0 : fields->count();

    for (int i = 0; i < fieldCount; ++i)
    {
        const auto* field = fields->getByIndex (i);

        if (i > 0)
            names += ", ";

        names += field->name;

        if (auto* value = record.getValue (field->name))
        {
            if (anyLiteral)
                literals += ", ";

            // The field's kind picks the literal: a text field turns O'Brien into 'O''Brien', a
            // NULL value becomes null, and other kinds go in as stored.
            literals += value->toSql (field->type);
            anyLiteral = true;
        }
    }

    return "insert into " + tableName + " (" + names + ") values (" + literals + ")";
}

bool Table::addRecord (Record* record)
{
    if (record == nullptr)
        return false;

    // Running the insert here leaves the table's loaded rows and last result code unchanged.
    RecordSet insert (handle, recordSet.getFieldSet());
    return insert.query (insertSql (*record));
}

} // namespace sql
