// CSV for spreadsheets from the qvdata program: --delimiter, --no-header and
// --excel on generated databases whose texts begin like formulas, read back
// the way an import reads them (mark skipped, guard removed) and compared
// field by field with the plain CSV export; imported with the same options,
// the files come back; and the usage errors of the options.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/PropertyFields.h"
#include "qvdata/CsvDialect.h"
#include "tests/qvdata/Qvdata_support.h"

namespace qv {
namespace {

using test::ParseCsv;
using test::RunQvdata;

class SpreadsheetCsv : public ::testing::Test {
 protected:
  // Generated databases; remarks and a building name of the first rentals
  // that a spreadsheet would calculate or split. Each is a new string, with
  // no tail of the generated text behind it, as an import writes it.
  template <class S>
  static void Put(S& field, std::string_view text) {
    field = S(text);
  }
  void SetUp() override {
    dbs = test::GenerateDirectory(dir.Path(), test::TestConfig(false, true), {12, 3, 5});
    auto& rentals = dbs[0];
    Put(rentals[0].comment.Remark1, "=HYPERLINK(\"http://example.invalid\")");
    Put(rentals[0].comment.Remark2, "-- quiet street; \x9C" "500");
    Put(rentals[0].comment.Remark3, "'=1+1");
    Put(rentals[1].comment.Remark1, "@home");
    Put(rentals[1].comment.Remark2, "+44 20 7946 0000");
    Put(rentals[1].main.BuildingName, "  ONE; \"TWO\", THREE");
    test::WriteDatabase(dir.Path(), DatabaseNo::Rentals, rentals);
    const auto r = RunQvdata("export -o plain", dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  std::vector<std::vector<std::string>> Plain(const std::string& db) {
    return ParseCsv(test::ReadText(dir / ("plain/" + db + ".csv")));
  }

  e2e::TempDir dir;
  test::GeneratedDatabases dbs;
};

TEST_F(SpreadsheetCsv, EveryDialectReadsBackAsThePlainExport) {
  const struct {
    const char* options;
    char delimiter;
    bool mark;  // BOM, CRLF and the guard
    bool header;
  } cases[] = {
      {"--excel", ';', true, true},
      {"--excel --delimiter tab", '\t', true, true},
      {"--excel --delimiter ,", ',', true, true},
      {"--delimiter ';'", ';', false, true},
      {"--delimiter '|' --no-header", '|', false, false},
      {"--excel --no-header", ';', true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    e2e::TempDir out;
    const auto r = RunQvdata(std::string("export ") + c.options + " -o " + out.Path(), dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* db : {"rentals", "recalls", "sales"}) {
      const std::string text = test::ReadText(out / (std::string(db) + ".csv"));
      ASSERT_EQ(text.rfind(kUtf8ByteOrderMark, 0) == 0, c.mark) << db;
      const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
      const std::size_t crlf = [&] {
        std::size_t n = 0;
        for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++n;
        return n;
      }();
      EXPECT_EQ(crlf, c.mark ? lines : 0) << db;
      auto rows = ParseCsv(std::string(SkipByteOrderMark(text)), c.delimiter);
      const auto plain = Plain(db);
      ASSERT_EQ(rows.size() + (c.header ? 0 : 1), plain.size()) << db;
      if (!c.header) rows.insert(rows.begin(), plain[0]);
      for (std::size_t k = 0; k < plain.size(); ++k) {
        ASSERT_EQ(rows[k].size(), plain[k].size()) << db << " line " << k;
        for (std::size_t f = 0; f < plain[k].size(); ++f)
          EXPECT_EQ(c.mark ? RemoveFormulaGuard(rows[k][f]) : rows[k][f], plain[k][f])
              << db << " line " << k << " field " << f;
      }
    }
  }
}

TEST_F(SpreadsheetCsv, ExcelGuardsTextsThatBeginLikeFormulasAndNothingElse) {
  e2e::TempDir out;
  ASSERT_EQ(RunQvdata("export --excel -o " + out.Path(), dir.Path()).exitCode, 0);
  const auto rows = ParseCsv(std::string(SkipByteOrderMark(test::ReadText(out / "rentals.csv"))), ';');
  const auto plain = Plain("rentals");
  const auto column = [](const char* name) { return *ColumnIndex(name); };
  EXPECT_EQ(rows[1][column("remark1")], "'=HYPERLINK(\"http://example.invalid\")");
  EXPECT_EQ(rows[1][column("remark2")], "'-- quiet street; \u00A3" "500");
  EXPECT_EQ(rows[1][column("remark3")], "''=1+1");
  EXPECT_EQ(rows[2][column("remark1")], "'@home");
  EXPECT_EQ(rows[2][column("remark2")], "'+44 20 7946 0000");
  EXPECT_EQ(rows[2][column("building_name")], "  ONE; \"TWO\", THREE");
  // Numbers stay numbers, negative ones too (the unused extra links are -1).
  std::size_t guarded = 0;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    for (std::size_t f = 0; f < rows[k].size(); ++f) {
      if (rows[k][f] != plain[k][f]) ++guarded;
      if (PropertyColumns()[f].Type == ColumnType::Integer) {
        EXPECT_EQ(rows[k][f], plain[k][f]);
      }
    }
  }
  EXPECT_EQ(guarded, 5u);
  EXPECT_EQ(plain[1][column("extra_link1")], "-1");
}

// Export with the CSV options, import with the same ones into a directory of
// the same configuration and district names: the nine files come back in
// every byte, the texts that begin like formulas included.
TEST_F(SpreadsheetCsv, ImportWithTheExportsOptionsGivesTheFilesBack) {
  const char* const options[] = {
      "--excel",
      "--excel --delimiter tab",
      "--excel --delimiter ,",
      "--delimiter ';'",
      "--delimiter '|' --no-header",
      "--excel --no-header",
  };
  for (const char* o : options) {
    SCOPED_TRACE(o);
    e2e::TempDir rows, target;
    const auto exported = RunQvdata(std::string("export ") + o + " -o " + rows.Path(), dir.Path());
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    e2e::CopyFile(dir / "QVCONFIG.DAT", target / "QVCONFIG.DAT");
    e2e::CopyFile(dir / "District.DTA", target / "District.DTA");
    for (const char* db : {"rentals", "recalls", "sales"}) {
      const auto imported = RunQvdata(std::string("import ") + o + " --database " + db + " " +
                                          (rows / (std::string(db) + ".csv")),
                                      target.Path());
      EXPECT_EQ(imported.exitCode, 0) << db << "\n" << imported.err;
    }
    for (const char* f : test::kNineFiles)
      EXPECT_EQ(e2e::ReadFileBytes(target / f), e2e::ReadFileBytes(dir / f)) << f;
  }
}

// The guard is taken off only when asked: the --excel export imported with
// --delimiter ';' alone keeps each guard's apostrophe in its text.
TEST_F(SpreadsheetCsv, WithoutExcelTheImportKeepsTheApostrophes) {
  e2e::TempDir rows, target;
  ASSERT_EQ(RunQvdata("export --excel -o " + rows.Path() + " rentals", dir.Path()).exitCode, 0);
  e2e::CopyFile(dir / "QVCONFIG.DAT", target / "QVCONFIG.DAT");
  e2e::CopyFile(dir / "District.DTA", target / "District.DTA");
  const auto imported = RunQvdata("import --delimiter ';' --database rentals " + (rows / "rentals.csv"), target.Path());
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  const auto back = RunQvdata("export rentals", target.Path());
  ASSERT_EQ(back.exitCode, 0) << back.err;
  const auto remarks = ParseCsv(back.out);
  EXPECT_EQ(remarks[1][*ColumnIndex("remark1")], "'=HYPERLINK(\"http://example.invalid\")");
  EXPECT_EQ(remarks[2][*ColumnIndex("remark1")], "'@home");
}

TEST(SpreadsheetUsage, OptionsOfOneFormatAreRefusedWithAnother) {
  e2e::TempDir dir;
  test::WriteConfigFile(dir.Path(), test::TestConfig(false, true));
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"export --format jsonl --excel", "--format csv only"},
      {"export --format sqlite --delimiter ';'", "--format csv only"},
      {"export --format xlsx --no-header", "--format csv only"},
      {"export --dialect postgres", "--format sql only"},
      {"export --format sql --dialect mysql", "mysql"},
      {"export --delimiter '\"'", "--delimiter takes one"},
      {"export --delimiter ';;'", "--delimiter takes one"},
      {"export --format xlsx -o -", "standard output"},
      {"import --database sales --excel all.jsonl", "--format csv only"},
      {"import --database sales --format jsonl --no-header -", "--format csv only"},
      {"import --database sales --delimiter ';;' sales.csv", "--delimiter takes one"},
  };
  for (const auto& c : cases) {
    const auto r = RunQvdata(c.args, dir.Path());
    EXPECT_EQ(r.exitCode, 64) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_TRUE(r.out.empty()) << c.args;
  }
}

}  // namespace
}  // namespace qv
