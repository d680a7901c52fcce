// PropertyFields: the text forms of the records' values: code page 437 as
// UTF-8, the stored dates as ISO 8601, the snake_case names, the database keys.
#include "common/PropertyFields.h"

#include <charconv>
#include <stdexcept>

#include "platform/Cp437.h"

namespace qv {

namespace {

// Handed to both conversions, to UTF-8 and back, so that a zero byte stays visible in text; the
// two directions must use the same character.
constexpr char32_t kNulGlyph = 0x2400;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The caller must have checked that both characters are digits: "07" gives 7, but anything else
// gives a meaningless number.
int TwoDigits(std::string_view s) { return (s[0] - '0') * 10 + (s[1] - '0'); }

int DaysInMonth(int month, int year) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years are leap years only when 400 divides them, so February 2000 has 29 days. The
  // month must be 1 to 12, as it indexes the table; both callers test it first.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::string_view DatabaseKey(DatabaseNo db) {
  switch (db) {
    case DatabaseNo::Rentals: return "rentals";
    case DatabaseNo::Recalls: return "recalls";
    case DatabaseNo::Sales: return "sales";
  }
  // Reached only by a value outside the enumeration, such as one cast from a bad number.
  throw std::invalid_argument("no such database");
}

std::optional<DatabaseNo> DatabaseForKey(std::string_view key) {
  // Searching through DatabaseKey keeps the two directions in agreement.
  for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales})
    if (DatabaseKey(db) == key) return db;
  return std::nullopt;
}

void AppendTextAsUtf8(std::string& out, std::string_view cp437) {
  std::size_t i = 0;
  while (i < cp437.size()) {
    // Printable ASCII, the common case, goes over in runs.
    std::size_t run = i;
    // The cast matters where char is signed: a byte such as 0xE1 would be negative and compare
    // wrongly. Control bytes and 0x7F end the run and are converted singly below.
    while (run < cp437.size() && static_cast<std::uint8_t>(cp437[run]) >= 0x20 &&
           static_cast<std::uint8_t>(cp437[run]) < 0x7F)
      ++run;
    out.append(cp437.data() + i, run - i);
    if (run == cp437.size()) break;
    const auto b = static_cast<std::uint8_t>(cp437[run]);
    cp437::AppendUtf8(out, b == 0 ? kNulGlyph : cp437::ToUnicode(b));
    i = run + 1;
  }
}

std::string TextToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  AppendTextAsUtf8(out, cp437);
  return out;
}

std::optional<std::string> TextFromUtf8(std::string_view utf8) { return cp437::FromUtf8(utf8, kNulGlyph); }

DateReading ReadDateText(std::string_view text, bool european) {
  DateReading r;
  // Tested first, because month 0 would otherwise make it an invalid date instead of no date.
  if (text == "00/00/00") {
    r.status = DateReading::Status::NoDate;
    return r;
  }
  if (text.size() != 8 || text[2] != '/' || text[5] != '/') return r;
  for (const std::size_t i : {0, 1, 3, 4, 6, 7})
    if (!IsDigit(text[i])) return r;
  const int first = TwoDigits(text.substr(0, 2));
  const int second = TwoDigits(text.substr(3, 2));
  const int yy = TwoDigits(text.substr(6, 2));
  const int day = european ? first : second;
  const int month = european ? second : first;
  // Two-digit years run from 1980 to 2079: 80 is 1980 and 79 is 2079. DateTextForIso accepts the
  // same span.
  const int year = yy >= 80 ? 1900 + yy : 2000 + yy;
  // The month is tested before DaysInMonth uses it.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year)) return r;
  const char iso[10] = {static_cast<char>('0' + year / 1000),     static_cast<char>('0' + year / 100 % 10),
                        static_cast<char>('0' + year / 10 % 10),    static_cast<char>('0' + year % 10),
                        '-',
                        static_cast<char>('0' + month / 10),        static_cast<char>('0' + month % 10),
                        '-',
                        static_cast<char>('0' + day / 10),          static_cast<char>('0' + day % 10)};
  r.status = DateReading::Status::Valid;
  // The array has no terminator, so its size is given.
  r.iso.assign(iso, sizeof iso);
  return r;
}

std::optional<std::string> DateTextForIso(std::string_view iso, bool european) {
  if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-') return std::nullopt;
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!IsDigit(iso[i])) return std::nullopt;
  const int year = TwoDigits(iso.substr(0, 2)) * 100 + TwoDigits(iso.substr(2, 2));
  const int month = TwoDigits(iso.substr(5, 2));
  const int day = TwoDigits(iso.substr(8, 2));
  // Only years that survive two digits pass: 2085 would be stored as 85 and read back as 1985.
  if (year < 1980 || year > 2079 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year))
    return std::nullopt;
  const std::string_view dd = iso.substr(8, 2), mm = iso.substr(5, 2), yy = iso.substr(2, 2);
  std::string text;
  // 2003-04-05 becomes 05/04/03 when european, otherwise 04/05/03.
  text.append(european ? dd : mm).append("/").append(european ? mm : dd).append("/").append(yy);
  return text;
}

std::string SnakeCase(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c >= 'A' && c <= 'Z') {
      if (i > 0) {
        const char p = field[i - 1];
        // An underscore goes only before a capital that follows a small letter or a digit:
        // Feature9DetailA gives feature9_detail_a, and a run of capitals stays together.
        if ((p >= 'a' && p <= 'z') || (p >= '0' && p <= '9')) out += '_';
      }
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

void AppendRealText(std::string& out, double value) {
  char text[32];
  // to_chars writes the shortest text that reads back as the same double, whatever the locale.
  // That always fits in 32 characters, and no terminator is added, so r.ptr marks the end.
  const auto r = std::to_chars(text, text + sizeof text, value);
  out.append(text, r.ptr);
}

std::string_view AreaUnit(bool metric) { return metric ? "m2" : "ft2"; }

}  // namespace qv
