// ImportRows: the rows of an import file, one at a time, as qvdata export
// writes them: CSV in one of its dialects, by default with a header line of
// column names (read by CsvReader, strictly, blanks kept, a UTF-8 byte order mark
// skipped), or JSON Lines, one object per line
// keyed by the same names. Only the row being read is held (of a CSV file,
// the few chunks read ahead), so memory stays flat however long the file. What is not a row of known columns (an unknown
// or repeated column, a CSV row of another width, a line that is not a JSON
// object, a CSV quote left open) is refused, naming its line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/Database.h"
#include "qvdata/CsvDialect.h"
#include "qvdata/Finding.h"
#include "qvdata/ImportChecks.h"

namespace qv {

enum class ImportFormat { Csv, Jsonl, Xlsx };

class RowSource {
 public:
  virtual ~RowSource() = default;
  // The next row into `row`; false at the end of the input. What cannot be a
  // row is appended to `refusals`, and reading goes on where it can.
  virtual bool Next(ImportRow& row, std::vector<Finding>& refusals) = 0;
  // Bytes of the input consumed so far.
  virtual std::uint64_t BytesRead() const = 0;
};

// Reads from `in`, which stays open; a failed read is a DosError 100 naming
// `name`. A JSON line of another database than `database` is read only as
// far as its `database` key: its other values are no concern of this import.
// A workbook is read as ImportWorkbook reads it (`in` must be a file).
// CSV is read in the dialect `csv` as the export wrote it: its delimiter, a
// header row or the export's columns in order, the formula guard's apostrophe
// taken off; a leading byte-order mark is skipped and CRLF ends a line as LF
// does, whatever the dialect.
std::unique_ptr<RowSource> OpenRowSource(ImportFormat format, std::FILE* in, const std::string& name,
                                         DatabaseNo database, const CsvDialect& csv = {});

}  // namespace qv
