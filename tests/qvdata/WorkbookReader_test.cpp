// The workbook reader on small workbooks made here with libzip: every kind of
// cell as a spreadsheet shows it, the sheets found through the package's
// relationships, rows streamed one at a time, only the shared strings of the
// sheet kept, and every file that is no workbook, or beyond a bound, refused
// with what was found.
#include "qvdata/WorkbookReader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/DosError.h"
#include "tests/e2e/Tmux_support.h"
#include "tests/qvdata/Workbook_support.h"

namespace qv {
namespace {

using test::Book;
using test::kMain;
using test::OneSheet;
using test::Parts;
using test::WriteZip;

// The expectation is EXPECT and not ASSERT because ASSERT returns without a value and so compiles
// only in a void function. A failed open is therefore reported with its path, and the negative
// descriptor still goes on to the caller.
int OpenFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  return fd;
}

// The archive gets the same name each time, so a second call with the same directory overwrites
// the first workbook. A test that needs two workbooks gives each its own TempDir.
std::unique_ptr<WorkbookReader> Open(const e2e::TempDir& dir, const Parts& parts, const WorkbookLimits& limits = {}) {
  WriteZip(dir / "book.xlsx", parts);
  return std::make_unique<WorkbookReader>(OpenFile(dir / "book.xlsx"), "book.xlsx", limits);
}

// Every row of sheet `sheet` as "row: COLUMN=kind:text ..." lines.
std::vector<std::string> Rows(WorkbookReader& reader, std::size_t sheet = 0) {
  // Indexed by the numeric value of WorkbookCell's Kind, so the names must stand in the order of
  // that enumeration. A kind added there needs its name here, or the lookup below reads the wrong
  // entry or past the end.
  static const char* const kKinds[] = {"text", "number", "date", "boolean", "error", "formula"};
  reader.OpenSheet(sheet);
  std::vector<std::string> out;
  // One row object serves the whole loop. Its number and cells are formatted into a line before
  // the next call of NextRow fills it again.
  WorkbookRow row;
  while (reader.NextRow(row)) {
    std::string line = std::to_string(row.Number) + ":";
    for (const WorkbookCell& c : row.Cells)
      line += " " + std::to_string(c.Column) + "=" + kKinds[static_cast<int>(c.Kind)] + ":" + c.Text;
    out.push_back(line);
  }
  return out;
}

// The message of the refusal that reading the whole workbook ends in.
std::string RefusalOf(const e2e::TempDir& dir, const Parts& parts, const WorkbookLimits& limits = {}) {
  // Opening and reading both stand inside the try, since some workbooks are refused by the
  // constructor and others only once their rows are read. An exception of another type is not
  // caught here and fails the calling test.
  try {
    auto reader = Open(dir, parts, limits);
    for (std::size_t s = 0; s < reader->SheetNames().size(); ++s) Rows(*reader, s);
  } catch (const WorkbookRefused& e) {
    return e.what();
  }
  // Reached only when every sheet was read to its end. The text equals no expected refusal, so the
  // caller's comparison fails and shows why.
  return "(not refused)";
}

TEST(WorkbookReader, EveryKindOfCellComesAsTheSpreadsheetShowsIt) {
  e2e::TempDir dir;
  Book b;
  // Cells name these strings by position, from 0. String 1 joins its two runs and leaves out the
  // phonetic hint in rPh. In string 3, _x000D_ becomes a carriage return, while _x005F_ is an
  // escaped underscore, so what follows it stays as the literal text _x0041_.
  b.shared =
      "<si><t>first</t></si>"
      "<si><r><t>rich </t></r><r><rPr><b/></rPr><t>text</t></r><rPh><t>hint</t></rPh></si>"
      "<si><t xml:space=\"preserve\">  0042  </t></si>"
      "<si><t>a_x000D_b _x005F_x0041_</t></si>"
      "<si><t/></si>";
  // A cell's s attribute counts the xf entries of cellXfs only. Were the one in cellStyleXfs
  // counted too, s="1" would land on format 0 and 45322 would come out as a number. Style 1 is a
  // date by its custom pattern, style 2 by the built-in format 14, and style 3 is a plain number
  // format.
  b.styles =
      "<numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\"/><numFmt numFmtId=\"165\" "
      "formatCode=\"0.00\"/></numFmts>"
      "<cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
      "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"14\"/><xf numFmtId=\"165\"/></cellXfs>";
  // Row 1 skips column C, and row 2 gives no references at all, so its cells take the columns in
  // turn. In row 3, A3 is text that merely looks like a formula, F3 has a formula with a stored
  // result, and H3 has a formula without one. BH in row 9 is column 2 * 26 + 8 = 60, which is 59
  // counted from 0.
  b.sheets = {{"rentals",
               "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
               "<c r=\"D1\" t=\"s\"><v>2</v></c><c r=\"E1\" t=\"s\"><v>3</v></c><c r=\"F1\" t=\"s\"><v>4</v></c></row>"
               "<row r=\"2\"><c t=\"n\"><v>58669</v></c><c><v>8.5</v></c><c s=\"3\"><v>7</v></c><c><v>1E-3</v></c>"
               "<c s=\"1\"><v>45322</v></c><c s=\"2\"><v>29221</v></c><c s=\"1\"><v>45322.5</v></c></row>"
               "<row r=\"3\" spans=\"1:9\"><c r=\"A3\" t=\"inlineStr\"><is><t>=1+2</t></is></c>"
               "<c r=\"B3\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c>"
               "<c r=\"C3\" t=\"b\"><v>1</v></c><c r=\"D3\" t=\"b\"><v>0</v></c>"
               "<c r=\"E3\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
               "<c r=\"F3\"><f>SUM(A2:B2)</f><v>58677.5</v></c>"
               "<c r=\"G3\" t=\"str\"><f>\"x\"&amp;\"y\"</f><v>xy</v></c>"
               "<c r=\"H3\"><f>1+2</f></c>"
               "<c r=\"I3\" t=\"d\"><v>2024-01-31T00:00:00</v></c><c r=\"J3\" t=\"d\"><v>2024-01-31T10:30:00</v></c></row>"
               "<row r=\"5\"><c r=\"A5\" s=\"1\"/><c r=\"B5\" t=\"s\"><v>4</v></c></row>"
               "<row r=\"6\"/>"
               "<row r=\"9\"><c r=\"BH9\" t=\"inlineStr\"><is><t>far</t></is></c></row>"}};
  auto reader = Open(dir, b.Build());
  ASSERT_EQ(reader->SheetNames(), std::vector<std::string>{"rentals"});
  // Column 2 of row 1 is missing because the sheet has no C1, and column 5 because F1 names the
  // empty string. A stored result wins over its formula, so only H3 comes as a formula. A time of
  // midnight is dropped from a date, as in I3, while 45322.5 keeps its noon.
  const std::vector<std::string> expected{
      "1: 0=text:first 1=text:rich text 3=text:  0042   4=text:a\rb _x0041_",
      "2: 0=number:58669 1=number:8.5 2=number:7 3=number:0.001 4=date:2024-01-31 5=date:1980-01-01 "
      "6=date:2024-01-31 12:00:00",
      "3: 0=text:=1+2 1=text:inline 2=boolean:TRUE 3=boolean:FALSE 4=error:#DIV/0! 5=number:58677.5 6=text:xy "
      "7=formula:=1+2 8=date:2024-01-31 9=date:2024-01-31T10:30:00",
      // Row 5 holds only an empty string and a formatted empty cell, row 6 nothing.
      "9: 59=text:far",
  };
  EXPECT_EQ(Rows(*reader), expected);
}

TEST(WorkbookReader, TheSheetsAreThoseOfTheWorkbookInItsOrderAndTheDateSystemIsItsOwn) {
  e2e::TempDir dir;
  Book b;
  // The 1904 system counts days from a start 1462 days later than the 1900 one. The 43860 below is
  // thus 43860 + 1462 = 45322, the same 2024-01-31 as in the test above.
  b.date1904 = true;
  b.styles = "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>";
  b.sheets = {{"sales", "<row r=\"1\"><c s=\"1\"><v>43860</v></c></row>"},
              {"Rentals", "<row r=\"2\"><c r=\"C2\"><v>1</v></c></row>"},
              {"districts", ""}};
  auto reader = Open(dir, b.Build());
  EXPECT_EQ(reader->SheetNames(), (std::vector<std::string>{"sales", "Rentals", "districts"}));
  EXPECT_EQ(Rows(*reader, 0), std::vector<std::string>{"1: 0=date:2024-01-31"});
  EXPECT_EQ(Rows(*reader, 1), std::vector<std::string>{"2: 2=number:1"});
  EXPECT_TRUE(Rows(*reader, 2).empty());

  // A writer that prefixes the spreadsheet's namespace reads the same.
  e2e::TempDir prefixed;
  // Only the text of the sheet part is replaced. The rest of the package stays as OneSheet made
  // it, so the prefix on the sheet's elements is the one difference being tried.
  Parts parts = OneSheet("");
  for (auto& [name, text] : parts)
    if (name == "xl/worksheets/sheet1.xml")
      text = std::string("<x:worksheet xmlns:x=\"") + kMain +
             "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>ok</x:t></x:is></x:c></x:row>"
             "</x:sheetData></x:worksheet>";
  auto other = Open(prefixed, parts);
  EXPECT_EQ(Rows(*other), std::vector<std::string>{"1: 0=text:ok"});
}

TEST(WorkbookReader, RowsComeOneAtATimeBeforeTheSheetIsRead) {
  e2e::TempDir dir;
  std::string rows;
  for (int r = 1; r <= 40000; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c t=\"inlineStr\"><is><t>row " + std::to_string(r) +
            "</t></is></c><c><v>" + std::to_string(r) + "</v></c></row>";
  auto reader = Open(dir, OneSheet(rows));
  reader->OpenSheet(0);
  WorkbookRow row;
  ASSERT_TRUE(reader->NextRow(row));
  EXPECT_EQ(row.Number, 1u);
  // One chunk is about 0.025 of the sheet. A reader that took in the whole sheet before giving its
  // first row would already be far beyond 0.1 here.
  EXPECT_LT(reader->SheetProgress(), 0.1);  // a chunk of 64 KiB out of the 2.6 MB
  // Starts at 1 because the first row was already taken above.
  std::uint64_t count = 1;
  while (reader->NextRow(row)) {
    ++count;
    ASSERT_EQ(row.Cells.size(), 2u);
    // ASSERT ends the test at the first wrong row, where EXPECT could report the same fault up to
    // 40000 times.
    ASSERT_EQ(row.Cells[1].Text, std::to_string(row.Number));
  }
  EXPECT_EQ(count, 40000u);
  // Compared exactly: once NextRow has returned false, the progress is a full 1.0 and not merely
  // close to it.
  EXPECT_EQ(reader->SheetProgress(), 1.0);
}

TEST(WorkbookReader, OnlyTheSharedStringsTheSheetNamesAreKept) {
  e2e::TempDir dir;
  Book b;
  // A thousand strings of 1000 bytes, of which the sheet names two.
  for (int i = 0; i < 1000; ++i) b.shared += "<si><t>" + std::string(999, 'a') + std::to_string(i % 10) + "</t></si>";
  b.sheets = {{"rentals", "<row r=\"1\"><c t=\"s\"><v>7</v></c><c t=\"s\"><v>998</v></c></row>"},
              {"recalls", "<row r=\"1\"><c t=\"s\"><v>1</v></c><c t=\"s\"><v>2</v></c><c t=\"s\"><v>3</v></c></row>"}};
  WorkbookLimits limits;
  // Two strings make 2000 bytes and fit, three make 3000 and do not. The whole table is about a
  // million bytes, so keeping strings that the sheet doesn't name would break the bound on the
  // first sheet already.
  limits.SharedText = 2500;
  auto reader = Open(dir, b.Build(), limits);
  const auto rows = Rows(*reader, 0);
  ASSERT_EQ(rows.size(), 1u);
  // The last digit is the string's index modulo 10, so 7 ends in 7 and 998 in 8. String 998 stands
  // almost at the end of the table, which shows that the strings passed over are still counted.
  EXPECT_EQ(rows[0], "1: 0=text:" + std::string(999, 'a') + "7 1=text:" + std::string(999, 'a') + "8");
  try {
    // The same reader goes on to the second sheet, and the refusal comes from reading that sheet.
    // Opening the workbook stood outside the try and had to succeed.
    Rows(*reader, 1);
    ADD_FAILURE() << "three strings of 1000 bytes were kept under a bound of 2500";
  } catch (const WorkbookRefused& e) {
    EXPECT_STREQ(e.what(), "shared strings of more than 2500 bytes for one sheet");
  }
}

TEST(WorkbookReader, WhatIsNoWorkbookOrBeyondABoundIsRefusedWithWhatWasFound) {
  const auto sheet = [](std::string data) { return OneSheet(std::move(data)); };
  // Takes its parts by value, so the erasing works on a copy.
  const auto without = [](Parts parts, const std::string& name) {
    std::erase_if(parts, [&](const auto& p) { return p.first == name; });
    return parts;
  };
  // Bounds low enough for tiny workbooks to cross. Each oversized case below has to stay within
  // the other bounds, or it would be refused with a different message.
  WorkbookLimits small;
  small.PartBytes = 1 << 20;
  small.CellBytes = 100;
  small.RowBytes = 1000;
  small.SharedStrings = 1000;
  std::string huge = "<row r=\"1\">";
  // The cells have no references and so count up through the columns. XFD is the 16384th and last
  // column a sheet may have, which makes XFE the first one refused. At 320000 bytes the part stays
  // below the bound of 1 MiB.
  for (int i = 0; i < 80000; ++i) huge += "<c/>";  // 320 KB of nothing, in a few KB
  std::string bomb;
  // Comes to about 1.59 MB of XML, over the 1 MiB allowed for a part. The rows are empty and in
  // order, so the size of the part is all there is to refuse.
  for (int r = 1; r <= 100000; ++r) bomb += "<row r=\"" + std::to_string(r) + "\"/>";
  Parts laughs = sheet("");
  // Relies on OneSheet putting the relationships last in its list. The entities expand to very
  // little, because the refusal is for the document type declaration itself and not for the size
  // of the expansion.
  laughs.back().second =  // the workbook's relationships
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]>"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">&lol2;</Relationships>";
  struct Case {
    const char* what;
    Parts parts;
    const char* refusal;
  };
  // An entry without parts stands for a file that is no archive at all, and the loop below writes
  // plain bytes for it. The others are zipped as given. The messages are compared whole, so a
  // changed wording in the reader has to be changed here too.
  const Case cases[] = {
      {"no zip", {}, "a file that is not a zip archive, or one cut short (every .xlsx workbook is one)"},
      {"no workbook", {{"hello.txt", "hello"}}, "a zip archive without a workbook (no xl/workbook.xml)"},
      {"OpenDocument", {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", "<x/>"}},
       "an OpenDocument spreadsheet (.ods): save it as an Excel 2007-365 workbook (.xlsx)"},
      {"no sheet part", without(sheet(""), "xl/worksheets/sheet1.xml"),
       "a workbook without its part xl/worksheets/sheet1.xml"},
      {"not XML", sheet("<row><c></row>"),
       "xl/worksheets/sheet1.xml that is not well-formed XML (line 1: mismatched tag)"},
      {"entities", laughs, "xl/_rels/workbook.xml.rels with a document type declaration, which no workbook has"},
      {"rows out of order", sheet("<row r=\"3\"/><row r=\"2\"/>"), "row 2 after row 3 in xl/worksheets/sheet1.xml"},
      {"cells out of order", sheet("<row r=\"1\"><c r=\"B1\"/><c r=\"A1\"/></row>"),
       "a cell A1 out of its place in xl/worksheets/sheet1.xml"},
      {"no reference", sheet("<row r=\"1\"><c r=\"1A\"/></row>"),
       "a cell \"1A\" in xl/worksheets/sheet1.xml, which names no cell"},
      {"beyond XFD", sheet(huge), "a cell XFE out of its place in xl/worksheets/sheet1.xml"},
      {"a huge cell", sheet("<row r=\"4\"><c r=\"C4\" t=\"inlineStr\"><is><t>" + std::string(101, 'x') + "</t></is></c></row>"),
       "a cell (C4) of more than 100 bytes"},
      {"a huge row", sheet("<row r=\"2\">" + [] {
         std::string cells;
         // Each cell holds exactly the 100 bytes a cell may have, so none is refused by itself.
         // The eleven together make 1100 bytes, over the 1000 allowed for a row.
         for (int i = 0; i < 11; ++i) cells += "<c t=\"inlineStr\"><is><t>" + std::string(100, 'y') + "</t></is></c>";
         return cells;
       }() + "</row>"),
       "a row (2) of more than 1000 bytes of text"},
      {"a part too big", sheet(bomb), "xl/worksheets/sheet1.xml of more than 1 MiB of XML"},
      {"no such shared string", sheet("<row r=\"1\"><c t=\"s\"><v>5</v></c></row>"),
       "a cell (A1) naming shared string \"5\", which the workbook does not hold"},
      {"too high a shared string", OneSheet("<row r=\"1\"><c t=\"s\"><v>1000</v></c></row>", "<si/>"),
       "a cell (A1) naming shared string \"1000\""},
      {"a number that is none", sheet("<row r=\"1\"><c><v>12abc</v></c></row>"),
       "a number cell (A1) holding \"12abc\""},
      {"an unknown type", sheet("<row r=\"1\"><c t=\"q\"><v>1</v></c></row>"),
       "a cell (A1) of the unknown type \"q\""},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since the cases share the same expectations.
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    if (c.parts.empty()) {
      e2e::WriteFileBytes(dir / "book.xlsx", {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'});
      try {
        // Nothing is read after the construction, so the refusal has to come from the constructor.
        WorkbookReader reader(OpenFile(dir / "book.xlsx"), "book.xlsx", small);
        ADD_FAILURE() << "read";
      } catch (const WorkbookRefused& e) {
        EXPECT_EQ(std::string(e.what()), c.refusal);
      }
      continue;
    }
    EXPECT_EQ(RefusalOf(dir, c.parts, small), c.refusal);
  }
}

TEST(WorkbookReader, APipeIsRefusedAndADamagedArchiveToo) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[1]);
  try {
    // The write end is already closed, so a reader that did try to read would meet the end of the
    // data and not block the test.
    WorkbookReader reader(fds[0], "-");
    ADD_FAILURE() << "a pipe was read";
  } catch (const WorkbookRefused& e) {
    EXPECT_NE(std::string(e.what()).find("a pipe cannot be read out of order"), std::string::npos) << e.what();
  }

  // A byte of a deflated sheet changed: the CRC check or inflate says so.
  e2e::TempDir dir;
  std::string rows;
  // Enough rows for the compressed sheet to reach well beyond the byte that is changed below.
  for (int r = 1; r <= 2000; ++r) rows += "<row r=\"" + std::to_string(r) + "\"><c><v>" + std::to_string(r * 7) + "</v></c></row>";
  WriteZip(dir / "book.xlsx", OneSheet(rows));
  auto bytes = e2e::ReadFileBytes(dir / "book.xlsx");
  const std::string data(bytes.begin(), bytes.end());
  // The name also stands in the central directory at the end of the archive. The search finds the
  // first occurrence, the one in front of the sheet's data.
  const std::size_t sheet = data.find("xl/worksheets/sheet1.xml");
  ASSERT_NE(sheet, std::string::npos);
  // The name is 24 characters long, so this lands 200 bytes beyond its end. XOR with a value other
  // than zero is sure to change the byte.
  bytes[sheet + 24 + 200] ^= 0x55;  // inside the compressed data after the local header's name
  e2e::WriteFileBytes(dir / "book.xlsx", bytes);
  try {
    WorkbookReader reader(OpenFile(dir / "book.xlsx"), "book.xlsx");
    Rows(reader);
    ADD_FAILURE() << "a damaged sheet was read";
  } catch (const WorkbookRefused& e) {
    const std::string what = e.what();
    // Which of the two comes first depends on the damage. Rows are streamed, so altered text can
    // reach the XML parser before the checksum at the end of the part is compared.
    EXPECT_TRUE(what.find("a damaged") == 0 || what.find("not well-formed XML") != std::string::npos) << what;
  }

  // An archive cut short, as a download that broke off leaves it.
  bytes.resize(bytes.size() / 2);
  e2e::WriteFileBytes(dir / "book.xlsx", bytes);
  try {
    WorkbookReader reader(OpenFile(dir / "book.xlsx"), "book.xlsx");
    Rows(reader);
    ADD_FAILURE() << "half an archive was read";
  } catch (const WorkbookRefused& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("cut short"), std::string::npos) << what;
  }
}


// Workbooks with bytes of their parts changed, cut short or repeated, and
// archives with bytes changed: each one is read or refused, never anything
// else (the sanitizer build runs this too).
TEST(WorkbookReader, DamagedWorkbooksAreReadOrRefusedAndNothingElse) {
  Book b;
  b.shared = "<si><t>first</t></si><si><r><t>rich</t></r><rPh><t>x</t></rPh></si><si><t>a_x000D_b</t></si>";
  b.styles = "<numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\"/></numFmts>"
             "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs>";
  // Each row has a shared string, a styled date, an inline string and a boolean, so that damage
  // can strike the reading of each. Row 13, for example, names shared string 1 and holds the date
  // number 45323.
  std::string rows;
  for (int r = 1; r <= 20; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>" +
            std::to_string(r % 3) + "</v></c><c s=\"1\"><v>4532" + std::to_string(r % 10) +
            "</v></c><c t=\"inlineStr\"><is><t>in " + std::to_string(r) + "</t></is></c><c t=\"b\"><v>1</v></c></row>";
  b.sheets = {{"rentals", rows}};
  const Parts parts = b.Build();
  // The seed is fixed, so a failing round comes back on the next run with the same standard
  // library.
  std::mt19937 random(20261225);
  // Gives an index from 0 to n - 1. For n = 0 the subtraction would wrap around to the largest
  // value, so callers must pass at least 1.
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  e2e::TempDir dir;
  int read = 0, refused = 0;
  for (int round = 0; round < 400; ++round) {
    Parts damaged = parts;
    std::string& text = damaged[pick(damaged.size())].second;
    // Keeps the calls of pick below from getting a size of 0.
    if (text.empty()) text = "x";
    switch (round % 4) {
      case 0: text[pick(text.size())] = static_cast<char>(pick(256)); break;
      // The new length is at most one less than the old, so at least one byte goes, and the part
      // may end up empty.
      case 1: text.resize(pick(text.size())); break;
      case 2: {
        const std::size_t at = pick(text.size());
        // Repeats up to 199 bytes in place. Near the end of the text substr gives only what is
        // left, and a length of 0 leaves the part as it was.
        text.insert(at, text.substr(at, pick(200)));
        break;
      }
      // The literal has ten characters, so index 10 picks its terminating zero byte, which is one
      // more kind of damage to try.
      default: text[pick(text.size())] = "<>&\"/=x0_ "[pick(11)]; break;
    }
    WriteZip(dir / "book.xlsx", damaged);
    if (round % 10 == 9) {
      // A byte of the archive itself.
      auto bytes = e2e::ReadFileBytes(dir / "book.xlsx");
      // The mask lies between 1 and 255 and is never 0, so the byte always changes. This comes on
      // top of the damage done to the part in the same round.
      bytes[pick(bytes.size())] ^= static_cast<unsigned char>(1 + pick(255));
      e2e::WriteFileBytes(dir / "book.xlsx", bytes);
    }
    try {
      WorkbookReader reader(OpenFile(dir / "book.xlsx"), "book.xlsx");
      for (std::size_t s = 0; s < reader.SheetNames().size(); ++s) Rows(reader, s);
      // Counted only after every sheet was read to its end. Any exception other than
      // WorkbookRefused leaves the loop and fails the test.
      ++read;
    } catch (const WorkbookRefused&) {
      ++refused;
    }
  }
  // Both outcomes occur: the damage was not all refused at the door.
  EXPECT_GT(read, 0);
  // Without both counts the test could pass while the damage never reached one of the two
  // outcomes.
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace qv
