// Import: export then import gives the files back byte for byte (the real
// qvtest's output in both units and date orders, and a directory after a
// conversion that switched the unit and the ceilings); bad rows are refused
// with their line, column, value and what is allowed, and nothing is written;
// values outside the data checks are warnings, refusals with --strict; the
// derived columns are kept or recomputed as the files' rules say.
#include "qvdata/Import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/AreaCode.h"
#include "common/ConvertDatabaseFiles.h"
#include "common/ConvertRules.h"
#include "common/Journal.h"
#include "common/PropertyFields.h"
#include "platform/DosError.h"
#include "platform/PosixFileSystem.h"
#include "platform/testing/FaultyFileSystem.h"
#include "qvdata/Check.h"
#include "qvdata/CsvWriter.h"
#include "qvdata/Export.h"
#include "qvdata/ImportRows.h"
#include "tests/qvdata/Qvdata_support.h"

namespace qv {
namespace {

using e2e::FileExists;
using e2e::ReadFileBytes;

using test::kNineFiles;
using Captured = test::MemoryStream;

// Keeps the counts of one import beside the text it reported, so that an expectation on the counts
// can print the messages that explain a failure.
struct Imported {
  ImportResult result;
  std::string messages;
};

// Runs one import inside this process with its messages captured in memory. The switches default
// to off, so a plain call goes into a directory that has no such database yet; a test that imports
// over an earlier result passes replace. Nothing is caught here: a DosError from RunImport reaches
// the test, while refused rows come back as counts and text.
Imported Import(const std::string& dir, DatabaseNo db, const std::string& input, ImportFormat format,
                bool replace = false, bool strict = false, bool allowEmpty = false) {
  ImportOptions o;
  o.AllowEmpty = allowEmpty;
  o.Format = format;
  o.Database = db;
  o.Input = input;
  o.Replace = replace;
  o.Strict = strict;
  Captured messages;
  Imported out;
  out.result = RunImport(dir, o, messages.f, false);
  out.messages = messages.Now();
  return out;
}

// The output names a folder for csv, which gets one file per database, and a single file for
// jsonl, which holds the rows of the three databases together. Callers pick the path accordingly.
void Export(const std::string& dir, const std::string& format, const std::string& output) {
  ExportOptions o;
  o.Format = format;
  o.Output = output;
  Captured warnings;
  const ExportResult r = RunExport(dir, o, warnings.f, false);
  // A fatal assertion in a helper ends the helper and not the test that called it: the test is
  // marked as failed but goes on with whatever was exported.
  ASSERT_EQ(r.Warnings, 0u) << warnings.Now();
}

// A directory with the configuration and district names of `from` and no database.
void CopySettings(const std::string& from, const std::string& to) {
  // Both files are needed before an import. The configuration gives the unit, the date order and
  // the ceilings against which values are judged, and the district file gives the names that
  // district columns are matched with.
  e2e::CopyFile(from + "/QVCONFIG.DAT", to + "/QVCONFIG.DAT");
  e2e::CopyFile(from + "/District.DTA", to + "/District.DTA");
}

// Exports `source` in both formats and imports each database into a fresh
// directory; every byte of the nine files must come back.
void ExpectRoundTrip(const std::string& source) {
  for (const std::string format : {"csv", "jsonl"}) {
    const bool csv = format == "csv";
    e2e::TempDir rows, target;
    // The two formats reach the import by different ways. With csv each database reads its own
    // file out of the folder; with jsonl the same all.jsonl is read three times, and each import
    // has to pick its own rows by their database column and leave the others out.
    Export(source, format, csv ? rows.Path() : rows / "all.jsonl");
    CopySettings(source, target.Path());
    for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales}) {
      const std::string input = csv ? rows / (std::string(DatabaseKey(db)) + ".csv") : rows / "all.jsonl";
      // The target holds no database yet, so replace can stay off. Refusals are expected to be
      // zero, but the messages are printed with a failure, as a byte difference alone would not
      // tell which row was at fault.
      const Imported r = Import(target.Path(), db, input, csv ? ImportFormat::Csv : ImportFormat::Jsonl);
      EXPECT_EQ(r.result.Refusals, 0u) << r.messages;
    }
    // Compared after the three imports, since each of them writes just the index, main and comment
    // files of its own database.
    for (const char* f : kNineFiles)
      EXPECT_EQ(ReadFileBytes(target / f), ReadFileBytes(source + "/" + f)) << f << (csv ? " csv" : " jsonl");
  }
}

// Four runs, each unit with each date order. The configuration and the district names are put in
// place first and qvtest then runs in that directory, so the files compared come from the real
// program and not from the test's own generator.
TEST(ImportRoundTrip, QvtestsFilesComeBackInEveryByteInBothUnitsAndDateOrders) {
  for (const bool metric : {false, true}) {
    for (const bool european : {false, true}) {
      SCOPED_TRACE(std::string(metric ? "metric" : "feet") + (european ? ", day first" : ", month first"));
      e2e::TempDir dir;
      test::WriteConfigFile(dir.Path(), test::TestConfig(metric, european));
      test::WriteDistrictFile(dir.Path());
      const auto r = e2e::RunHeadless(std::string(QV_BIN_DIR) + "/qvtest", dir.Path(), "");
      ASSERT_EQ(r.exitCode, 0) << r.err;
      ExpectRoundTrip(dir.Path());
    }
  }
}

// Converts the index and main files of the three databases from `oldConfig`
// to `config` by the conversion's own file step, and writes the new
// configuration.
void ConvertDirectory(const std::string& dir, const ConfigRecord& oldConfig, const ConfigRecord& config) {
  // ComputeChangeFlags takes the new configuration first and the old one second, the reverse of
  // this helper's parameters. Swapping them would describe the opposite conversion. Both are
  // ConfigRecord, so the compiler would not notice.
  const ChangeFlags flags = ComputeChangeFlags(config, oldConfig);
  PosixFileSystem fs(dir);
  for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales})
    ASSERT_TRUE(ConvertDatabaseFiles(fs, GeneratorFileNames(db), ConversionFor(db, flags, config), {}, false));
  // The new configuration is written after the files are converted. The export and the imports
  // that follow read it from the directory, so it has to describe the converted values and not the
  // old ones.
  test::WriteConfigFile(dir, config);
}

