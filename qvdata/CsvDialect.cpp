// CsvDialect: the layout of qvdata's CSV files, the same for the export that writes them and the import.
#include "qvdata/CsvDialect.h"

namespace qv {

namespace {

bool IsFormulaStart(char c) { return c == '=' || c == '+' || c == '-' || c == '@'; }

// The text after its leading apostrophes begins a formula.
bool StartsFormulaAfterApostrophes(std::string_view text) {
  // Text that is empty or only apostrophes finds nothing here and so counts as no formula.
  const std::size_t first = text.find_first_not_of('\'');
  return first != std::string_view::npos && IsFormulaStart(text[first]);
}

}  // namespace

CsvDialect ExcelDialect(std::optional<char> delimiter) {
  CsvDialect d;
  d.Delimiter = delimiter.value_or(';');
  d.ByteOrderMark = true;
  d.Crlf = true;
  d.FormulaGuard = true;
  return d;
}

CsvDialect DialectOfOptions(bool excel, std::optional<char> delimiter, bool header) {
  CsvDialect d = excel ? ExcelDialect(delimiter) : CsvDialect{};
  // This matters for the plain dialect, whose comma it replaces; ExcelDialect has already applied
  // a given delimiter.
  if (delimiter) d.Delimiter = *delimiter;
  d.Header = header;
  return d;
}

std::optional<char> ParseDelimiter(std::string_view text) {
  // Both names are longer than one character, so they must be matched before the size test refuses
  // them.
  if (text == "tab" || text == "\\t") return '\t';
  if (text.size() != 1) return std::nullopt;
  const char c = text[0];
  // The lower bound also shuts out CR and LF, which end rows; bytes from 0x80 up fail whether char
  // is signed or not.
  if (c == '\t' || (c >= 0x20 && c < 0x7F && c != '"')) return c;
  return std::nullopt;
}

std::string_view SkipByteOrderMark(std::string_view text) {
  if (text.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark) text.remove_prefix(kUtf8ByteOrderMark.size());
  return text;
}

bool NeedsFormulaGuard(std::string_view text) { return StartsFormulaAfterApostrophes(text); }

std::string ApplyFormulaGuard(std::string_view text) {
  std::string out;
  if (NeedsFormulaGuard(text)) out += '\'';
  out += text;
  return out;
}

std::string_view RemoveFormulaGuard(std::string_view field) {
  // One apostrophe goes, however many lead: ''=1 becomes '=1 and '=1 becomes =1, while 'tis and a
  // bare =1 stay whole.
  if (!field.empty() && field[0] == '\'' && StartsFormulaAfterApostrophes(field)) field.remove_prefix(1);
  return field;
}

}  // namespace qv
