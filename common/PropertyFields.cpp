#include "common/PropertyFields.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "platform/Cp437.h"

namespace qv {

namespace {

constexpr char32_t kNulGlyph = 0x2400;

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Three fields share a name with a field of another record; the index
// record's RecordNo keeps the plain name.
std::string ColumnNameFor(RecordPart part, std::string_view field) {
  if (part == RecordPart::Main && field == "RecordNo") return "main_record_no";
  if (part == RecordPart::Comment && field == "MainRecordNo") return "comment_main_record_no";
  if (part == RecordPart::Comment && field == "InUse") return "comment_in_use";
  return SnakeCase(field);
}

template <class T>
PropertyColumn IntegerColumn(std::string name, RecordPart part, std::string field) {
  PropertyColumn c{std::move(name), ColumnType::Integer, part, std::move(field)};
  c.Min = std::numeric_limits<T>::min();
  c.Max = std::numeric_limits<T>::max();
  return c;
}

// Lists the columns of one record type from its field list.
struct ColumnLister {
  RecordPart part;
  std::vector<PropertyColumn>& out;

  template <class T>
  void operator()(const char* field, const T&) {
    const std::string name = ColumnNameFor(part, field);
    if constexpr (std::is_same_v<T, char>) {
      const bool flag = std::string_view(field).rfind("FeatureFlag", 0) == 0;
      PropertyColumn c{name, flag ? ColumnType::Flag : ColumnType::Character, part, field};
      c.Capacity = 1;
      out.push_back(c);
    } else if constexpr (std::is_integral_v<T>) {
      out.push_back(IntegerColumn<T>(name, part, field));
    } else if constexpr (std::is_same_v<T, std::array<std::int16_t, 6>>) {
      for (std::size_t i = 1; i <= 6; ++i)
        out.push_back(IntegerColumn<std::int16_t>("extra_link" + std::to_string(i), part, field));
    } else {
      const bool date = EndsWith(field, "Date");
      PropertyColumn c{name, date ? ColumnType::Date : ColumnType::Text, part, field};
      c.Capacity = T::kCapacity;
      out.push_back(c);
    }
  }
};

// Writes one record's values into the row from `at` on, in the lister's order.
struct RowFiller {
  std::vector<FieldValue>& row;
  std::size_t at;

  void SetInteger(std::int64_t v) {
    FieldValue& f = row[at++];
    f.kind = FieldValue::Kind::Integer;
    f.number = v;
  }
  void SetText(std::string_view cp437) {
    FieldValue& f = row[at++];
    f.kind = FieldValue::Kind::Text;
    f.text.clear();
    AppendTextAsUtf8(f.text, cp437);
  }
  // A character field: most are a printable letter, kept without a call.
  void SetCharacter(char c) {
    if (static_cast<std::uint8_t>(c - 0x20) >= 0x5F) {
      SetText(std::string_view(&c, 1));
      return;
    }
    FieldValue& f = row[at++];
    f.kind = FieldValue::Kind::Text;
    if (f.text.size() != 1) f.text.resize(1);
    f.text[0] = c;
  }
  template <class T>
  void operator()(const char*, const T& v) {
    if constexpr (std::is_same_v<T, char>) {
      SetCharacter(v);
    } else if constexpr (std::is_integral_v<T>) {
      SetInteger(v);
    } else if constexpr (std::is_same_v<T, std::array<std::int16_t, 6>>) {
      for (const std::int16_t link : v) SetInteger(link);
    } else {
      const auto& raw = v.Raw();
      SetText(std::string_view(reinterpret_cast<const char*>(raw.data() + 1), v.Length()));
    }
  }
};

template <class R>
std::size_t ListColumns(RecordPart part, std::vector<PropertyColumn>& out) {
  const std::size_t before = out.size();
  R r;
  ColumnLister l{part, out};
  R::VisitFields(r, l);
  return out.size() - before;
}

PropertyColumn DerivedText(std::string name) {
  return PropertyColumn{std::move(name), ColumnType::Text, RecordPart::Derived, ""};
}
PropertyColumn DerivedDate(std::string name, std::string field) {
  return PropertyColumn{std::move(name), ColumnType::IsoDate, RecordPart::Derived, std::move(field)};
}

// Where each part's columns begin in the row.
struct RowLayout {
  std::vector<PropertyColumn> columns;
  std::size_t index = 0, indexCount = 0;
  std::size_t main = 0, mainCount = 0;
  std::size_t comment = 0, commentCount = 0;
  std::size_t districtName = 0, entryIso = 0, availableIso = 0, areaUnit = 0;
};

const RowLayout& Layout() {
  static const RowLayout layout = [] {
    RowLayout l;
    l.columns.push_back(DerivedText("database"));
    l.index = l.columns.size();
    l.indexCount = ListColumns<IndexRecord>(RecordPart::Index, l.columns);
    l.main = l.columns.size();
    l.mainCount = ListColumns<MainRecord>(RecordPart::Main, l.columns);
    l.comment = l.columns.size();
    l.commentCount = ListColumns<CommentRecord>(RecordPart::Comment, l.columns);
    l.districtName = l.columns.size();
    l.columns.push_back(DerivedText("district_name"));
    l.entryIso = l.columns.size();
    l.columns.push_back(DerivedDate("entry_date_iso", "EntryDate"));
    l.availableIso = l.columns.size();
    l.columns.push_back(DerivedDate("available_date_iso", "AvailableDate"));
    l.areaUnit = l.columns.size();
    l.columns.push_back(DerivedText("area_unit"));
    return l;
  }();
  return layout;
}

void SetNull(std::vector<FieldValue>& row, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i) row[i].kind = FieldValue::Kind::Null;
}

void SetIso(FieldValue& f, const ShortString<8>& date, bool european) {
  DateReading d = ReadDateText(date.Text(), european);
  if (d.status == DateReading::Status::Valid) {
    f.kind = FieldValue::Kind::Date;
    f.text = std::move(d.iso);
  } else {
    f.kind = FieldValue::Kind::Null;
  }
}

template <class R>
void FillPart(const R* record, std::vector<FieldValue>& row, std::size_t from, std::size_t count) {
  if (record == nullptr) {
    SetNull(row, from, count);
    return;
  }
  RowFiller f{row, from};
  R::VisitFields(*record, f);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int TwoDigits(std::string_view s) { return (s[0] - '0') * 10 + (s[1] - '0'); }

int DaysInMonth(int month, int year) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

const std::vector<PropertyColumn>& PropertyColumns() { return Layout().columns; }

std::optional<std::size_t> ColumnIndex(std::string_view name) {
  const auto& cols = PropertyColumns();
  for (std::size_t i = 0; i < cols.size(); ++i)
    if (cols[i].Name == name) return i;
  return std::nullopt;
}

std::string_view DatabaseKey(DatabaseNo db) {
  switch (db) {
    case DatabaseNo::Rentals: return "rentals";
    case DatabaseNo::Recalls: return "recalls";
    case DatabaseNo::Sales: return "sales";
  }
  throw std::invalid_argument("no such database");
}

std::optional<DatabaseNo> DatabaseForKey(std::string_view key) {
  for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales})
    if (DatabaseKey(db) == key) return db;
  return std::nullopt;
}

