// The three export formats on generated databases: every field of every row
// equal to the records as written, values computed here from the records'
// bytes and layouts rather than through the export's own row model.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "common/PropertyFields.h"
#include "platform/Cp437.h"
#include "platform/PosixFileSystem.h"
#include "qvdata/CsvWriter.h"
#include "qvdata/Export.h"
#include "qvdata/Finding.h"
#include "qvdata/JsonlWriter.h"
#include "qvdata/PropertyReader.h"
#include "qvdata/SourceFiles.h"
#include "qvdata/SqliteWriter.h"
#include "tests/qvdata/Qvdata_support.h"

namespace qv {
namespace {

using test::GeneratedDatabases;
using test::ParseCsv;

// An expected value: nothing for null, else an integer, a UTF-8 text or a
// number with a fraction.
struct Expected {
  // AsCsv tests the flags in the order null, integer, text, so null wins over the rest. With no
  // flag set the value is a text, dates included.
  bool null = false;
  bool integer = false;
  std::int64_t number = 0;
  std::string text;
  // These two come last so that the four-value initializers below can leave them out. Only the
  // copy loop in ExpectedRow sets them.
  bool isReal = false;
  double real = 0;
  // A null and an empty text both give an empty cell, so CSV cannot tell them apart; the JSON and
  // SQLite tests can. A real is not rendered here, which is why the CSV test checks isReal before
  // calling this.
  std::string AsCsv() const { return null ? "" : integer ? std::to_string(number) : text; }
};

// Reads `size` bytes, lowest first, and widens them to 64 bits. The bytes FE FF give 0xFFFE:
// unsigned that is 65534, signed it is -2.
std::int64_t LittleEndian(const std::uint8_t* p, std::size_t size, bool isSigned) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < size; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  // Sign extension: if the top bit of the field is set, all bits above the field are set too. For
  // size 2 the test looks at bit 15 and the mask starts at bit 16. The guard size < 8 is needed
  // because a shift by 64 bits is undefined.
  if (isSigned && size < 8 && (v >> (8 * size - 1)) != 0) v |= ~std::uint64_t{0} << (8 * size);
  return static_cast<std::int64_t>(v);
}

// Fields whose byte is a character and not a number. Their size does not tell them from small
// integers, so AppendRecord must look here before it falls back to the size test. A new character
// field has to be added to this list or the tests will expect its byte value as an integer.
const std::set<std::string>& CharacterFields() {
  static const std::set<std::string> s{"PropertyType", "FeatureFlag1", "FeatureFlag2", "FeatureFlag3",
                                       "FeatureFlag4", "FeatureFlag5", "FeatureFlag6", "FeatureFlag7",
                                       "FeatureFlag8", "FeatureFlag9", "Furnishing",   "Floors",
                                       "Feature1Detail", "Feature3Detail", "Feature5Detail",
                                       "Feature9DetailA", "Feature9DetailB", "Feature2Detail"};
  return s;
}
// Single bytes and the three named fields count from zero up; other integers carry a sign. That
// matters for links such as CommentRecordNo, where -1 has to stay -1 and not become a large
// number.
bool IsUnsigned(const std::string& field, std::size_t size) {
  return size == 1 || field == "Numeric1" || field == "Numeric2" || field == "FloorArea";
}

// The values of one record, field by field in file order, from its bytes.
template <class R>
void AppendRecord(const R& record, std::vector<Expected>& out) {
  // The offsets of RecordLayout are applied to these encoded bytes, so the expected values depend
  // on the layout table and Encode, not on the row code being tested.
  const auto bytes = record.Encode();
  for (const auto& f : RecordLayout<R>()) {
    const std::uint8_t* p = bytes.data() + f.offset;
    // One field of the layout but six columns of the export: signed two-byte numbers at offsets 0,
    // 2, 4, 6, 8 and 10 within it. It is matched by name first, since its 12 bytes would otherwise
    // be taken for a text in the last branch.
    if (f.name == "ExtraLinks") {
      for (int i = 0; i < 6; ++i) out.push_back({false, true, LittleEndian(p + 2 * i, 2, true), ""});
    } else if (CharacterFields().count(f.name) != 0) {
      // The one byte goes through CP437, so a value above 127 becomes a UTF-8 sequence of several
      // bytes.
      out.push_back({false, false, 0, cp437::ToUtf8(std::string(1, static_cast<char>(*p)))});
    } else if (f.size <= 4) {
      out.push_back({false, true, LittleEndian(p, f.size, !IsUnsigned(f.name, f.size)), ""});
    } else {
      // A text starts with its length byte. The length is cut to the room left in the field, so a
      // field of 9 bytes whose first byte says 200 yields 8 characters and the read stays inside
      // the field.
      const std::size_t length = std::min<std::size_t>(p[0], f.size - 1);
      out.push_back({false, false, 0, cp437::ToUtf8(std::string(reinterpret_cast<const char*>(p + 1), length))});
    }
  }
}

// Turns a date text of the form NN/NN/YY into ISO order. 05/11/97 gives 1997-11-05 when the day
// comes first and 1997-05-11 when the month does. The century is fixed at 19, and the all-zero
// date stands for no date and gives null.
Expected IsoOf(const std::string& date, bool european) {
  if (date == "00/00/00") return {true, false, 0, ""};
  const std::string a = date.substr(0, 2), b = date.substr(3, 2), y = date.substr(6, 2);
  return {false, false, 0, "19" + y + "-" + (european ? b + "-" + a : a + "-" + b)};
}

// Builds the row in the order of PropertyColumns: database key, the three records, district name,
// the two ISO dates, area unit, then the computed columns. The position in the vector is the only
// link to a column, so a change of the column order must be made here as well. All three parts are
// taken to be present; a property with a broken comment link would not fit.
std::vector<Expected> ExpectedRow(const ComposedProperty& p, DatabaseNo db, const ConfigRecord& config) {
  std::vector<Expected> row;
  row.push_back({false, false, 0, std::string(DatabaseKey(db))});
  AppendRecord(p.index, row);
  AppendRecord(p.main, row);
  AppendRecord(p.comment, row);
  // Must agree with the names the generated directory holds and with the list built below, where
  // code 4 is the one exception to the pattern.
  row.push_back({false, false, 0, p.index.District == 4 ? "HAPPY VALLEY" : "DISTRICT " + std::to_string(p.index.District)});
  row.push_back(IsoOf(p.main.EntryDate.Text(), config.IsEuropean()));
  row.push_back(IsoOf(p.main.AvailableDate.Text(), config.IsEuropean()));
  row.push_back({false, false, 0, config.IsMetric() ? "m2" : "ft2"});
  // The columns after these are computed by the table's own functions, which
  // their own tests check; here each format must carry what they give.
  std::vector<FieldValue> model;
  // Indexed by the district code itself, from 1 to 28, so entry 0 keeps its initial value.
  const DistrictNameList names = [] {
    DistrictNameList n;
    for (int d = 1; d <= 28; ++d) n[static_cast<std::size_t>(d)] = d == 4 ? "HAPPY VALLEY" : "DISTRICT " + std::to_string(d);
    return n;
  }();
  // The model covers the whole row, but its leading columns are dropped: the copy below takes over
  // where the independently computed values end.
  FillPropertyRow(PropertyParts{&p.index, &p.main, &p.comment},
                  RowContext{db, config.IsEuropean(), config.IsMetric(), &names}, model);
  // The start is fixed once, before the loop makes `row` longer. Should the model be shorter than
  // the part above, nothing is copied and the size checks in the tests fail.
  for (std::size_t c = row.size(); c < model.size(); ++c) {
    const FieldValue& v = model[c];
    Expected e;
    e.null = v.kind == FieldValue::Kind::Null;
    e.integer = v.kind == FieldValue::Kind::Integer;
    e.number = v.number;
    e.text = v.text;
    e.isReal = v.kind == FieldValue::Kind::Real;
    e.real = v.real;
    row.push_back(e);
  }
  return row;
}

// The directory on disk and the same records in memory. A test that changes `dbs` after Generate
// must write that database again, or the files and the expected rows part ways.
struct Fixture {
  e2e::TempDir dir;
  ConfigRecord config;
  GeneratedDatabases dbs;
};

// A generated directory whose first Rentals property carries a pound sign,
// box characters and the characters that CSV must quote.
void Generate(Fixture& f, bool metric, bool european) {
  f.config = test::TestConfig(metric, european);
  // The counts are in the order Rentals, Recalls, Sales, which makes the 50 rows the CSV test
  // expects. Entry d of `dbs` belongs to DatabaseNo d + 1.
  f.dbs = test::GenerateDirectory(f.dir.Path(), f.config, {20, 10, 20});
  ComposedProperty& first = f.dbs[0][0];
  // The literal is split after \x9C because a hex escape takes in every hex digit that follows;
  // joined, it would read \x9C500 and not compile to the intended byte.
  first.comment.Remark1 = "Rent \x9C" "500, \xC9\xCD\xBB \"corner\" \xB0\xDB";
  first.main.BuildingName = "NO. 1 \"THE\" TOWERS,\r\nEAST";
  // One answer at least to the question of the SQLite test.
  first.index.District = 4;
  first.index.Bedrooms = 3;
  first.main.Price = 15000;
  // The edits above reach the files only through this call.
  test::WriteDatabase(f.dir.Path(), DatabaseNo::Rentals, f.dbs[0]);
}

// Runs one export and also checks that it gives no warnings, so each test that uses it asserts
// this too.
ExportResult Export(const Fixture& f, const std::string& format, const std::string& output) {
  ExportOptions o;
  o.Format = format;
  o.Output = output;
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* warnings = open_memstream(&text, &size);
  const ExportResult r = RunExport(f.dir.Path(), o, warnings, false);
  // The buffer and size of open_memstream are dependable only after a flush or close, so the
  // stream is closed before `size` is read, and the buffer is freed last.
  std::fclose(warnings);
  EXPECT_EQ(size, 0u) << text;
  std::free(text);
  return r;
}

// The parameter is (metric, european) in that order, the same as the arguments of Generate.
class ExportFormats : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(ExportFormats, CsvHoldsEveryFieldOfEveryRecord) {
  Fixture f;
  Generate(f, std::get<0>(GetParam()), std::get<1>(GetParam()));
  const ExportResult r = Export(f, "csv", f.dir / "out");
  EXPECT_EQ(r.Rows, 50u);
  for (int d = 0; d < 3; ++d) {
    const auto db = static_cast<DatabaseNo>(d + 1);
    const auto rows = ParseCsv(test::ReadText(f.dir / ("out/" + std::string(DatabaseKey(db)) + ".csv")));
    ASSERT_EQ(rows.size(), f.dbs[d].size() + 1);
    ASSERT_EQ(rows[0].size(), PropertyColumns().size());
    // The sizes were found equal just above, so both sides can be indexed by c.
    for (std::size_t c = 0; c < rows[0].size(); ++c) EXPECT_EQ(rows[0][c], PropertyColumns()[c].Name);
    for (std::size_t k = 0; k < f.dbs[d].size(); ++k) {
      const auto expected = ExpectedRow(f.dbs[d][k], db, f.config);
      ASSERT_EQ(rows[k + 1].size(), expected.size());
      for (std::size_t c = 0; c < expected.size(); ++c) {
        const std::string& cell = rows[k + 1][c];
        if (expected[c].isReal)  // the shortest text that reads back as the same number
          EXPECT_EQ(std::stod(cell), expected[c].real) << PropertyColumns()[c].Name;
        else
          EXPECT_EQ(cell, expected[c].AsCsv()) << DatabaseKey(db) << " " << k << " " << PropertyColumns()[c].Name;
      }
    }
  }
}

TEST_P(ExportFormats, JsonLinesHoldEveryFieldOfEveryRecordWithItsType) {
  Fixture f;
  Generate(f, std::get<0>(GetParam()), std::get<1>(GetParam()));
  Export(f, "jsonl", f.dir / "all.jsonl");
  // One stream serves all three databases: their rows follow one another in a single file, so the
  // outer loop reads on where the database before it ended.
  std::istringstream in(test::ReadText(f.dir / "all.jsonl"));
  std::string line;
  for (int d = 0; d < 3; ++d) {
    const auto db = static_cast<DatabaseNo>(d + 1);
    for (std::size_t k = 0; k < f.dbs[d].size(); ++k) {
      ASSERT_TRUE(std::getline(in, line));
      const auto j = nlohmann::ordered_json::parse(line);  // keeps the members in their order
      const auto expected = ExpectedRow(f.dbs[d][k], db, f.config);
      // Must be a fatal check, since the loop below indexes `expected` and PropertyColumns by the
      // number of members read.
      ASSERT_EQ(j.size(), expected.size());
      std::size_t c = 0;
      for (const auto& [key, value] : j.items()) {
        const std::string& name = PropertyColumns()[c].Name;
        EXPECT_EQ(key, name);
        const Expected& e = expected[c++];
        if (e.null) EXPECT_TRUE(value.is_null()) << name;
        else if (e.integer) EXPECT_EQ(value, e.number) << name;
        else if (e.isReal) EXPECT_EQ(value.get<double>(), e.real) << name;
        else EXPECT_EQ(value, e.text) << name;
      }
    }
  }
  // After the last expected row the file must be at its end, which catches a row written twice or
  // a stray line.
  EXPECT_FALSE(std::getline(in, line));
}

TEST_P(ExportFormats, SqliteTablesHoldEveryFieldTypedAndAnswerQueries) {
  Fixture f;
  Generate(f, std::get<0>(GetParam()), std::get<1>(GetParam()));
  Export(f, "sqlite", f.dir / "q.sqlite");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((f.dir / "q.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  for (int d = 0; d < 3; ++d) {
    const auto no = static_cast<DatabaseNo>(d + 1);
    sqlite3_stmt* s = nullptr;
    // Ordering by rowid returns the rows as they were inserted, so step k lines up with record k.
    ASSERT_EQ(sqlite3_prepare_v2(db, ("SELECT * FROM " + std::string(DatabaseKey(no)) + " ORDER BY rowid").c_str(),
                                 -1, &s, nullptr),
              SQLITE_OK);
    for (std::size_t k = 0; k < f.dbs[d].size(); ++k) {
      ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
      const auto expected = ExpectedRow(f.dbs[d][k], no, f.config);
      ASSERT_EQ(static_cast<std::size_t>(sqlite3_column_count(s)), expected.size());
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        const Expected& e = expected[static_cast<std::size_t>(c)];
        const std::string name = sqlite3_column_name(s, c);
        EXPECT_EQ(name, PropertyColumns()[static_cast<std::size_t>(c)].Name);
        // The stored type is checked before the value is read, because the sqlite3_column
        // functions convert: an integer stored as text would still read back as the right number.
        if (e.null) {
          EXPECT_EQ(sqlite3_column_type(s, c), SQLITE_NULL) << name;
        } else if (e.integer) {
          EXPECT_EQ(sqlite3_column_type(s, c), SQLITE_INTEGER) << name;
          EXPECT_EQ(sqlite3_column_int64(s, c), e.number) << name;
        } else if (e.isReal) {
          EXPECT_EQ(sqlite3_column_type(s, c), SQLITE_FLOAT) << name;
          EXPECT_EQ(sqlite3_column_double(s, c), e.real) << name;
        } else {
          EXPECT_EQ(sqlite3_column_type(s, c), SQLITE_TEXT) << name;
          EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(s, c)), e.text) << name;
        }
      }
    }
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
  }
  // Returns the first column of the first row as text, and an empty string for null or no row. The
  // text is copied before the finalize, which ends the life of the pointer SQLite gave. Being
  // text, the result hides the stored type, hence the typeof query for max_rent below.
  auto scalar = [&](const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
    std::string v;
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0) != nullptr)
      v = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return v;
  };
  // The question the export is for, answered by the index on district and price.
  int expensive = 0;
  // Counted from the records, as the generated properties may add matches to the one that Generate
  // sets up.
  for (const auto& p : f.dbs[0])
    if (p.index.District == 4 && p.index.Bedrooms == 3 && p.main.Price < 20000) ++expensive;
  // With a count of zero, a query whose conditions match nothing by mistake would pass.
  ASSERT_GT(expensive, 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM rentals WHERE district_name = 'HAPPY VALLEY' AND bedrooms = 3 "
                   "AND price < 20000"),
            std::to_string(expensive));
  // The pattern is open at the front and closed at the end, so it counts indexes whose SQL ends in
  // exactly these two columns in this order: one for each of the three tables.
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql LIKE '%(district, price)'"), "3");
  EXPECT_EQ(scalar("SELECT name FROM districts WHERE code = 4"), "HAPPY VALLEY");
  EXPECT_EQ(scalar("SELECT count(*) FROM districts"), "28");
  EXPECT_EQ(scalar("SELECT value FROM config WHERE key = 'max_rent'"), "100000");
  EXPECT_EQ(scalar("SELECT typeof(value) FROM config WHERE key = 'max_rent'"), "integer");
  EXPECT_EQ(scalar("SELECT value FROM config WHERE key = 'currency_symbol'"), "\u00A3");
  EXPECT_EQ(scalar("SELECT section FROM config WHERE key = 'video_mode'"), "screen");
  EXPECT_EQ(scalar("SELECT value FROM config WHERE key = 'european_dates'"), f.config.IsEuropean() ? "Y" : "N");
  sqlite3_close(db);
}

INSTANTIATE_TEST_SUITE_P(UnitsAndDateOrders, ExportFormats,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           // Gives names such as MetricEuropean and FeetMonthFirst. They must be
                           // unique and free of spaces and punctuation, as googletest requires.
                           return std::string(std::get<0>(info.param) ? "Metric" : "Feet") +
                                  (std::get<1>(info.param) ? "European" : "MonthFirst");
                         });

TEST(Export, SkipDeletedLeavesOutTheMarkedPropertiesOnly) {
  Fixture f;
  Generate(f, false, true);
  // Clears whatever marks the records have, so that the two set next are the only ones and 20 - 2
  // = 18 rows remain.
  for (auto& p : f.dbs[2]) p.index.Deleted = 0;
  f.dbs[2][3].index.Deleted = 1;
  f.dbs[2][7].index.Deleted = 1;
  test::WriteDatabase(f.dir.Path(), DatabaseNo::Sales, f.dbs[2]);
  ExportOptions o;
  o.Output = f.dir / "out";
  o.SkipDeleted = true;
  o.Databases = {DatabaseNo::Sales};
  const ExportResult r = RunExport(f.dir.Path(), o, stderr, false);
  EXPECT_EQ(r.Rows, 18u);
  const auto rows = ParseCsv(test::ReadText(f.dir / "out/sales.csv"));
  // The 18 rows and the header line. With the header at index 0, and record numbers counted from
  // 0, rows[3] is record 2.
  ASSERT_EQ(rows.size(), 19u);
  EXPECT_EQ(rows[3][1], "2");
  EXPECT_EQ(rows[4][1], "4");  // 3 is left out
  EXPECT_FALSE(e2e::FileExists(f.dir / "out/rentals.csv"));
}

