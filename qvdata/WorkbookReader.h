// WorkbookReader: the cells of one sheet of an .xlsx workbook, row by row, as
// qvdata export writes it and as a spreadsheet program saves it. The archive is
// read with libzip and each XML part streamed through expat, so memory follows
// the row being read, not the file: the sheet's XML comes out of the archive a
// chunk at a time and the parser stops after each row. Shared strings are kept
// only as far as the chosen sheet uses them (the sheet is read once before to
// learn which). Each cell comes as the text a spreadsheet shows for it:
// strings (shared, inline, a formula's text) as they are, numbers in their
// shortest exact form, booleans TRUE or FALSE, and a number in a date format
// (14..22, or the workbook's own format showing a day, a month or a year) as
// its day yyyy-mm-dd in the workbook's date system (1900 or 1904).
//
// A workbook is outside input: everything is bounded (WorkbookLimits), a
// document type declaration (the only way to entity expansion) is refused, and
// no part is ever written. What cannot be read as a workbook, or exceeds a
// bound, is a WorkbookRefused saying what was found; a failed read of the file
// is a DosError 100.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv {

class WorkbookRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct WorkbookLimits {
  std::uint64_t PartBytes = std::uint64_t{1} << 30;    // the XML of one part, uncompressed
  std::uint64_t SharedText = std::uint64_t{1} << 27;   // the shared strings the sheet uses, together
  std::uint32_t SharedStrings = std::uint32_t{1} << 24;  // the highest shared string a cell may name
  std::size_t CellBytes = std::size_t{1} << 17;        // one cell's text
  std::size_t RowBytes = std::size_t{1} << 24;         // the texts of one row
};

enum class CellKind {
  Text,      // a string, or a formula's text
  Number,    // a number in its shortest exact form
  Date,      // a number in a date format, as its day
  Boolean,   // TRUE or FALSE
  Error,     // a formula's error value, as the spreadsheet shows it (#DIV/0!)
  Formula,   // a formula whose value was never saved (Text holds the formula)
};

struct WorkbookCell {
  std::uint32_t Column = 0;  // from 0 (column A)
  CellKind Kind = CellKind::Text;
  std::string Text;
};

struct WorkbookRow {
  std::uint64_t Number = 0;          // the sheet's row number, from 1
  std::vector<WorkbookCell> Cells;   // the cells that hold a value, by column
};

class WorkbookReader {
 public:
  // Reads the workbook in the file open on `fd`, which the reader takes over
  // (closed when it ends); `name` names the file in what it reports. Reads
  // the list of sheets, the date system and the number formats.
  WorkbookReader(int fd, const std::string& name, const WorkbookLimits& limits = {});
  ~WorkbookReader();
  WorkbookReader(const WorkbookReader&) = delete;
  WorkbookReader& operator=(const WorkbookReader&) = delete;

  // The sheets' names in the workbook's order.
  const std::vector<std::string>& SheetNames() const;
  // Starts reading sheet `sheet` (an index of SheetNames()).
  void OpenSheet(std::size_t sheet);
  // The next row of the open sheet that holds a value; false at its end.
  bool NextRow(WorkbookRow& row);
  // How much of the open sheet's XML was read, 0 to 1.
  double SheetProgress() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv
