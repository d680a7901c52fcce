// The CSV dialects: the formula guard and its exact reversal, the delimiter
// option, the byte-order mark, and the bytes CsvWriter writes in each dialect.
#include "qvdata/CsvDialect.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/PropertyFields.h"
#include "qvdata/CsvWriter.h"

namespace qv {
namespace {

TEST(FormulaGuard, PutsAnApostropheBeforeWhatASpreadsheetWouldCalculate) {
  const struct {
    const char* text;
    const char* guarded;
  } cases[] = {
      {"=1+1", "'=1+1"},
      {"+44 20 7946 0000", "'+44 20 7946 0000"},
      {"-5", "'-5"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"=", "'="},
      // A text that already looks guarded gets one more, so that removing one
      // gives it back.
      {"'=1+1", "''=1+1"},
      {"''-x", "'''-x"},
      // Left alone.
      {"", ""},
      {"'", "'"},
      {"'''", "'''"},
      {"'quoted'", "'quoted'"},
      {"a=b", "a=b"},
      {" =1", " =1"},
      {"1-2", "1-2"},
      {"\u00A3500", "\u00A3500"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApplyFormulaGuard(c.text), c.guarded) << c.text;
    EXPECT_EQ(NeedsFormulaGuard(c.text), std::string(c.text) != c.guarded) << c.text;
    EXPECT_EQ(RemoveFormulaGuard(c.guarded), c.text) << c.guarded;
  }
}

// Every text of up to five characters from the characters that matter: the
// guard's reversal gives each back, and no two texts are guarded alike.
TEST(FormulaGuard, RemovingItGivesEveryTextBackExactly) {
  const std::string alphabet = "'=+-@a ";
  std::vector<std::string> texts{""};
  for (std::size_t from = 0, length = 0; length < 5; ++length) {
    const std::size_t to = texts.size();
    for (std::size_t i = from; i < to; ++i)
      for (const char c : alphabet) texts.push_back(texts[i] + c);
    from = to;
  }
  std::set<std::string> guarded;
  for (const std::string& t : texts) {
    const std::string g = ApplyFormulaGuard(t);
    ASSERT_EQ(RemoveFormulaGuard(g), t) << "[" << t << "] guarded as [" << g << "]";
    ASSERT_TRUE(guarded.insert(g).second) << "[" << g << "] twice";
  }
}

TEST(CsvDelimiter, OneCharacterOtherThanTheQuoteOrALineEnd) {
  const struct {
    const char* text;
    std::optional<char> delimiter;
  } cases[] = {
      {",", ','},    {";", ';'},           {"|", '|'},           {" ", ' '},           {"\t", '\t'},
      {"tab", '\t'}, {"\\t", '\t'},        {"", std::nullopt},   {";;", std::nullopt}, {"\"", std::nullopt},
      {"\n", std::nullopt}, {"\r", std::nullopt}, {"\x01", std::nullopt}, {"\xC2\xA7", std::nullopt},
      {"TAB", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDelimiter(c.text), c.delimiter) << "[" << c.text << "]";
}

// The options --excel, --delimiter and --no-header as one dialect, for export
// and import alike.
TEST(CsvOptions, GiveTheirDialect) {
  const struct {
    bool excel;
    std::optional<char> delimiter;
    bool header;
    CsvDialect dialect;
  } cases[] = {
      {false, std::nullopt, true, {',', true, false, false, false}},
      {false, ';', true, {';', true, false, false, false}},
      {false, '\t', false, {'\t', false, false, false, false}},
      {true, std::nullopt, true, {';', true, true, true, true}},
      {true, ',', true, {',', true, true, true, true}},
      {true, '|', false, {'|', false, true, true, true}},
  };
  for (const auto& c : cases) {
    const CsvDialect d = DialectOfOptions(c.excel, c.delimiter, c.header);
    SCOPED_TRACE(std::string(c.excel ? "excel " : "") + c.delimiter.value_or('-') + (c.header ? "" : " no header"));
    EXPECT_EQ(d.Delimiter, c.dialect.Delimiter);
    EXPECT_EQ(d.Header, c.dialect.Header);
    EXPECT_EQ(d.ByteOrderMark, c.dialect.ByteOrderMark);
    EXPECT_EQ(d.Crlf, c.dialect.Crlf);
    EXPECT_EQ(d.FormulaGuard, c.dialect.FormulaGuard);
  }
}

TEST(CsvByteOrderMark, IsSkippedOnlyWhenWhole) {
  EXPECT_EQ(SkipByteOrderMark("\xEF\xBB\xBF" "database;"), "database;");
  EXPECT_EQ(SkipByteOrderMark("database,"), "database,");
  EXPECT_EQ(SkipByteOrderMark("\xEF\xBB" "x"), "\xEF\xBB" "x");
  EXPECT_EQ(SkipByteOrderMark("\xEF\xBB\xBF"), "");
  EXPECT_EQ(SkipByteOrderMark("\xEF\xBB\xBF\xEF\xBB\xBF"), "\xEF\xBB\xBF");
}

FieldValue Text(const char* t) { return {FieldValue::Kind::Text, 0, t}; }
FieldValue Number(std::int64_t n) { return {FieldValue::Kind::Integer, n, ""}; }
FieldValue Date(const char* iso) { return {FieldValue::Kind::Date, 0, iso}; }

// What CsvWriter writes for one table in `dialect`: optionally `rows` after
// the header (or none at all).
std::string Written(const CsvDialect& dialect, const std::vector<std::vector<FieldValue>>& rows) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  CsvWriter writer(out, "test", dialect);
  writer.BeginTable(DatabaseNo::Rentals);
  for (const auto& r : rows) writer.WriteRow(r);
  writer.EndTable();
  writer.Finish();
  std::fclose(out);
  std::string s(text, size);
  std::free(text);
  return s;
}

TEST(CsvWriterDialects, WriteTheirDelimiterLineEndMarkAndGuard) {
  // A negative number and a date are never guarded; a field is quoted for the
  // dialect's own delimiter only.
  const std::vector<FieldValue> row{Text("=1+1"), Number(-5), Text("a;b"),           Date("1988-03-06"),
                                    FieldValue{}, Text("x\"y"), Text("c,d\te"), Text("-")};
  CsvDialect plainTab;
  plainTab.Delimiter = '\t';
  plainTab.Header = false;
  CsvDialect excel = ExcelDialect(std::nullopt);
  excel.Header = false;
  CsvDialect excelComma = ExcelDialect(',');
  excelComma.Header = false;
  CsvDialect plain;
  plain.Header = false;
  const struct {
    const char* name;
    CsvDialect dialect;
    std::string mark;
    std::string line;
  } cases[] = {
      {"plain", plain, "", "=1+1,-5,a;b,1988-03-06,,\"x\"\"y\",\"c,d\te\",-\n"},
      {"tab", plainTab, "", "=1+1\t-5\ta;b\t1988-03-06\t\t\"x\"\"y\"\t\"c,d\te\"\t-\n"},
      {"excel", excel, "\xEF\xBB\xBF", "'=1+1;-5;\"a;b\";1988-03-06;;\"x\"\"y\";c,d\te;'-\r\n"},
      {"excel with ,", excelComma, "\xEF\xBB\xBF", "'=1+1,-5,a;b,1988-03-06,,\"x\"\"y\",\"c,d\te\",'-\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Written(c.dialect, {row, row}), c.mark + c.line + c.line) << c.name;
}

TEST(CsvWriterDialects, HeaderRowFollowsTheMarkAndAnEmptyTableKeepsTheMark) {
  CsvDialect excel = ExcelDialect(std::nullopt);
  const std::string withHeader = Written(excel, {});
  EXPECT_EQ(withHeader.rfind("\xEF\xBB\xBF" "database;record_no;age_years;", 0), 0u) << withHeader;
  const std::string last = ";" + PropertyColumns().back().Name + "\r\n";
  EXPECT_EQ(withHeader.substr(withHeader.size() - last.size()), last);
  excel.Header = false;
  EXPECT_EQ(Written(excel, {}), "\xEF\xBB\xBF");
  EXPECT_EQ(Written(CsvDialect{',', false}, {}), "");
}

FieldValue Text(const std::string& t) { return {FieldValue::Kind::Text, 0, t}; }

// Fields are looked at several bytes at a time for what needs quotes: each
// such character, at every place of a long field, still quotes it, and so
// do its doubled quotes; a field without one is written as it is. Rows many
// times longer than the writer's batch come out whole too.
TEST(CsvWriterDialects, EveryCharacterThatNeedsQuotesIsFoundAtEveryPlace) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (const char delimiter : {',', ';', '\t', '|'}) {
    CsvDialect d;
    d.Delimiter = delimiter;
    d.Header = false;
    for (const char special : {delimiter, '"', '\r', '\n'}) {
      for (std::size_t at = 0; at < 20; ++at) {
        std::string text = letters.substr(0, 20);
        text[at] = special;
        std::string quoted = "\"";
        for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        quoted += "\"";
        EXPECT_EQ(Written(d, {{Text(text), Number(1)}}), quoted + delimiter + "1\n")
            << "delimiter " << int(delimiter) << ", character " << int(special) << " at " << at;
      }
    }
    // A field of one character, the most common.
    for (const char special : {delimiter, '"', '\r', '\n'}) {
      const std::string quoted = special == '"' ? "\"\"\"\"" : "\"" + std::string(1, special) + "\"";
      EXPECT_EQ(Written(d, {{Text(std::string(1, special)), Text("Y")}}), quoted + delimiter + "Y\n");
    }
    // Other control characters and bytes above 127 need no quotes.
    const std::string plain = std::string("ab\x01" "cd\x1F\x7F") + "\xC3\xA9" + letters;
    if (delimiter != '\t') {
      EXPECT_EQ(Written(d, {{Text(plain + "\t")}}), plain + "\t\n");
    }
  }
  EXPECT_EQ(Written(CsvDialect{',', false}, {{Text("\"\"a\"\""), Text("\""), Text("a\"\"\"b")}}),
            "\"\"\"\"\"a\"\"\"\"\",\"\"\"\",\"a\"\"\"\"\"\"b\"\n");
  std::vector<std::vector<FieldValue>> rows;
  std::string expected;
  for (int r = 0; r < 300; ++r) {
    const std::string long1(500 + r, static_cast<char>('a' + r % 26));
    rows.push_back({Text(long1), Text(std::string("x,\"") + long1), Number(r)});
    expected += long1 + ",\"x,\"\"" + long1 + "\"," + std::to_string(r) + "\n";
  }
  CsvDialect plain;
  plain.Header = false;
  EXPECT_EQ(Written(plain, rows), expected);
}

}  // namespace
}  // namespace qv
