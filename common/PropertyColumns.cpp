// PropertyColumns: the table of the rows' columns, each named once with its type, where its value comes from and the import's rule for it.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "common/DistrictFile.h"
#include "common/PropertyFields.h"

namespace qv {

namespace {

constexpr std::int64_t kInt16Min = std::numeric_limits<std::int16_t>::min();
constexpr std::int64_t kInt16Max = std::numeric_limits<std::int16_t>::max();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// The import's rules, by what they read.
constexpr ImportRule Number(std::int64_t min, std::int64_t max, const char* empty = nullptr) {
  // Left out, `empty` leaves Default a null pointer, which is distinct from the empty string that
  // Text gives.
  return {.Kind = ImportKind::Number, .Min = min, .Max = max, .Default = empty};
}
constexpr ImportRule Letter(const char* letters, const char* empty = nullptr) {
  return {.Kind = ImportKind::Letter, .Letters = letters, .Default = empty};
}
// A detail character: blank when its flag is N, one of `letters` when it is Y.
constexpr ImportRule Detail(const char* letters, const char* flag) {
  // `flag` is the name of another column as the table spells it, such as feature_flag1, not the
  // field name in the record. If a flag column is renamed, the Detail entries naming it have to
  // change with it.
  return {.Kind = ImportKind::Letter, .Letters = letters, .Flag = flag};
}
constexpr ImportRule Text() { return {.Kind = ImportKind::Text, .Default = ""}; }
constexpr ImportRule Read(ImportKind kind, std::int64_t max = 0) { return {.Kind = kind, .Max = max}; }
constexpr ImportRule kLink = Read(ImportKind::Link);
constexpr ImportRule kFlag = Letter("YN", "N");
// The default is written as text, like an input cell, and lies inside the int16 range given beside
// it.
constexpr ImportRule kExtraLink = Number(kInt16Min, kInt16Max, "-1");

// The derived columns' values.
void DatabaseValue(const PropertyParts&, const RowContext& context, FieldValue& v) {
  // A row's cells are used again for the next row, so each value function sets the kind every time
  // instead of counting on a fresh cell.
  v.kind = FieldValue::Kind::Text;
  v.text = DatabaseKey(context.Database);
}

void DistrictNameValue(const PropertyParts& parts, const RowContext& context, FieldValue& v) {
  // Null is set first, so that each early way out leaves the cell null and not with the name from
  // the row before.
  v.kind = FieldValue::Kind::Null;
  if (parts.Index == nullptr || context.DistrictNames == nullptr) return;
  const std::uint8_t code = parts.Index->District;
  // The range is tested before the code is used as an index. Names are looked up at the code
  // itself, from 1 to kDistrictCount, so code 0 gives null, as does a code in range that has no
  // name.
  if (code >= 1 && code <= kDistrictCount && (*context.DistrictNames)[code]) {
    v.kind = FieldValue::Kind::Text;
    v.text = *(*context.DistrictNames)[code];
  }
}

void SetIso(FieldValue& v, const ShortString<8>& date, bool european) {
  // A date that is absent and one that cannot be read both end as null here. With `european` set,
  // 31/12/99 gives 1999-12-31; without it the same text means month 31 and gives null.
  DateReading d = ReadDateText(date.Text(), european);
  if (d.status == DateReading::Status::Valid) {
    v.kind = FieldValue::Kind::Date;
    v.text = std::move(d.iso);
  } else {
    v.kind = FieldValue::Kind::Null;
  }
}

void EntryIsoValue(const PropertyParts& parts, const RowContext& context, FieldValue& v) {
  // With no main record there is no date text to read; the test keeps the null pointer from being
  // followed.
  if (parts.Main == nullptr) v.kind = FieldValue::Kind::Null;
  else SetIso(v, parts.Main->EntryDate, context.European);
}

void AvailableIsoValue(const PropertyParts& parts, const RowContext& context, FieldValue& v) {
  if (parts.Main == nullptr) v.kind = FieldValue::Kind::Null;
  else SetIso(v, parts.Main->AvailableDate, context.European);
}

void AreaUnitValue(const PropertyParts&, const RowContext& context, FieldValue& v) {
  v.kind = FieldValue::Kind::Text;
  v.text = AreaUnit(context.Metric);
}

constexpr RecordPart kIndex = RecordPart::Index;
constexpr RecordPart kMain = RecordPart::Main;
constexpr RecordPart kComment = RecordPart::Comment;
constexpr RecordPart kDerived = RecordPart::Derived;

// Every column in row order. A record's fields stand together in the order of
// the record's field list (the build of the layout below refuses anything
// else), each with the rule an import reads it by; a derived column also
// gives its type, the field it comes from (if one) and the function that
// computes it. A new column is one entry here.
const std::vector<PropertyColumn>& Table() {
  // Built on the first call and left unchanged after it. The entries of record fields carry only
  // name, part and import rule here; BuildLayout copies the table and completes the copy, so code
  // that needs types, ranges or capacities must take the columns from Layout.
  static const std::vector<PropertyColumn> table{
      {.Name = "database", .Import = Read(ImportKind::Database), .Value = DatabaseValue},
      // The index record.
      {.Name = "record_no", .Part = kIndex, .Import = kLink},
      {.Name = "age_years", .Part = kIndex, .Import = Number(kInt16Min, kInt16Max, "0")},
      {.Name = "area_code", .Part = kIndex, .Import = Read(ImportKind::Code, 255)},
      {.Name = "price_code", .Part = kIndex, .Import = Read(ImportKind::Code, 255)},
      {.Name = "bedrooms", .Part = kIndex, .Import = Number(1, 6)},
      {.Name = "recall_month", .Part = kIndex, .Import = Number(0, 0, "0"), .RecallsImport = Number(1, 12)},
      {.Name = "recall_year", .Part = kIndex, .Import = Number(0, 0, "0"), .RecallsImport = Number(0, 99)},
      {.Name = "district", .Part = kIndex, .Import = {.Kind = ImportKind::District, .Min = 1, .Max = kDistrictCount}},
      {.Name = "property_type", .Part = kIndex, .Import = Letter("ACHTR")},
      {.Name = "feature_flag1", .Part = kIndex, .Import = kFlag},
      {.Name = "feature_flag2", .Part = kIndex, .Import = kFlag},
      {.Name = "feature_flag3", .Part = kIndex, .Import = kFlag},
      {.Name = "feature_flag4", .Part = kIndex, .Import = kFlag},
      {.Name = "feature_flag5", .Part = kIndex, .Import = kFlag},
      {.Name = "feature_flag6", .Part = kIndex, .Import = kFlag},
      {.Name = "feature_flag7", .Part = kIndex, .Import = kFlag},
      {.Name = "feature_flag8", .Part = kIndex, .Import = kFlag},
      {.Name = "feature_flag9", .Part = kIndex, .Import = kFlag},
      {.Name = "furnishing", .Part = kIndex, .Import = Letter("FSU")},
      {.Name = "deleted", .Part = kIndex, .Import = Number(0, 1, "0")},
      // The main record.
      {.Name = "main_record_no", .Part = kMain, .Import = kLink},
      {.Name = "numeric1", .Part = kMain, .Import = Number(0, 65535, "0")},
      {.Name = "numeric2", .Part = kMain, .Import = Number(0, 65535, "0")},
      {.Name = "floor_area", .Part = kMain, .Import = Number(0, 65535)},
      {.Name = "price", .Part = kMain, .Import = Number(0, kInt32Max)},
      {.Name = "comment_record_no", .Part = kMain, .Import = kLink},
      {.Name = "extra_link1", .Part = kMain, .Import = kExtraLink},
      {.Name = "extra_link2", .Part = kMain, .Import = kExtraLink},
      {.Name = "extra_link3", .Part = kMain, .Import = kExtraLink},
      {.Name = "extra_link4", .Part = kMain, .Import = kExtraLink},
      {.Name = "extra_link5", .Part = kMain, .Import = kExtraLink},
      {.Name = "extra_link6", .Part = kMain, .Import = kExtraLink},
      {.Name = "floors", .Part = kMain, .Import = Letter("12345")},
      {.Name = "feature1_detail", .Part = kMain, .Import = Detail("CP", "feature_flag1")},
      {.Name = "feature3_detail", .Part = kMain, .Import = Detail("CP", "feature_flag3")},
      {.Name = "feature5_detail", .Part = kMain, .Import = Detail("CEGOSWU", "feature_flag5")},
      {.Name = "feature9_detail_a", .Part = kMain, .Import = Detail("0123456789", "feature_flag9")},
      {.Name = "feature9_detail_b", .Part = kMain, .Import = Detail("0123456789", "feature_flag9")},
      {.Name = "feature2_detail", .Part = kMain, .Import = Detail("CU123456", "feature_flag2")},
      {.Name = "entry_date", .Part = kMain, .Import = Read(ImportKind::Date)},
      {.Name = "available_date", .Part = kMain, .Import = Read(ImportKind::Date)},
      {.Name = "view", .Part = kMain, .Import = Text()},
      {.Name = "rooms_line1", .Part = kMain, .Import = Text()},
      {.Name = "rooms_line2", .Part = kMain, .Import = Text()},
      {.Name = "lease_text", .Part = kMain, .Import = Text()},
      {.Name = "fee_text", .Part = kMain, .Import = Text()},
      {.Name = "building_name", .Part = kMain, .Import = Text()},
      {.Name = "address", .Part = kMain, .Import = Text()},
      // The comment record.
      {.Name = "comment_in_use", .Part = kComment, .Import = Number(0, 1, "1")},
      {.Name = "remark1", .Part = kComment, .Import = Text()},
      {.Name = "remark2", .Part = kComment, .Import = Text()},
      {.Name = "remark3", .Part = kComment, .Import = Text()},
      {.Name = "comment_main_record_no", .Part = kComment, .Import = kLink},
      // Derived from the records and the files around them.
      {.Name = "district_name", .Part = kDerived, .Import = Read(ImportKind::DistrictName), .Value = DistrictNameValue},
      {.Name = "entry_date_iso",
       .Type = ColumnType::IsoDate,
       .Part = kDerived,
       .Field = "EntryDate",
       .Import = Read(ImportKind::IsoDate),
       .Value = EntryIsoValue},
      {.Name = "available_date_iso",
       .Type = ColumnType::IsoDate,
       .Part = kDerived,
       .Field = "AvailableDate",
       .Import = Read(ImportKind::IsoDate),
       .Value = AvailableIsoValue},
      {.Name = "area_unit", .Part = kDerived, .Import = Read(ImportKind::AreaUnit), .Value = AreaUnitValue},
  };
  return table;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  // The sizes are compared first because the subtraction is unsigned: for an `s` shorter than
  // `tail` it would wrap to a huge position and substr would throw.
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Three fields share a name with a field of another record; the index
// record's RecordNo keeps the plain name.
std::string ColumnNameFor(RecordPart part, std::string_view field) {
  if (part == RecordPart::Main && field == "RecordNo") return "main_record_no";
  // SnakeCase would turn this field into main_record_no, the name the line above has just given to
  // the main record's own number, and BuildLayout would refuse the duplicate.
  if (part == RecordPart::Comment && field == "MainRecordNo") return "comment_main_record_no";
  if (part == RecordPart::Comment && field == "InUse") return "comment_in_use";
  return SnakeCase(field);
}

// What a record's field list says of its columns, in its order: the name,
// type, range and capacity of each.
struct FieldColumns {
  // A visitor for VisitFields: it is called once for each field in the record's order and appends
  // the columns that field makes, one for most types and six for the array of links.
  RecordPart part;
  std::vector<PropertyColumn>& out;

  template <class T>
  void Integer(std::string name, const char* field) {
    PropertyColumn c{.Name = std::move(name), .Type = ColumnType::Integer, .Part = part, .Field = field};
    // This is the range the stored type can hold, a separate thing from the import rule's range:
    // an int16 field gets -32768 to 32767 here even where its rule accepts only 1 to 6.
    c.Min = std::numeric_limits<T>::min();
    c.Max = std::numeric_limits<T>::max();
    out.push_back(c);
  }

  // Only the field's name and type count; its value is ignored. The test for char has to come
  // before the one for integers, since char is an integral type too and letters would otherwise
  // become number columns. RowFiller branches in the same way, and the two must stay in step, or
  // values land in the wrong columns.
  template <class T>
  void operator()(const char* field, const T&) {
    const std::string name = ColumnNameFor(part, field);
    if constexpr (std::is_same_v<T, char>) {
      // rfind with position 0 can match only at the start, so this is a prefix test: FeatureFlag1
      // is a flag, while a char field whose name begins otherwise is a plain character.
      const bool flag = std::string_view(field).rfind("FeatureFlag", 0) == 0;
      out.push_back({.Name = name,
                     .Type = flag ? ColumnType::Flag : ColumnType::Character,
                     .Part = part,
                     .Field = field,
                     .Capacity = 1});
    } else if constexpr (std::is_integral_v<T>) {
      Integer<T>(name, field);
    } else if constexpr (std::is_same_v<T, std::array<std::int16_t, 6>>) {
      // One array field becomes six columns, extra_link1 to extra_link6, which all carry the same
      // Field name.
      for (std::size_t i = 1; i <= 6; ++i) Integer<std::int16_t>("extra_link" + std::to_string(i), field);
    } else {
      // Whatever is left must have a kCapacity, or the build fails. A name ending in Date makes a
      // date column, so a new text field whose name happens to end that way would be typed as a
      // date.
      out.push_back({.Name = name,
                     .Type = EndsWith(field, "Date") ? ColumnType::Date : ColumnType::Text,
                     .Part = part,
                     .Field = field,
                     .Capacity = T::kCapacity});
    }
  }
};

template <class R>
std::vector<PropertyColumn> FieldsOf(RecordPart part) {
  std::vector<PropertyColumn> out;
  // The record serves only to give VisitFields something to walk; its contents are not used.
  R r;
  FieldColumns l{part, out};
  R::VisitFields(r, l);
  return out;
}

// Writes one record's values into the row from `at` on, in the record's order.
struct RowFiller {
  // The row must already have its full size, since cells are reached by index without a check.
  // `at` moves on by one with each value, so the number of values written has to equal the number
  // of columns FieldColumns made.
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
    // The cell may still hold the text of an earlier row, and AppendTextAsUtf8 only adds to what
    // is there.
    f.text.clear();
    AppendTextAsUtf8(f.text, cp437);
  }
  template <class T>
  void operator()(const char*, const T& v) {
    if constexpr (std::is_same_v<T, char>) {
      // A char is passed with length 1 instead of as a C string, so a zero byte still comes out as
      // one character.
      SetText(std::string_view(&v, 1));
    } else if constexpr (std::is_integral_v<T>) {
      SetInteger(v);
    } else if constexpr (std::is_same_v<T, std::array<std::int16_t, 6>>) {
      // Six cells are filled, matching the six columns FieldColumns makes of this array.
      for (const std::int16_t link : v) SetInteger(link);
    } else {
      // The characters start at the second raw byte, hence the + 1, and Length() says how many
      // there are. No terminator is looked for, so zero bytes within the length are kept.
      const auto& raw = v.Raw();
      SetText(std::string_view(reinterpret_cast<const char*>(raw.data() + 1), v.Length()));
    }
  }
};

// Where each record's columns begin in the row, and which columns are derived.
struct RowLayout {
  // The completed copy of the table; a column's position here is also its cell's position in a
  // row. Each record takes the run of cells from its start for its count: `database` is cell 0, so
  // the 20 index columns are cells 1 to 20 and the main record begins at 21.
  std::vector<PropertyColumn> columns;
  std::size_t index = 0, indexCount = 0;
  std::size_t main = 0, mainCount = 0;
  std::size_t comment = 0, commentCount = 0;
  std::vector<std::size_t> derived;
};

// Completes the table's entries of one record from the record's field list:
// they must be its fields, all of them, together and in its order.
void PlaceRecord(RowLayout& l, RecordPart part, const std::vector<PropertyColumn>& fields, std::size_t& from,
                 std::size_t& count) {
  // If the table has no entry of this part, `from` becomes the size of the table, and the bounds
  // test in the loop throws before anything is read there.
  const auto at = std::find_if(l.columns.begin(), l.columns.end(),
                               [&](const PropertyColumn& c) { return c.Part == part; });
  from = static_cast<std::size_t>(at - l.columns.begin());
  count = fields.size();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The bounds test stands first, as the other two read the entry. The test of the part stops a
    // run that is broken by another record's column.
    if (from + i >= l.columns.size() || l.columns[from + i].Name != fields[i].Name ||
        l.columns[from + i].Part != part)
      throw std::logic_error("the column table does not list the record field " + fields[i].Name +
                             " in the record's place");
    // Only what the field list knows is copied over; the name has just been compared, and the
    // import rule stays the table's own.
    PropertyColumn& c = l.columns[from + i];
    c.Type = fields[i].Type;
    c.Field = fields[i].Field;
    c.Min = fields[i].Min;
    c.Max = fields[i].Max;
    c.Capacity = fields[i].Capacity;
  }
  // The loop proves that the fields stand in one run but would miss a surplus entry of the same
  // part further on. With 20 fields and 21 entries, this count is what throws.
  const auto count_of = std::count_if(l.columns.begin(), l.columns.end(),
                                      [&](const PropertyColumn& c) { return c.Part == part; });
  if (static_cast<std::size_t>(count_of) != fields.size())
    throw std::logic_error("the column table lists a field its record does not have");
}

RowLayout BuildLayout() {
  RowLayout l;
  l.columns = Table();
  PlaceRecord(l, RecordPart::Index, FieldsOf<IndexRecord>(RecordPart::Index), l.index, l.indexCount);
  PlaceRecord(l, RecordPart::Main, FieldsOf<MainRecord>(RecordPart::Main), l.main, l.mainCount);
  PlaceRecord(l, RecordPart::Comment, FieldsOf<CommentRecord>(RecordPart::Comment), l.comment, l.commentCount);
  for (std::size_t i = 0; i < l.columns.size(); ++i) {
    const PropertyColumn& c = l.columns[i];
    // ColumnIndex returns the first match, so a second column of the same name could never be
    // found by it.
    for (std::size_t j = 0; j < i; ++j)
      if (l.columns[j].Name == c.Name) throw std::logic_error("the column " + c.Name + " is listed twice");
    if (c.Part != RecordPart::Derived) continue;
    // FillPropertyRow calls this function without testing it, so a missing one has to be caught
    // here.
    if (c.Value == nullptr) throw std::logic_error("the derived column " + c.Name + " has no value");
    l.derived.push_back(i);
  }
  return l;
}

const RowLayout& Layout() {
  // The checks run once, on the first use of any column. If one throws, the static stays unbuilt,
  // and the next call tries again and throws again.
  static const RowLayout layout = BuildLayout();
  return layout;
}

template <class R>
void FillPart(const R* record, std::vector<FieldValue>& row, std::size_t from, std::size_t count) {
  if (record == nullptr) {
    // Only the kind is changed; text or number from an earlier row may remain, so a reader must
    // look at the kind first.
    for (std::size_t i = from; i < from + count; ++i) row[i].kind = FieldValue::Kind::Null;
    return;
  }
  RowFiller f{row, from};
  R::VisitFields(*record, f);
}

}  // namespace

