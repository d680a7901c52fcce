// WorkbookText: the escapes, cell references and date serials of workbook cells, shared by export and import.
#include "qvdata/WorkbookText.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/Cp437.h"

namespace qv {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code point of an `_xHHHH_` at the start of `s`, or -1.
int EscapedCodePoint(std::string_view s) {
  if (s.size() < 7 || s[0] != '_' || s[1] != 'x' || s[6] != '_') return -1;
  int value = 0;
  for (std::size_t i = 2; i < 6; ++i) {
    const int digit = HexValue(s[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

void AppendEscape(std::string& out, unsigned value) {
  char code[8];
  std::snprintf(code, sizeof code, "_x%04X_", value);
  out += code;
}

}  // namespace

std::string EscapeCellText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A carriage return too: an XML reader would make it a line feed.
    if ((c < 0x20 && c != '\t' && c != '\n') || (c == '_' && EscapedCodePoint(text.substr(i)) >= 0))
      AppendEscape(out, c);
    else
      out += text[i];
  }
  return out;
}

std::string DecodeCellText(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const int code = stored[i] == '_' ? EscapedCodePoint(stored.substr(i)) : -1;
    // A lone surrogate is no character: such an escape stays as it is.
    if (code < 0 || (code >= 0xD800 && code <= 0xDFFF)) {
      out += stored[i];
      continue;
    }
    cp437::AppendUtf8(out, static_cast<char32_t>(code));
    i += 6;
  }
  return out;
}

std::optional<std::uint32_t> ReferenceColumn(std::string_view reference) {
  std::uint32_t column = 0;
  std::size_t letters = 0;
  while (letters < reference.size() && letters < 4) {
    const char c = reference[letters];
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper < 'A' || upper > 'Z') break;
    column = column * 26 + static_cast<std::uint32_t>(upper - 'A' + 1);
    ++letters;
  }
  if (letters == 0 || column > 16384) return std::nullopt;
  for (std::size_t i = letters; i < reference.size(); ++i)
    if (reference[i] < '0' || reference[i] > '9') return std::nullopt;
  return column - 1;
}

std::string ColumnLetters(std::uint32_t column) {
  std::string letters;
  std::uint64_t n = std::uint64_t{column} + 1;
  while (n > 0) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    n = (n - 1) / 26;
  }
  return letters;
}

std::string NumberText(double number) {
  if (number == 0) return "0";  // and not "-0"
  char text[400];
  const auto r = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed);
  if (r.ec != std::errc()) return "NaN";  // not finite: no workbook number is
  return std::string(text, r.ptr);
}

std::string SerialDateText(double serial, bool date1904) {
  using namespace std::chrono;
  // 9999-12-31 is day 2958465 of the 1900 system, 1462 days less in the other.
  const double last = date1904 ? 2958465.0 - 1462 : 2958465.0;
  if (!(serial >= (date1904 ? 0.0 : 1.0) && serial < last + 1)) return NumberText(serial);
  auto days = static_cast<std::int64_t>(std::floor(serial));
  auto seconds = std::llround((serial - static_cast<double>(days)) * 86400);
  if (seconds == 86400) {
    ++days;
    seconds = 0;
  }
  char text[32];
  if (!date1904 && days == 60) {
    std::snprintf(text, sizeof text, "1900-02-29");
  } else {
    // The 1900 system's day 1 is 1900-01-01 and counts 1900-02-29 as day 60.
    const sys_days base = date1904 ? sys_days(year(1904) / 1 / 1)
                                   : (days < 60 ? sys_days(year(1899) / 12 / 31) : sys_days(year(1899) / 12 / 30));
    const year_month_day d(base + std::chrono::days(days));
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
  }
  std::string out(text);
  if (seconds != 0) {
    std::snprintf(text, sizeof text, " %02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    out += text;
  }
  return out;
}

bool IsDateFormat(std::uint32_t id, std::optional<std::string_view> code) {
  if (!code) return id >= 14 && id <= 22;
  bool date = false, month = false, time = false;
  for (std::size_t i = 0; i < code->size(); ++i) {
    const char c = (*code)[i];
    if (c == '"') {
      // A quoted text is shown as it is.
      const std::size_t end = code->find('"', i + 1);
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // an escaped character, a blank as wide as one, a fill character
    } else if (c == '[') {
      // A colour, a condition, a locale or an elapsed time ([h]): no date.
      const std::size_t end = code->find(']', i + 1);
      if (end == std::string_view::npos) break;
      i = end;
    } else {
      const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      date = date || lower == 'd' || lower == 'y';
      month = month || lower == 'm';
      time = time || lower == 'h' || lower == 's';
    }
  }
  // "m" alone is a month; beside hours or seconds it is the minutes.
  return date || (month && !time);
}

}  // namespace qv
