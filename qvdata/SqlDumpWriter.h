// SqlDumpWriter: the export as a plain SQL script for SQLite or PostgreSQL,
// the tables of SqlTables in one transaction: BEGIN, CREATE TABLE, the rows in
// INSERT statements of up to kSqlBatchRows rows each, the index of each
// property table after its rows, COMMIT. Texts are quoted in the standard
// form both dialects read alike: between apostrophes, an apostrophe doubled,
// every other character (a backslash, a semicolon, a line feed) as it is. The
// sqlite3 program drops a carriage return at the end of a line it reads, even
// inside a quoted text, so for SQLite a carriage return is written as
// char(13) joined to the text around it. For PostgreSQL the script first sets
// the client encoding to UTF-8 and standard conforming strings on, so that it
// loads the same whatever the server's or the session's settings.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "qvdata/RowWriter.h"
#include "qvdata/SqlTables.h"

namespace qv {

inline constexpr std::size_t kSqlBatchRows = 200;

class SqlDumpWriter : public RowWriter {
 public:
  // `name` names the output in error reports.
  SqlDumpWriter(std::FILE* out, std::string name, SqlDialect dialect);

  void BeginTable(DatabaseNo db) override;
  void WriteRow(const std::vector<FieldValue>& row) override;
  void EndTable() override;
  void WriteDistricts(const std::optional<DistrictNameList>& names) override;
  void WriteConfig(const ConfigRecord& config) override;
  void Finish() override;

 private:
  // Adds one row of literals to the INSERT statement of `table`.
  void StartRow(std::string_view table);
  void EndStatement();
  void Put(std::string_view text);

  std::FILE* out_;
  std::string name_;
  SqlDialect dialect_;
  DatabaseNo table_ = DatabaseNo::Rentals;
  std::size_t rowsInStatement_ = 0;
  std::string line_;
};

// The SQL literal of a text: 'it''s' for it's.
void AppendSqlText(std::string& out, std::string_view text, SqlDialect dialect);
// The SQL literal of a value: NULL, a number, or a quoted text (a number too
// when `asText`).
void AppendSqlLiteral(std::string& out, const FieldValue& value, SqlDialect dialect, bool asText = false);

}  // namespace qv
