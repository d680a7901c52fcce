// RefusalDigest: the first refusals of each kind shown, the rest counted once per column with their likely cause.
#include "qvdata/RefusalDigest.h"

#include <algorithm>
#include <string_view>

namespace qv {

namespace {

// Show cuts this clause out of a cause when the refusals come from a workbook already, so the
// texts that give this advice must contain exactly these characters; reworded in one place alone,
// the clause would stay in.
constexpr std::string_view kImportTheWorkbook =
    ", or import the workbook itself (export --format xlsx, import --format xlsx)";
constexpr std::string_view kSpreadsheetAdvice =
    "give the column the format Text in the spreadsheet before saving, or import the workbook itself "
    "(export --format xlsx, import --format xlsx)";

// The value of a finding without its quotes ("\"8.0\"" is 8.0).
std::string_view Unquoted(std::string_view found) {
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  if (found.size() >= 2 && found.front() == '"' && found.back() == '"') return found.substr(1, found.size() - 2);
  return found;
}

// Each digit as 9 and each of ". , / -" as itself: "2024/01/31" is "9999/99/99".
std::string Shape(std::string_view value) {
  std::string shape;
  for (const char c : value) shape += c >= '0' && c <= '9' ? '9' : c;
  return shape;
}

// False for an empty text, so "8." does not pass for a number with a fraction.
bool AllNines(std::string_view s) { return !s.empty() && s.find_first_not_of('9') == std::string_view::npos; }

// Digits, one separator among `separators`, digits: "9/99/9999" with "/".
bool DateShape(std::string_view shape, std::size_t first, std::size_t second, std::size_t third) {
  // With the length fixed first, both separator positions lie inside the shape: for 4, 2, 2 the
  // length is 10 and the separators stand at 4 and 7.
  if (shape.size() != first + second + third + 2) return false;
  const char a = shape[first], b = shape[first + 1 + second];
  return a == b && (a == '/' || a == '-' || a == '.') && AllNines(shape.substr(0, first)) &&
         AllNines(shape.substr(first + 1, second)) && AllNines(shape.substr(first + second + 2));
}

}  // namespace

std::string RefusalDigest::LikelyCause(const std::string& column, const std::string& found) {
  if (found.ends_with("(not UTF-8)"))
    return "a file saved in another character set than UTF-8 (a spreadsheet's default save): read it with "
           "--encoding windows-1252, or save it as UTF-8";
  std::string_view value = Unquoted(found);
  // Without its sign -8.0 has the same shape as 8.0; the cause then quotes it without the sign
  // too.
  if (value.starts_with('-')) value.remove_prefix(1);
  const std::string shape = Shape(value);
  const bool iso = column.ends_with("_iso");
  // Month and day may each have one or two digits, so 2024/1/31 matches as well as 2024/01/31.
  for (const std::size_t a : {1, 2}) {
    for (const std::size_t b : {1, 2}) {
      if (DateShape(shape, 4, a, b)) {
        const char separator = shape[4];
        if (iso && separator == '-') return "";  // an ISO date out of its years is no spreadsheet's doing
        return std::string("dates rewritten as yyyy") + separator + "mm" + separator + "dd by a spreadsheet: " +
               std::string(kSpreadsheetAdvice);
      }
      // A two-digit year counts only in an _iso column: 1/31/24 is a rewritten date there and
      // gives no cause elsewhere.
      if (DateShape(shape, a, b, 4) || (iso && DateShape(shape, a, b, 2)))
        return std::string(iso ? "ISO dates rewritten in the spreadsheet's local form"
                               : "dates rewritten with a four-digit year") +
               " (" + std::string(value) + ") by a spreadsheet: " + std::string(kSpreadsheetAdvice);
    }
  }
  // A whole number and a fraction: 8.0, 8,0, 58669.00.
  const std::size_t point = shape.find_first_of(".,");
  // Exactly three digits after the separator are left to the test for groups: 58669.00 has 8 - 5 -
  // 1 = 2 and is a fraction, 5,000 has 3 and is not.
  if (point != std::string::npos && point > 0 && AllNines(shape.substr(0, point)) && AllNines(shape.substr(point + 1)) &&
      shape.size() - point - 1 != 3)
    return "numbers written with a fraction (" + std::string(value) +
           ") by a spreadsheet's number format: give the column a format without decimals before saving, or "
           "import the workbook itself (export --format xlsx, import --format xlsx)";
  // Groups of three digits: 5,000, 1.250.000, $5,000.00.
  std::string_view digits = value;
  while (!digits.empty() && (digits.front() == '$' || digits.front() == ' ')) digits.remove_prefix(1);
  const std::string grouped = Shape(digits);
  const std::size_t comma = grouped.find_first_of(",. ");
  // Only the first group is looked at. $5,000.00 becomes 9,999.99, with the separator at 1 and 999
  // behind it; 58669.000 has five digits in front and gives no cause.
  if (comma != std::string::npos && comma > 0 && comma <= 3 && AllNines(grouped.substr(0, comma)) &&
      grouped.size() >= comma + 4 && AllNines(grouped.substr(comma + 1, 3)))
    return "numbers written with thousands separators (" + std::string(value) +
           ") by a spreadsheet's number format: give the column a plain number format before saving, or import "
           "the workbook itself (export --format xlsx, import --format xlsx)";
  return "";
}

bool RefusalDigest::Show(const Finding& f) {
  auto [at, added] = kinds_.try_emplace({f.Field, f.Expected});
  Kind& kind = at->second;
  // Taken after the insertion, so the first kind gets 1. Summary sorts by it, because the map is
  // ordered by column and expectation.
  if (added) kind.order = kinds_.size();
  ++kind.seen;
  // Tried again with each refusal of the kind, hidden ones too, until a value shows a cause, which
  // then stands for the whole kind.
  if (kind.cause.empty()) {
    kind.cause = LikelyCause(f.Field, f.Found);
    const std::size_t instead = kind.cause.find(kImportTheWorkbook);
    if (workbook_ && instead != std::string::npos) kind.cause.erase(instead, kImportTheWorkbook.size());
  }
  // The count already includes this refusal, so the fifth is still shown and the sixth is the
  // first hidden.
  if (kind.seen <= kShown) return true;
  if (kind.firstHidden.empty()) kind.firstHidden = f.Where;
  kind.lastHidden = f.Where;
  return false;
}

std::vector<std::string> RefusalDigest::Summary() const {
  std::vector<std::pair<std::size_t, std::string>> lines;
  for (const auto& [key, kind] : kinds_) {
    if (kind.seen <= kShown) continue;
    const std::uint64_t more = kind.seen - kShown;
    // Seven seen leave 2 more, named from the first hidden place to the last; six seen leave one,
    // and one place is named.
    std::string line = (key.first.empty() ? "" : key.first + ": ") + std::to_string(more) + " more like those above, " +
                       (more == 1 ? kind.firstHidden : kind.firstHidden + " to " + kind.lastHidden) + ", expected " +
                       key.second;
    if (!kind.cause.empty()) line += "; likely " + kind.cause;
    lines.emplace_back(kind.order, line);
  }
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (auto& [order, line] : lines) out.push_back(std::move(line));
  return out;
}

}  // namespace qv
