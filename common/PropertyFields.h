// PropertyFields: a property of a database as one row of named, typed columns,
// the text form of its three records. Every field of IndexRecord, MainRecord and
// CommentRecord is a column under its snake_case name (`record_no`,
// `floor_area`, `rooms_line1`, ...), taken from the records' own field lists, and
// a few columns are derived from them (`database`, `district_name`, the ISO 8601
// form of each date, `area_unit`). Export writes these rows; an import reads the
// same columns back through the reverse of each codec here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Database.h"
#include "common/PropertyRecords.h"
#include "common/ShortString.h"

namespace qv {

// What a column holds. Integer: a whole number within [Min, Max]. Flag: a
// yes/no character ('Y' or 'N' when sound). Character: one character of text.
// Text: a string[Capacity] as UTF-8. Date: a date text as stored. IsoDate: a
// date as yyyy-mm-dd, or null. Real: a number with a fraction. The derived
// texts are Text too.
enum class ColumnType { Integer, Flag, Character, Text, Date, IsoDate, Real };

// Which record a column comes from; Derived columns are computed from the
// records and the files around them.
enum class RecordPart { Index, Main, Comment, Derived };

// One typed value of a row. Text is UTF-8; a Date value is its ISO 8601 text.
struct FieldValue {
  enum class Kind { Null, Integer, Text, Date, Real };
  Kind kind = Kind::Null;
  std::int64_t number = 0;
  std::string text;
  double real = 0;
};

// The names of district codes 1..28 as read from District.DTA ([0] unused);
// a missing file leaves every name unknown.
using DistrictNameList = std::array<std::optional<std::string>, 29>;

// How the records are read: the database, and the configuration's date order
// and unit of area.
struct RowContext {
  DatabaseNo Database = DatabaseNo::Rentals;
  bool European = false;
  bool Metric = false;
  const DistrictNameList* DistrictNames = nullptr;
};

// The records of one property; a record that could not be read is missing and
// its columns are null.
struct PropertyParts {
  const IndexRecord* Index = nullptr;
  const MainRecord* Main = nullptr;
  const CommentRecord* Comment = nullptr;
};

// How qvdata import reads a column's cell (the meaning of each is in
// qvdata/ImportChecks.cpp).
enum class ImportKind {
  Number,        // a whole number in [Min, Max]
  Letter,        // one of Letters
  Text,          // at most the column's capacity of PC code page characters
  Link,          // a record number: set from the row's place, the cell is not read
  Code,          // area_code, price_code: 0..Max, kept when consistent, else recomputed
  Date,          // a stored date text in the configured order, or 00/00/00
  IsoDate,       // yyyy-mm-dd, the other form of the date in Field
  District,      // a code Min..Max or a name of District.DTA
  DistrictName,  // a name of District.DTA
  Database,      // rentals, recalls or sales
  AreaUnit,      // the configured unit's name
  Ignored,       // computed on export from the other columns: the cell is not read
};

struct ImportRule {
  ImportKind Kind = ImportKind::Ignored;
  std::int64_t Min = 0;
  std::int64_t Max = 0;
  const char* Letters = "";
  const char* Default = nullptr;  // what an empty cell stands for; nullptr: the cell is required
  const char* Flag = nullptr;     // a detail: the column of its flag, which says whether it is blank
};

// A derived column's value for one property.
using ColumnValue = void (*)(const PropertyParts& parts, const RowContext& context, FieldValue& value);

// One column of the rows. The table of columns (common/PropertyColumns.cpp)
// names each one once, in row order; for a field of a record the type, range
// and capacity come from the record's own field list, for a derived column
// the entry gives them and its Value.
struct PropertyColumn {
  std::string Name{};     // snake_case, unique among the columns
  ColumnType Type = ColumnType::Text;
  RecordPart Part = RecordPart::Derived;
  std::string Field{};    // the record's field ("FloorArea"; "ExtraLinks" for each of its six)
  std::int64_t Min = 0;  // Integer: the range of the stored type
  std::int64_t Max = 0;
  std::size_t Capacity = 0;  // Text, Date: the N of string[N]; Flag, Character: 1
  ImportRule Import{};                      // how an import reads the cell
  std::optional<ImportRule> RecallsImport{};  // how it reads it for Re-calls, where that differs
  ColumnValue Value = nullptr;              // Derived: computes the value
};

// Every column in row order: `database`, the index record's fields, the main
// record's, the comment record's, then the other derived columns.
const std::vector<PropertyColumn>& PropertyColumns();
// The position of a column in the row, or nothing for an unknown name.
std::optional<std::size_t> ColumnIndex(std::string_view name);
// The rule an import of database `db` reads column `column` by.
const ImportRule& ImportRuleFor(const PropertyColumn& column, DatabaseNo db);

// "rentals", "recalls", "sales": the database's key in every text form.
std::string_view DatabaseKey(DatabaseNo db);
std::optional<DatabaseNo> DatabaseForKey(std::string_view key);

// Fills `row` (resized to the columns) with the property's values.
void FillPropertyRow(const PropertyParts& parts, const RowContext& context, std::vector<FieldValue>& row);

// Text of the PC code page as UTF-8 and back. Every byte has a glyph of its
// own, the NUL byte included (U+2400, the symbol for null), so the way back
// gives the same bytes; it refuses a character the code page does not have.
std::string TextToUtf8(std::string_view cp437);
// The same, appended to `out` (no allocation once `out` has room).
void AppendTextAsUtf8(std::string& out, std::string_view cp437);
std::optional<std::string> TextFromUtf8(std::string_view utf8);

// A stored date text read in the configured order. Two-digit years 80..99 are
// 1980..1999 and 00..79 are 2000..2079. "00/00/00" is no date; anything that is
// not two digits, "/", two digits, "/", two digits naming a real day of the
// calendar is unreadable.
struct DateReading {
  enum class Status { NoDate, Valid, Unreadable };
  Status status = Status::Unreadable;
  std::string iso;  // yyyy-mm-dd when Valid
};
DateReading ReadDateText(std::string_view text, bool european);
// The way back: the 8-character date text of an ISO 8601 date yyyy-mm-dd in the
// configured order, or nothing for a text that is not a day of the calendar or
// lies outside the years 1980..2079 that two digits can name.
std::optional<std::string> DateTextForIso(std::string_view iso, bool european);

// A record field's name in the text forms: "FeatureFlag1" -> "feature_flag1",
// "Feature9DetailA" -> "feature9_detail_a" (a capital after a small letter or a
// digit starts a new word).
std::string SnakeCase(std::string_view field);

// The text of a number with a fraction: the shortest that reads back as the
// same double ("1234.5", "0.1", "1e+300").
void AppendRealText(std::string& out, double value);

// "m2" for metric areas, "ft2" for square feet.
std::string_view AreaUnit(bool metric);

}  // namespace qv
