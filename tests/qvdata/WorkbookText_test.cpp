// The texts of workbook cells: the _xHHHH_ escapes both ways, cell references,
// number texts, the days of date serials in both date systems, and which number
// formats show dates.
#include "qvdata/WorkbookText.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Each test holds a table of literal inputs with the results wanted and runs every row through one
// function, so a new case is a new row. The tests share no state and can run in any order.
// Escaping is checked twice, by a round trip through both directions and by fixed stored forms,
// since a round trip alone would accept any reversible escaping.
TEST(WorkbookText, EscapesDecodeToTheTextAndEveryTextSurvivesItsEscaping) {
  struct Case {
    const char* stored;
    const char* shown;
  };
  // Decoding is one pass: in _x005F_x0041_ the first seven characters give an underscore, and the
  // x0041_ left over is not joined to it and decoded again.
  const Case decoded[] = {
      {"plain", "plain"},
      {"a_x000D_b", "a\rb"},
      {"_x0041__x0042_", "AB"},
      {"_x00e9_", "\xC3\xA9"},              // lower-case hex digits too
      {"_x005F_x0041_", "_x0041_"},         // an escaped underscore
      {"_x41_", "_x41_"},                   // not four digits: as it is
      {"_xD800_", "_xD800_"},               // a lone surrogate is no character
      {"_x00G1_ _x0041", "_x00G1_ _x0041"},
  };
  for (const Case& c : decoded) EXPECT_EQ(DecodeCellText(c.stored), c.shown) << c.stored;

  const char* texts[] = {"", "_x0041_", "__x0041__", "_x005F_x0041_", "a\rb\x01", "tab\tand\nline", "_x", "x_"};
  for (const char* t : texts) EXPECT_EQ(DecodeCellText(EscapeCellText(t)), t) << t;
  // Only an underscore that would begin an escape is itself escaped. Tab, newline and the
  // underscore of _ok stay as they are below.
  EXPECT_EQ(EscapeCellText("_x0041_ lit"), "_x005F_x0041_ lit");
  EXPECT_EQ(EscapeCellText("a\rb"), "a_x000D_b");
  EXPECT_EQ(EscapeCellText("tab\tline\n_ok"), "tab\tline\n_ok");
}

TEST(WorkbookText, CellReferencesNameTheirColumns) {
  EXPECT_EQ(ReferenceColumn("A1"), 0u);
  EXPECT_EQ(ReferenceColumn("Z9"), 25u);
  EXPECT_EQ(ReferenceColumn("AA10"), 26u);
  EXPECT_EQ(ReferenceColumn("AB12"), 27u);
  // Letters count in base 26 with A as 1, less one at the end: XFD is 24*676 + 6*26 + 4 - 1 =
  // 16383, the last column. XFE is refused below.
  EXPECT_EQ(ReferenceColumn("XFD1048576"), 16383u);
  EXPECT_EQ(ReferenceColumn("bh2"), 59u);
  for (const char* bad : {"", "1", "XFE1", "AAAA1", "A1B", "A-1", "$A$1"}) EXPECT_FALSE(ReferenceColumn(bad)) << bad;
  // The values sit where the letters roll over: 25 is Z and 26 is AA, 701 is ZZ and 702 is AAA.
  for (const std::uint32_t column : {0u, 25u, 26u, 27u, 51u, 52u, 701u, 702u, 16383u})
    EXPECT_EQ(ReferenceColumn(ColumnLetters(column) + "1"), column) << ColumnLetters(column);
  EXPECT_EQ(ColumnLetters(59), "BH");
}

TEST(WorkbookText, NumbersInTheirShortestExactFormWithoutExponent) {
  struct Case {
    double number;
    const char* text;
  };
  const Case cases[] = {{7, "7"},           {-3, "-3"},     {-0.0, "0"},          {8.5, "8.5"},
                        {0.1, "0.1"},       {1e6, "1000000"}, {2147483647, "2147483647"},
                        {1e-7, "0.0000001"}, {58669, "58669"}, {0.30000000000000004, "0.30000000000000004"}};
  for (const Case& c : cases) EXPECT_EQ(NumberText(c.number), c.text) << c.text;
}

TEST(WorkbookText, SerialNumbersNameTheirDaysInBothDateSystems) {
  struct Case {
    double serial;
    bool date1904;
    const char* text;
  };
  // The same day differs by 1462 between the systems: 45322 and 43860 are both 2024-01-31. The
  // fraction is the part of the day, so .5 is noon, while .999999999 is under a millisecond short
  // of midnight and carries into the next date.
  const Case cases[] = {
      {1, false, "1900-01-01"},
      {59, false, "1900-02-28"},
      {60, false, "1900-02-29"},  // the day the 1900 system counts that never was
      {61, false, "1900-03-01"},
      {29221, false, "1980-01-01"},
      {45322, false, "2024-01-31"},
      {65380, false, "2078-12-31"},
      {45322.5, false, "2024-01-31 12:00:00"},
      {45322.999999999, false, "2024-02-01"},  // a rounding of the time to the next day
      {2958465, false, "9999-12-31"},
      {0, true, "1904-01-01"},
      {43860, true, "2024-01-31"},
      {0, false, "0"},  // no day: the number
      {0.25, false, "0.25"},
      {-1, true, "-1"},
      {2958466, false, "2958466"},
  };
  for (const Case& c : cases) EXPECT_EQ(SerialDateText(c.serial, c.date1904), c.text) << c.serial;
}

TEST(WorkbookText, DateFormatsAreTheBuiltInDatesAndFormatsShowingDayMonthOrYear) {
  struct Case {
    std::uint32_t id;
    std::optional<std::string_view> code;
    bool date;
  };
  // Without a code the id alone decides. With one, letters in quotes, after a backslash or in
  // brackets do not count, so "days", \d and [Red] make no date, and an m beside h or s means
  // minutes.
  const Case cases[] = {
      {0, std::nullopt, false},      {1, std::nullopt, false},  {13, std::nullopt, false},
      {14, std::nullopt, true},      {17, std::nullopt, true},  {22, std::nullopt, true},
      {45, std::nullopt, false},     {49, std::nullopt, false},
      {164, "yyyy\\-mm\\-dd", true}, {164, "YYYY-MM-DD", true}, {165, "dd/mm/yy;@", true},
      {166, "[$-409]mmmm\\ yyyy", true},
      {167, "mmm", true},            // a month alone
      {168, "h:mm", false},          // minutes
      {169, "[h]:mm:ss", false},     // an elapsed time
      {170, "mm:ss", false},
      {171, "General", false},       {172, "0.00", false},      {173, "#,##0 \"days\"", false},
      {174, "0\\d", false},          {175, "[Red]0.00", false}, {176, "_-* #,##0.00_-", false},
      {177, "@", false},             {178, "0.00E+00", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsDateFormat(c.id, c.code), c.date) << c.id << " " << c.code.value_or("(built in)");
}

}  // namespace
}  // namespace qv