const std::vector<PropertyColumn>& PropertyColumns() { return Layout().columns; }

// The match is exact, capitals included, and the position returned is also the cell's index in a
// row from FillPropertyRow.
std::optional<std::size_t> ColumnIndex(std::string_view name) {
  const auto& cols = PropertyColumns();
  for (std::size_t i = 0; i < cols.size(); ++i)
    if (cols[i].Name == name) return i;
  return std::nullopt;
}

const ImportRule& ImportRuleFor(const PropertyColumn& column, DatabaseNo db) {
  // For recall_month, a recalls import accepts 1 to 12, while the other two databases accept only
  // 0 and default to it. The result refers into `column`, so the column must outlive it.
  return db == DatabaseNo::Recalls && column.RecallsImport ? *column.RecallsImport : column.Import;
}

void FillPropertyRow(const PropertyParts& parts, const RowContext& context, std::vector<FieldValue>& row) {
  const RowLayout& l = Layout();
  // The row may be passed in again for record after record: the three record parts and the derived
  // columns together set the kind of every cell, so nothing old shows through.
  row.resize(l.columns.size());
  FillPart(parts.Index, row, l.index, l.indexCount);
  FillPart(parts.Main, row, l.main, l.mainCount);
  FillPart(parts.Comment, row, l.comment, l.commentCount);
  for (const std::size_t i : l.derived) {
    FieldValue& v = row[i];
    // The value functions read the records and the context, not the cells filled above, so they do
    // not depend on one another's order.
    l.columns[i].Value(parts, context, v);
    // A quotient of nothing (a floor area of 0) has no number: it is null in every format.
    if (v.kind == FieldValue::Kind::Real && !std::isfinite(v.real)) v.kind = FieldValue::Kind::Null;
  }
}

}  // namespace qv
