// The Excel workbook of a qvtest directory, opened and read back by openpyxl
// (Debian's python3-openpyxl) and compared cell by cell with the CSV export
// of the same files; texts that a spreadsheet would calculate stay strings.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "common/PropertyFields.h"
#include "common/PropertyRecords.h"
#include "tests/qvdata/Qvdata_support.h"

namespace qv {
namespace {

using test::RunQvdata;

constexpr const char* kPython = "/usr/bin/python3";

// Replaces record `k` of a file of records of type R after `change`.
template <class R, class F>
void ChangeRecord(const std::string& path, std::size_t k, F change) {
  auto bytes = e2e::ReadFileBytes(path);
  ASSERT_GE(bytes.size(), (k + 1) * R::kSize) << path;
  R r = R::Decode(std::span<const std::uint8_t>(bytes.data() + k * R::kSize, R::kSize));
  change(r);
  const auto encoded = r.Encode();
  std::copy(encoded.begin(), encoded.end(), bytes.begin() + static_cast<std::ptrdiff_t>(k * R::kSize));
  e2e::WriteFileBytes(path, bytes);
}

TEST(Workbook, EveryCellIsTheCsvExportsValueWithItsType) {
  if (std::system((std::string(kPython) + " -c 'import openpyxl' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << kPython << " with openpyxl is not installed (Debian package python3-openpyxl)";
  e2e::TempDir dir;
  e2e::CopyFile(std::string(QV_SHARE_DIR) + "/QVCONFIG.DAT", dir / "QVCONFIG.DAT");
  e2e::CopyFile(std::string(QV_SHARE_DIR) + "/District.DTA", dir / "District.DTA");
  const auto generated = e2e::RunHeadless(std::string(QV_BIN_DIR) + "/qvtest", dir.Path(), "");
  ASSERT_EQ(generated.exitCode, 0) << generated.err;
  // Texts a spreadsheet would take for a formula, a number or a date, and
  // blanks that must stay.
  ChangeRecord<CommentRecord>(dir / "RENTCOMM.DTA", 0, [](CommentRecord& c) {
    c.Remark1 = "=HYPERLINK(\"http://example.invalid\",\"x\")";
    c.Remark2 = "@SUM(A1:A9)";
    c.Remark3 = "  0042  ";
  });
  ChangeRecord<MainRecord>(dir / "SALEMAIN.DTA", 3, [](MainRecord& m) { m.BuildingName = "+44 1E5 2024-01-31"; });

  ASSERT_EQ(RunQvdata("export --format xlsx -o agency.xlsx", dir.Path()).exitCode, 0);
  ASSERT_EQ(RunQvdata("export -o csv", dir.Path()).exitCode, 0);
  ASSERT_EQ(RunQvdata("export --format sqlite -o agency.sqlite", dir.Path()).exitCode, 0);
  const auto read = e2e::RunHeadless(std::string(kPython) + " " + QV_SOURCE_DIR +
                                         "/tests/qvdata/read_workbook.py agency.xlsx csv "
                                         "'=HYPERLINK(\"http://example.invalid\",\"x\")' '@SUM(A1:A9)' "
                                         "'  0042  ' '+44 1E5 2024-01-31'",
                                     dir.Path(), "");
  EXPECT_EQ(read.exitCode, 0) << read.out << read.err;
  // qvtest's 500 properties of every column, with numbers, dates and strings.
  const auto summary = read.out.find(" cells: ");
  ASSERT_NE(summary, std::string::npos) << read.out;
  int cells = 0, numbers = 0, dates = 0, strings = 0, problems = -1;
  ASSERT_EQ(std::sscanf(read.out.c_str() + read.out.rfind('\n', summary) + 1,
                        "%d cells: %d numbers, %d dates, %d strings; %d problems", &cells, &numbers, &dates, &strings,
                        &problems),
            5)
      << read.out;
  EXPECT_EQ(cells, static_cast<int>(500 * PropertyColumns().size()));
  EXPECT_GT(numbers, 0);
  EXPECT_GT(dates, 0);
  EXPECT_GT(strings, 0);
  EXPECT_EQ(problems, 0);

  // The districts sheet holds the names of District.DTA.
  std::string expected;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir / "agency.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT code, name FROM districts ORDER BY code", -1, &s, nullptr), SQLITE_OK);
  while (sqlite3_step(s) == SQLITE_ROW)
    expected += "district " + std::to_string(sqlite3_column_int(s, 0)) + "|" +
                reinterpret_cast<const char*>(sqlite3_column_text(s, 1)) + "\n";
  sqlite3_finalize(s);
  sqlite3_close(db);
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 28);
  EXPECT_NE(read.out.find(expected), std::string::npos) << read.out;
}

TEST(Workbook, IsReplacedOnlyWithForceAndNeedsAFile) {
  e2e::TempDir dir;
  test::GenerateDirectory(dir.Path(), test::TestConfig(false, true), {3, 0, 2});
  ASSERT_EQ(RunQvdata("export --format xlsx", dir.Path()).exitCode, 0);
  const auto first = e2e::ReadFileBytes(dir / "quorvel.xlsx");
  EXPECT_EQ(std::string(first.begin(), first.begin() + 2), "PK");
  const auto refused = RunQvdata("export --format xlsx", dir.Path());
  EXPECT_EQ(refused.exitCode, 5);
  EXPECT_EQ(refused.err, "Runtime error 5: quorvel.xlsx: file exists (--force replaces it)\n");
  EXPECT_EQ(RunQvdata("export --format xlsx --force sales", dir.Path()).exitCode, 0);
  EXPECT_NE(e2e::ReadFileBytes(dir / "quorvel.xlsx"), first);
  EXPECT_EQ(RunQvdata("export --format xlsx -o missing/agency.xlsx", dir.Path()).exitCode, 3);
}

// The program deflates the workbook's parts at zlib's fastest level, which
// minizip marks in each entry's flags (bits 1 and 2 both set); zipfile checks
// every part's checksum as it reads it.
TEST(Workbook, ThePartsAreDeflatedAtTheFastestLevelAndReadBackWhole) {
  if (::access(kPython, X_OK) != 0) GTEST_SKIP() << kPython << " is not installed";
  e2e::TempDir dir;
  test::GenerateDirectory(dir.Path(), test::TestConfig(false, true), {40, 5, 20});
  ASSERT_EQ(RunQvdata("export --format xlsx -o agency.xlsx", dir.Path()).exitCode, 0);
  const auto read = e2e::RunHeadless(
      std::string(kPython) +
          " -c 'import zipfile; z = zipfile.ZipFile(\"agency.xlsx\"); "
          "print(z.testzip(), sorted(set((i.compress_type, i.flag_bits & 6) for i in z.infolist())), "
          "len(z.read(\"xl/worksheets/sheet1.xml\")) > 10000)'",
      dir.Path(), "");
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(read.out, "None [(8, 6)] True\n") << read.err;
}

}  // namespace
}  // namespace qv
