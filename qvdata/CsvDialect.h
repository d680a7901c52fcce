// CsvDialect: how a CSV file of qvdata is laid out, the same for the export
// that writes it and the import that reads it back: the delimiter, the header
// row, a UTF-8 byte-order mark, the line ends, and the formula guard. The
// import takes the same options as the export: it reads the delimiter, a
// header row or (without one) the export's columns in their order, and takes
// the guard's apostrophe off again; a leading mark is skipped and CRLF read as
// LF whatever the options, since spreadsheets write both.
//
// The formula guard keeps a spreadsheet from taking typed text for a formula:
// a text field that begins with "=", "+", "-" or "@" gets a leading apostrophe,
// which a spreadsheet shows the text behind. So that the guard can be taken off
// again exactly, a text that already begins with apostrophes followed by one of
// those characters gets one more too; RemoveFormulaGuard takes exactly one
// apostrophe off such a field and leaves every other field alone, so
// RemoveFormulaGuard(ApplyFormulaGuard(t)) == t for every text t.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct CsvDialect {
  char Delimiter = ',';
  bool Header = true;
  bool ByteOrderMark = false;
  bool Crlf = false;
  bool FormulaGuard = false;

  std::string_view LineEnd() const { return Crlf ? "\r\n" : "\n"; }
};

// The dialect of --excel: BOM, CRLF, the formula guard and `;` between fields
// unless a delimiter is given.
CsvDialect ExcelDialect(std::optional<char> delimiter);

// The dialect of the options --excel, --delimiter (its value as
// ParseDelimiter gave it) and --no-header, for export and import alike.
CsvDialect DialectOfOptions(bool excel, std::optional<char> delimiter, bool header);

// The value of --delimiter: one printable ASCII character other than the
// double quote, or the tab, which "tab" and "\t" (the two characters) name too.
// Nothing for anything else.
std::optional<char> ParseDelimiter(std::string_view text);

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// `text` without a leading UTF-8 byte-order mark.
std::string_view SkipByteOrderMark(std::string_view text);

// Whether ApplyFormulaGuard puts an apostrophe before `text`.
bool NeedsFormulaGuard(std::string_view text);
// `text` with the guard's apostrophe when it needs one.
std::string ApplyFormulaGuard(std::string_view text);
// The exact reverse of ApplyFormulaGuard, for any field read back.
std::string_view RemoveFormulaGuard(std::string_view field);

}  // namespace qv
