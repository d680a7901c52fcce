// XlsxWriter: the export as one Excel workbook through libxlsxwriter, a sheet
// per database (`rentals`, `recalls`, `sales`) and a `districts` sheet (code,
// name). Columns as in the CSV export and in its order: integers as numeric
// cells, the ISO dates as date cells shown yyyy-mm-dd, every text (flags,
// characters, and texts that look like numbers or formulas alike) as a string
// cell holding the text exactly; a null is an empty cell. Each sheet has its
// header row bold and frozen, an autofilter over its rows, and columns as wide
// as their headers.
//
// The workbook is written in libxlsxwriter's constant-memory mode: each row
// goes to a temporary file (in the output's folder) as soon as it is complete, so
// memory does not grow with the databases.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qvdata/RowWriter.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace qv {

class XlsxWriter : public RowWriter {
 public:
  // `path` is the file to write (its content replaced); `name` is the output
  // it becomes, which names it in error reports and whose folder takes the
  // rows' temporary files.
  XlsxWriter(const std::string& path, std::string name);
  ~XlsxWriter() override;
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  void BeginTable(DatabaseNo db) override;
  void WriteRow(const std::vector<FieldValue>& row) override;
  void EndTable() override;
  void WriteDistricts(const std::optional<DistrictNameList>& names) override;
  // Writes the workbook file.
  void Finish() override;

 private:
  // Starts a sheet with its header row.
  void BeginSheet(const char* sheetName, const std::vector<std::string>& headers,
                  const std::vector<bool>& dateColumns);
  void EndSheet();
  void Check(int error);

  std::string name_;
  std::string tmpdir_;
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  lxw_format* bold_ = nullptr;
  lxw_format* date_ = nullptr;
  std::uint32_t row_ = 0;
  std::uint16_t columns_ = 0;
};

}  // namespace qv