// Each pass switches the unit, moves the dates from month first to day first and changes both
// price ceilings. The index then holds codes that a fresh computation from the converted values
// would not give, and the import has to bring them back unchanged for the bytes to agree.
TEST(ImportRoundTrip, AConvertedDirectoryComesBackWithTheCodesTheConversionKept) {
  for (const bool toMetric : {true, false}) {
    SCOPED_TRACE(toMetric ? "feet to metres" : "metres to feet");
    e2e::TempDir dir;
    const ConfigRecord before = test::TestConfig(!toMetric, false);
    test::GenerateDirectory(dir.Path(), before, {120, 60, 120});
    ConfigRecord after = test::TestConfig(toMetric, true);
    after.MaxRent = 55555;  // a remainder of 183 modulo 254: the two rules' scales differ
    // This ceiling is no multiple of 254 either: 254 times 30621 is 7777734, which leaves 43.
    // Round ceilings that happen to divide evenly would not tell the two price rules apart in
    // Sales.
    after.MaxSalePrice = 7777777;
    ConvertDirectory(dir.Path(), before, after);
    // The area codes are the old unit's, the price codes the conversion's.
    auto index = PosixFileSystem(dir.Path()).Open("RENTINDX.DTA", IndexRecord::kSize);
    // The file system is a temporary that ends with this statement, so the loop below relies on
    // the opened file staying usable without it.
    auto main = PosixFileSystem(dir.Path()).Open("RENTMAIN.DTA", MainRecord::kSize);
    std::array<std::uint8_t, IndexRecord::kSize> i{};
    std::array<std::uint8_t, MainRecord::kSize> m{};
    int codesOfTheOldUnit = 0;
    for (std::uint64_t k = 0; k < index->RecordCount(); ++k) {
      index->Read(k, i);
      main->Read(k, m);
      const IndexRecord ir = IndexRecord::Decode(i);
      // Records at the same position in the two files belong to one property, so the stored code
      // is compared with the one computed from that property's own floor area in the new unit. The
      // count proves that the directory really holds codes differing from a recomputed one;
      // without it the round trip could pass with nothing special to keep.
      if (ir.AreaCode != AreaCodeFor(MainRecord::Decode(m).FloorArea, toMetric)) ++codesOfTheOldUnit;
    }
    EXPECT_GT(codesOfTheOldUnit, 0);
    ExpectRoundTrip(dir.Path());
  }
}

// One generated Rentals property, metric and day first, as the export's
// JSON object; each case edits some of its columns.
class ImportRows : public ::testing::Test {
 protected:
  // Builds the starting point of each case: one generated rental is exported as a JSON line and
  // parsed into base, and target gets the settings but no database. The config must be complete
  // before GenerateDirectory, because target's configuration is a copy of the one in source.
  void SetUp() override {
    config = test::TestConfig(true, true);
    // Lowered so that some district codes are valid and yet outside the data checks. Code 24 lies
    // in 1..28, which the import accepts, but above 20, which gives a warning or, with strict, a
    // refusal.
    config.MaxDistricts = 20;
    test::GenerateDirectory(source.Path(), config, {1, 0, 0});
    Export(source.Path(), "jsonl", source / "rows.jsonl");
    std::string line = test::ReadText(source / "rows.jsonl");
    base = nlohmann::json::parse(line.substr(0, line.find('\n')));
    CopySettings(source.Path(), target.Path());
  }

  // The row with `edits` (a null removes the value) as JSON Lines or CSV.
  void WriteRow(const nlohmann::json& edits, ImportFormat format, const std::string& path) const {
    // Works on a copy, so the edits of one case do not reach the next and base stays the generated
    // row.
    nlohmann::json row = base;
    // An edit given as a string, such as "7" for bedrooms, becomes a JSON text in one format and a
    // bare field in the other. That is why one expected message can serve both formats.
    for (const auto& [key, value] : edits.items()) row[key] = value;
    std::string text;
    if (format == ImportFormat::Jsonl) {
      text = row.dump() + "\n";
    } else {
      std::string header, values;
      bool first = true;
      for (const PropertyColumn& c : PropertyColumns()) {
        // Subscripting a mutable JSON object adds a null for a key it lacks, so a column missing
        // from the row turns into an empty field and the values stay aligned with the header.
        const nlohmann::json& v = row[c.Name];
        if (!first) {
          header += ',';
          values += ',';
        }
        first = false;
        header += CsvField(c.Name);
        // Texts are taken out with get, because dump would wrap them in JSON quotes; numbers are
        // dumped as they are. A null becomes an empty field, the CSV form of no value.
        values += v.is_null() ? "" : v.is_string() ? CsvField(v.get<std::string>()) : v.dump();
      }
      text = header + "\n" + values + "\n";
    }
    e2e::WriteFileBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
  }

  // Imports with replace on, so cases can follow one another in the same target directory. The
  // input file is also written there, under a name that depends on the format.
  Imported ImportRow(const nlohmann::json& edits, ImportFormat format, bool strict = false) {
    const std::string path = target / (format == ImportFormat::Csv ? "row.csv" : "row.jsonl");
    WriteRow(edits, format, path);
    return Import(target.Path(), DatabaseNo::Rentals, path, format, true, strict);
  }

  // Decodes the first record of each of the three Rentals files, which is the whole database when
  // one row was imported. It needs a successful import before it, so callers assert that there
  // were no refusals.
  ImportedProperty Stored() const {
    PosixFileSystem fs(target.Path());
    std::array<std::uint8_t, IndexRecord::kSize> i{};
    std::array<std::uint8_t, MainRecord::kSize> m{};
    std::array<std::uint8_t, CommentRecord::kSize> c{};
    fs.Open("RENTINDX.DTA", IndexRecord::kSize)->Read(0, i);
    fs.Open("RENTMAIN.DTA", MainRecord::kSize)->Read(0, m);
    fs.Open("RENTCOMM.DTA", CommentRecord::kSize)->Read(0, c);
    return {IndexRecord::Decode(i), MainRecord::Decode(m), CommentRecord::Decode(c)};
  }

  ConfigRecord config;
  // The source directory keeps the generated files and their export for comparison; the target
  // directory receives the edited rows and the imports. The test framework makes a new fixture for
  // each test, so neither is shared between tests.
  e2e::TempDir source, target;
  nlohmann::json base;
};

// The control for the cases below: with no edits the row gives neither refusal nor warning and the
// three files equal the generated ones. A finding in another test therefore comes from its edits.
// The second format replaces the files of the first.
TEST_F(ImportRows, TheGeneratedRowImportsCleanInBothFormats) {
  for (const ImportFormat format : {ImportFormat::Csv, ImportFormat::Jsonl}) {
    const Imported r = ImportRow(nlohmann::json::object(), format);
    EXPECT_EQ(r.result.Refusals + r.result.Warnings, 0u) << r.messages;
    EXPECT_EQ(r.result.Properties, 1u);
    for (const char* f : {"RENTMAIN.DTA", "RENTINDX.DTA", "RENTCOMM.DTA"})
      EXPECT_EQ(ReadFileBytes(target / f), ReadFileBytes(source / f)) << f;
  }
}

