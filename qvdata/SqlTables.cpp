#include "qvdata/SqlTables.h"

namespace qv {

namespace {

std::string Placeholders(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += i == 0 ? "?" : ", ?";
  return s;
}

}  // namespace

std::string_view SqlType(ColumnType type) { return type == ColumnType::Integer ? "INTEGER" : "TEXT"; }

std::string CreatePropertyTable(DatabaseNo db) {
  std::string sql = "CREATE TABLE " + std::string(DatabaseKey(db)) + " (";
  bool first = true;
  for (const PropertyColumn& c : PropertyColumns()) {
    if (!first) sql += ", ";
    first = false;
    sql += c.Name + " " + std::string(SqlType(c.Type));
  }
  return sql + ")";
}

std::string CreatePropertyIndex(DatabaseNo db) {
  const std::string t(DatabaseKey(db));
  return "CREATE INDEX " + t + "_district_price ON " + t + " (district, price)";
}

std::string CreateDistrictsTable() { return "CREATE TABLE districts (code INTEGER PRIMARY KEY, name TEXT)"; }
// The values keep their own types: numbers as integers, texts as text.
std::string CreateConfigTable() { return "CREATE TABLE config (key TEXT PRIMARY KEY, value, section TEXT)"; }

std::string InsertProperty(DatabaseNo db) {
  return "INSERT INTO " + std::string(DatabaseKey(db)) + " VALUES (" + Placeholders(PropertyColumns().size()) +
         ")";
}
std::string InsertDistrict() { return "INSERT INTO districts VALUES (?, ?)"; }
std::string InsertConfig() { return "INSERT INTO config VALUES (?, ?, ?)"; }

}  // namespace qv
