// SqlTables: the tables of an SQL export, the one place that names them and
// their columns' SQL types: `rentals`, `recalls`, `sales` (the property
// columns), `districts` (code, name) and `config` (key, value, section), with
// an index on district and price of each property table. The SQLite database
// and the SQL scripts for SQLite and PostgreSQL are made from these.
//
// SQLite: integers INTEGER, every text and date TEXT, the configuration's
// value untyped so that numbers stay numbers. PostgreSQL: integers INTEGER (or
// BIGINT where the range needs it), texts TEXT, the ISO dates DATE and the
// configuration's value TEXT.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/Database.h"
#include "common/PropertyFields.h"

namespace qv {

enum class SqlDialect { Sqlite, Postgres };

// The column's SQL type in the dialect.
std::string_view SqlType(const PropertyColumn& column, SqlDialect dialect = SqlDialect::Sqlite);
// Whether a value of the configuration table's value column is stored as text.
bool ConfigValueIsText(SqlDialect dialect);

// CREATE TABLE and CREATE INDEX statements (each without the closing semicolon).
std::string CreatePropertyTable(DatabaseNo db, SqlDialect dialect = SqlDialect::Sqlite);
std::string CreatePropertyIndex(DatabaseNo db);
std::string CreateDistrictsTable();
std::string CreateConfigTable(SqlDialect dialect = SqlDialect::Sqlite);

// The tables' names, as the statements below name them.
std::string_view DistrictsTable();
std::string_view ConfigTable();

// INSERT statements with one ? for each column, in the columns' order.
std::string InsertProperty(DatabaseNo db);
std::string InsertDistrict();
std::string InsertConfig();

}  // namespace qv
