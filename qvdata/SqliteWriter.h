// SqliteWriter: one SQLite database file holding the tables of SqlTables,
// filled through prepared statements in one transaction. The file is the
// temporary file of an OutputFile, so it needs no rollback journal: a failure
// leaves it to be removed, and only a complete file is renamed into place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvdata/RowWriter.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qv {

class SqliteWriter : public RowWriter {
 public:
  // `path` is the file to fill (existing and empty, or absent); `name` names
  // the output in error reports.
  SqliteWriter(const std::string& path, std::string name);
  ~SqliteWriter() override;
  SqliteWriter(const SqliteWriter&) = delete;
  SqliteWriter& operator=(const SqliteWriter&) = delete;

  void BeginTable(DatabaseNo db) override;
  void WriteRow(const std::vector<FieldValue>& row) override;
  void EndTable() override;
  void WriteDistricts(const std::optional<DistrictNameList>& names) override;
  void WriteConfig(const ConfigRecord& config) override;
  // Commits and closes the database file.
  void Finish() override;

 private:
  void Execute(const std::string& sql);
  sqlite3_stmt* Prepare(const std::string& sql);
  void Step(sqlite3_stmt* statement);
  [[noreturn]] void Fail();

  // The value a parameter of the property statement holds since the last
  // row: a parameter keeps its value from row to row, and one bound anew
  // only when it changed (four in ten values are their column's value in the
  // row before). A text is held here, where SQLite reads it without a copy.
  struct Bound {
    bool Set = false;
    FieldValue::Kind Kind = FieldValue::Kind::Null;
    std::int64_t Number = 0;
    double Real = 0;
    std::string Text;
  };

  std::string name_;
  std::vector<Bound> bound_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  DatabaseNo table_ = DatabaseNo::Rentals;
};

}  // namespace qv
