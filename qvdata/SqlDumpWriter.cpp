/*
 * Turns the export into SQL text, written piece by piece to a stream the caller supplies. The
 * constructor opens the transaction and creates the district and configuration tables, so these
 * exist, if empty, even when no rows come for them. Rows pass through StartRow, which keeps an
 * INSERT open from one call to the next; EndStatement must close it before rows of another table
 * or any other statement follow. Finish commits and flushes but leaves the stream open.
 */
#include "qvdata/SqlDumpWriter.h"

#include <charconv>

#include "common/ConfigKeys.h"
#include "qvdata/OutputFile.h"

namespace qv {

void AppendSqlText(std::string& out, std::string_view text, SqlDialect dialect) {
  out += '\'';
  for (const char c : text) {
    // The literal is closed, joined and opened again: a, carriage return, b becomes
    // 'a'||char(13)||'b'.
    if (c == '\r' && dialect == SqlDialect::Sqlite) {
      out += "'||char(13)||'";
      continue;
    }
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

// A null stays a bare NULL even with asText, so it is never stored as the word.
void AppendSqlLiteral(std::string& out, const FieldValue& value, SqlDialect dialect, bool asText) {
  switch (value.kind) {
    case FieldValue::Kind::Null: out += "NULL"; break;
    case FieldValue::Kind::Integer: {
      // A 64-bit integer takes at most 20 characters with its sign, so the conversion cannot run
      // out of room.
      char number[24];
      const auto r = std::to_chars(number, number + sizeof number, value.number);
      if (asText) out += '\'';
      out.append(number, r.ptr);
      if (asText) out += '\'';
      break;
    }
    case FieldValue::Kind::Text:
    case FieldValue::Kind::Date: AppendSqlText(out, value.text, dialect); break;
    case FieldValue::Kind::Real: AppendRealText(out, value.real); break;
  }
}

SqlDumpWriter::SqlDumpWriter(std::FILE* out, std::string name, SqlDialect dialect)
    : out_(out), name_(std::move(name)), dialect_(dialect) {
  if (dialect_ == SqlDialect::Postgres) {
    Put("SET client_encoding = 'UTF8';\n");
    Put("SET standard_conforming_strings = on;\n");
  }
  Put("BEGIN;\n");
  Put(CreateDistrictsTable() + ";\n");
  Put(CreateConfigTable(dialect_) + ";\n");
}

void SqlDumpWriter::Put(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), out_) != text.size()) WriteFailed(name_);
}

// Only begins the row in line_; the caller adds the values and the closing parenthesis, then
// writes it. The table is named just at the start of a statement: row 201 closes the first INSERT
// and begins a second, while row 2 adds only a comma and its parenthesis.
void SqlDumpWriter::StartRow(std::string_view table) {
  if (rowsInStatement_ == kSqlBatchRows) EndStatement();
  if (rowsInStatement_ == 0) {
    line_ = "INSERT INTO ";
    line_ += table;
    line_ += " VALUES\n(";
  } else {
    line_ = ",\n(";
  }
  ++rowsInStatement_;
}

void SqlDumpWriter::EndStatement() {
  // A table without rows has no open INSERT, and no stray semicolon is written.
  if (rowsInStatement_ == 0) return;
  Put(";\n");
  rowsInStatement_ = 0;
}

void SqlDumpWriter::BeginTable(DatabaseNo db) {
  table_ = db;
  Put(CreatePropertyTable(db, dialect_) + ";\n");
}

void SqlDumpWriter::WriteRow(const std::vector<FieldValue>& row) {
  StartRow(DatabaseKey(table_));
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i != 0) line_ += ", ";
    AppendSqlLiteral(line_, row[i], dialect_);
  }
  line_ += ')';
  Put(line_);
}

void SqlDumpWriter::EndTable() {
  EndStatement();
  Put(CreatePropertyIndex(table_) + ";\n");
}

void SqlDumpWriter::WriteDistricts(const std::optional<DistrictNameList>& names) {
  if (!names) return;
  for (int d = 1; d <= 28; ++d) {
    // A code whose name is unknown gets no row, rather than a row with NULL.
    if (!(*names)[d]) continue;
    StartRow(DistrictsTable());
    line_ += std::to_string(d);
    line_ += ", ";
    AppendSqlText(line_, *(*names)[d], dialect_);
    line_ += ')';
    Put(line_);
  }
  EndStatement();
}

void SqlDumpWriter::WriteConfig(const ConfigRecord& config) {
  for (const ConfigEntry& e : ConfigEntries(config)) {
    StartRow(ConfigTable());
    AppendSqlText(line_, e.Key->Key, dialect_);
    line_ += ", ";
    AppendSqlLiteral(line_, e.Value, dialect_, ConfigValueIsText(dialect_));
    line_ += ", ";
    AppendSqlText(line_, e.Key->Group, dialect_);
    line_ += ')';
    Put(line_);
  }
  EndStatement();
}

void SqlDumpWriter::Finish() {
  Put("COMMIT;\n");
  // Buffered bytes may reach the disk only now, so a failure to write them must be caught here.
  if (std::fflush(out_) != 0) WriteFailed(name_);
}

}  // namespace qv