TEST_F(ImportRows, BadValuesAreRefusedWithLineColumnValueAndWhatIsAllowedAndNothingIsWritten) {
  struct Case {
    nlohmann::json edits;
    const char* finding;  // after "line N "
  };
  // The inner double braces matter: a list of pairs that start with a text becomes a JSON object,
  // while a single pair in one brace would become an array of two texts. Some values appear in two
  // columns, such as district and district_name or entry_date and entry_date_iso. A case that
  // changes one clears or sets the other, as base's own value would contradict it and bring a
  // different refusal.
  const Case cases[] = {
      {{{"bedrooms", "7"}}, "bedrooms: found \"7\", expected a whole number 1..6"},
      {{{"bedrooms", "two"}}, "bedrooms: found \"two\", expected a whole number 1..6"},
      {{{"bedrooms", nullptr}}, "bedrooms: found nothing, expected a whole number 1..6"},
      {{{"property_type", "X"}}, "property_type: found \"X\", expected \"A\", \"C\", \"H\", \"T\" or \"R\""},
      {{{"floors", "12"}}, "floors: found \"12\", expected \"1\", \"2\", \"3\", \"4\" or \"5\""},
      {{{"feature_flag4", "y"}}, "feature_flag4: found \"y\", expected \"Y\" or \"N\""},
      {{{"feature_flag1", "Y"}, {"feature1_detail", " "}},
       "feature1_detail: found \" \", expected \"C\" or \"P\" as feature_flag1 is \"Y\""},
      {{{"feature_flag2", "Y"}, {"feature2_detail", "7"}},
       "feature2_detail: found \"7\", expected \"C\", \"U\", \"1\", \"2\", \"3\", \"4\", \"5\" or \"6\""},
      {{{"furnishing", "u"}}, "furnishing: found \"u\", expected \"F\", \"S\" or \"U\""},
      {{{"view", "Mountains"}}, "view: found \"Mountains\" (9 characters), expected at most 8 characters"},
      {{{"remark1", "Rent in \u20AC"}}, "remark1: found \"Rent in \u20AC\", expected characters of the PC code page"},
      {{{"price", "-5"}}, "price: found \"-5\", expected a whole number 0..2147483647"},
      {{{"price", "2147483648"}}, "price: found \"2147483648\", expected a whole number 0..2147483647"},
      {{{"floor_area", "65536"}}, "floor_area: found \"65536\", expected a whole number 0..65535"},
      {{{"extra_link1", "40000"}}, "extra_link1: found \"40000\", expected a whole number -32768..32767"},
      {{{"deleted", "2"}}, "deleted: found \"2\", expected a whole number 0..1"},
      {{{"recall_month", "3"}}, "recall_month: found \"3\", expected a whole number 0"},
      {{{"price_code", "256"}}, "price_code: found \"256\", expected a whole number 0..255, or nothing"},
      {{{"district", "29"}, {"district_name", nullptr}},
       "district: found \"29\", expected a district code 1..28 or a name of District.DTA"},
      {{{"district", "Nowhere"}, {"district_name", nullptr}},
       "district: found \"Nowhere\", expected a district code 1..28 or a name of District.DTA"},
      {{{"district", nullptr}, {"district_name", nullptr}},
       "district: found nothing, expected a district code 1..28 or a name of District.DTA"},
      {{{"district", "4"}, {"district_name", "DISTRICT 5"}},
       "district_name: found \"DISTRICT 5\", expected \"HAPPY VALLEY\", the name of district 4, or nothing"},
      {{{"entry_date", "31/02/89"}, {"entry_date_iso", nullptr}},
       "entry_date: found \"31/02/89\", expected a date dd/mm/yy or 00/00/00"},
      {{{"entry_date", "03/02/89"}, {"entry_date_iso", "1989-03-02"}},
       "entry_date: found \"03/02/89\", expected the day of entry_date_iso 1989-03-02 (02/03/89), or nothing"},
      {{{"available_date_iso", "1975-01-01"}, {"available_date", nullptr}},
       "available_date_iso: found \"1975-01-01\", expected a date yyyy-mm-dd from 1980-01-01 to 2079-12-31"},
      {{{"area_unit", "ft2"}}, "area_unit: found \"ft2\", expected \"m2\", the unit QVCONFIG.DAT measures"},
      {{{"database", "rental"}}, "database: found \"rental\", expected \"rentals\", \"recalls\" or \"sales\""},
  };
  for (const ImportFormat format : {ImportFormat::Csv, ImportFormat::Jsonl}) {
    const std::string line = format == ImportFormat::Csv ? "line 2 " : "line 1 ";
    for (const Case& c : cases) {
      SCOPED_TRACE(c.edits.dump() + (format == ImportFormat::Csv ? " csv" : " jsonl"));
      // The files are cleared before each case, so that finding none afterwards says something
      // about this import and not about an earlier one. A file that is not there makes std::remove
      // fail, which is ignored.
      for (const char* f : {"RENTMAIN.DTA", "RENTINDX.DTA", "RENTCOMM.DTA"}) std::remove((target / f).c_str());
      const Imported r = ImportRow(c.edits, format);
      // At least one and not exactly one, as a single bad value may lead to further findings. The
      // expected one is looked up in the text below, with the line number and the column in front
      // of it.
      EXPECT_GE(r.result.Refusals, 1u);
      EXPECT_EQ(r.result.Properties, 0u);
      EXPECT_NE(r.messages.find("qvdata: refused: " + line + c.finding), std::string::npos) << r.messages;
      for (const char* f : {"RENTMAIN.DTA", "RENTINDX.DTA", "RENTCOMM.DTA"}) EXPECT_FALSE(FileExists(target / f)) << f;
      // Looks through the whole folder instead of for known names, since a temporary's full name
      // cannot be foreseen.
      for (const auto& entry : std::filesystem::directory_iterator(target.Path()))
        EXPECT_FALSE(IsTemporaryName(entry.path().filename().string())) << entry.path();
    }
  }
}

