// qvsetup in a real terminal: the three configuration stages one after the
// other on the delivered files, each form read as a person sees it, a change
// made in each, and the save abandoned, which leaves every file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/ConfigRecord.h"
#include "platform/Cp437.h"
#include "tests/e2e/Tmux_support.h"

namespace qv::e2e {
namespace {

constexpr char kShade = static_cast<char>(0xB0);

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A form row as the terminal shows it: shade from edge to edge with the given
// texts (CP437) laid over it from their columns.
std::string FormRow(const std::vector<std::pair<int, std::string>>& texts) {
  std::string cells(80, kShade);
  for (const auto& [column, text] : texts) cells.replace(column - 1, text.size(), text);
  return cp437::ToUtf8(cells);
}

// Waits until `row` (from 1) reads `expected`; returns the row as last seen.
std::string WaitForRow(TmuxSession& t, int row, const std::string& expected) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string seen;
  do {
    const auto rows = t.Screen();
    seen = static_cast<int>(rows.size()) >= row ? rows[row - 1] : "";
    if (seen == expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  } while (std::chrono::steady_clock::now() < end);
  return seen;
}

#define EXPECT_ROW(t, row, expected) \
  EXPECT_EQ(WaitForRow(t, row, expected), expected) << "row " << (row) << "\n" << (t).Dump()

std::string Chr(char c) { return std::string(1, c); }

// The label typed in the variable fields stage, as that stage stores it.
const std::string kNewLabel = "Garages" + std::string(8, ' ');

class ConfigurationStages : public ::testing::Test {
 protected:
  void SetUp() override {
    CopyFile(std::string(QV_SHARE_DIR) + "/QVCONFIG.DAT", dir / "QVCONFIG.DAT");
    CopyFile(std::string(QV_SHARE_DIR) + "/District.DTA", dir / "District.DTA");
    configBytes = ReadFileBytes(dir / "QVCONFIG.DAT");
    districtBytes = ReadFileBytes(dir / "District.DTA");
    ASSERT_EQ(configBytes.size(), ConfigRecord::kSize);
    c = ConfigRecord::Decode(configBytes);
    // The walk below types a new unit of area and a label of its own; it
    // expects the delivered file to hold neither already.
    ASSERT_NE(c.MetricAreas, 'Y');
    ASSERT_NE(c.Numeric1Label.Text(), kNewLabel);
  }

