// Damaged and inconsistent files, each with the line that export and check
// give for it. The export goes on and writes every row (but for a journal of
// unfinished work, which it refuses whole); the check names the damage and
// counts it.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/ConvertRules.h"
#include "platform/DosError.h"
#include "platform/PosixFileSystem.h"
#include "qvdata/Check.h"
#include "qvdata/Export.h"
#include "tests/qvdata/Qvdata_support.h"

namespace qv {
namespace {

// The start for each damage case: a temporary directory with three databases of five records each,
// held both on disk and in `dbs`. A case either edits `dbs` and calls Rewrite, or changes the
// files directly with Append and Truncate. With five records, record numbers and valid comment
// links run from 0 to 4, which is the range the expected messages quote.
struct Directory {
  e2e::TempDir dir;
  // Square feet and day first: the expected lines with `ft2` and `dd/mm/yy` depend on these two
  // arguments.
  ConfigRecord config = test::TestConfig(false, true);
  test::GeneratedDatabases dbs;
  Directory() {
    dbs = test::GenerateDirectory(dir.Path(), config, {5, 5, 5});
    // Every generated value within the data checks, so that only the damage shows.
    for (auto& db : dbs)
      for (auto& p : db) p.index.Deleted = 0;
    Rewrite();
  }
  // Edits to `dbs` reach the disk only through this call. The array counts from 0 and DatabaseNo
  // from 1, so dbs[0] is written as rentals, dbs[1] as recalls and dbs[2] as sales.
  void Rewrite() {
    for (int d = 0; d < 3; ++d) test::WriteDatabase(dir.Path(), static_cast<DatabaseNo>(d + 1), dbs[d]);
  }
  // Ten bytes added to RENTMAIN.DTA give 5 * 315 + 10 = 1585, a size that is no whole number of
  // records.
  void Append(const std::string& name, std::size_t bytes) {
    std::ofstream(dir / name, std::ios::app | std::ios::binary) << std::string(bytes, '\x01');
  }
  // Reads the whole file and writes back its first `size` bytes. `size` must not exceed the
  // present length, because the end of the copied range is computed from it without a check.
  void Truncate(const std::string& name, std::size_t size) {
    const auto b = e2e::ReadFileBytes(dir / name);
    e2e::WriteFileBytes(dir / name, std::vector<unsigned char>(b.begin(), b.begin() + static_cast<long>(size)));
  }
};

// A line end at the very end adds no empty last entry, and empty text gives an empty vector. The
// tests rely on both: a silent export has no lines, and the check's summary is the last one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Runs `work` with a memory stream and returns what it wrote.
std::string Captured(const std::function<void(std::FILE*)>& work) {
  // open_memstream sets `text` and `size` reliably only on a flush or close, so the stream is
  // closed before the string is built. The buffer then belongs to the caller, hence the free after
  // copying.
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&text, &size);
  work(f);
  std::fclose(f);
  std::string out(text, size);
  std::free(text);
  return out;
}

// One row of the table drives both tests. `damage` runs on a fresh Directory, and the expected
// texts are whole lines, so the export's carry the `qvdata: warning: ` prefix and the check's do
// not.
struct Case {
  const char* name;
  std::function<void(Directory&)> damage;
  const char* exportLine;  // nullptr: the export has nothing to warn of
  const char* checkLine;
  // The report of damage that the export refuses, writing nothing.
  const char* exportRefusal = nullptr;
};

// Where the export line is null, the damage is one that only the check reports, and the export
// must stay silent about it. For a file cut short the two word it differently: RENTMAIN.DTA cut to
// 4 of 5 records makes the export name record 4, while the check compares the counts 4 and 5.
const Case kCases[] = {
    {"main file with a trailing part", [](Directory& d) { d.Append("RENTMAIN.DTA", 10); },
     "qvdata: warning: rentals RENTMAIN.DTA size: found 1585 bytes, expected a multiple of 315",
     "rentals RENTMAIN.DTA size: found 1585 bytes, expected a multiple of 315"},
    {"comment link out of range",
     [](Directory& d) {
       d.dbs[0][2].main.CommentRecordNo = 99;
       d.Rewrite();
     },
     "qvdata: warning: rentals record 2 comment_record_no: found 99, expected 0..4 (a record of RENTCOMM.DTA)",
     "rentals record 2 comment_record_no: found 99, expected 0..4 (a record of RENTCOMM.DTA)"},
    {"negative comment link",
     [](Directory& d) {
       d.dbs[1][0].main.CommentRecordNo = -1;
       d.Rewrite();
     },
     "qvdata: warning: recalls record 0 comment_record_no: found -1, expected 0..4 (a record of RECLCOMM.DTA)",
     "recalls record 0 comment_record_no: found -1, expected 0..4 (a record of RECLCOMM.DTA)"},
    {"main file shorter than its index", [](Directory& d) { d.Truncate("RENTMAIN.DTA", 4 * 315); },
     "qvdata: warning: rentals record 4 main record: found none, expected a record in RENTMAIN.DTA for every "
     "index record",
     "rentals RENTMAIN.DTA record count: found 4, expected 5 as in RENTINDX.DTA"},
    {"index file shorter than its main file", [](Directory& d) { d.Truncate("SALEINDX.DTA", 3 * 22); },
     "qvdata: warning: sales record 4 index record: found none, expected a record in SALEINDX.DTA for every main "
     "record",
     "sales SALEMAIN.DTA record count: found 5, expected 3 as in SALEINDX.DTA"},
    {"empty comment file", [](Directory& d) { d.Truncate("SALECOMM.DTA", 0); },
     "qvdata: warning: sales record 0 comment_record_no: found 0, expected a record of SALECOMM.DTA, which has none",
     "sales SALECOMM.DTA record count: found 0, expected 5 as in SALEINDX.DTA"},
    {"flag neither Y nor N",
     [](Directory& d) {
       d.dbs[0][1].index.FeatureFlag6 = 'X';
       d.Rewrite();
     },
     nullptr, "rentals record 1 feature_flag6: found \"X\", expected \"Y\" or \"N\""},
    {"detail not blank for N",
     [](Directory& d) {
       // Both fields are set because the rule ties them together: a detail must be blank only when
       // its flag is N, so the generated flag cannot be left to chance.
       d.dbs[0][0].index.FeatureFlag1 = 'N';
       d.dbs[0][0].main.Feature1Detail = 'P';
       d.Rewrite();
     },
     nullptr, "rentals record 0 feature1_detail: found \"P\", expected \" \" as feature_flag1 is \"N\""},
    {"date unreadable in the configured order",
     [](Directory& d) {
       // Read day first, this is day 2 of month 31, which does not exist.
       d.dbs[2][3].main.EntryDate = "02/31/88";  // month first, but the order is day first
       d.Rewrite();
     },
     nullptr, "sales record 3 entry_date: found \"02/31/88\", expected a date dd/mm/yy or 00/00/00"},
    {"area code of neither unit",
     [](Directory& d) {
       // The area is set as well as the code, so that the expected 100 in the message is known
       // whatever the generator chose.
       d.dbs[0][1].main.FloorArea = 3000;
       d.dbs[0][1].index.AreaCode = 42;
       d.Rewrite();
     },
     nullptr, "rentals record 1 area_code: found 42, expected 100 (floor_area 3000 ft2)"},
    {"price code of neither rule",
     [](Directory& d) {
       // For price 50000 under a rent ceiling of 100000 the check accepts 129 or 128, one for each
       // rule; 7 matches neither.
       d.dbs[0][2].main.Price = 50000;
       d.dbs[0][2].index.PriceCode = 7;
       d.Rewrite();
     },
     nullptr, "rentals record 2 price_code: found 7, expected 129 or 128 (price 50000, max_rent 100000)"},
    {"district code 0",
     [](Directory& d) {
       d.dbs[1][4].index.District = 0;
       d.Rewrite();
     },
     nullptr, "recalls record 4 district: found 0, expected 1..28"},
    {"record number of another record",
     [](Directory& d) {
       d.dbs[0][3].index.RecordNo = 9;
       d.Rewrite();
     },
     nullptr, "rentals record 3 record_no: found 9, expected 3"},
    {"comment record of another property",
     [](Directory& d) {
       // Record 1 still links to its own comment record, but that record now points back to record
       // 3, so only the back link is wrong.
       d.dbs[0][1].comment.MainRecordNo = 3;
       d.Rewrite();
     },
     nullptr, "rentals record 1 comment_main_record_no: found 3, expected 1"},
    {"deleted mark neither 0 nor 1",
     [](Directory& d) {
       d.dbs[0][0].index.Deleted = 2;
       d.Rewrite();
     },
     nullptr, "rentals record 0 deleted: found 2, expected 0 or 1"},
    {"leftover temporary file", [](Directory& d) { e2e::WriteFileBytes(d.dir / "RentIndx.dta.~qv3f09a1c2", {1, 2}); },
     nullptr,
     "RentIndx.dta.~qv3f09a1c2: found a leftover file, expected none (an interrupted replacement of RENTINDX.DTA)"},
    {"leftover second link", [](Directory& d) { e2e::WriteFileBytes(d.dir / "SALEINDX.DTA.~qv00aa11bb", {}); }, nullptr,
     "SALEINDX.DTA.~qv00aa11bb: found a leftover file, expected none (an interrupted replacement of SALEINDX.DTA)"},
    {"leftover beside a linked database's target",
     [](Directory& d) {
       // The file is moved before the link takes its name. The link's relative target resolves
       // from the directory that holds the link, and the leftover is put beside the target, so the
       // check finds it only by following the link.
       std::filesystem::create_directory(d.dir / "shared");
       std::filesystem::rename(d.dir / "SALEMAIN.DTA", d.dir / "shared/SALEMAIN.DTA");
       std::filesystem::create_symlink("shared/SALEMAIN.DTA", d.dir / "SALEMAIN.DTA");
       e2e::WriteFileBytes(d.dir / "shared/SALEMAIN.DTA.~qv5e1f2a3b", {1});
     },
     nullptr,
     "shared/SALEMAIN.DTA.~qv5e1f2a3b: found a leftover file, expected none (an interrupted replacement of "
     "SALEMAIN.DTA)"},
    {"journal of an interrupted conversion", [](Directory& d) { e2e::WriteFileBytes(d.dir / "QVJOURNL.DAT", {1}); },
     nullptr,
     "QVJOURNL.DAT: found the journal of an interrupted conversion or import, expected none (the next start of "
     "qvsetup, qvtest or qvdata import finishes the work)",
     "Runtime error 5: QVJOURNL.DAT: an interrupted conversion or import must first be finished by starting "
     "qvsetup or qvtest"},
    {"short district file", [](Directory& d) { d.Truncate("District.DTA", 100); }, nullptr,
     "District.DTA size: found 100 bytes, expected at least 812"},
    {"missing district file", [](Directory& d) { std::remove((d.dir / "District.DTA").c_str()); }, nullptr,
     "District.DTA: found no file, expected 28 district names"},
};

// The fixture holds no state. Each test body builds its own Directory, so the damage of one case
// cannot reach another.
class DamagedFiles : public ::testing::TestWithParam<Case> {};

// Compares whole lines, so a message with a different prefix or ending does not count as found.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Takes one of two paths: a case with a refusal must throw and create no output, while any other
// must finish with all rows and files, with or without warnings.
TEST_P(DamagedFiles, ExportGoesOnAndWarns) {
  const Case& c = GetParam();
  Directory d;
  c.damage(d);
  ExportOptions o;
  o.Output = d.dir / "out";
  ExportResult r;
  if (c.exportRefusal != nullptr) {
    try {
      RunExport(d.dir.Path(), o, stderr, false);
      // Reached only if nothing was thrown. The failure does not end the test, so the output
      // directory is still looked at below.
      ADD_FAILURE() << "exported";
    } catch (const DosError& e) {
      EXPECT_EQ(e.Report(), c.exportRefusal);
    }
    EXPECT_FALSE(e2e::FileExists(d.dir / "out"));
    return;
  }
  const auto lines = Lines(Captured([&](std::FILE* f) { r = RunExport(d.dir.Path(), o, f, false); }));
  if (c.exportLine == nullptr) {
    // The streamed message is evaluated only when the expectation fails, that is when there is at
    // least one line, so front() is not called on an empty vector.
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_EQ(r.Warnings, 0u);
  } else {
    // One damage may give several warnings, so the expected line only has to be among them.
    // SALEINDX.DTA cut to 3 records leaves main records 3 and 4 without an index, and the table
    // names just record 4.
    EXPECT_TRUE(Contains(lines, c.exportLine)) << ::testing::PrintToString(lines);
    // Ties the counter to the output: each line written must be a counted warning, with no other
    // text in the stream.
    EXPECT_EQ(r.Warnings, lines.size());
  }
  // Three databases of five. The count holds even where an index or main record is gone.
  EXPECT_EQ(r.Rows, 15u);  // every property, damaged or not
  for (const char* f : {"rentals.csv", "recalls.csv", "sales.csv"}) EXPECT_TRUE(e2e::FileExists(d.dir / ("out/" + std::string(f))));
}

TEST_P(DamagedFiles, CheckNamesTheDamage) {
  const Case& c = GetParam();
  Directory d;
  c.damage(d);
  CheckResult r;
  const auto lines = Lines(Captured([&](std::FILE* f) { r = RunCheck(d.dir.Path(), f); }));
  EXPECT_TRUE(Contains(lines, c.checkLine)) << ::testing::PrintToString(lines);
  // At least one and not exactly one, because a single damage can break more than one rule. The
  // summary below must then repeat whatever was counted.
  EXPECT_GE(r.Inconsistencies, 1u);
  EXPECT_EQ(lines.back(), "15 properties checked: " + std::to_string(r.Inconsistencies) + " inconsistencies, " +
                              std::to_string(r.Notes) + " notes");
}

// GoogleTest wants suffixes of letters, digits and underscores, so `flag neither Y nor N` becomes
// `flag_neither_Y_nor_N`. Case names must stay distinct after this replacement. The cast keeps
// isalnum from getting a negative value.
INSTANTIATE_TEST_SUITE_P(Table, DamagedFiles, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST(Check, CleanOnGeneratedDirectoriesOfEveryUnitAndDateOrder) {
  for (const bool metric : {false, true}) {
    for (const bool european : {false, true}) {
      e2e::TempDir dir;
      test::GenerateDirectory(dir.Path(), test::TestConfig(metric, european), {60, 30, 60});
      CheckResult r;
      const std::string out = Captured([&](std::FILE* f) { r = RunCheck(dir.Path(), f); });
      EXPECT_EQ(r.Inconsistencies, 0u) << out;
      EXPECT_EQ(r.Notes, 0u) << out;
      // 60 + 30 + 60 records, the deleted ones included if there are any.
      EXPECT_EQ(r.Properties, 150u);
    }
  }
}

TEST(Check, ValuesBeyondTheDataChecksAreNotesOnly) {
  Directory d;
  d.config.MaxDistricts = 2;
  d.config.MaxFloorArea = 600;  // below most generated areas
  // Rewrite covers only the databases, so the changed limits have to be written to the
  // configuration file separately.
  test::WriteConfigFile(d.dir.Path(), d.config);
  d.dbs[0][0].index.District = 3;
  d.dbs[0][0].main.FloorArea = 601;
  // The code is set to agree with the new area of 601. A stale code would count as an
  // inconsistency and hide what is tested here.
  d.dbs[0][0].index.AreaCode = 20;
  d.dbs[0][0].main.Price = 100001;  // above the rent ceiling, code 0 by the conversion's rule
  d.dbs[0][0].index.PriceCode = 0;
  d.Rewrite();
  CheckResult r;
  const auto lines = Lines(Captured([&](std::FILE* f) { r = RunCheck(d.dir.Path(), f); }));
  EXPECT_EQ(r.Inconsistencies, 0u) << ::testing::PrintToString(lines);
  // Three notes come from record 0. Other generated records may exceed the lowered limits too, so
  // the count has no upper bound here.
  EXPECT_GE(r.Notes, 3u);
  EXPECT_TRUE(Contains(lines, "note: rentals record 0 district: found 3, expected 1..2 (max_districts)"));
  EXPECT_TRUE(Contains(lines, "note: rentals record 0 floor_area: found 601, expected at most 600 (max_floor_area)"));
  EXPECT_TRUE(Contains(lines, "note: rentals record 0 price: found 100001, expected at most 100000 (max_rent)"));
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A directory converted as qvsetup converts it: the unit of area, the date
// order and both ceilings changed, every record pair through the conversion's
// own rules. Area codes kept from the old unit and price codes of the new
// ceiling are right; prices above the lowered ceiling are notes.
TEST(Check, CleanOnAConvertedDirectory) {
  // Runs the conversion in both directions; `old` takes the opposite unit and the opposite date
  // order of `now`.
  for (const bool toMetric : {true, false}) {
    e2e::TempDir dir;
    const ConfigRecord old = test::TestConfig(!toMetric, true);
    test::GenerateDirectory(dir.Path(), old, {60, 30, 60});
    ConfigRecord now = test::TestConfig(toMetric, false);
    now.MaxRent = 1000;
    now.MaxSalePrice = 5000000;
    now.MaxFloorArea = 65535;
    const ChangeFlags flags = ComputeChangeFlags(now, old);
    // Stops the test if the two configurations do not differ as intended, since the conversion
    // would then leave fields untouched and the check would prove little.
    ASSERT_TRUE(flags.DateOrderChanged && flags.RentCeilingChanged && flags.SaleCeilingChanged);
    for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales}) {
      const RecordConversion c = ConversionFor(db, flags, now);
      const DatabaseFiles names = GeneratorFileNames(db);
      const PosixFileSystem fs(dir.Path());
      const std::string indexPath = fs.Resolve(names.index), mainPath = fs.Resolve(names.main);
      auto index = e2e::ReadFileBytes(indexPath);
      auto main = e2e::ReadFileBytes(mainPath);
      // The index file sets the number of pairs, and record k of both files belongs together. The
      // main buffer must hold at least as many records, which the generated files do. The spans
      // point into the buffers, so records are converted in place and written back afterwards.
      for (std::size_t k = 0; k < index.size() / IndexRecord::kSize; ++k)
        ConvertRecordPair(std::span<std::uint8_t, IndexRecord::kSize>(index.data() + k * IndexRecord::kSize, IndexRecord::kSize),
                          std::span<std::uint8_t, MainRecord::kSize>(main.data() + k * MainRecord::kSize, MainRecord::kSize), c);
      e2e::WriteFileBytes(indexPath, index);
      e2e::WriteFileBytes(mainPath, main);
    }
    // RunCheck gets only the directory, so the new configuration must be on disk before it runs;
    // otherwise the converted records would be judged by the old unit, date order and ceilings.
    test::WriteConfigFile(dir.Path(), now);
    CheckResult r;
    const std::string out = Captured([&](std::FILE* f) { r = RunCheck(dir.Path(), f); });
    EXPECT_EQ(r.Inconsistencies, 0u) << out;
    // Shows that the lowered rent ceiling of 1000 really was exceeded, so the zero inconsistencies
    // above were reached with such prices present.
    EXPECT_GT(r.Notes, 0u) << "rents above the lowered ceiling";
  }
}

}  // namespace
}  // namespace qv