TEST_F(ImportRows, ValuesOutsideTheDataChecksAreWarningsOrWithStrictRefusals) {
  struct Case {
    nlohmann::json edits;
    const char* finding;
  };
  // Several values lie just one step outside their range: 501 above 500, 999 below 1000 and 100001
  // above 100000. They would show a limit that is off by one. They are all values the records can
  // hold, which is why they are findings of the data checks and not refusals from the start.
  const Case cases[] = {
      {{{"floor_area", "800"}}, "floor_area: found 800, expected 20..700 (min_floor_area..max_floor_area)"},
      {{{"floor_area", "10"}}, "floor_area: found 10, expected 20..700 (min_floor_area..max_floor_area)"},
      {{{"numeric2", "501"}}, "numeric2: found 501, expected 0..500 (min_numeric2..max_numeric2)"},
      {{{"price", "100001"}}, "price: found 100001, expected 1000..100000 (min_rent..max_rent)"},
      {{{"price", "999"}}, "price: found 999, expected 1000..100000 (min_rent..max_rent)"},
      {{{"district", "24"}, {"district_name", nullptr}}, "district: found 24, expected 1..20 (max_districts)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edits.dump());
    // The same edits go in twice. Without strict the row is stored and reported as a warning; with
    // strict the same finding, on the same line and with the same wording, is a refusal and the
    // row is not counted as imported.
    const Imported warned = ImportRow(c.edits, ImportFormat::Jsonl);
    EXPECT_EQ(warned.result.Refusals, 0u) << warned.messages;
    EXPECT_EQ(warned.result.Warnings, 1u);
    EXPECT_EQ(warned.result.Properties, 1u);
    EXPECT_NE(warned.messages.find(std::string("qvdata: warning: line 1 ") + c.finding), std::string::npos)
        << warned.messages;

    const auto before = ReadFileBytes(target / "RENTMAIN.DTA");
    const Imported refused = ImportRow(c.edits, ImportFormat::Jsonl, true);
    EXPECT_EQ(refused.result.Refusals, 1u);
    EXPECT_EQ(refused.result.Properties, 0u);
    EXPECT_NE(refused.messages.find(std::string("qvdata: refused: line 1 ") + c.finding), std::string::npos)
        << refused.messages;
    EXPECT_EQ(ReadFileBytes(target / "RENTMAIN.DTA"), before) << "a strict refusal writes nothing";
  }
}

TEST_F(ImportRows, DerivedColumnsAreKeptWhenTheyFollowARuleElseRecomputedAndLinksFollowTheRowOrder) {
  const auto area = base["floor_area"].get<std::uint16_t>();
  // The configuration is metric, so this is the code that a missing or foreign area code is
  // expected to be replaced with.
  const std::uint8_t metricCode = AreaCodeFor(area, true);
  // A price at the ceiling: the generator ranks it 255 - 100000 div 394 = 2,
  // the conversion gives it 0.
  struct Case {
    nlohmann::json edits;
    int areaCode, priceCode;
  };
  // The price 100000 shows the rule. Codes 2 and 0 each follow one of the two rules and are kept;
  // 7 follows neither, and an empty one says nothing, so both give the conversion's 0. A price
  // edited to 5000 still carries the code of the old price, which is recomputed. Area code 100 is
  // kept for 300 square metres, while the other unit's code for the unchanged area gives way to
  // the metric one.
  const Case cases[] = {
      {{{"price", "100000"}, {"price_code", "2"}}, metricCode, 2},
      {{{"price", "100000"}, {"price_code", "0"}}, metricCode, 0},
      {{{"price", "100000"}, {"price_code", "7"}}, metricCode, 0},
      {{{"price", "100000"}, {"price_code", nullptr}}, metricCode, 0},
      {{{"price", "5000"}}, metricCode, RecodePrice(5000, config.MaxRent, PriceDivisor(config.MaxRent))},
      {{{"area_code", nullptr}}, metricCode, base["price_code"].get<int>()},
      {{{"area_code", AreaCodeFor(area, false)}}, metricCode, base["price_code"].get<int>()},  // the other unit's
      {{{"floor_area", "300"}, {"area_code", "100"}}, 100, base["price_code"].get<int>()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edits.dump());
    const Imported r = ImportRow(c.edits, ImportFormat::Csv);
    ASSERT_EQ(r.result.Refusals, 0u) << r.messages;
    const ImportedProperty p = Stored();
    EXPECT_EQ(p.Index.AreaCode, c.areaCode);
    EXPECT_EQ(p.Index.PriceCode, c.priceCode);
  }

  // One row exercises the remaining rules at once. The record numbers 7, 8, 9 and 3 are wrong on
  // purpose: the import numbers rows by their order, so each link of this sole row must be stored
  // as 0. The columns set to null show what an absent value turns into.
  const Imported r = ImportRow({{"record_no", "7"},
                                {"main_record_no", "8"},
                                {"comment_record_no", "9"},
                                {"comment_main_record_no", "3"},
                                {"feature_flag5", "N"},
                                {"feature5_detail", "G"},
                                {"district", "happy valley"},
                                {"district_name", nullptr},
                                {"entry_date", nullptr},
                                {"entry_date_iso", "1989-03-02"},
                                {"available_date", nullptr},
                                {"available_date_iso", nullptr},
                                {"extra_link2", nullptr},
                                {"remark2", nullptr}},
                               ImportFormat::Jsonl);
  ASSERT_EQ(r.result.Refusals, 0u) << r.messages;
  const ImportedProperty p = Stored();
  EXPECT_EQ(p.Index.RecordNo, 0);
  EXPECT_EQ(p.Main.RecordNo, 0);
  EXPECT_EQ(p.Main.CommentRecordNo, 0);
  EXPECT_EQ(p.Comment.MainRecordNo, 0);
  EXPECT_EQ(p.Main.Feature5Detail, ' ') << "blank as its flag is N";
  // The name is matched without regard to case: "happy valley" finds HAPPY VALLEY, which is
  // district 4.
  EXPECT_EQ(p.Index.District, 4);
  EXPECT_EQ(p.Main.EntryDate.Text(), "02/03/89") << "the ISO date in the configured order";
  EXPECT_EQ(p.Main.AvailableDate.Text(), "00/00/00");
  // Links are numbered from 1 in the column names and from 0 in the array, so extra_link2 is
  // element 1. No value is stored as -1, because 0 is a valid record number.
  EXPECT_EQ(p.Main.ExtraLinks[1], -1);
  EXPECT_EQ(p.Comment.Remark2.Text(), "");
}

// Goes the way of a user who types a short table: the import fills in what the table lacks, and
// the check then reads the directory as a whole. It shows that the default values agree with each
// other across the files, which comparing single fields would not.
TEST(ImportFromScratch, ASpreadsheetWithAFewColumnsGivesFilesTheCheckFindsSound) {
  e2e::TempDir dir;
  test::WriteConfigFile(dir.Path(), test::TestConfig(false, false));
  test::WriteDistrictFile(dir.Path());
  // The text holds the awkward parts of CSV in two rows: a byte-order mark, CRLF line ends, a
  // comma and doubled quotes inside quotes, a line break inside a quoted address, and empty last
  // fields. The break in the address must be kept as CRLF while the ones between rows only end
  // them.
  const std::string csv =
      "\xEF\xBB\xBFproperty_type,floors,bedrooms,district_name,floor_area,price,furnishing,address,"
      "entry_date_iso,remark1\r\n"
      "H,2,3,Happy Valley,2400,5000,F,\"12, ELM TREE ROAD\",1990-06-30,\"A \"\"quiet\"\" street\"\r\n"
      "A,1,1,DISTRICT 7,650,1500,U,\"3 PARK LANE\r\nSOUTH\",,\r\n";
  e2e::WriteFileBytes(dir / "new.csv", std::vector<unsigned char>(csv.begin(), csv.end()));
  const Imported r = Import(dir.Path(), DatabaseNo::Rentals, dir / "new.csv", ImportFormat::Csv);
  ASSERT_EQ(r.result.Refusals, 0u) << r.messages;
  EXPECT_EQ(r.result.Properties, 2u);
  // The other two databases empty, as the main program finds them when never filled.
  for (DatabaseNo db : {DatabaseNo::Recalls, DatabaseNo::Sales}) {
    const std::string empty = dir / (db == DatabaseNo::Recalls ? "empty.csv" : "empty2.csv");
    e2e::WriteFileBytes(empty, {});
    // The last argument allows an empty input, without which a file of 0 bytes would be refused.
    // Replace stays off because these databases do not exist yet.
    ASSERT_EQ(Import(dir.Path(), db, empty, ImportFormat::Csv, false, false, true).result.Refusals, 0u);
  }
  Captured out;
  const CheckResult check = RunCheck(dir.Path(), out.f);
  EXPECT_EQ(check.Inconsistencies, 0u) << out.Now();
  EXPECT_EQ(check.Properties, 2u);

  PosixFileSystem fs(dir.Path());
  std::array<std::uint8_t, MainRecord::kSize> m{};
  // Record 1 is the second row of the CSV, as records are numbered from 0 in the order of the
  // rows.
  fs.Open("RENTMAIN.DTA", MainRecord::kSize)->Read(1, m);
  EXPECT_EQ(MainRecord::Decode(m).Address.Text(), "3 PARK LANE\r\nSOUTH");
  fs.Open("RENTMAIN.DTA", MainRecord::kSize)->Read(0, m);
  const MainRecord first = MainRecord::Decode(m);
  EXPECT_EQ(first.Address.Text(), "12, ELM TREE ROAD");
  // The ISO date 1990-06-30 is stored month first, as this configuration asks.
  EXPECT_EQ(first.EntryDate.Text(), "06/30/90");
  EXPECT_EQ(first.ExtraLinks, (std::array<std::int16_t, 6>{-1, -1, -1, -1, -1, -1}));
}

TEST(ImportInput, RowsThatAreNotRowsOfTheColumnsAreRefusedByLine) {
  struct Case {
    ImportFormat format;
    std::string text;
    const char* finding;
  };
  const Case cases[] = {
      {ImportFormat::Csv, "property_type,flor_area\nH,100\n",
       "line 1 flor_area: found an unknown column, expected the columns of qvdata export"},
      {ImportFormat::Csv, "property_type;floor_area\nH;100\n",
       "expected the columns of qvdata export (the header holds ';' between its names: read it with "
       "--delimiter ';' or --excel)"},
      {ImportFormat::Csv, "property_type\tfloor_area\nH\t100\n",
       "(the header holds a tab between its names: read it with --delimiter tab)"},
      {ImportFormat::Csv, "\"property_type\";\"floor_area\"\nH;100\n",
       "line 1: found a stray quote, expected CSV (error parsing data while strict checking enabled) (the header holds ';' "
       "between its names: read it with --delimiter ';' or --excel)"},
      {ImportFormat::Csv, "\"property_type\"\t\"floor_area\"\nH\t100\n",
       "(the header holds a tab between its names: read it with --delimiter tab)"},
      {ImportFormat::Csv, "price,price\n1,2\n", "line 1 price: found the column a second time, expected each column once"},
      {ImportFormat::Csv, "price,floors\n1,2\n1,2,3\n",
       "line 3: found 3 fields, expected 2 fields, as in the header on line 1"},
      {ImportFormat::Csv, "price,address\n1,\"open\n", "line 2: found a quoted field left open, expected a closing quote"},
      {ImportFormat::Csv, "price,address\n1,a\"b\n", "line 2: found a stray quote"},
      {ImportFormat::Jsonl, "{\"price\": 1}\n\n{\"price\": \n", "line 3: found no JSON, expected one JSON object per line"},
      {ImportFormat::Jsonl, "[1, 2]\n", "line 1: found JSON that is not an object"},
      {ImportFormat::Jsonl, "{\"address\": [\"a\"]}\n", "line 1 address: found an array, expected a number, a text or null"},
      {ImportFormat::Jsonl, "{\"adress\": \"a\"}\n", "line 1 adress: found an unknown column"},
      {ImportFormat::Jsonl, "{\"price\": 1}\n{\"price\": 1, \"floors\": 2, \"price\": 2}\n",
       "line 2 price: found the column a second time, expected each column once"},
      {ImportFormat::Csv, "database,price\nrentals,1\nrecalls,2\n",
       "/in database: found 2 rows of other databases and none of sales, expected rows of sales"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    e2e::TempDir dir;
    test::WriteConfigFile(dir.Path(), test::TestConfig(false, false));
    e2e::WriteFileBytes(dir / "in", std::vector<unsigned char>(c.text.begin(), c.text.end()));
    const Imported r = Import(dir.Path(), DatabaseNo::Sales, dir / "in", c.format);
    EXPECT_GE(r.result.Refusals, 1u);
    // The prefix and the finding must stand on the same line, so a finding that was merely a
    // warning, or a refusal for another reason, does not satisfy the case.
    bool refused = false;  // a refusal line with the finding
    std::istringstream lines(r.messages);
    for (std::string line; std::getline(lines, line);)
      refused = refused || (line.rfind("qvdata: refused: ", 0) == 0 && line.find(c.finding) != std::string::npos);
    EXPECT_TRUE(refused) << r.messages;
    EXPECT_FALSE(FileExists(dir / "SALEMAIN.DTA"));
  }
}

// The CSV reader in each dialect of the export's options: its delimiter, a
// header row or the export's columns in order, the formula guard's apostrophe
// taken off (and nothing else); a leading byte-order mark is skipped and CRLF
// read as LF in every dialect.
TEST(ImportInput, TheCsvReaderReadsEachDialectOfTheExportsOptions) {
  CsvDialect semicolons;
  semicolons.Delimiter = ';';
  CsvDialect noHeader;
  noHeader.Header = false;
  // Without a delimiter given, the Excel dialect reads semicolons, as the cases below show; the
  // second one is the same dialect with commas.
  const CsvDialect excel = ExcelDialect(std::nullopt);
  const CsvDialect excelComma = ExcelDialect(',');
  // A row of the export's columns without a header, an address where the
  // export puts it.
  const std::size_t address = *ColumnIndex("address");
  // Builds a row with as many fields as the export has columns, all empty but the address. The
  // first field gets no comma before it, so the row has one comma fewer than columns.
  std::string bare;
  for (std::size_t c = 0; c < PropertyColumns().size(); ++c) bare += std::string(c == 0 ? "" : ",") + (c == address ? "'=A B" : "");
  struct Case {
    const char* what;
    CsvDialect csv;
    std::string text;
    std::string address;  // the first row's
    std::size_t refusals;
  };
  // The byte-order mark before A is written as two adjacent literals because A is a hexadecimal
  // digit and would otherwise be taken into the escape. The guard cases show how narrow the rule
  // is: '=A B loses its apostrophe, '''-A loses just one and becomes ''-A, and 'A B' keeps both,
  // as no formula character follows the first.
  const Case cases[] = {
      {"semicolons", semicolons, "price;address\n12;\"A; B\"\n", "A; B", 0},
      {"commas after a mark", {}, "\xEF\xBB\xBFprice,address\n12,A B\n", "A B", 0},
      {"semicolons after a mark, CRLF", semicolons, "\xEF\xBB\xBFprice;address\r\n12;A B\r\n", "A B", 0},
      {"a mark that does not begin the file", {}, "price,address\n12,\xEF\xBB\xBF" "A\n", "\xEF\xBB\xBF" "A", 0},
      {"semicolons read as commas", {}, "price;address\n12;A\n", "", 1},
      {"excel: CRLF, semicolons, the guard off", excel, "\xEF\xBB\xBFprice;address\r\n12;'=A B\r\n", "=A B", 0},
      {"excel: one apostrophe off", excel, "price;address\r\n12;'''-A\r\n", "''-A", 0},
      {"excel: an apostrophe that guards nothing stays", excel, "price;address\n12;'A B'\n", "'A B'", 0},
      {"excel with commas", excelComma, "price,address\r\n12,\"'@A, B\"\r\n", "@A, B", 0},
      {"plain csv keeps every apostrophe", {}, "price,address\n12,'=A B\n", "'=A B", 0},
      {"no header: the export's columns", noHeader, bare + "\n", "'=A B", 0},
      {"no header: a row of another width", noHeader, "12,A B\n" + bare + "\n", "'=A B", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cast is needed because fmemopen takes a mutable buffer, but the stream is opened for
    // reading, so the constant text is not changed. The stream reads the string in place and does
    // not own it.
    std::FILE* in = ::fmemopen(const_cast<char*>(c.text.data()), c.text.size(), "rb");
    ASSERT_NE(in, nullptr);
    auto rows = OpenRowSource(ImportFormat::Csv, in, "in", DatabaseNo::Sales, c.csv);
    ImportRow row;
    std::vector<Finding> refusals;
    // Next returns the next usable row and adds what it refused on the way to the list. In the
    // last case the row of two fields is refused and the same call goes on to the full row, so it
    // returns true with one refusal.
    ASSERT_TRUE(rows->Next(row, refusals));
    EXPECT_EQ(refusals.size(), c.refusals);
    // An empty cell and a column that the header lacks both read as an empty text here, which is
    // what the case with the wrong delimiter expects.
    EXPECT_EQ(row.Cells.at(address).value_or(""), c.address);
    EXPECT_FALSE(rows->Next(row, refusals));
    std::fclose(in);
  }
}

// Without a header row, a row of another width is refused against the
// export's columns.
TEST(ImportInput, WithoutAHeaderARowOfAnotherWidthNamesTheExportsColumns) {
  CsvDialect noHeader;
  noHeader.Header = false;
  std::string text = "rentals,1,2\n";
  std::FILE* in = ::fmemopen(text.data(), text.size(), "rb");
  ASSERT_NE(in, nullptr);
  auto rows = OpenRowSource(ImportFormat::Csv, in, "in", DatabaseNo::Rentals, noHeader);
  ImportRow row;
  std::vector<Finding> refusals;
  // The sole row is refused and the input ends, so the call returns false although there was a
  // line. A caller therefore has to look at the refusals as well as at the result.
  EXPECT_FALSE(rows->Next(row, refusals));
  ASSERT_EQ(refusals.size(), 1u);
  // The expected width is taken from the column list, so adding a column does not break this test.
  // The wording differs from that of a file with a header, which points to the header's line.
  EXPECT_EQ(FormatFinding(refusals[0]), "line 1: found 3 fields, expected " +
                                            std::to_string(PropertyColumns().size()) +
                                            " fields, the columns of qvdata export");
  std::fclose(in);
}

// Rows of a file are parsed a few chunks ahead and checked on several threads
// in batches; what is refused is still reported in the order of the input,
// across chunks and batches, the reading's own refusals (a row of another
// width, a cell that is not UTF-8) in their places among the checks' refusals.
TEST(ImportInput, RefusalsComeInTheOrderOfTheInputAcrossBatches) {
  e2e::TempDir dir;
  test::WriteConfigFile(dir.Path(), test::TestConfig(true, false));
  struct Bad {
    int row;            // from 0, after the header on line 1
    const char* text;   // the row instead of the good one
    const char* finding;
  };
  // The list must be in ascending order of rows, because the loop below walks it with one index.
  // Most entries are neighbours of two kinds: row 255 is refused by the reading for its width and
  // row 256 by the checks for its value. If the two kinds were reported separately, such a pair
  // would come out in the wrong order.
  const Bad bad[] = {
      {3, "H,1,2,3,100,x,U", "price: found \"x\""},
      {255, "H,1,2,3,100,200000", "found 6 fields"},
      {256, "H,x,2,3,100,200000,U", "floors: found \"x\""},
      {700, "H,1,2,3,100,200000,\xC3", "furnishing: found \"\\xC3\" (not UTF-8)"},
      {701, "H,1,2,3,100,y,U", "price: found \"y\""},
      {1400, "H,1,2,3,100,200000,U,9", "found 8 fields"},
      {1401, "H,1,z,3,100,200000,U", "bedrooms: found \"z\""},
      {3120, "H,1,2,3,100,200000", "found 6 fields"},
      {3121, "H,1,2,3,x,200000,U", "floor_area: found \"x\""},
      {6241, "H,1,2,3,100,200000,\xFF", "furnishing: found \"\\xFF\" (not UTF-8)"},
      {7999, "H,1,2,3,100,-5,U", "price: found \"-5\""},
  };
  std::string csv = "property_type,floors,bedrooms,district,floor_area,price,furnishing\n";
  std::vector<std::string> expected;
  // 8,000 rows of 21 bytes: three chunks of the reading.
  for (int k = 0, b = 0; k < 8000; ++k) {
    // Moves on to the next bad row only after the current one was written, and the bound is tested
    // first, so the list is not read past its end.
    if (b < static_cast<int>(std::size(bad)) && bad[b].row == k) {
      csv += std::string(bad[b].text) + "\n";
      expected.push_back("qvdata: refused: line " + std::to_string(k + 2));
      ++b;
    } else {
      csv += "H,1,2,3,100,200000,U\n";
    }
  }
  e2e::WriteFileBytes(dir / "in.csv", std::vector<unsigned char>(csv.begin(), csv.end()));
  const Imported r = Import(dir.Path(), DatabaseNo::Sales, dir / "in.csv", ImportFormat::Csv);
  EXPECT_EQ(r.result.Refusals, std::size(bad));
  std::vector<std::string> refused;
  std::istringstream lines(r.messages);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("qvdata: refused: line ", 0) == 0) refused.push_back(line);
  ASSERT_EQ(refused.size(), expected.size()) << r.messages;
  for (std::size_t i = 0; i < refused.size(); ++i) {
    EXPECT_EQ(refused[i].rfind(expected[i], 0), 0u) << refused[i];
    EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(refused[i].at(expected[i].size())))) << refused[i];
    EXPECT_NE(refused[i].find(bad[i].finding), std::string::npos) << refused[i];
  }
  // Eleven bad rows among 8,000 are enough to store none of the 7,989 good ones.
  EXPECT_FALSE(FileExists(dir / "SALEMAIN.DTA"));
}