void FillPropertyRow(const PropertyParts& parts, const RowContext& context, std::vector<FieldValue>& row) {
  const RowLayout& l = Layout();
  row.resize(l.columns.size());
  row[0].kind = FieldValue::Kind::Text;
  row[0].text = DatabaseKey(context.Database);
  FillPart(parts.Index, row, l.index, l.indexCount);
  FillPart(parts.Main, row, l.main, l.mainCount);
  FillPart(parts.Comment, row, l.comment, l.commentCount);

  FieldValue& district = row[l.districtName];
  district.kind = FieldValue::Kind::Null;
  if (parts.Index != nullptr && context.DistrictNames != nullptr) {
    const std::uint8_t code = parts.Index->District;
    if (code >= 1 && code <= 28 && (*context.DistrictNames)[code]) {
      district.kind = FieldValue::Kind::Text;
      district.text = *(*context.DistrictNames)[code];
    }
  }
  if (parts.Main != nullptr) {
    SetIso(row[l.entryIso], parts.Main->EntryDate, context.European);
    SetIso(row[l.availableIso], parts.Main->AvailableDate, context.European);
  } else {
    SetNull(row, l.entryIso, 1);
    SetNull(row, l.availableIso, 1);
  }
  row[l.areaUnit].kind = FieldValue::Kind::Text;
  row[l.areaUnit].text = AreaUnit(context.Metric);
}

namespace {

// Whether none of the eight bytes of `w` is below 0x20 or above 0x7E: the
// first term marks a byte below 0x20, the second one of 0x7F or more.
bool AllPrintableAscii(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighBits = 0x8080808080808080u;
  return ((((w - kOnes * 0x20) & ~w) | ((w + kOnes) | w)) & kHighBits) == 0;
}

}  // namespace

void AppendTextAsUtf8(std::string& out, std::string_view cp437) {
  std::size_t i = 0;
  while (i < cp437.size()) {
    // Printable ASCII, the common case, goes over in runs, found eight bytes
    // at a time.
    std::size_t run = i;
    for (std::uint64_t w; run + 8 <= cp437.size(); run += 8) {
      std::memcpy(&w, cp437.data() + run, 8);
      if (!AllPrintableAscii(w)) break;
    }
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
  const int year = yy >= 80 ? 1900 + yy : 2000 + yy;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year)) return r;
  const char iso[10] = {static_cast<char>('0' + year / 1000),     static_cast<char>('0' + year / 100 % 10),
                        static_cast<char>('0' + year / 10 % 10),    static_cast<char>('0' + year % 10),
                        '-',
                        static_cast<char>('0' + month / 10),        static_cast<char>('0' + month % 10),
                        '-',
                        static_cast<char>('0' + day / 10),          static_cast<char>('0' + day % 10)};
  r.status = DateReading::Status::Valid;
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
  if (year < 1980 || year > 2079 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year))
    return std::nullopt;
  const std::string_view dd = iso.substr(8, 2), mm = iso.substr(5, 2), yy = iso.substr(2, 2);
  std::string text;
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
        if ((p >= 'a' && p <= 'z') || (p >= '0' && p <= '9')) out += '_';
      }
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

std::string_view AreaUnit(bool metric) { return metric ? "m2" : "ft2"; }

}  // namespace qv
