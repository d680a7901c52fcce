// Many refusals of one kind: the first few shown, the rest summed up once per
// kind with the likely cause their values show; and the import prints them so,
// counting every refusal.
#include "qvdata/RefusalDigest.h"

#include <gtest/gtest.h>

#include "qvdata/Import.h"
#include "tests/qvdata/Qvdata_support.h"

namespace qv {
namespace {

// Each case pairs a column with a value in the form a Finding carries it, where the quotes are
// part of the text and an absent value is the bare word nothing. The column matters as well as the
// value: 2024/01/31 under entry_date is blamed on a spreadsheet, while under entry_date_iso the
// cause only has to start with the rewritten form.
TEST(RefusalDigest, TheLikelyCauseIsWhatTheValuesShow) {
  struct Case {
    const char* column;
    const char* found;
    const char* cause;  // the start of it, or "" for none
  };
  // Digit grouping tells a fraction from a thousands separator: "58669,00" has two digits after
  // the comma and counts as a fraction, "5,000" has three and counts as thousands. The sign is not
  // quoted back, so "-3.5" gives (3.5).
  const Case cases[] = {
      {"bedrooms", "\"8.0\"", "numbers written with a fraction (8.0)"},
      {"price", "\"58669,00\"", "numbers written with a fraction (58669,00)"},
      {"price", "\"-3.5\"", "numbers written with a fraction (3.5)"},
      {"price", "\"5,000\"", "numbers written with thousands separators (5,000)"},
      {"price", "\"$5,000.00\"", "numbers written with thousands separators ($5,000.00)"},
      {"price", "\"1.250.000\"", "numbers written with thousands separators (1.250.000)"},
      {"entry_date", "\"2024/01/31\"", "dates rewritten as yyyy/mm/dd by a spreadsheet"},
      {"entry_date", "\"1990-6-3\"", "dates rewritten as yyyy-mm-dd by a spreadsheet"},
      {"entry_date", "\"31/01/2024\"", "dates rewritten with a four-digit year (31/01/2024)"},
      {"entry_date_iso", "\"2024/1/31\"", "dates rewritten as yyyy/mm/dd"},
      {"entry_date_iso", "\"31.01.24\"", "ISO dates rewritten in the spreadsheet's local form (31.01.24)"},
      {"entry_date_iso", "\"2099-01-31\"", ""},  // out of the years: no spreadsheet's doing
      {"address", "\"caf\\xE9\" (not UTF-8)", "a file saved in another character set than UTF-8"},
      {"bedrooms", "\"7\"", ""},
      {"bedrooms", "\"two\"", ""},
      {"bedrooms", "nothing", ""},
      {"floors", "\"12\"", ""},
  };
  for (const Case& c : cases) {
    const std::string cause = RefusalDigest::LikelyCause(c.column, c.found);
    // An empty expectation needs its own equality check, because rfind of an empty string at
    // position 0 returns 0 for any text, and the prefix check below would then accept any cause.
    if (std::string(c.cause).empty())
      EXPECT_EQ(cause, "") << c.found;
    else
      EXPECT_EQ(cause.rfind(c.cause, 0), 0u) << c.found << ": " << cause;
  }
}

TEST(RefusalDigest, TheFirstFewOfAKindAreShownAndTheRestSummedUpOnceInTheOrderOfTheKinds) {
  RefusalDigest digest;
  std::size_t shown = 0;
  for (int line = 2; line < 40; ++line) {
    shown += digest.Show(Finding{false, "line " + std::to_string(line), "bedrooms", "\"3.0\"", "a whole number 1..6"});
    shown += digest.Show(Finding{false, "line " + std::to_string(line), "floors", "\"9\"", "\"1\" or \"2\""});
  }
  // A kind with a single finding is shown and leaves nothing to sum up, so the summary below still
  // has two entries.
  shown += digest.Show(Finding{false, "line 40", "price", "\"x\"", "a whole number"});
  EXPECT_EQ(shown, 2 * RefusalDigest::kShown + 1);
  const std::vector<std::string> summary = digest.Summary();
  ASSERT_EQ(summary.size(), 2u);
  EXPECT_EQ(summary[0].rfind("bedrooms: 33 more like those above, line 7 to line 39, expected a whole number 1..6; "
                             "likely numbers written with a fraction (3.0)",
                             0),
            0u)
      << summary[0];
  // Compared whole: "9" has no likely cause, so the sentence must end after the expected values.
  EXPECT_EQ(summary[1], "floors: 33 more like those above, line 7 to line 39, expected \"1\" or \"2\"");

  // Of a workbook's rows, without the advice to import the workbook.
  RefusalDigest workbook(true);
  // Rows 2 to 8 are seven findings; five are shown, which leaves rows 7 and 8 for the summary.
  for (int row = 2; row < 9; ++row)
    workbook.Show(Finding{false, "row " + std::to_string(row), "bedrooms", "\"3.0\"", "a whole number 1..6"});
  ASSERT_EQ(workbook.Summary().size(), 1u);
  // Equality rather than a prefix check, so that a trailing hint to import the workbook would fail
  // the test.
  EXPECT_EQ(workbook.Summary()[0],
            "bedrooms: 2 more like those above, row 7 to row 8, expected a whole number 1..6; likely numbers written "
            "with a fraction (3.0) by a spreadsheet's number format: give the column a format without decimals before "
            "saving");
}

TEST(RefusalDigest, TheImportShowsTheFirstFewAndSumsUpTheRestButCountsThemAll) {
  e2e::TempDir dir;
  test::WriteConfigFile(dir.Path(), test::TestConfig(false, true));
  std::string text = "property_type,floors,bedrooms,district,floor_area,price,furnishing\n";
  for (int i = 0; i < 30; ++i) text += "H,1,3.0,3,900,2000,U\n";
  e2e::WriteFileBytes(dir / "rows.csv", std::vector<unsigned char>(text.begin(), text.end()));
  const auto r = e2e::RunHeadless(std::string(QV_BIN_DIR) + "/qvdata import --database rentals rows.csv", dir.Path(), "");
  EXPECT_EQ(r.exitCode, kImportRefused);
  // Five lines shown plus 25 summed up make the 30 of the last line, so the total counts the
  // hidden refusals too.
  const std::string expected =
      "qvdata: refused: line 2 bedrooms: found \"3.0\", expected a whole number 1..6\n"
      "qvdata: refused: line 3 bedrooms: found \"3.0\", expected a whole number 1..6\n"
      "qvdata: refused: line 4 bedrooms: found \"3.0\", expected a whole number 1..6\n"
      "qvdata: refused: line 5 bedrooms: found \"3.0\", expected a whole number 1..6\n"
      "qvdata: refused: line 6 bedrooms: found \"3.0\", expected a whole number 1..6\n"
      "qvdata: refused: bedrooms: 25 more like those above, line 7 to line 31, expected a whole number 1..6; likely "
      "numbers written with a fraction (3.0) by a spreadsheet's number format: give the column a format without "
      "decimals before saving, or import the workbook itself (export --format xlsx, import --format xlsx)\n"
      "qvdata: nothing imported: 30 refusals\n";
  EXPECT_EQ(r.err, expected);
}

}  // namespace
}  // namespace qv