TEST(ImportInput, NoMoreThan32767PropertiesPerDatabase) {
  e2e::TempDir dir;
  test::WriteConfigFile(dir.Path(), test::TestConfig(true, false));
  std::string csv = "property_type,floors,bedrooms,district,floor_area,price,furnishing\n";
  for (int k = 0; k < 32768; ++k) csv += "H,1,2,3,100,200000,U\n";
  e2e::WriteFileBytes(dir / "in.csv", std::vector<unsigned char>(csv.begin(), csv.end()));
  const Imported r = Import(dir.Path(), DatabaseNo::Sales, dir / "in.csv", ImportFormat::Csv);
  EXPECT_EQ(r.result.Refusals, 1u);
  EXPECT_NE(r.messages.find("qvdata: refused: line 32769: found property 32768, expected at most 32767 properties"),
            std::string::npos)
      << r.messages.substr(0, 500);
  EXPECT_FALSE(FileExists(dir / "SALEMAIN.DTA"));

  // The last row of the file another database's: 32,767 properties of this one.
  csv = "database," + csv.substr(0, csv.find('\n') + 1);
  // The limit counts properties of the chosen database and not rows of the input. This file also
  // has 32768 rows, but the last one belongs to Rentals, so it is left out and counted apart while
  // the 32767 of Sales fit exactly.
  for (int k = 0; k < 32767; ++k) csv += "sales,H,1,2,3,100,200000,U\n";
  csv += "rentals,H,1,2,3,100,2000,U\n";
  e2e::WriteFileBytes(dir / "in.csv", std::vector<unsigned char>(csv.begin(), csv.end()));
  // Replace is not needed, since the refused import above left no Sales files behind.
  const Imported full = Import(dir.Path(), DatabaseNo::Sales, dir / "in.csv", ImportFormat::Csv);
  EXPECT_EQ(full.result.Refusals, 0u) << full.messages.substr(0, 500);
  EXPECT_EQ(full.result.OtherRows, 1u);
  EXPECT_EQ(ReadFileBytes(dir / "SALEINDX.DTA").size(), 32767u * IndexRecord::kSize);
  std::array<std::uint8_t, MainRecord::kSize> m{};
  PosixFileSystem(dir.Path()).Open("SALEMAIN.DTA", MainRecord::kSize)->Read(32766, m);
  // Record numbers start at 0, so the last of 32767 properties is number 32766, equal to its
  // position in the file.
  EXPECT_EQ(MainRecord::Decode(m).RecordNo, 32766);
}

