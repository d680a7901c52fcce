// Mirror: the tables of a sync's target, built from the export's column table.
#include "qvdata/Mirror.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "common/ConfigKeys.h"

namespace qv {

MirrorTable MirrorTableOf(DatabaseNo db) {
  switch (db) {
    case DatabaseNo::Rentals: return MirrorTable::Rentals;
    case DatabaseNo::Recalls: return MirrorTable::Recalls;
    case DatabaseNo::Sales: break;
  }
  return MirrorTable::Sales;
}

std::string_view MirrorTableName(MirrorTable table) {
  switch (table) {
    case MirrorTable::Rentals: return DatabaseKey(DatabaseNo::Rentals);
    case MirrorTable::Recalls: return DatabaseKey(DatabaseNo::Recalls);
    case MirrorTable::Sales: return DatabaseKey(DatabaseNo::Sales);
    case MirrorTable::Districts: return DistrictsTable();
    case MirrorTable::Config: break;
  }
  return ConfigTable();
}

std::vector<MirrorColumn> MirrorColumns(MirrorTable table, SqlDialect dialect) {
  std::vector<MirrorColumn> columns{{"branch", "TEXT NOT NULL"}};
  if (table == MirrorTable::Districts) {
    columns.push_back({"code", "INTEGER NOT NULL"});
    columns.push_back({"name", "TEXT"});
  } else if (table == MirrorTable::Config) {
    columns.push_back({"key", "TEXT NOT NULL"});
    columns.push_back({"value", ConfigValueIsText(dialect) ? "TEXT" : ""});
    columns.push_back({"section", "TEXT"});
  } else {
    for (const PropertyColumn& c : PropertyColumns()) {
      std::string type(SqlType(c, dialect));
      if (c.Name == "record_no") type += " NOT NULL";
      columns.push_back({c.Name, type});
    }
  }
  return columns;
}

std::string_view MirrorKeyColumn(MirrorTable table) {
  if (table == MirrorTable::Districts) return "code";
  if (table == MirrorTable::Config) return "key";
  return "record_no";
}

std::string CreateMirrorTable(MirrorTable table, SqlDialect dialect) {
  std::string sql = "CREATE TABLE " + std::string(MirrorTableName(table)) + " (";
  for (const MirrorColumn& c : MirrorColumns(table, dialect)) {
    sql += c.Name;
    if (!c.Type.empty()) sql += " " + c.Type;
    sql += ", ";
  }
  return sql + "PRIMARY KEY (branch, " + std::string(MirrorKeyColumn(table)) + "))";
}

std::vector<std::string> CreateMirrorBookkeeping(SqlDialect dialect) {
  const std::string big = dialect == SqlDialect::Postgres ? "BIGINT" : "INTEGER";
  return {std::string("CREATE TABLE ") + kMirrorFormTable + " (form INTEGER NOT NULL)",
          std::string("INSERT INTO ") + kMirrorFormTable + " VALUES (" + std::to_string(kMirrorForm) + ")",
          std::string("CREATE TABLE ") + kMirrorRowsTable + " (branch TEXT NOT NULL, source TEXT NOT NULL, key " +
              big + " NOT NULL, digest " + big + " NOT NULL, PRIMARY KEY (branch, source, key))"};
}

FieldValue MirrorKeyValue(MirrorTable table, std::int64_t key) {
  if (table == MirrorTable::Config) {
    const auto& keys = ConfigKeys();
    const std::string text = key >= 0 && static_cast<std::size_t>(key) < keys.size()
                                 ? keys[static_cast<std::size_t>(key)].Key
                                 : std::string();
    return {FieldValue::Kind::Text, 0, text};
  }
  return {FieldValue::Kind::Integer, key, ""};
}

void MirrorStep() {
  static const long killAt = [] {
    const char* v = std::getenv("QVDATA_SYNC_KILL_AT_STEP");
    return v != nullptr ? std::strtol(v, nullptr, 10) : 0L;
  }();
  static long step = 0;
  if (killAt > 0 && ++step == killAt) ::kill(::getpid(), SIGKILL);
}

}  // namespace qv
