/*
 * Builds the SQL statements as plain strings and keeps no state. Property tables take their
 * columns from PropertyColumns, and both CREATE and INSERT follow its order; the INSERT statements
 * name no columns, so values must be given in that order. The names of the district and
 * configuration tables are spelled out in several functions below and must be changed together.
 */
#include "qvdata/SqlTables.h"

#include <cstdint>
#include <limits>

namespace qv {

namespace {

// Three give "?, ?, ?", none an empty text.
std::string Placeholders(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += i == 0 ? "?" : ", ?";
  return s;
}

// Both ends of the column's range must fit: a Max of 2147483647 still does, 2147483648 makes the
// column BIGINT in PostgreSQL.
bool FitsInt32(const PropertyColumn& c) {
  return c.Min >= std::numeric_limits<std::int32_t>::min() && c.Max <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

std::string_view SqlType(const PropertyColumn& column, SqlDialect dialect) {
  if (column.Type == ColumnType::Integer)
    return dialect == SqlDialect::Postgres && !FitsInt32(column) ? "BIGINT" : "INTEGER";
  if (column.Type == ColumnType::Real) return dialect == SqlDialect::Postgres ? "DOUBLE PRECISION" : "REAL";
  if (column.Type == ColumnType::IsoDate && dialect == SqlDialect::Postgres) return "DATE";
  // Left for texts, and for ISO dates in SQLite.
  return "TEXT";
}

// Must agree with the type CreateConfigTable gives the value column; SqlDumpWriter quotes integers
// by it.
bool ConfigValueIsText(SqlDialect dialect) { return dialect == SqlDialect::Postgres; }

std::string CreatePropertyTable(DatabaseNo db, SqlDialect dialect) {
  std::string sql = "CREATE TABLE " + std::string(DatabaseKey(db)) + " (";
  bool first = true;
  for (const PropertyColumn& c : PropertyColumns()) {
    if (!first) sql += ", ";
    first = false;
    sql += c.Name + " " + std::string(SqlType(c, dialect));
  }
  return sql + ")";
}

std::string CreatePropertyIndex(DatabaseNo db) {
  const std::string t(DatabaseKey(db));
  // The table's name is part of the index's, as in rentals_district_price, because index names
  // must differ within one database.
  return "CREATE INDEX " + t + "_district_price ON " + t + " (district, price)";
}

std::string_view DistrictsTable() { return "districts"; }
std::string_view ConfigTable() { return "config"; }

// The primary key refuses a second row for the same code.
std::string CreateDistrictsTable() { return "CREATE TABLE districts (code INTEGER PRIMARY KEY, name TEXT)"; }
// In SQLite the values keep their own types: numbers as integers, texts as
// text. PostgreSQL wants one type, and text holds them all.
std::string CreateConfigTable(SqlDialect dialect) {
  return dialect == SqlDialect::Postgres ? "CREATE TABLE config (key TEXT PRIMARY KEY, value TEXT, section TEXT)"
                                         : "CREATE TABLE config (key TEXT PRIMARY KEY, value, section TEXT)";
}

std::string InsertProperty(DatabaseNo db) {
  // The number of placeholders follows the column list, so a new property column needs no change
  // here, but each row must then bring its value.
  return "INSERT INTO " + std::string(DatabaseKey(db)) + " VALUES (" + Placeholders(PropertyColumns().size()) +
         ")";
}
std::string InsertDistrict() { return "INSERT INTO districts VALUES (?, ?)"; }
std::string InsertConfig() { return "INSERT INTO config VALUES (?, ?, ?)"; }

}  // namespace qv
