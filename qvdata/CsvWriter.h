// CsvWriter: the rows of one database as CSV (RFC 4180 quoting through
// libcsv): a header row of the column names, then one line per property. A
// field holding a comma, a double quote or a line break is quoted, its quotes
// doubled; a null is an empty field. Lines end in LF.
#pragma once

#include <cstdio>
#include <string>

#include "qvdata/RowWriter.h"

namespace qv {

class CsvWriter : public RowWriter {
 public:
  // `name` names the output in error reports.
  CsvWriter(std::FILE* out, std::string name);
  void BeginTable(DatabaseNo db) override;
  void WriteRow(const std::vector<FieldValue>& row) override;
  void EndTable() override {}
  void Finish() override;

 private:
  void EndLine();

  std::FILE* out_;
  std::string name_;
  std::string line_;
  std::string quoted_;
};

// The CSV form of one field (quoted only when it must be).
std::string CsvField(std::string_view text);

}  // namespace qv