TEST(Export, WithoutDistrictFileTheNamesAreNullAndTheTableEmpty) {
  Fixture f;
  Generate(f, true, false);
  std::remove((f.dir / "District.DTA").c_str());
  // The helper expects an empty warning stream, so a missing district file must also pass without
  // a warning.
  Export(f, "sqlite", f.dir / "q.sqlite");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((f.dir / "q.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  // count(district_name) skips nulls, so 0 means that no row of sales has a name.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT (SELECT count(*) FROM districts), count(district_name) FROM sales", -1, &s,
                               nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(s, 0), 0);
  EXPECT_EQ(sqlite3_column_int(s, 1), 0);
  sqlite3_finalize(s);
  sqlite3_close(db);
}


// The export of text rows composes them on other threads, a chunk of
// properties at a time, several chunks in flight. Against a plain pass over
// the records, row by row on one thread, on databases of many chunks with
// damage and deleted marks at the first and last property of chunks and
// in between: the same bytes, the same warnings in the same order, once each.
struct ManyChunksCase {
  const char* name;
  const char* format;
  bool skipDeleted;
  bool semicolonCrlf;  // csv: another delimiter and line end
};

// One database as the export writes it, made row by row: its warning lines
// are appended to `warnings`.
void WriteRowByRow(const std::string& dir, DatabaseNo db, RowWriter& writer, const ExportOptions& o,
                   const RowContext& base, std::string& warnings, std::uint64_t& rows) {
  // The reference for the export: one reader, one row at a time. `warnings` and `rows` are added
  // to and not reset, so calls for several databases in turn give the totals of the whole run.
  PosixFileSystem fs(dir);
  PropertyReader reader(fs, db);
  std::vector<Finding> findings = reader.FileFindings();
  // Findings about the files come before those of any row. The line must match the export's own
  // wording to the byte, since the two texts are compared whole.
  for (const Finding& f : findings) warnings += "qvdata: warning: " + FormatFinding(f) + "\n";
  findings.clear();
  RowContext context = base;
  context.Database = db;
  writer.BeginTable(db);
  PropertyParts parts;
  std::vector<FieldValue> row;
  for (std::uint64_t k = 0; k < reader.PropertyCount(); ++k) {
    reader.Read(k, parts, findings);
    // Warnings are taken before the test for deleted, so a property left out of the output still
    // reports its damage.
    for (const Finding& f : findings) warnings += "qvdata: warning: " + FormatFinding(f) + "\n";
    findings.clear();
    // A property without an index record has no mark to look at and is written.
    if (o.SkipDeleted && parts.Index != nullptr && parts.Index->Deleted != 0) continue;
    FillPropertyRow(parts, context, row);
    writer.WriteRow(row);
    ++rows;
  }
  // Ends the table but not the output: the JSON Lines file has one writer per database here, and
  // the caller calls Finish on each.
  writer.EndTable();
}

class ManyChunks : public ::testing::TestWithParam<ManyChunksCase> {};

TEST_P(ManyChunks, RowsAndWarningsComeInTheOrderOfTheRecordsOnceEach) {
  const ManyChunksCase& c = GetParam();
  e2e::TempDir dir;
  const ConfigRecord config = test::TestConfig(false, true);
  // 1300 + 70 + 700 = 2070 rows. The positions picked below lie on both sides of multiples of 64,
  // such as 63 and 64 or 511 and 512, and at the very last record.
  GeneratedDatabases dbs = test::GenerateDirectory(dir.Path(), config, {1300, 70, 700});
  for (auto& db : dbs)
    for (auto& p : db) p.index.Deleted = 0;
  // A comment link out of range warns and leaves the comment's columns null.
  for (const std::size_t k : {0, 63, 64, 127, 128, 500, 511, 512, 1299}) dbs[0][k].main.CommentRecordNo = 30000;
  for (const std::size_t k : {1, 2, 3, 63, 64, 65, 640, 699}) dbs[2][k].index.Deleted = 1;
  // Property 64 of Sales is also marked deleted above, so the runs that skip deleted rows check
  // that its warning is still given.
  dbs[2][64].main.CommentRecordNo = -1;
  for (int d = 0; d < 3; ++d) test::WriteDatabase(dir.Path(), static_cast<DatabaseNo>(d + 1), dbs[d]);
  // A file of a size that is not a multiple of its records warns before the rows.
  std::ofstream(dir / "RECLCOMM.DTA", std::ios::app | std::ios::binary) << std::string(7, '\x01');

  ExportOptions o;
  o.Format = c.format;
  o.SkipDeleted = c.skipDeleted;
  if (c.semicolonCrlf) {
    o.Csv.Delimiter = ';';
    o.Csv.Crlf = true;
  }
  // CSV goes to a folder with a file per database, JSON Lines to one file; this decides both the
  // output path and how the reference is laid out.
  const bool perDatabase = std::string(c.format) == "csv";
  o.Output = dir / (perDatabase ? "out" : "out.jsonl");
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* warnings = open_memstream(&text, &size);
  const ExportResult r = RunExport(dir.Path(), o, warnings, false);
  std::fclose(warnings);
  const std::string warned(text, size);
  std::free(text);

  DistrictNameList names;
  for (int d = 1; d <= 28; ++d) names[static_cast<std::size_t>(d)] = d == 4 ? "HAPPY VALLEY" : "DISTRICT " + std::to_string(d);
  const RowContext base{DatabaseNo::Rentals, config.IsEuropean(), config.IsMetric(), &names};
  std::string expectedWarnings;
  std::uint64_t rows = 0;
  const std::string oracle = dir / "row-by-row";
  for (DatabaseNo db : o.Databases) {
    // The single file is created for the first database and appended to for the others. For CSV
    // each database has its own name, so each file is opened afresh.
    std::FILE* out = std::fopen(perDatabase ? (oracle + "." + std::string(DatabaseKey(db))).c_str() : oracle.c_str(),
                                perDatabase || db == o.Databases.front() ? "wb" : "ab");
    ASSERT_NE(out, nullptr);
    if (perDatabase) {
      CsvWriter w(out, oracle, o.Csv);
      WriteRowByRow(dir.Path(), db, w, o, base, expectedWarnings, rows);
      // Finish has to come before the fclose below, while the writer can still write to the
      // stream.
      w.Finish();
    } else {
      JsonlWriter w(out, oracle);
      WriteRowByRow(dir.Path(), db, w, o, base, expectedWarnings, rows);
      w.Finish();
    }
    std::fclose(out);
  }
  EXPECT_EQ(warned, expectedWarnings);
  // The same number is expected with and without SkipDeleted, as skipping a row must not silence
  // it.
  EXPECT_EQ(r.Warnings, 11u);  // nine links, one link of -1, the file's size
  EXPECT_EQ(r.Rows, rows);
  EXPECT_EQ(rows, c.skipDeleted ? 2070u - 8u : 2070u);
  if (perDatabase) {
    for (DatabaseNo db : o.Databases) {
      const std::string key(DatabaseKey(db));
      EXPECT_EQ(test::ReadText(dir / ("out/" + key + ".csv")), test::ReadText(oracle + "." + key)) << key;
    }
  } else {
    EXPECT_EQ(test::ReadText(dir / "out.jsonl"), test::ReadText(oracle));
  }
}

const ManyChunksCase kManyChunksCases[] = {
    {"Jsonl", "jsonl", false, false},
    {"JsonlSkippingDeleted", "jsonl", true, false},
    {"Csv", "csv", false, false},
    {"CsvSkippingDeletedSemicolonCrlf", "csv", true, true},
};
INSTANTIATE_TEST_SUITE_P(Formats, ManyChunks, ::testing::ValuesIn(kManyChunksCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The SQLite export binds a parameter only when its value differs from the
// row before. Rows that keep, change, empty and bring back a value of each
// kind read back as they were given, in every column.
TEST(SqliteWriter, EachRowHoldsItsOwnValuesWhereTheRowBeforeHadOthersOrTheSame) {
  e2e::TempDir dir;
  const ConfigRecord config = test::TestConfig(true, false);
  const GeneratedDatabases dbs = test::GenerateDirectory(dir.Path(), config, {3, 1, 1});
  const auto& columns = PropertyColumns();
  // The index of the first column of a type. The lambda returns a value, so a fatal assertion
  // cannot be used in it; it records a failure and returns 0.
  const auto first = [&](ColumnType type) {
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i].Type == type) return i;
    ADD_FAILURE() << "no column of the type";
    return std::size_t{0};
  };
  // No property column holds fractions; one of integers keeps a number that has one as it is.
  const std::size_t text = first(ColumnType::Text), number = first(ColumnType::Integer), real = number + 1;
  // The column after the first integer one is used for fractions, so it has to be an integer
  // column too. This stops the test if the layout changes.
  ASSERT_EQ(columns[real].Type, ColumnType::Integer);
  std::vector<FieldValue> base;
  // RowContext takes european before metric, while TestConfig takes metric first: false, true here
  // describes the same settings as TestConfig(true, false) above.
  FillPropertyRow(PropertyParts{&dbs[0][0].index, &dbs[0][0].main, &dbs[0][0].comment},
                  RowContext{DatabaseNo::Rentals, false, true, nullptr}, base);
  const auto Text = [](std::string t, FieldValue::Kind k = FieldValue::Kind::Text) {
    FieldValue v;
    v.kind = k;
    v.text = std::move(t);
    return v;
  };
  const auto Number = [](std::int64_t n) {
    FieldValue v;
    v.kind = FieldValue::Kind::Integer;
    v.number = n;
    return v;
  };
  // SQLite turns a real into an integer in an INTEGER column when nothing is lost, so 2.0 would
  // come back as 2 with another type. The values used have a fraction or, like 1e300, lie far
  // outside 64 bits.
  const auto Real = [](double d) {
    FieldValue v;
    v.kind = FieldValue::Kind::Real;
    v.real = d;
    return v;
  };
  const FieldValue null{};
  struct Step {
    FieldValue text, number, real;
  };
  // The order is the test: each step matters through its difference from the one before. Moving or
  // removing one changes which transitions are covered.
  const std::vector<Step> steps = {
      {Text("ALPHA"), Number(7), Real(0.5)},
      {Text("ALPHA"), Number(7), Real(0.5)},           // the same again
      {Text("BRAVO"), Number(8), Real(0.25)},          // of the same size
      {null, null, null},                              // gone
      {Text("BRAVO"), Number(8), Real(0.25)},          // back
      {Text(""), Number(0), Real(0.125)},              // empty and zero
      {Text("", FieldValue::Kind::Date), Number(0), Real(0.125)},
      {Text("A LONGER TEXT THAN ANY BEFORE IT, ON THE HEAP"), Number(-1), Real(-2.5)},
      {Text("A LONGER TEXT THAN ANY BEFORE IT, ON THE HEAP"), Number(-1), Real(1e300)},
      {Text("X"), Number(std::numeric_limits<std::int64_t>::min()), Real(1e300)},
  };
  std::vector<std::vector<FieldValue>> given;
  {
    // The block ends the writer's life before the file is opened for reading.
    SqliteWriter w(dir / "t.sqlite", "t.sqlite");
    w.BeginTable(DatabaseNo::Rentals);
    for (const Step& s : steps) {
      // A new copy each turn, gone at its end. The long text given twice thus sits in different
      // memory each time, and a value kept from the row before must not rely on the caller's row.
      std::vector<FieldValue> row = base;
      row[text] = s.text;
      row[number] = s.number;
      row[real] = s.real;
      // Every other column, too, now the same, now another: the record number.
      if (given.size() % 3 == 2) row[1] = Number(static_cast<std::int64_t>(given.size()));
      // Rows 2, 5 and 8 carry their own index as record number and the others the base value, so
      // that column changes and goes back as well.
      w.WriteRow(row);
      given.push_back(row);
    }
    w.EndTable();
    w.WriteConfig(config);
    w.Finish();
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir / "t.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT * FROM rentals ORDER BY rowid", -1, &s, nullptr), SQLITE_OK);
  for (std::size_t r = 0; r < given.size(); ++r) {
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW) << "row " << r;
    for (std::size_t i = 0; i < given[r].size(); ++i) {
      const FieldValue& v = given[r][i];
      const int at = static_cast<int>(i);
      SCOPED_TRACE("row " + std::to_string(r) + " column " + columns[i].Name);
      switch (v.kind) {
        case FieldValue::Kind::Null: EXPECT_EQ(sqlite3_column_type(s, at), SQLITE_NULL); break;
        case FieldValue::Kind::Integer:
          EXPECT_EQ(sqlite3_column_type(s, at), SQLITE_INTEGER);
          EXPECT_EQ(sqlite3_column_int64(s, at), v.number);
          break;
        case FieldValue::Kind::Real:
          EXPECT_EQ(sqlite3_column_type(s, at), SQLITE_FLOAT);
          EXPECT_EQ(sqlite3_column_double(s, at), v.real);
          break;
        case FieldValue::Kind::Text:
        // Dates are stored as text like any other. An empty text must come back as TEXT of length
        // 0 and not as null, which is what SQLite stores when a null pointer is bound.
        case FieldValue::Kind::Date: {
          EXPECT_EQ(sqlite3_column_type(s, at), SQLITE_TEXT);
          const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, at));
          EXPECT_EQ(std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(s, at))), v.text);
          break;
        }
      }
    }
  }
  EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
  sqlite3_finalize(s);
  sqlite3_close(db);
}

}  // namespace
}  // namespace qv