  TempDir dir;
  std::vector<unsigned char> configBytes, districtBytes;
  ConfigRecord c;
};

TEST_F(ConfigurationStages, ThreeFormsEditedThenTheSaveAbandoned) {
  TmuxSession t(Quote(std::string(QV_BIN_DIR) + "/qvsetup"), dir.Path());
  ASSERT_TRUE(t.WaitForText("Input required video mode and press Enter")) << t.Dump();
  t.SendText(std::to_string(c.VideoMode));  // the stored mode: no warning
  t.SendKey("Enter");
  ASSERT_TRUE(t.WaitForText("Press Enter to Continue this operation", std::chrono::seconds(10), 24))
      << t.Dump();
  t.SendKey("Enter");

  // Variable fields: the first label is renamed.
  ASSERT_TRUE(t.WaitForText("Do you want to re-configure the variable fields Y/N.")) << t.Dump();
  t.SendText("y");
  const std::vector<std::pair<int, std::vector<std::pair<int, std::string>>>> fieldsForm = {
      {3, {{2, "Variable Numeric Field #1, Label        :" + c.Numeric1Label.Text()},
           {62, "Money Y/N :" + Chr(c.Numeric1IsMoney)}}},
      {5, {{2, "Any text to follow field on printout    :" + c.Numeric1Suffix.Text()}}},
      {7, {{2, "Variable Numeric Field #2, Label        :" + c.Numeric2Label.Text()},
           {62, "Money Y/N :" + Chr(c.Numeric2IsMoney)}}},
      {9, {{2, "Any text to follow field on printout    :" + c.Numeric2Suffix.Text()}}},
      {11, {{2, "Variable Yes/No  Field #1, Label        :" + c.YesNo1Label.Text()}}},
      {13, {{2, "Printout comment to appear if field = Y :" + c.YesNo1Comment.Text()}}},
      {15, {{2, "Variable Yes/No  Field #2, Label        :" + c.YesNo2Label.Text()}}},
      {17, {{2, "Printout comment to appear if field = Y :" + c.YesNo2Comment.Text()}}},
      {19, {{2, "Variable Text Field #1, Label           :" + c.Text1Label.Text()}}},
      {21, {{2, "Variable Text Field #2, Label           :" + c.Text2Label.Text()}}},
      {2, {}},
      {22, {}},
  };
  for (const auto& [row, texts] : fieldsForm) EXPECT_ROW(t, row, FormRow(texts));
  ASSERT_TRUE(t.WaitForText("To edit this item Press Enter", std::chrono::seconds(10), 24));
  t.SendKey("Enter");
  // The old value stands under the field, in place of the shade; the field is blanked.
  EXPECT_ROW(t, 4, FormRow({{42, ":" + c.Numeric1Label.Text()}}));
  EXPECT_ROW(t, 3, FormRow({{2, "Variable Numeric Field #1, Label        :" + std::string(15, ' ')},
                            {62, "Money Y/N :" + Chr(c.Numeric1IsMoney)}}));
  t.SendText("Garages");
  t.SendKey("Enter");
  EXPECT_ROW(t, 4, FormRow({}));
  t.SendText(std::string(11, 'n'));
  ASSERT_TRUE(t.WaitForText("Press Enter to Accept", std::chrono::seconds(10), 24)) << t.Dump();
  EXPECT_ROW(t, 3, FormRow({{2, "Variable Numeric Field #1, Label        :" + kNewLabel},
                            {62, "Money Y/N :" + Chr(c.Numeric1IsMoney)}}));
  t.SendKey("Enter");

  // Printer driver: the reset code becomes Escape E, and areas go metric.
  ASSERT_TRUE(t.WaitForText("Do you want to re-configure the printer driver etc. Y/N.")) << t.Dump();
  t.SendText("y");
  const auto number = [](int v) { return std::to_string(v); };
  const std::vector<std::pair<int, std::vector<std::pair<int, std::string>>>> printerForm = {
      {4, {{30, "** PRINTER DRIVER **"}}},
      {9, {{4, "Message to Appear on Printout: " + c.PrintoutMessage.Text()}}},
      {11, {{4, "General Reset Code   :" + c.PrnReset.Text()},
            {40, "Set Near Letter Qual.:" + c.PrnNlqOn.Text()}}},
      {13, {{4, "Set Underline        :" + c.PrnUnderlineOn.Text()},
            {40, "Cancel Underline     :" + c.PrnUnderlineOff.Text()}}},
      {15, {{4, "Set Enlarged Charact :" + c.PrnEnlargedOn.Text()},
            {40, "Cancel Enlarged Char :" + c.PrnEnlargedOff.Text()}}},
      {17, {{4, "Eject after printing :" + Chr(c.EjectAfterPrint)},
            {40, "Size of Left Margin  :" + number(c.LeftMargin)}}},
      {19, {{4, "Currency Symbol      :" + c.CurrencySymbol.Text()},
            {40, "Measure areas in metres Y/N :" + Chr(c.MetricAreas)}}},
      {21, {{4, "Client R. page length:" + number(c.ClientPageLength)},
            {40, "Intrnl R. page length:" + number(c.InternalPageLength)}}},
      {10, {}},
  };
  for (const auto& [row, texts] : printerForm) EXPECT_ROW(t, row, FormRow(texts));
  t.SendText("n");  // the message stays
  ASSERT_TRUE(t.WaitForText("To edit this item Press Enter", std::chrono::seconds(10), 24));
  t.SendKey("Enter");
  EXPECT_ROW(t, 12, FormRow({{25, ":" + c.PrnReset.Text()}}));
  t.SendKey("Escape");
  // Escape is typed into the code like any character, and shown as its glyph.
  EXPECT_ROW(t, 11, FormRow({{4, "General Reset Code   :\x1b  "},
                             {40, "Set Near Letter Qual.:" + c.PrnNlqOn.Text()}}));
  t.SendText("E");
  t.SendKey("Enter");
  EXPECT_ROW(t, 12, FormRow({}));
  t.SendText(std::string(8, 'n'));
  ASSERT_TRUE(t.WaitForText("To edit this item Press Enter", std::chrono::seconds(10), 24));
  t.SendKey("Enter");  // the unit of area
  EXPECT_ROW(t, 20, FormRow({{68, ":" + Chr(c.MetricAreas)}}));
  t.SendText("y");
  EXPECT_ROW(t, 19, FormRow({{4, "Currency Symbol      :" + c.CurrencySymbol.Text()},
                             {40, "Measure areas in metres Y/N :Y"}}));
  EXPECT_ROW(t, 20, FormRow({}));
  t.SendText("nn");
  ASSERT_TRUE(t.WaitForText("Press Enter to Accept", std::chrono::seconds(10), 24)) << t.Dump();
  EXPECT_ROW(t, 11, FormRow({{4, "General Reset Code   :\x1b" "E "},
                             {40, "Set Near Letter Qual.:" + c.PrnNlqOn.Text()}}));
  t.SendKey("Enter");

  // Data checking: the renamed label is in the captions, the floor areas now
  // take square metres, and the rent ceiling is raised.
  ASSERT_TRUE(t.WaitForText("Do you want to re-configure the data check variables Y/N.")) << t.Dump();
  t.SendText("y");
  const std::vector<std::pair<int, std::vector<std::pair<int, std::string>>>> dataForm = {
      {2, {{25, "**  DATA CHECKING PARAMETERS **"}}},
      {4, {{4, "Minimum Floor Area   :" + number(c.MinFloorArea)},
           {40, "Maximum Floor Area   :" + number(c.MaxFloorArea)}}},
      {6, {{4, "Minimum " + kNewLabel + ":" + number(c.MinNumeric1)},
           {40, "Maximum " + kNewLabel + ":" + number(c.MaxNumeric1)}}},
      {8, {{4, "Min. " + c.Numeric2Label.Text() + ":" + number(c.MinNumeric2)},
           {40, "Max. " + c.Numeric2Label.Text() + ":" + number(c.MaxNumeric2)}}},
      {10, {{4, "Minimum Rent         :" + number(c.MinRent)},
            {40, "Maximum Rent         :" + number(c.MaxRent)}}},
      {12, {{4, "Minimum Sale Price   :" + number(c.MinSalePrice)},
            {40, "Maximum Sale Price   :" + number(c.MaxSalePrice)}}},
      {14, {{4, "Maximum No. of District Codes :" + number(c.MaxDistricts)}}},
      {16, {{4, "European Date format (day/month/year) :" + Chr(c.EuropeanDates)}}},
      {17, {}},
  };
  for (const auto& [row, texts] : dataForm) EXPECT_ROW(t, row, FormRow(texts));
  t.SendText("n");
  ASSERT_TRUE(t.WaitForText("To edit this item Press Enter", std::chrono::seconds(10), 24));
  t.SendKey("Enter");  // the maximum floor area
  EXPECT_ROW(t, 5, FormRow({{61, ":" + number(c.MaxFloorArea)}}));
  t.SendText("766");
  t.SendKey("Enter");
  ASSERT_TRUE(t.WaitForText("Value out of Range : Minimum = 0, Maximum = 765",
                            std::chrono::seconds(10), 25))
      << t.Dump();
  EXPECT_TRUE(t.WaitForText("Press any key to continue", std::chrono::seconds(10), 24));
  t.SendText(" ");
  t.SendText("765");
  t.SendKey("Enter");
  EXPECT_ROW(t, 5, FormRow({}));
  t.SendText(std::string(5, 'n'));
  ASSERT_TRUE(t.WaitForText("To edit this item Press Enter", std::chrono::seconds(10), 24));
  t.SendKey("Enter");  // the maximum rent
  EXPECT_ROW(t, 11, FormRow({{61, ":" + number(c.MaxRent)}}));
  t.SendText("200000");  // six characters end the entry
  EXPECT_ROW(t, 11, FormRow({}));
  t.SendText(std::string(4, 'n'));
  ASSERT_TRUE(t.WaitForText("Press Enter to Accept", std::chrono::seconds(10), 24)) << t.Dump();
  EXPECT_ROW(t, 4, FormRow({{4, "Minimum Floor Area   :" + number(c.MinFloorArea)},
                            {40, "Maximum Floor Area   :765 "}}));
  EXPECT_ROW(t, 10, FormRow({{4, "Minimum Rent         :" + number(c.MinRent)},
                             {40, "Maximum Rent         :200000"}}));
  t.SendKey("Enter");

  // The save is abandoned at help line 5, and the district names are not wanted.
  ASSERT_TRUE(t.WaitForText("Press Enter to save the Edited Version", std::chrono::seconds(10), 24))
      << t.Dump();
  t.SendText("x");
  ASSERT_TRUE(t.WaitForText("Do you want to re-configure the district names. Y/N.")) << t.Dump();
  t.SendText("n");
  EXPECT_TRUE(t.WaitForText("**** RE-CONFIGURATION COMPLETED ****")) << t.Dump();
  EXPECT_EQ(t.WaitForExit(), 0) << t.Dump();

  EXPECT_EQ(ReadFileBytes(dir / "QVCONFIG.DAT"), configBytes);
  EXPECT_EQ(ReadFileBytes(dir / "District.DTA"), districtBytes);
  EXPECT_FALSE(FileExists(dir / "DISTHELP.DTA"));
}

// Through pipes: the changes of the first two stages reach the third, and
// input that ends in the middle of it leaves the files untouched.
TEST_F(ConfigurationStages, HeadlessInputEndingInTheDataFormWritesNothing) {
  const std::string keys = std::to_string(c.VideoMode) + "\r" + "\r" +  // mode, help line 2
                           "y\rGarages\r" + std::string(11, 'n') + "\r" +  // variable fields
                           "y" + std::string(10, 'n') + "\ry" + "nn" + "\r" +  // metric areas
                           "yn\r766\r";  // the maximum floor area, refused
  const ProcessResult r =
      RunHeadless(Quote(std::string(QV_BIN_DIR) + "/qvsetup"), dir.Path(), keys);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_FALSE(r.err.empty());
  std::vector<std::string> rows;
  for (std::size_t at = 0; at <= r.out.size();) {
    const std::size_t end = std::min(r.out.find('\n', at), r.out.size());
    rows.push_back(r.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_GE(rows.size(), 25u) << r.out;
  EXPECT_EQ(rows[5], FormRow({{4, "Minimum " + kNewLabel + ":" + std::to_string(c.MinNumeric1)},
                              {40, "Maximum " + kNewLabel + ":" + std::to_string(c.MaxNumeric1)}}))
      << r.out;
  EXPECT_EQ(rows[24], "         Value out of Range : Minimum = 0, Maximum = 765") << r.out;

  EXPECT_EQ(ReadFileBytes(dir / "QVCONFIG.DAT"), configBytes);
  EXPECT_EQ(ReadFileBytes(dir / "District.DTA"), districtBytes);
  EXPECT_FALSE(FileExists(dir / "DISTHELP.DTA"));
}

}  // namespace
}  // namespace qv::e2e
