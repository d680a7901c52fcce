// Scenarios of the data checking stage, driven through the fake console, alone
// and after the printer driver stage of the same run.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/DosError.h"
#include "tests/setup/Scenario_support.h"
#include "tests/support/SetupKeys.h"

namespace qv {
namespace {

using test::FieldBytes;
using test::Scenario;

// Key scripts are typed into a Scenario, the stage is run over them, and the resulting
// configuration, screen and unread keys are checked. The script helpers build on each other:
// ToItem reaches an item, Edit opens it and types a value, AfterItem declines the rest and accepts
// the form. Many cases run twice, once with a script that stops early so the screen can be
// examined while a key is awaited, and once with a complete script that must be used up exactly.
// Each run has its own Scenario, so nothing carries over between them.
constexpr int kItems = setup_keys::kDataCheckItems;
constexpr std::uint8_t kNormal = 0x1F, kField = 0x30, kMessage = 0x1C;  // mode 3

// Gives every item of the form a known value on top of the sample configuration, so a test can
// compare against a second call instead of keeping a copy. Both labels are filled up to 15
// characters, on which the value columns of the expected form depend.
ConfigRecord DataCheckConfig() {
  ConfigRecord c = test::SampleConfig();
  c.MinFloorArea = 100;
  c.MaxFloorArea = 5000;
  c.MinNumeric1 = 1;
  c.MaxNumeric1 = 64000;
  c.MinNumeric2 = 0;
  c.MaxNumeric2 = 65535;  // above the accepted bounds, as a foreign file may hold
  c.MinRent = 50;
  c.MaxRent = 99999;
  c.MinSalePrice = 1000;
  c.MaxSalePrice = 9999999;
  c.MaxDistricts = 28;
  c.EuropeanDates = 'Y';
  c.MetricAreas = 'N';
  c.Numeric1Label = "Bedrooms       ";
  c.Numeric2Label = "Garage Spaces  ";
  return c;
}

void RunStage(Scenario& sc) { DataCheckStage(sc.session); }
void RunBothStages(Scenario& sc) {
  PrinterDriverStage(sc.session);
  DataCheckStage(sc.session);
}
// Runs until the script is used up while a key is awaited, to look at the
// screen at that moment.
void RunUntilInputEnds(Scenario& sc, const std::function<void(Scenario&)>& stages = RunStage) {
  // The script has run out at this point, so the wait for a key has to end in InputEnded; stages
  // that return by themselves fail the check. The default runs the data checking stage alone.
  sc.console.SetPollBudget(1000);
  EXPECT_THROW(stages(sc), InputEnded) << sc.Dump();
}

// Keys that type `text` into an open field; Enter ends an entry shorter than
// the field.
std::string Entry(const std::string& text, int width) {
  // A text that fills the field ends the entry by itself: "7650" in a field of 4 gets no Enter,
  // "0" gets one. An Enter too many would open the next item and shift the rest of the script.
  return text + (static_cast<int>(text.size()) < width ? "\r" : "");
}
// Keys that open an item for editing and type `text`.
std::string Edit(const std::string& text, int width) { return "\r" + Entry(text, width); }
std::string SkipItems(int n) { return std::string(static_cast<std::size_t>(n), 'n'); }

// Lowest byte first, as the record stores its numbers: 7650 is 0x1DE2 and gives E2 1D for size 2.
// The size may be at most 4, since shifting a 32-bit value by 32 bits is undefined.
std::vector<std::uint8_t> Le(std::uint32_t value, int size) {
  std::vector<std::uint8_t> b;
  for (int i = 0; i < size; ++i) b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return b;
}

TEST(DataCheckStage, AnswerNoLeavesConfigAndScreenFormless) {
  Scenario sc(DataCheckConfig());
  sc.Type("n");
  RunStage(sc);
  EXPECT_EQ(sc.session.Config.Encode(), DataCheckConfig().Encode());
  EXPECT_EQ(sc.Text(12, 12, 58), "Do you want to re-configure the data check variables Y/N. ");
  EXPECT_EQ(sc.console.BorderWrites(), 0) << "no form is painted";
  EXPECT_EQ(sc.console.KeysLeft(), 0u);
}

struct Caption {
  int column, row;
  std::string caption, value;
  int valueColumn;
};

// Checks that each value follows its caption directly and that the pair has shading on both sides.
// The shading behind the value proves that nothing more is printed: 5000 at column 62 must end at
// 65.
void ExpectForm(const Scenario& sc, const std::vector<Caption>& form) {
  for (const Caption& c : form) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(sc.Text(c.column, c.row, static_cast<int>(c.caption.size())), c.caption);
    EXPECT_EQ(c.column + static_cast<int>(c.caption.size()), c.valueColumn);
    EXPECT_EQ(sc.Text(c.valueColumn, c.row, static_cast<int>(c.value.size())), c.value);
    const int after = c.valueColumn + static_cast<int>(c.value.size());
    EXPECT_EQ(sc.console.Screen().CharAt(c.column - 1, c.row), ShadeChar);
    EXPECT_EQ(sc.console.Screen().CharAt(after, c.row), ShadeChar);
    EXPECT_EQ(sc.Attr(after - 1, c.row), kNormal);
  }
}

TEST(DataCheckStage, FormShowsCaptionsWithValuesBehindThem) {
  ConfigRecord config = DataCheckConfig();
  config.MaxDistricts = 40;       // shown as stored, although above 28
  config.MinSalePrice = -1;       // a signed long keeps its sign
  config.EuropeanDates = 'x';
  Scenario sc(config);
  sc.Type("y");
  RunUntilInputEnds(sc);  // waiting at the first item

  ExpectForm(sc, {
      {4, 4, "Minimum Floor Area   :", "100", 26},
      {40, 4, "Maximum Floor Area   :", "5000", 62},
      {4, 6, "Minimum Bedrooms       :", "1", 28},
      {40, 6, "Maximum Bedrooms       :", "64000", 64},
      {4, 8, "Min. Garage Spaces  :", "0", 25},
      {40, 8, "Max. Garage Spaces  :", "65535", 61},
      {4, 10, "Minimum Rent         :", "50", 26},
      {40, 10, "Maximum Rent         :", "99999", 62},
      {4, 12, "Minimum Sale Price   :", "-1", 26},
      {40, 12, "Maximum Sale Price   :", "9999999", 62},
      {4, 14, "Maximum No. of District Codes :", "40", 35},
      {4, 16, "European Date format (day/month/year) :", "x", 43},
  });
  EXPECT_EQ(sc.Text(25, 2, 31), "**  DATA CHECKING PARAMETERS **");
  for (int row : {1, 3, 5, 15, 17, 22})
    EXPECT_EQ(sc.Row(row), std::string(80, static_cast<char>(ShadeChar))) << row;
  EXPECT_EQ(sc.console.Border(), 1);
}

TEST(DataCheckStage, ShortLabelIsPaddedOnScreenSoValuesKeepTheirColumns) {
  ConfigRecord config = DataCheckConfig();
  // Five letters need ten blanks to fill the label width of 15. The caption from column 4 then has
  // 8 + 15 + 1 = 24 characters, which puts the value at column 28, as with a full label.
  config.Numeric1Label = "Rooms";  // never filled up by the variable fields stage
  config.Numeric2Label = "";
  {
    Scenario sc(config);
    sc.Type("y");
    RunUntilInputEnds(sc);
    ExpectForm(sc, {
        {4, 6, "Minimum Rooms          :", "1", 28},
        {40, 6, "Maximum Rooms          :", "64000", 64},
        {4, 8, "Min.                :", "0", 25},
        {40, 8, "Max.                :", "65535", 61},
    });
  }
  {
    // The field opened at column 28 finds its label and its value there.
    Scenario sc(config);
    // Two items are declined and the third, the minimum of the first numeric field, is opened; its
    // field appears on row 7, below the caption on row 6.
    sc.Type("y" + SkipItems(2) + "\r");
    RunUntilInputEnds(sc);
    EXPECT_EQ(sc.Text(27, 7, 2), ":1");
    EXPECT_EQ(sc.Attr(27, 7), kField);
    EXPECT_EQ(sc.session.Config.Numeric1Label.Text(), "Rooms") << "the stored label is not changed";
  }
}

TEST(DataCheckStage, FullEditStoresEveryItemInItsOwnWidth) {
  // The twelve entries follow the order of the form, and each differs from the value in
  // DataCheckConfig; an unchanged one would be absent from the list of changed fields below.
  Scenario sc(DataCheckConfig());
  sc.Type("y");
  sc.Type(Edit("0", 4));
  sc.Type(Edit("7650", 4));
  sc.Type(Edit("10", 5));
  sc.Type(Edit("60000", 5));
  sc.Type(Edit("2", 5));
  sc.Type(Edit("64000", 5));
  sc.Type(Edit("99999", 5));
  sc.Type(Edit("999999", 6));
  sc.Type(Edit("50000000", 8));
  sc.Type(Edit("255", 8));  // below the minimum sale price: each bound stands alone
  sc.Type(Edit("14", 2));
  sc.Type("\rn");           // day/month order off
  sc.Type("\r");            // help line 1: accept
  RunStage(sc);
  EXPECT_EQ(sc.console.KeysLeft(), 0u);

  const ConfigRecord& after = sc.config();
  EXPECT_EQ(test::ChangedFields(DataCheckConfig(), after),
            (std::vector<std::string>{"MinFloorArea", "MaxFloorArea", "MinNumeric1", "MaxNumeric1",
                                      "MinNumeric2", "MaxNumeric2", "MinRent", "MaxRent",
                                      "MinSalePrice", "MaxSalePrice", "MaxDistricts",
                                      "EuropeanDates"}));
  // The byte counts pin the stored widths: two for floor areas and numeric bounds, four for rents
  // and sale prices, one for the district count and the date flag.
  EXPECT_EQ(FieldBytes(after, "MinFloorArea"), Le(0, 2));
  EXPECT_EQ(FieldBytes(after, "MaxFloorArea"), Le(7650, 2));
  EXPECT_EQ(FieldBytes(after, "MinNumeric1"), Le(10, 2));
  EXPECT_EQ(FieldBytes(after, "MaxNumeric1"), Le(60000, 2));
  EXPECT_EQ(FieldBytes(after, "MinNumeric2"), Le(2, 2));
  EXPECT_EQ(FieldBytes(after, "MaxNumeric2"), Le(64000, 2));
  EXPECT_EQ(FieldBytes(after, "MinRent"), Le(99999, 4));
  EXPECT_EQ(FieldBytes(after, "MaxRent"), Le(999999, 4));
  EXPECT_EQ(FieldBytes(after, "MinSalePrice"), Le(50000000, 4));
  EXPECT_EQ(FieldBytes(after, "MaxSalePrice"), Le(255, 4));
  EXPECT_EQ(FieldBytes(after, "MaxDistricts"), Le(14, 1));
  EXPECT_EQ(FieldBytes(after, "EuropeanDates"), Le('N', 1));
  // 64000 is above 32767, so this fails if the two stored bytes are read back as a signed number.
  EXPECT_EQ(sc.session.Config.MaxNumeric2, 64000u);
}

TEST(DataCheckStage, ReEditAfterHelpLineStartsAtFirstItemOverTheScreen) {
  Scenario sc(DataCheckConfig());
  sc.Type("y" + Edit("12", 4) + SkipItems(kItems - 1));
  sc.Type("x");   // help line 1: edit again
  sc.Type("\r");  // the minimum floor area is offered first again
  RunUntilInputEnds(sc);
  // The reminder reads back the typed text and the blanks of the field.
  EXPECT_EQ(sc.Text(25, 5, 6), ":12  " + std::string(1, static_cast<char>(ShadeChar)));
  EXPECT_EQ(sc.Attr(25, 5), kField);
  EXPECT_EQ(sc.console.BorderWrites(), 1) << "the form is not painted again";
}

TEST(DataCheckStage, ReEditKeepsEarlierPassAndTakesTheNewEntry) {
  Scenario sc(DataCheckConfig());
  // The first pass sets both floor areas and the second only the minimum, so 3000 survives only if
  // the second pass starts from the edited configuration and not from the stored one.
  sc.Type("y" + Edit("12", 4) + Edit("3000", 4) + SkipItems(kItems - 2) + "x");
  sc.Type(Edit("15", 4) + SkipItems(kItems - 1) + "\r");
  RunStage(sc);
  EXPECT_EQ(sc.session.Config.MinFloorArea, 15);
  EXPECT_EQ(sc.session.Config.MaxFloorArea, 3000);
  EXPECT_EQ(sc.console.KeysLeft(), 0u);
}

struct NumericItem {
  const char* name;
  int index;  // place in the edit pass, from 0
  int width;
  std::string retry;  // an accepted entry, typed after a refusal
  std::int64_t (*field)(const ConfigRecord&);
};
// Turns a member pointer into a plain function, so members of one, two and four bytes all fit the
// one function pointer type in NumericItem and compare alike as 64-bit numbers.
template <auto Member>
std::int64_t Get(const ConfigRecord& c) {
  return c.*Member;
}
const NumericItem kMinFloor{"MinFloorArea", 0, 4, "1", Get<&ConfigRecord::MinFloorArea>};
const NumericItem kMaxFloor{"MaxFloorArea", 1, 4, "1", Get<&ConfigRecord::MaxFloorArea>};
const NumericItem kMinNumeric1{"MinNumeric1", 2, 5, "1", Get<&ConfigRecord::MinNumeric1>};
const NumericItem kMaxNumeric1{"MaxNumeric1", 3, 5, "1", Get<&ConfigRecord::MaxNumeric1>};
const NumericItem kMinNumeric2{"MinNumeric2", 4, 5, "1", Get<&ConfigRecord::MinNumeric2>};
const NumericItem kMaxNumeric2{"MaxNumeric2", 5, 5, "1", Get<&ConfigRecord::MaxNumeric2>};
const NumericItem kMinRent{"MinRent", 6, 5, "1", Get<&ConfigRecord::MinRent>};
// A maximum rent or sale price below 255 is refused, so the retry for these two has to be 300
// instead of 1.
const NumericItem kMaxRent{"MaxRent", 7, 6, "300", Get<&ConfigRecord::MaxRent>};
const NumericItem kMinSale{"MinSalePrice", 8, 8, "1", Get<&ConfigRecord::MinSalePrice>};
const NumericItem kMaxSale{"MaxSalePrice", 9, 8, "300", Get<&ConfigRecord::MaxSalePrice>};
const NumericItem kDistricts{"MaxDistricts", 10, 2, "1", Get<&ConfigRecord::MaxDistricts>};

std::string ToItem(const NumericItem& item) { return "y" + SkipItems(item.index); }
// The current item has been handled already, hence the 1 taken off: for MinRent at index 6 of 12
// items, five are declined and Enter accepts the form.
std::string AfterItem(const NumericItem& item) { return SkipItems(kItems - 1 - item.index) + "\r"; }

std::string RangeMessage(std::int32_t minimum, std::int32_t maximum) {
  return "         Value out of Range : Minimum = " + std::to_string(minimum) +
         ", Maximum = " + std::to_string(maximum);
}

// A number typed for an item is either accepted and stored, or refused with
// the item's bounds, after which the same item is typed again.
struct BoundCase {
  // Held by reference, so the item must outlive the case; the constants above last for the whole
  // program.
  const NumericItem& item;
  char metric;  // MetricAreas as stored
  std::string typed;
  bool accepted;
  std::int32_t minimum = 0, maximum = 0;  // of the range message when refused
};

void CheckBound(const BoundCase& c) {
  SCOPED_TRACE(std::string(c.item.name) + " " + c.typed + " metric " + c.metric);
  ConfigRecord config = DataCheckConfig();
  config.MetricAreas = c.metric;
  // An accepted number needs one complete run. A refused one needs two: the first stops at the
  // message to read its bounds and see the old value kept, the second goes on to prove that the
  // item can be typed again.
  if (c.accepted) {
    Scenario sc(config);
    sc.Type(ToItem(c.item) + Edit(c.typed, c.item.width) + AfterItem(c.item));
    RunStage(sc);
    EXPECT_EQ(c.item.field(sc.session.Config), std::stoll(c.typed));
    EXPECT_EQ(sc.console.KeysLeft(), 0u);
    return;
  }
  {
    Scenario sc(config);
    sc.Type(ToItem(c.item) + Edit(c.typed, c.item.width));
    RunUntilInputEnds(sc);
    const std::string message = RangeMessage(c.minimum, c.maximum);
    EXPECT_EQ(sc.Text(1, 25, static_cast<int>(message.size())), message);
    EXPECT_EQ(sc.Attr(1, 25), kMessage);
    EXPECT_EQ(sc.Text(25, 24, 25), "Press any key to continue");
    EXPECT_EQ(c.item.field(sc.session.Config), c.item.field(config));
  }
  {
    Scenario sc(config);
    // The z only dismisses the message. The field is still open after it, so the retry is an Entry
    // without the opening Enter that Edit would add.
    sc.Type(ToItem(c.item) + Edit(c.typed, c.item.width) + "z" +
                 Entry(c.item.retry, c.item.width) + AfterItem(c.item));
    RunStage(sc);
    EXPECT_EQ(c.item.field(sc.session.Config), std::stoll(c.item.retry));
    EXPECT_EQ(sc.console.KeysLeft(), 0u);
  }
}

TEST(DataCheckStage, EveryNumericItemKeepsToItsBounds) {
  // For rents and sale prices the field width already limits the number: the 5 columns of the
  // minimum rent hold 99999 at most, so only values under the lower bound can be refused there.
  const BoundCase cases[] = {
      {kMinFloor, 'Y', "765", true},
      {kMinFloor, 'Y', "766", false, 0, 765},
      {kMaxFloor, 'Y', "766", false, 0, 765},
      {kMinFloor, 'N', "7650", true},
      {kMaxFloor, 'N', "7651", false, 0, 7650},
      {kMinFloor, 'N', "766", true},
      // Only the exact 'Y' means square metres.
      {kMaxFloor, 'y', "7650", true},
      {kMaxFloor, 'y', "7651", false, 0, 7650},
      {kMinNumeric1, 'N', "64000", true},
      {kMaxNumeric1, 'N', "64001", false, 0, 64000},
      {kMinNumeric2, 'N', "-1", false, 0, 64000},
      {kMaxNumeric2, 'N', "64000", true},
      {kMinRent, 'N', "0", true},
      {kMinRent, 'N', "99999", true},
      {kMinRent, 'N', "-1", false, 0, 99999},
      {kMaxRent, 'N', "254", false, 255, 999999},
      {kMaxRent, 'N', "255", true},
      {kMaxRent, 'N', "999999", true},
      {kMinSale, 'N', "99999999", true},
      {kMinSale, 'N', "-5", false, 0, 99999999},
      {kMaxSale, 'N', "254", false, 255, 99999999},
      {kMaxSale, 'N', "99999999", true},
      {kDistricts, 'N', "0", false, 1, 28},
      {kDistricts, 'N', "29", false, 1, 28},
      {kDistricts, 'N', "1", true},
      {kDistricts, 'N', "28", true},
  };
  for (const BoundCase& c : cases) CheckBound(c);
}

TEST(DataCheckStage, LetterInNumberAsksForNumbersOnly) {
  const std::string numbersOnly =
      "                            Numbers Only Please !                            ";
  struct Case {
    const NumericItem& item;
    // A blank between digits counts as a wrong character too, so "1 000" is refused and not read
    // as 1.
    std::string typed;
  } cases[] = {{kMinFloor, "12a"}, {kMaxRent, "x"}, {kMinSale, "1 000"}, {kDistricts, "1a"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item.name) + " " + c.typed);
    {
      Scenario sc(DataCheckConfig());
      sc.Type(ToItem(c.item) + Edit(c.typed, c.item.width));
      RunUntilInputEnds(sc);
      EXPECT_EQ(sc.Text(1, 25, 77), numbersOnly);
      // The message is centred with 28 blanks before it, so column 29 is its first letter.
      EXPECT_EQ(sc.Attr(29, 25), kMessage);
    }
    {
      Scenario sc(DataCheckConfig());
      sc.Type(ToItem(c.item) + Edit(c.typed, c.item.width) + " " +
                   Entry(c.item.retry, c.item.width) + AfterItem(c.item));
      RunStage(sc);
      EXPECT_EQ(c.item.field(sc.session.Config), std::stoll(c.item.retry));
      EXPECT_EQ(sc.console.KeysLeft(), 0u);
    }
  }
}

