// CsvWriter: the rows of one database as CSV (RFC 4180 quoting) in a
// CsvDialect: a header row of the column names unless left out,
// then one line per property. A field holding the delimiter, a double quote or
// a line break is quoted, its quotes doubled; a null is an empty field. The
// dialect's byte-order mark comes first, its line end ends every line, and
// its formula guard applies to the text fields (never to numbers or dates).
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "qvdata/CsvDialect.h"
#include "qvdata/RowWriter.h"

namespace qv {

class CsvWriter : public RowWriter {
 public:
  // `name` names the output in error reports.
  CsvWriter(std::FILE* out, std::string name, const CsvDialect& dialect = {});
  void BeginTable(DatabaseNo db) override;
  void WriteRow(const std::vector<FieldValue>& row) override;
  void EndTable() override;
  bool ComposesText() const override { return true; }
  std::size_t TextRoom(const std::vector<FieldValue>& row) const override;
  char* ComposeText(const std::vector<FieldValue>& row, char* at) const override;
  void WriteText(std::string_view rows) override;
  void Finish() override;

  // One flag per byte value: whether it makes a field need quotes.
  using SpecialCharacters = std::array<bool, 256>;

 private:
  // `n` characters of room at the end of the batch, which is written out
  // first when it has too little.
  char* Room(std::size_t n);
  void Put(std::string_view text);
  // Hands the rows held so far to the stream.
  void WriteOut();

  std::FILE* out_;
  std::string name_;
  CsvDialect dialect_;
  SpecialCharacters special_;  // the bytes that make a field need quotes
  std::vector<char> batch_;    // the rows not yet handed to the stream: used_ of them
  std::size_t used_ = 0;
};

// The CSV form of one field (quoted only when it must be) between `delimiter`s.
std::string CsvField(std::string_view text, char delimiter = ',');

}  // namespace qv
