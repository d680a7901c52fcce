#include "qvdata/XlsxWriter.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <filesystem>

#include "platform/DosError.h"

namespace qv {

namespace {

// A header's width in the sheet's character units, with room for the
// autofilter's button; a date column as wide as its dates at least.
double ColumnWidth(const std::string& header, bool date) {
  const double width = static_cast<double>(header.size()) + 3;
  return date ? std::max(width, 12.0) : width;
}

// "yyyy-mm-dd" (as the row model writes every date) as a day of the calendar.
lxw_datetime DateOf(const std::string& iso) {
  lxw_datetime d{};
  d.year = std::stoi(iso.substr(0, 4));
  d.month = std::stoi(iso.substr(5, 2));
  d.day = std::stoi(iso.substr(8, 2));
  return d;
}

// The temporary files of the rows go beside the output, not to a /tmp that
// may live in memory.
std::string FolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// libxlsxwriter prints its own lines about a failure to standard error
// (naming the file it was given, a path through the descriptor); the export
// reports the failure once, in the programs' form. While one of these lives,
// standard error goes nowhere.
class QuietStandardError {
 public:
  QuietStandardError() : saved_(::dup(STDERR_FILENO)) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_;
};

}  // namespace

XlsxWriter::XlsxWriter(const std::string& path, std::string name)
    : name_(std::move(name)), tmpdir_(FolderOf(name_)) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = tmpdir_.data();
  workbook_ = workbook_new_opt(path.c_str(), &options);
  if (workbook_ == nullptr) throw DosError(kDiskWriteError, name_);
  bold_ = workbook_add_format(workbook_);
  format_set_bold(bold_);
  date_ = workbook_add_format(workbook_);
  format_set_num_format(date_, "yyyy-mm-dd");
}

XlsxWriter::~XlsxWriter() {
  if (workbook_ != nullptr) lxw_workbook_free(workbook_);
}

void XlsxWriter::Check(int error) {
  if (error == LXW_NO_ERROR) return;
  throw DosError(error == LXW_ERROR_CREATING_XLSX_FILE ? kAccessDenied : kDiskWriteError, name_);
}

void XlsxWriter::BeginSheet(const char* sheetName, const std::vector<std::string>& headers,
                            const std::vector<bool>& dateColumns) {
  sheet_ = workbook_add_worksheet(workbook_, sheetName);
  if (sheet_ == nullptr) throw DosError(kDiskWriteError, name_);
  columns_ = static_cast<std::uint16_t>(headers.size());
  // Column widths and the frozen row come before the first row of the
  // constant-memory sheet.
  for (std::uint16_t c = 0; c < columns_; ++c)
    Check(worksheet_set_column(sheet_, c, c, ColumnWidth(headers[c], dateColumns[c]), nullptr));
  worksheet_freeze_panes(sheet_, 1, 0);
  for (std::uint16_t c = 0; c < columns_; ++c) Check(worksheet_write_string(sheet_, 0, c, headers[c].c_str(), bold_));
  row_ = 0;
}

void XlsxWriter::EndSheet() {
  Check(worksheet_autofilter(sheet_, 0, 0, row_, static_cast<lxw_col_t>(columns_ - 1)));
  sheet_ = nullptr;
}

void XlsxWriter::BeginTable(DatabaseNo db) {
  std::vector<std::string> headers;
  std::vector<bool> dates;
  for (const PropertyColumn& c : PropertyColumns()) {
    headers.push_back(c.Name);
    dates.push_back(c.Type == ColumnType::IsoDate);
  }
  BeginSheet(std::string(DatabaseKey(db)).c_str(), headers, dates);
}

void XlsxWriter::WriteRow(const std::vector<FieldValue>& row) {
  ++row_;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const FieldValue& v = row[i];
    const auto col = static_cast<lxw_col_t>(i);
    switch (v.kind) {
      case FieldValue::Kind::Null: break;
      case FieldValue::Kind::Integer:
        Check(worksheet_write_number(sheet_, row_, col, static_cast<double>(v.number), nullptr));
        break;
      case FieldValue::Kind::Real: Check(worksheet_write_number(sheet_, row_, col, v.real, nullptr)); break;
      case FieldValue::Kind::Text:
        // Always a string: a text beginning with "=" is never taken for a formula.
        Check(worksheet_write_string(sheet_, row_, col, v.text.c_str(), nullptr));
        break;
      case FieldValue::Kind::Date: {
        lxw_datetime d = DateOf(v.text);
        Check(worksheet_write_datetime(sheet_, row_, col, &d, date_));
        break;
      }
    }
  }
}

void XlsxWriter::EndTable() { EndSheet(); }

void XlsxWriter::WriteDistricts(const std::optional<DistrictNameList>& names) {
  BeginSheet("districts", {"code", "name"}, {false, false});
  if (names) {
    for (int d = 1; d <= 28; ++d) {
      if (!(*names)[d]) continue;
      ++row_;
      Check(worksheet_write_number(sheet_, row_, 0, d, nullptr));
      Check(worksheet_write_string(sheet_, row_, 1, (*names)[d]->c_str(), nullptr));
    }
  }
  EndSheet();
}

void XlsxWriter::Finish() {
  lxw_workbook* w = workbook_;
  workbook_ = nullptr;  // closed and freed whatever the outcome
  lxw_error closed = LXW_NO_ERROR;
  {
    const QuietStandardError quiet;
    closed = workbook_close(w);
  }
  Check(closed);
}

}  // namespace qv