// Every file operation of an import over a database failed in turn, with
// each error it can meet: the failure is reported naming a file the user
// knows, with the database as it was and nothing left beside it; or it came
// once the database was replaced (removals then), with the new files in place.
TEST(ImportFaults, AFailedFileOperationAtAnyPointLeavesTheOldDatabase) {
  e2e::TempDir source, dir;
  // The rows to import and the database they replace differ in number, 40 against 25, and in
  // content. The old and the new files can therefore not be mistaken for each other in the
  // comparisons below.
  test::GenerateDirectory(source.Path(), test::TestConfig(false, true), {40, 0, 0}, 0x1234u);
  Export(source.Path(), "csv", source.Path());
  test::GenerateDirectory(dir.Path(), test::TestConfig(false, true), {25, 0, 0}, 0x4321u);
  const char* kRentals[] = {"RENTINDX.DTA", "RENTMAIN.DTA", "RENTCOMM.DTA"};
  std::vector<std::vector<unsigned char>> old, imported;
  for (const char* f : kRentals) {
    old.push_back(ReadFileBytes(dir / f));
    imported.push_back(ReadFileBytes(source / f));
  }
  const auto files = [&] {
    std::vector<std::vector<unsigned char>> now;
    for (const char* f : kRentals) now.push_back(ReadFileBytes(dir / f));
    return now;
  };
  // Puts the directory back to the old database before each fault. Temporaries and the journal are
  // removed as well, so that what one failed import left behind is neither seen by the next import
  // nor counted against it.
  const auto restore = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      if (IsTemporaryName(entry.path().filename().string()) || entry.path().filename() == kJournalFileName)
        std::filesystem::remove(entry.path());
    for (std::size_t i = 0; i < 3; ++i) e2e::WriteFileBytes(dir / kRentals[i], old[i]);
  };
  // Names the temporaries and the journal still in the directory. An empty text means none, and a
  // failed comparison prints the names.
  const auto leftOver = [&] {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      if (IsTemporaryName(entry.path().filename().string()) || entry.path().filename() == kJournalFileName)
        names += entry.path().filename().string() + " ";
    return names;
  };
  ImportOptions o;
  o.Database = DatabaseNo::Rentals;
  o.Input = source / "rentals.csv";
  o.Replace = true;
  long operations = 0;
  {
    PosixFileSystem disk(dir.Path());
    // The clean run comes first, with no fault set, to learn how many operations an import makes
    // and to prove that it gives the new files. The loop relies on a later run making the same
    // operations in the same order up to its fault, which is why it starts from the same files.
    FaultyFileSystem counting(disk);
    Captured messages;
    ASSERT_EQ(RunImport(dir.Path(), o, messages.f, false, &counting).Refusals, 0u) << messages.Now();
    ASSERT_EQ(files(), imported);
    operations = counting.Operations();
  }
  int undone = 0;
  for (long n = 1; n <= operations; ++n) {
    // Each operation fails with both errors, so the number of faults is twice the number of
    // operations.
    for (const int code : {kAccessDenied, kDiskWriteError}) {
      restore();
      PosixFileSystem disk(dir.Path());
      FaultyFileSystem faulty(disk);
      faulty.FailOperation(n, code);
      Captured messages;
      std::string failed;
      // Just DosError is caught: another kind of exception would fail the test. If nothing is
      // thrown, failed stays empty, which means that the import finished in spite of the fault.
      try {
        RunImport(dir.Path(), o, messages.f, false, &faulty);
      } catch (const DosError& e) {
        failed = e.Report();
        EXPECT_EQ(e.Code(), code) << failed;
      }
      // Operations are numbered from 1 when a fault is set, but the log is indexed from 0. The
      // failed operation is in the log too.
      const std::string op = faulty.Log().at(static_cast<std::size_t>(n - 1)).Text();
      SCOPED_TRACE("failed " + op + " with " + std::to_string(code) + ": " + failed);
      const bool removal = op.rfind("remove", 0) == 0;
      // Decides which outcome is due. A reported failure must leave the old database, except when
      // it was the journal that could not be removed, as the new files are in place by then. An
      // import that ended without an error, or with that one, must have failed in a removal and
      // must show the new files.
      if (!failed.empty() && !(removal && op.find(kJournalFileName) != std::string::npos)) {
        EXPECT_EQ(files(), old);
        EXPECT_EQ(leftOver(), "");
        // A temporary's name means nothing to the user, so the report must not contain one.
        EXPECT_EQ(failed.find(".~qv"), std::string::npos);
        ++undone;
      } else {
        EXPECT_TRUE(removal) << "only a removal after the replacement may fail and leave the new files";
        EXPECT_EQ(files(), imported);
      }
    }
  }
  // Guards against a loop that tests little, for instance if the operations no longer went through
  // the faulty file system.
  EXPECT_GT(undone, 40);
  std::cout << "qvdata import: " << 2 * operations << " faults injected, " << undone
            << " reported with the old database, the rest after it was replaced\n";
}