// The unit of area set in the printer driver stage decides the floor-area
// bounds of the data checking stage that follows in the same run.
TEST(DataCheckStage, FloorAreaBoundsFollowTheUnitSetInThePrinterStage) {
  struct Case {
    char storedUnit;
    char typedUnit;
    std::string refused, accepted;
    std::int32_t maximum;
  } cases[] = {
      {'N', 'y', "766", "765", 765},
      {'Y', 'n', "7651", "7650", 7650},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("unit typed ") + c.typedUnit);
    ConfigRecord config = DataCheckConfig();
    config.MetricAreas = c.storedUnit;
    // kMetricAreasItem counts from 1, unlike the index in NumericItem, so one less is skipped
    // before the unit is opened. The unit is a single key, the remaining items are declined, and
    // Enter accepts the printer form.
    const std::string printer =
        "y" + SkipItems(setup_keys::kMetricAreasItem - 1) + "\r" + c.typedUnit +
        SkipItems(setup_keys::kPrinterItems - setup_keys::kMetricAreasItem) + "\r";
    {
      Scenario sc(config);
      // In the first case 766 would pass under the stored N, whose limit is 7650, so its refusal
      // can only come from the unit just typed.
      sc.Type(printer + "y" + Edit(c.refused, 4));
      RunUntilInputEnds(sc, RunBothStages);
      const std::string message = RangeMessage(0, c.maximum);
      EXPECT_EQ(sc.Text(1, 25, static_cast<int>(message.size())), message);
      EXPECT_EQ(sc.session.OldConfig.MetricAreas, c.storedUnit);
    }
    {
      Scenario sc(config);
      // Refused, a key, then accepted for the minimum; accepted for the maximum.
      sc.Type(printer + "y" + Edit(c.refused, 4) + " " + Entry(c.accepted, 4) +
                   Edit(c.accepted, 4) + SkipItems(kItems - 2) + "\r");
      RunBothStages(sc);
      EXPECT_EQ(sc.console.KeysLeft(), 0u);
      // A typed y is stored as Y, which matters because a lower-case y would count as feet in the
      // floor-area bounds.
      EXPECT_EQ(sc.session.Config.MetricAreas, static_cast<char>(UpCase(c.typedUnit)));
      EXPECT_EQ(sc.session.Config.MinFloorArea, std::stoi(c.accepted));
      EXPECT_EQ(sc.session.Config.MaxFloorArea, std::stoi(c.accepted));
    }
  }
}

TEST(DataCheckStage, WritesNoFile) {
  Scenario sc(DataCheckConfig());
  // A value is changed and the form accepted, so even a complete edit has to stay in the session's
  // configuration.
  sc.Type("y" + Edit("10", 4) + SkipItems(kItems - 1) + "\r");
  RunStage(sc);
  EXPECT_TRUE(sc.files.Names().empty());
}

}  // namespace
}  // namespace qv
