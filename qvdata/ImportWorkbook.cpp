// ImportWorkbook: the rows of an import read from a workbook sheet.
#include "qvdata/ImportWorkbook.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/PropertyFields.h"
#include "platform/DosError.h"
#include "platform/PosixFileSystem.h"
#include "qvdata/WorkbookReader.h"
#include "qvdata/WorkbookText.h"

namespace qv {

namespace {

constexpr const char* kWhatIsRead = "a workbook (.xlsx) as qvdata export or a spreadsheet program saves it";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Folds only A to Z, so "SHEET" matches "sheet", while every byte outside ASCII must be equal as
// it stands.
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Rows are pulled one at a time through Next, whose first call opens the workbook and picks the
// sheet. The first row the reader returns fixes columnOf_, and Fill maps each later row through
// it, so the header must be handled before any data row.
class WorkbookRows : public RowSource {
 public:
  WorkbookRows(std::FILE* in, std::string name, DatabaseNo database)
      : in_(in), name_(std::move(name)), database_(database) {
    // The size stays 0 for anything but a regular file, and BytesRead then reports 0 throughout.
    struct stat st {};
    if (::fstat(::fileno(in), &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
  }

  std::uint64_t BytesRead() const override {
    // Progress through the sheet is scaled to the file's size: at 0.5 of a 1000-byte file this
    // gives 500.
    return reader_ ? static_cast<std::uint64_t>(reader_->SheetProgress() * static_cast<double>(size_)) : 0;
  }

  bool Next(ImportRow& row, std::vector<Finding>& refusals) override {
    if (finished_) return false;
    try {
      // Open can return false with reader_ already set, when no sheet fits. Without finished_ a
      // later call would skip Open and ask for rows of a sheet that was never opened.
      if (!reader_ && !Open(refusals)) {
        finished_ = true;
        return false;
      }
      // The header and refused rows do not end the call, so one call may add refusals for several
      // rows before it returns a good one.
      while (reader_->NextRow(cells_)) {
        if (!header_) {
          ReadHeader(cells_, refusals);
        } else if (Fill(cells_, row, refusals)) {
          return true;
        }
      }
    } catch (const WorkbookRefused& e) {
      // A refusal thrown by the reader ends the input, but rows returned by earlier calls are not
      // taken back. Other exceptions, such as the DosError from Open, pass to the caller.
      refusals.push_back(Finding{false, name_, "", e.what(), kWhatIsRead});
    }
    finished_ = true;
    return false;
  }

 private:
  // Opens the workbook and its sheet for the database: the sheet of that
  // name (in any case), or the workbook's only sheet.
  bool Open(std::vector<Finding>& refusals) {
    // The reader gets a descriptor of its own, so closing that one leaves in_ open.
    const int fd = ::dup(::fileno(in_));
    if (fd < 0) throw DosError(DosCodeForErrno(errno), name_);
    reader_ = std::make_unique<WorkbookReader>(fd, name_);
    const std::vector<std::string>& sheets = reader_->SheetNames();
    const std::string_view wanted = DatabaseKey(database_);
    std::optional<std::size_t> sheet;
    // An exact name is looked for first, so a sheet differing only in case does not win by
    // standing earlier in the workbook.
    for (std::size_t i = 0; i < sheets.size() && !sheet; ++i)
      if (sheets[i] == wanted) sheet = i;
    for (std::size_t i = 0; i < sheets.size() && !sheet; ++i)
      if (SameLetters(sheets[i], wanted)) sheet = i;
    if (!sheet && sheets.size() == 1) sheet = 0;
    if (!sheet) {
      std::string found = "a workbook without a worksheet";
      if (!sheets.empty()) {
        found = "no sheet named " + std::string(wanted) + " (its sheets:";
        for (const std::string& s : sheets) found += " " + Quoted(s);
        found += ")";
      }
      refusals.push_back(Finding{false, name_, "", found,
                                 "a sheet named " + std::string(wanted) + ", or a workbook of one sheet"});
      return false;
    }
    reader_->OpenSheet(*sheet);
    return true;
  }

  // The first row with a value names the columns, as a CSV header does.
  void ReadHeader(const WorkbookRow& cells, std::vector<Finding>& refusals) {
    // Set before the names are checked, so a header with refused names still counts as the header
    // and the next row is read as data.
    header_ = true;
    std::vector<bool> seen(PropertyColumns().size(), false);
    for (const WorkbookCell& cell : cells.Cells) {
      // Header cells in columns 0 and 3 give four entries, with 1 and 2 left as kNoName.
      if (columnOf_.size() <= cell.Column) columnOf_.resize(std::size_t{cell.Column} + 1, kNoName);
      const auto column = ColumnIndex(cell.Text);
      if (!column) {
        refusals.push_back(Finding{false, RowName(cells.Number), cell.Text, "an unknown column",
                                   "the columns of qvdata export"});
      } else if (seen[*column]) {
        refusals.push_back(Finding{false, RowName(cells.Number), cell.Text, "the column a second time",
                                   "each column once"});
      } else {
        seen[*column] = true;
        columnOf_[cell.Column] = *column;
        continue;
      }
      // A refused name is reported once, here; Fill then passes over the cells below it in
      // silence. For a repeated name the first column keeps its mapping.
      columnOf_[cell.Column] = kRefused;
    }
  }

  // The row's cells under their columns; false when one was refused.
  bool Fill(const WorkbookRow& cells, ImportRow& row, std::vector<Finding>& refusals) const {
    // Columns the sheet lacks, and cells the row leaves out, stay nullopt.
    row.Cells.assign(PropertyColumns().size(), std::nullopt);
    row.Span = {};
    row.Line = cells.Number;
    row.SheetRow = true;
    bool ok = true;
    for (const WorkbookCell& cell : cells.Cells) {
      // A cell to the right of the last header cell lies beyond columnOf_ and counts as unnamed
      // too.
      const std::size_t column = cell.Column < columnOf_.size() ? columnOf_[cell.Column] : kNoName;
      if (column == kRefused) continue;
      const std::string where = RowName(cells.Number);
      if (column == kNoName) {
        refusals.push_back(Finding{false, where, "",
                                   Quoted(cell.Text) + " in column " + ColumnLetters(cell.Column) +
                                       ", which the header row gives no name",
                                   "values under the header's column names only"});
        // The loop goes on after a refusal, so all bad cells of a row are reported together.
        ok = false;
        continue;
      }
      const std::string& name = PropertyColumns()[column].Name;
      if (cell.Kind == CellKind::Error) {
        refusals.push_back(Finding{false, where, name, "the error value " + cell.Text, "a value"});
        ok = false;
      } else if (cell.Kind == CellKind::Formula) {
        refusals.push_back(Finding{false, where, name, "the formula " + Quoted(cell.Text) + " without its value",
                                   "a value (a spreadsheet program saves each formula's value with it)"});
        ok = false;
      } else {
        // The view points into cells_, which the next NextRow overwrites, so a row must be used up
        // before Next is called again.
        row.Cells[column] = std::string_view(cell.Text);
      }
    }
    return ok;
  }

  // The two largest values of size_t, which no index into PropertyColumns() reaches.
  static constexpr std::size_t kNoName = static_cast<std::size_t>(-1);
  static constexpr std::size_t kRefused = static_cast<std::size_t>(-2);

  std::FILE* in_;
  std::string name_;
  DatabaseNo database_;
  std::uint64_t size_ = 0;
  std::unique_ptr<WorkbookReader> reader_;
  WorkbookRow cells_;  // the row read last, which the cells handed out view
  bool header_ = false;
  bool finished_ = false;
  std::vector<std::size_t> columnOf_;  // each sheet column's column of the rows, or kNoName, kRefused
};

}  // namespace

// Nothing is parsed here: an unreadable workbook or a missing sheet shows up as a refusal from the
// first Next.
std::unique_ptr<RowSource> OpenWorkbookRows(std::FILE* in, const std::string& name, DatabaseNo database) {
  return std::make_unique<WorkbookRows>(in, name, database);
}

}  // namespace qv