// In a real terminal a long import shows its bar on standard error and clears
// the bar's line before the result is written on it.
TEST(ImportProgram, InATerminalALongImportShowsItsBarThenItsResult) {
  e2e::TempDir dir;
  test::WriteConfigFile(dir.Path(), test::TestConfig(true, false));
  // Rows of another database, read and left out, make the import long: as
  // many as take about three seconds on this build, found from the faster of
  // two samples (a sample slowed by other work on the machine would otherwise
  // give an import that ends before the bar is seen), and two million at least.
  const auto writeRows = [&](std::size_t others) {
    // The stream closes when the lambda returns, so the file is complete before the program reads
    // it. The one Sales row comes last, so the program has to read the whole file to find it.
    std::ofstream out(dir / "rows.csv", std::ios::binary);
    out << "database,property_type,floors,bedrooms,district,floor_area,price,furnishing\n";
    for (std::size_t k = 0; k < others; ++k) out << "recalls,H,1,2,3,100,2000,U\n";
    out << "sales,H,1,2,3,100,200000,U\n";
  };
  const std::string qvdata = std::string(QV_BIN_DIR) + "/qvdata import --database sales --replace rows.csv";
  constexpr std::size_t kSample = 100000;
  writeRows(kSample);
  // Starts far above a possible time so that the first sample replaces it; the smaller of the two
  // is kept.
  double seconds = 1e9;
  for (int sample = 0; sample < 2; ++sample) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(e2e::RunHeadless(qvdata, dir.Path(), "").exitCode, 0);
    seconds = std::min(seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // Scales the sample up to three seconds and limits the result. A sample of 0.1 s gives 3,000,000
  // rows; one of 0.2 s would give 1,500,000 and is raised to 2,000,000; one of 0.02 s would give
  // 15,000,000 and is cut to 6,000,000, which keeps the file's size within bounds.
  const auto others = static_cast<std::size_t>(std::clamp(3.0 / seconds * kSample, 2e6, 6e6));
  writeRows(others);

  // The bar has to be seen while the import runs, so the test waits for its text first and for the
  // exit afterwards. The screen is read after the exit, when the result stands on it.
  e2e::TmuxSession t(qvdata, dir.Path());
  EXPECT_TRUE(t.WaitForText("sales    [", std::chrono::seconds(60))) << t.Dump();
  ASSERT_EQ(t.WaitForExit(std::chrono::seconds(120)), 0) << t.Dump();
  const std::vector<std::string> screen = t.Screen();
  const std::string result =
      "qvdata: 1 property imported into sales, " + std::to_string(others) + " rows of other databases left out";
  EXPECT_NE(std::find(screen.begin(), screen.end(), result), screen.end()) << t.Dump();
  // Looks at each row of the screen: a bar left standing above or beside the result would fail
  // here.
  for (const std::string& row : screen) EXPECT_EQ(row.find("sales    ["), std::string::npos) << t.Dump();
}

// An input that holds no row would leave the database empty: it is refused,
// whatever the format, unless emptying it is asked for.
TEST(ImportInput, AnInputWithoutRowsIsRefusedUnlessAllowEmptyIsGiven) {
  struct Case {
    const char* what;
    ImportFormat format;
    std::string text;
  };
  // None of these is malformed, which is the point: a header without rows or a few blank lines
  // read without an error of their own, so the lack of rows has to be noticed at the end of the
  // input.
  const Case cases[] = {
      {"a csv file of 0 bytes", ImportFormat::Csv, ""},
      {"a csv header alone", ImportFormat::Csv, "property_type,floors\n"},
      {"a byte-order mark and a header", ImportFormat::Csv, "\xEF\xBB\xBFprice\r\n"},
      {"a jsonl file of 0 bytes", ImportFormat::Jsonl, ""},
      {"jsonl blank lines", ImportFormat::Jsonl, "\n  \n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    test::WriteConfigFile(dir.Path(), test::TestConfig(false, false));
    e2e::WriteFileBytes(dir / "in", std::vector<unsigned char>(c.text.begin(), c.text.end()));
    // Refused before anything was written: not even a temporary file.
    {
      // RunImport is called directly because the Import helper cannot pass a file system. The
      // FaultyFileSystem gets no fault here and serves as a log of what the import did.
      ImportOptions o;
      o.Format = c.format;
      o.Database = DatabaseNo::Sales;
      o.Input = dir / "in";
      PosixFileSystem disk(dir.Path());
      FaultyFileSystem logged(disk);
      Captured messages;
      EXPECT_EQ(RunImport(dir.Path(), o, messages.f, false, &logged).Refusals, 1u);
      EXPECT_NE(messages.Now().find("qvdata: refused: " + (dir / "in") +
                                    ": found no rows, expected at least one row of sales (--allow-empty imports none"),
                std::string::npos)
          << messages.Now();
      // Allows opening, reading and closing, so a file created and then removed again would show
      // up here, although the folder would look untouched afterwards.
      for (const FileOperation& op : logged.Log())
        EXPECT_TRUE(op.kind == FileOperation::Kind::Open || op.kind == FileOperation::Kind::Read ||
                    op.kind == FileOperation::Kind::Close)
            << op.Text();
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2) << "QVCONFIG.DAT and in alone";

    // The same input with the last argument on is accepted and creates the database with files of
    // 0 bytes.
    const Imported allowed = Import(dir.Path(), DatabaseNo::Sales, dir / "in", c.format, false, false, true);
    EXPECT_EQ(allowed.result.Refusals, 0u) << allowed.messages;
    EXPECT_EQ(ReadFileBytes(dir / "SALEMAIN.DTA").size(), 0u);
    EXPECT_EQ(ReadFileBytes(dir / "SALEINDX.DTA").size(), 0u);
  }
}

// The real program: exit codes, standard input, and a database in the way.
TEST(ImportProgram, ExitCodesStandardInputAndReplace) {
  e2e::TempDir dir;
  test::WriteConfigFile(dir.Path(), test::TestConfig(false, true));
  test::WriteDistrictFile(dir.Path());
  const std::string good = "property_type,floors,bedrooms,district,floor_area,price,furnishing\nH,1,2,3,900,2000,U\n";
  const std::string bad = "property_type,floors,bedrooms,district,floor_area,price,furnishing\nQ,1,2,3,900,2000,U\n";
  e2e::WriteFileBytes(dir / "bad.csv", std::vector<unsigned char>(bad.begin(), bad.end()));
  const std::string qvdata = std::string(QV_BIN_DIR) + "/qvdata import --database rentals";

  // A refused row ends the program with its own exit code, names the line and the value on
  // standard error and sums up with the number of refusals; no database file appears.
  auto r = e2e::RunHeadless(qvdata + " bad.csv", dir.Path(), "");
  EXPECT_EQ(r.exitCode, kImportRefused);
  EXPECT_NE(r.err.find("qvdata: refused: line 2 property_type: found \"Q\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("qvdata: nothing imported: 1 refusal"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(dir / "RENTMAIN.DTA"));

  // A dash reads the rows from standard input. This import also creates the database that the next
  // steps find in the way.
  r = e2e::RunHeadless(qvdata + " -", dir.Path(), good);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "qvdata: 1 property imported into rentals\n");
  const auto first = ReadFileBytes(dir / "RENTMAIN.DTA");
  EXPECT_EQ(first.size(), MainRecord::kSize);

  // Without --replace an existing database is an error and not a refusal: the exit code is the
  // error's number, 5, and the message tells how many properties are in the way. The file must
  // keep its bytes.
  r = e2e::RunHeadless(qvdata + " -", dir.Path(), good + "T,2,3,4,1200,3000,S\n");
  EXPECT_EQ(r.exitCode, kAccessDenied);
  EXPECT_EQ(r.err, "Runtime error 5: RENTMAIN.DTA: the database holds 1 property (--replace replaces them)\n");
  EXPECT_EQ(ReadFileBytes(dir / "RENTMAIN.DTA"), first);

  r = e2e::RunHeadless(qvdata + " --replace -", dir.Path(), good + "T,2,3,4,1200,3000,S\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(dir / "RENTMAIN.DTA").size(), 2 * MainRecord::kSize);

  // A producer that failed gives no row: the database stays, and so it does
  // with a header alone; only --allow-empty empties it.
  const auto two = ReadFileBytes(dir / "RENTMAIN.DTA");
  const auto files = std::distance(std::filesystem::directory_iterator(dir.Path()), {});
  for (const char* producer : {"false", "printf 'price,floors\\n'"}) {
    SCOPED_TRACE(producer);
    // A shell pipeline ends with the status of its last command, so the exit code is qvdata's and
    // the producer's failure is not visible in it. The program sees just an input without rows,
    // which it must refuse even with --replace.
    r = e2e::RunHeadless(std::string(producer) + " | " + qvdata + " --replace -", dir.Path(), "");
    EXPECT_EQ(r.exitCode, kImportRefused);
    EXPECT_EQ(r.err,
              "qvdata: refused: standard input: found no rows, expected at least one row of rentals (--allow-empty "
              "imports none, emptying it)\nqvdata: nothing imported: 1 refusal\n");
    EXPECT_EQ(ReadFileBytes(dir / "RENTMAIN.DTA"), two);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), files) << "no journal, no temporary";
  }
  // Emptying the database takes both options: --replace because it holds two properties and
  // --allow-empty because the input has no row.
  r = e2e::RunHeadless("false | " + qvdata + " --replace --allow-empty -", dir.Path(), "");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "qvdata: 0 properties imported into rentals\n");
  EXPECT_EQ(ReadFileBytes(dir / "RENTMAIN.DTA").size(), 0u);
  r = e2e::RunHeadless(std::string(QV_BIN_DIR) + "/qvdata import --help", dir.Path(), "");
  EXPECT_NE(r.out.find("--allow-empty"), std::string::npos) << r.out;

  r = e2e::RunHeadless(std::string(QV_BIN_DIR) + "/qvdata import bad.csv", dir.Path(), "");
  EXPECT_EQ(r.exitCode, 64) << "--database is required";
  // A missing input file is reported as error 2, which is also the exit code, so a script can tell
  // it from refused rows and from wrong arguments, which give 64.
  r = e2e::RunHeadless(qvdata + " --replace missing.csv", dir.Path(), "");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("Runtime error 2: missing.csv"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qv
