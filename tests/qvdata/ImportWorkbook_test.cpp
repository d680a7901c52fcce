// The way back from a workbook: export --format xlsx then import --format xlsx
// gives the nine files back byte for byte, texts a spreadsheet would rewrite in
// a CSV included; so do LibreOffice's and gnumeric's saves of the workbook; a
// workbook edited (a price changed, a row deleted, a row copied in) imports
// with exactly those edits, whichever program saved it; and what is no row of
// the columns is refused by its row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <span>
#include <sstream>

#include "common/PropertyRecords.h"
#include "qvdata/CsvWriter.h"
#include "qvdata/Export.h"
#include "qvdata/Import.h"
#include "tests/qvdata/Qvdata_support.h"
#include "tests/qvdata/Workbook_support.h"

namespace qv {
namespace {

using e2e::ReadFileBytes;
using test::kNineFiles;

constexpr const char* kPython = "/usr/bin/python3";

bool Installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Replaces record `k` of a file of records of type R after `change`.
template <class R, class F>
void ChangeRecord(const std::string& path, std::size_t k, F change) {
  auto bytes = ReadFileBytes(path);
  ASSERT_GE(bytes.size(), (k + 1) * R::kSize) << path;
  R r = R::Decode(std::span<const std::uint8_t>(bytes.data() + k * R::kSize, R::kSize));
  change(r);
  const auto encoded = r.Encode();
  std::copy(encoded.begin(), encoded.end(), bytes.begin() + static_cast<std::ptrdiff_t>(k * R::kSize));
  e2e::WriteFileBytes(path, bytes);
}

// The real qvtest's databases for `seed`, with texts in the first Rentals
// property that a spreadsheet rewrites when it opens a CSV: a formula, leading
// zeros and blanks, a percentage, an amount, box-drawing characters, and a text
// that looks like the workbook's own escape.
void Generate(const std::string& dir, std::uint32_t seed, bool metric, bool european) {
  test::WriteConfigFile(dir, test::TestConfig(metric, european));
  test::WriteDistrictFile(dir);
  const auto r = e2e::RunHeadless(std::string(QV_BIN_DIR) + "/qvtest --seed " + std::to_string(seed) +
                                      " --properties 300 --yes",
                                  dir, "");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Fresh strings, with nothing behind their length, as the import writes them.
  ChangeRecord<CommentRecord>(dir + "/RENTCOMM.DTA", 0, [](CommentRecord& c) {
    c.Remark1 = decltype(c.Remark1)("=1+2");
    c.Remark2 = decltype(c.Remark2)("007");
    c.Remark3 = decltype(c.Remark3)(" 42");
  });
  ChangeRecord<MainRecord>(dir + "/RENTMAIN.DTA", 0, [](MainRecord& m) {
    m.BuildingName = decltype(m.BuildingName)("5%");
    // Box drawing and the pound sign of code page 437.
    m.Address = decltype(m.Address)("$5,000 \xC4\xB3\xDA\x9C");
    m.View = decltype(m.View)("_x0041_");
  });
}

struct Imported {
  ImportResult result;
  std::string messages;
};

Imported Import(const std::string& dir, DatabaseNo db, const std::string& input, ImportFormat format) {
  ImportOptions o;
  o.Format = format;
  o.Database = db;
  o.Input = input;
  o.Replace = true;
  test::MemoryStream messages;
  Imported out;
  out.result = RunImport(dir, o, messages.f, false);
  out.messages = messages.Now();
  return out;
}

void ExportWorkbook(const std::string& dir, const std::string& output) {
  ExportOptions o;
  o.Format = "xlsx";
  o.Output = output;
  test::MemoryStream warnings;
  ASSERT_EQ(RunExport(dir, o, warnings.f, false).Warnings, 0u) << warnings.Now();
}

// A directory with the configuration and district names of `from`.
void CopySettings(const std::string& from, const std::string& to) {
  e2e::CopyFile(from + "/QVCONFIG.DAT", to + "/QVCONFIG.DAT");
  e2e::CopyFile(from + "/District.DTA", to + "/District.DTA");
}

constexpr DatabaseNo kDatabases[] = {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales};

// Imports each database's sheet of `workbook` into a fresh directory with the
// settings of `source`; every byte of the nine files must be `source`'s.
void ExpectTheNineFilesBack(const std::string& source, const std::string& workbook, const std::string& what) {
  SCOPED_TRACE(what);
  e2e::TempDir target;
  CopySettings(source, target.Path());
  for (const DatabaseNo db : kDatabases) {
    const Imported r = Import(target.Path(), db, workbook, ImportFormat::Xlsx);
    EXPECT_EQ(r.result.Refusals + r.result.Warnings, 0u) << r.messages;
  }
  for (const char* f : kNineFiles) EXPECT_EQ(ReadFileBytes(target / f), ReadFileBytes(source + "/" + f)) << f;
}

// The spreadsheet programs that save a workbook from the command line, each
// as a command that saves `in` as `out` in the directory `dir`.
struct Program {
  const char* name;
  const char* executable;
  std::string (*command)(const std::string& dir, const std::string& in, const std::string& out);
};

const Program kPrograms[] = {
    {"LibreOffice", "soffice",
     [](const std::string& dir, const std::string& in, const std::string& out) {
       // Its own profile, so that tests running side by side do not share one;
       // it saves under the input's name in the --outdir folder.
       return "mkdir -p " + dir + "/lo-out && soffice -env:UserInstallation=file://" + dir +
              "/lo-profile --headless --norestore --convert-to xlsx --outdir " + dir + "/lo-out " + in +
              " && mv " + dir + "/lo-out/$(basename " + in + ") " + out;
     }},
    {"gnumeric (Excel 2007)", "ssconvert",
     [](const std::string&, const std::string& in, const std::string& out) {
       return "ssconvert --export-type=Gnumeric_Excel:xlsx " + in + " " + out;
     }},
    {"gnumeric (Excel 2010)", "ssconvert",
     [](const std::string&, const std::string& in, const std::string& out) {
       return "ssconvert --export-type=Gnumeric_Excel:xlsx2 " + in + " " + out;
     }},
};

// Saves `in` as `out` with the program; false (with a note) when it is not installed.
bool SaveWith(const Program& p, const std::string& dir, const std::string& in, const std::string& out) {
  if (!Installed(p.executable)) {
    std::cout << "[  NOTE    ] " << p.name << " (" << p.executable << ") is not installed: its save is not tried\n";
    return false;
  }
  const auto r = e2e::RunHeadless("(" + p.command(dir, in, out) + ")", dir, "");
  EXPECT_EQ(r.exitCode, 0) << p.name << ": " << r.out << r.err;
  return r.exitCode == 0;
}

TEST(ImportWorkbook, ExportThenImportGivesTheNineFilesBackInEveryByte) {
  for (const bool metric : {false, true}) {
    SCOPED_TRACE(metric ? "metric, day first" : "feet, month first");
    e2e::TempDir dir;
    Generate(dir.Path(), metric ? 11 : 12, metric, metric);
    ExportWorkbook(dir.Path(), dir / "agency.xlsx");
    ExpectTheNineFilesBack(dir.Path(), dir / "agency.xlsx", "the export");
  }
}

TEST(ImportWorkbook, ASpreadsheetProgramsSaveOfTheWorkbookGivesTheFilesBack) {
  if (!Installed("soffice") && !Installed("ssconvert"))
    GTEST_SKIP() << "neither LibreOffice (soffice, Debian libreoffice-calc-nogui) nor gnumeric (ssconvert) is installed";
  e2e::TempDir dir;
  Generate(dir.Path(), 21, false, true);
  ExportWorkbook(dir.Path(), dir / "agency.xlsx");
  for (const Program& p : kPrograms)
    if (SaveWith(p, dir.Path(), dir / "agency.xlsx", dir / "saved.xlsx"))
      ExpectTheNineFilesBack(dir.Path(), dir / "saved.xlsx", p.name);
}

// Rentals as rows of the plain CSV export, edited as edit_workbook.py edits
// the workbook, and imported: the files the edits must give.
void ImportTheSameEditsFromCsv(const std::string& source, const std::string& target) {
  ExportOptions o;
  o.Databases = {DatabaseNo::Rentals};
  o.Output = target;  // the folder of rentals.csv
  test::MemoryStream warnings;
  ASSERT_EQ(RunExport(source, o, warnings.f, false).Warnings, 0u);
  auto rows = test::ParseCsv(test::ReadText(target + "/rentals.csv"));
  ASSERT_GT(rows.size(), 6u);
  const auto price = std::find(rows[0].begin(), rows[0].end(), "price") - rows[0].begin();
  rows[3][static_cast<std::size_t>(price)] = "45000";
  rows.erase(rows.begin() + 5);
  const std::vector<std::string> first = rows[1];
  rows.push_back(first);
  std::string text;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) text += (i > 0 ? "," : "") + CsvField(row[i]);
    text += "\n";
  }
  e2e::WriteFileBytes(target + "/edited.csv", std::vector<unsigned char>(text.begin(), text.end()));
  CopySettings(source, target);
  const Imported r = Import(target, DatabaseNo::Rentals, target + "/edited.csv", ImportFormat::Csv);
  ASSERT_EQ(r.result.Refusals, 0u) << r.messages;
}

