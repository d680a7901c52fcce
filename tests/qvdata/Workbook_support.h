// Small workbooks made in code for the tests of the workbook import: the parts
// of a package (content types, relationships, the workbook, its sheets, shared
// strings and cell formats) written into a zip archive with libzip.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qv::test {

// The parts of an archive: name and contents.
using Parts = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Writes the parts into a zip archive at `path`, each deflated.
void WriteZip(const std::string& path, const Parts& parts);

// A workbook's parts: its sheets (name and the XML inside <sheetData>), the
// shared strings (the <si> items; none when empty), the cell formats (the
// inside of <styleSheet>; none when empty), the date system.
struct Book {
  std::vector<std::pair<std::string, std::string>> sheets;
  std::string shared;
  std::string styles;
  bool date1904 = false;

  Parts Build() const;
};

// A workbook of the one sheet "rentals" (and the shared strings, when given).
Parts OneSheet(std::string data, std::string shared = "");

// The XML of a row of inline strings and numbers: a cell is a number when
// `numbers` holds its position.
std::string RowXml(int row, const std::vector<std::string>& cells, const std::vector<std::size_t>& numbers = {});

}  // namespace qv::test