TEST(ImportWorkbook, AnEditedWorkbookImportsWithExactlyItsEditsWhicheverProgramSavedIt) {
  if (std::system((std::string(kPython) + " -c 'import openpyxl' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << kPython << " with openpyxl is not installed (Debian package python3-openpyxl)";
  e2e::TempDir dir, expected;
  Generate(dir.Path(), 31, true, false);
  ExportWorkbook(dir.Path(), dir / "agency.xlsx");
  const auto edit = e2e::RunHeadless(std::string(kPython) + " " + QV_SOURCE_DIR +
                                         "/tests/qvdata/edit_workbook.py agency.xlsx edited.xlsx rentals",
                                     dir.Path(), "");
  ASSERT_EQ(edit.exitCode, 0) << edit.err;
  ImportTheSameEditsFromCsv(dir.Path(), expected.Path());
  // The edits are there: the same number of properties, the third one's new
  // price, the first one again at the end.
  const auto main = ReadFileBytes(expected / "RENTMAIN.DTA");
  const auto original = ReadFileBytes(dir / "RENTMAIN.DTA");
  ASSERT_EQ(main.size(), original.size());
  EXPECT_EQ(MainRecord::Decode(std::span<const std::uint8_t>(main.data() + 2 * MainRecord::kSize, MainRecord::kSize)).Price,
            45000);
  EXPECT_EQ(MainRecord::Decode(std::span<const std::uint8_t>(main.data() + main.size() - MainRecord::kSize,
                                                             MainRecord::kSize))
                .Address.Text(),
            "$5,000 \xC4\xB3\xDA\x9C");

  std::vector<std::pair<std::string, std::string>> workbooks{{"openpyxl", dir / "edited.xlsx"}};
  for (const Program& p : kPrograms) {
    const std::string saved = dir / ("saved-" + std::to_string(workbooks.size()) + ".xlsx");
    if (SaveWith(p, dir.Path(), dir / "edited.xlsx", saved)) workbooks.emplace_back(p.name, saved);
  }
  for (const auto& [program, workbook] : workbooks) {
    SCOPED_TRACE(program);
    e2e::TempDir target;
    CopySettings(dir.Path(), target.Path());
    const Imported r = Import(target.Path(), DatabaseNo::Rentals, workbook, ImportFormat::Xlsx);
    EXPECT_EQ(r.result.Refusals, 0u) << r.messages;
    for (const char* f : {"RENTMAIN.DTA", "RENTINDX.DTA", "RENTCOMM.DTA"})
      EXPECT_EQ(ReadFileBytes(target / f), ReadFileBytes(expected / f)) << f;
  }
}

// A rental by the columns it must have, as a workbook holds it.
const std::vector<std::string> kHeader{"property_type", "floors", "bedrooms", "district", "floor_area", "price",
                                       "furnishing"};
const std::vector<std::string> kRental{"H", "2", "3", "4", "900", "15000", "F"};
const std::vector<std::size_t> kNumbers{1, 2, 3, 4, 5};

TEST(ImportWorkbook, TheSheetOfTheDatabaseOrTheOneSheetAndEachCellByItsColumnsRules) {
  const std::string header = test::RowXml(1, kHeader);
  const std::string rental = test::RowXml(2, kRental, kNumbers);
  const auto sheets = [](std::vector<std::pair<std::string, std::string>> s) {
    test::Book b;
    b.sheets = std::move(s);
    return b.Build();
  };
  // The rental with one more column: its name, and the cell's XML after "<c r="H2"".
  const auto withCell = [&](const std::string& name, const std::string& cell) {
    std::vector<std::string> names = kHeader;
    names.push_back(name);
    std::string row = rental;
    row.insert(row.size() - 6, "<c r=\"H2\"" + cell + "</c>");
    return test::OneSheet(test::RowXml(1, names) + row);
  };
  struct Case {
    const char* what;
    test::Parts workbook;
    const char* finding;  // nothing: one rental imported
  };
  const Case cases[] = {
      {"the database's sheet", sheets({{"notes", "x"}, {"rentals", header + rental}}), nullptr},
      {"in another case", sheets({{"RENTALS", header + rental}, {"sales", ""}}), nullptr},
      {"the one sheet", sheets({{"Sheet1", header + rental}}), nullptr},
      {"a number for a text", withCell("building_name", "><v>7</v>"), nullptr},  // building_name 7
      {"no such sheet", sheets({{"notes", ""}, {"sales", ""}}),
       "/book.xlsx: found no sheet named rentals (its sheets: \"notes\" \"sales\"), expected a sheet named rentals, or "
       "a workbook of one sheet"},
      {"an unknown column", test::OneSheet(test::RowXml(1, {"property_type", "flor_area"})),
       "row 1 flor_area: found an unknown column, expected the columns of qvdata export"},
      {"a column twice", test::OneSheet(test::RowXml(1, {"price", "price"})),
       "row 1 price: found the column a second time, expected each column once"},
      {"a value under no name", test::OneSheet(header + test::RowXml(2, {"H", "2", "3", "4", "900", "15000", "F", "", "x"})),
       "row 2: found \"x\" in column I, which the header row gives no name, expected values under the header's "
       "column names only"},
      {"an error value", withCell("remark1", " t=\"e\"><f>1/0</f><v>#DIV/0!</v>"),
       "row 2 remark1: found the error value #DIV/0!, expected a value"},
      {"a formula never calculated", withCell("remark1", "><f>A2&amp;B2</f>"),
       "row 2 remark1: found the formula \"=A2&B2\" without its value, expected a value (a spreadsheet program saves "
       "each formula's value with it)"},
      {"a fraction", test::OneSheet(header + test::RowXml(2, {"H", "2", "2.5", "4", "900", "15000", "F"}, kNumbers)),
       "row 2 bedrooms: found \"2.5\", expected a whole number 1..6"},
      {"a day in a number column", [&] {
         test::Book b;
         b.styles = "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>";
         std::string row = rental;
         const std::size_t price = row.find("<c r=\"F2\">");
         row.insert(price + 9, " s=\"1\"");
         b.sheets = {{"rentals", header + row}};
         return b.Build();
       }(),
       "row 2 price: found \"1941-01-24\", expected a whole number"},
      {"not a workbook", {{"hello.txt", "hello"}},
       "/book.xlsx: found a zip archive without a workbook (no xl/workbook.xml), expected a workbook (.xlsx) as qvdata "
       "export or a spreadsheet program saves it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    test::WriteConfigFile(dir.Path(), test::TestConfig(false, false));
    test::WriteDistrictFile(dir.Path());
    test::WriteZip(dir / "book.xlsx", c.workbook);
    const Imported r = Import(dir.Path(), DatabaseNo::Rentals, dir / "book.xlsx", ImportFormat::Xlsx);
    if (c.finding == nullptr) {
      EXPECT_EQ(r.result.Refusals, 0u) << r.messages;
      EXPECT_EQ(r.result.Properties, 1u);
      continue;
    }
    EXPECT_GE(r.result.Refusals, 1u);
    EXPECT_NE(r.messages.find(c.finding), std::string::npos) << r.messages;
    EXPECT_EQ(r.messages.rfind("qvdata: refused: ", 0), 0u) << r.messages;
    EXPECT_FALSE(e2e::FileExists(dir / "RENTMAIN.DTA"));
  }
}

// The real program: the format by the file's extension, a workbook on
// standard input from a file but not from a pipe, and no CSV option with it.
TEST(ImportWorkbookProgram, TheFormatByItsExtensionAndAWorkbookMustBeAFile) {
  e2e::TempDir dir;
  test::WriteConfigFile(dir.Path(), test::TestConfig(false, true));
  test::WriteDistrictFile(dir.Path());
  test::WriteZip(dir / "Agency.XLSX", test::OneSheet(test::RowXml(1, kHeader) + test::RowXml(2, kRental, kNumbers)));
  const std::string qvdata = std::string(QV_BIN_DIR) + "/qvdata import --database rentals --replace ";

  auto r = e2e::RunHeadless(qvdata + "Agency.XLSX", dir.Path(), "");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "qvdata: 1 property imported into rentals\n");
  const auto workbook = ReadFileBytes(dir / "Agency.XLSX");
  r = e2e::RunHeadless(qvdata + "--format xlsx -", dir.Path(), std::string(workbook.begin(), workbook.end()));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = e2e::RunHeadless("sh -c 'cat Agency.XLSX | " + qvdata + "--format xlsx -'", dir.Path(), "");
  EXPECT_EQ(r.exitCode, kImportRefused);
  EXPECT_NE(r.err.find("qvdata: refused: -: found a workbook that is not a file (a pipe cannot be read out of "
                       "order: give the file's name)"),
            std::string::npos)
      << r.err;
  r = e2e::RunHeadless(qvdata + "--excel Agency.XLSX", dir.Path(), "");
  EXPECT_EQ(r.exitCode, 64) << r.err;
  EXPECT_NE(r.err.find("apply to --format csv only"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qv
