// Scenarios of the printer driver stage, driven through the fake console.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DosError.h"
#include "tests/setup/Scenario_support.h"
#include "tests/support/SetupKeys.h"

namespace qv {
namespace {

using test::FieldBytes;
using test::Scenario;

constexpr int kItems = setup_keys::kPrinterItems;
constexpr std::uint8_t kNormal = 0x1F, kField = 0x30, kMessage = 0x1C;  // mode 3
const std::string kNumbersOnly =
    "                            Numbers Only Please !                            ";

ConfigRecord PrinterConfig() {
  ConfigRecord c = test::SampleConfig();
  c.PrintoutMessage = "Homes of distinction";
  c.PrnEnlargedOn = "\x1bW1";
  c.PrnEnlargedOff = "\x1bW0";
  c.EjectAfterPrint = 'N';
  c.LeftMargin = 2;
  c.CurrencySymbol = "$";
  return c;
}

void RunStage(Scenario& sc) { PrinterDriverStage(sc.session); }

// Runs until the script is used up while a key is awaited, to look at the
// screen at that moment.
void RunUntilInputEnds(Scenario& sc) {
  sc.console.SetPollBudget(1000);
  EXPECT_THROW(PrinterDriverStage(sc.session), InputEnded) << sc.Dump();
}

// Keys typed into a field already open: Enter ends an entry shorter than the field.
std::string Entry(const std::string& text, int width) {
  return text + (static_cast<int>(text.size()) < width ? "\r" : "");
}

std::vector<std::uint8_t> Byte(std::uint8_t b) { return {b}; }

TEST(PrinterDriverStage, AnswerNoLeavesConfigAndScreenFormless) {
  Scenario sc(PrinterConfig());
  sc.Type("n");
  RunStage(sc);
  EXPECT_EQ(sc.config().Encode(), PrinterConfig().Encode());
  EXPECT_EQ(sc.Text(12, 12, 57), "Do you want to re-configure the printer driver etc. Y/N. ");
  EXPECT_EQ(sc.console.BorderWrites(), 0) << "no form is painted";
  EXPECT_EQ(sc.console.KeysLeft(), 0u);
}

TEST(PrinterDriverStage, FormShowsCaptionsWithValuesBehindThem) {
  ConfigRecord config = PrinterConfig();
  // Stored values are shown as they are, even outside the accepted ranges.
  config.LeftMargin = 12;
  config.ClientPageLength = 100;
  config.EjectAfterPrint = 'Y';
  Scenario sc(config);
  sc.Type("y");
  RunUntilInputEnds(sc);  // waiting at the first item

  struct Caption {
    int column, row;
    std::string caption, value;
    int valueColumn;
  };
  const std::vector<Caption> form = {
      {4, 9, "Message to Appear on Printout: ", "Homes of distinction", 35},
      {4, 11, "General Reset Code   :", "\x1b@", 26},
      {40, 11, "Set Near Letter Qual.:", "\x1bx1", 62},
      {4, 13, "Set Underline        :", "\x1b-1", 26},
      {40, 13, "Cancel Underline     :", "\x1b-0", 62},
      {4, 15, "Set Enlarged Charact :", "\x1bW1", 26},
      {40, 15, "Cancel Enlarged Char :", "\x1bW0", 62},
      {4, 17, "Eject after printing :", "Y", 26},
      {40, 17, "Size of Left Margin  :", "12", 62},
      {4, 19, "Currency Symbol      :", "$", 26},
      {40, 19, "Measure areas in metres Y/N :", "N", 69},
      {4, 21, "Client R. page length:", "100", 26},
      {40, 21, "Intrnl R. page length:", "60", 62},
  };
  for (const Caption& c : form) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(sc.Text(c.column, c.row, static_cast<int>(c.caption.size())), c.caption);
    EXPECT_EQ(c.column + static_cast<int>(c.caption.size()), c.valueColumn);
    EXPECT_EQ(sc.Text(c.valueColumn, c.row, static_cast<int>(c.value.size())), c.value);
    const int after = c.valueColumn + static_cast<int>(c.value.size());
    EXPECT_EQ(sc.screen().CharAt(c.column - 1, c.row), ShadeChar);
    EXPECT_EQ(sc.screen().CharAt(after, c.row), ShadeChar);
    EXPECT_EQ(sc.Attr(after - 1, c.row), kNormal);
  }
  EXPECT_EQ(sc.Text(30, 4, 20), "** PRINTER DRIVER **");
  // Rows between the items are shade from edge to edge.
  for (int row : {1, 10, 12, 22})
    EXPECT_EQ(sc.Row(row), std::string(80, static_cast<char>(ShadeChar))) << row;
  EXPECT_EQ(sc.console.Border(), 1);
  // The first item is offered: the message's caption runs up to its field at column 34.
  EXPECT_EQ(sc.Text(1, 24, 63), "To edit this item Press Enter, any other key moves to next item");
  EXPECT_EQ(sc.Attr(4, 9), kNormal ^ 0x7F);
  EXPECT_EQ(sc.Attr(33, 9), kNormal ^ 0x7F);
  EXPECT_EQ(sc.Attr(34, 9), kNormal);
}

TEST(PrinterDriverStage, FullEditStoresEveryItemAsTyped) {
  const ConfigRecord before = PrinterConfig();
  Scenario sc(before);
  sc.Type("y");
  sc.EditItem("Best homes in town", 45);
  sc.EditItem("\x1b" "E", 3);
  sc.EditItem("\x1bx0", 3);  // three characters end the entry without Enter
  sc.EditItem("\x1b-\x01", 3);
  sc.EditItem("\x1b-\x02", 3);
  sc.EditItem("\x0e", 3);
  sc.EditItem("", 3);  // an empty code
  sc.Type("\ry");      // eject after printing
  sc.EditItem("0", 1);
  sc.EditItem("EUR", 4);
  sc.Type("\ry");  // measure areas in metres
  sc.EditItem("72", 2);
  sc.EditItem("48", 2);
  sc.Type("\r");  // help line 1: accept
  RunStage(sc);
  EXPECT_EQ(sc.console.KeysLeft(), 0u);

  const ConfigRecord& after = sc.config();
  EXPECT_EQ(test::ChangedFields(before, after),
            (std::vector<std::string>{"LeftMargin", "ClientPageLength", "InternalPageLength",
                                      "PrintoutMessage", "PrnReset", "PrnNlqOn", "PrnUnderlineOn",
                                      "PrnUnderlineOff", "PrnEnlargedOn", "PrnEnlargedOff",
                                      "MetricAreas", "EjectAfterPrint", "CurrencySymbol"}));
  EXPECT_EQ(FieldBytes(after, "LeftMargin"), Byte(0));
  EXPECT_EQ(FieldBytes(after, "ClientPageLength"), Byte(72));
  EXPECT_EQ(FieldBytes(after, "InternalPageLength"), Byte(48));
  EXPECT_EQ(FieldBytes(after, "MetricAreas"), Byte('Y'));
  EXPECT_EQ(FieldBytes(after, "EjectAfterPrint"), Byte('Y'));
  // Texts keep the old bytes behind their new length.
  EXPECT_EQ(FieldBytes(after, "PrintoutMessage"),
            test::StoredBytes(before.PrintoutMessage, "Best homes in town"));
  EXPECT_EQ(FieldBytes(after, "PrnReset"), test::StoredBytes(before.PrnReset, "\x1b" "E"));
  EXPECT_EQ(FieldBytes(after, "PrnNlqOn"), test::StoredBytes(before.PrnNlqOn, "\x1bx0"));
  EXPECT_EQ(FieldBytes(after, "PrnUnderlineOn"),
            test::StoredBytes(before.PrnUnderlineOn, "\x1b-\x01"));
  EXPECT_EQ(FieldBytes(after, "PrnUnderlineOff"),
            test::StoredBytes(before.PrnUnderlineOff, "\x1b-\x02"));
  EXPECT_EQ(FieldBytes(after, "PrnEnlargedOn"), test::StoredBytes(before.PrnEnlargedOn, "\x0e"));
  EXPECT_EQ(FieldBytes(after, "PrnEnlargedOff"), (std::vector<std::uint8_t>{0, 0x1b, 'W', '0'}));
  EXPECT_EQ(FieldBytes(after, "CurrencySymbol"), test::StoredBytes(before.CurrencySymbol, "EUR"));
  // The edited message stands from column 34, where it was typed.
  EXPECT_EQ(sc.Text(34, 9, 19), "Best homes in town ");
}

TEST(PrinterDriverStage, PrinterCodesAreStoredExactlyAsTyped) {
  struct Case {
    const char* what;
    std::string keys;
    std::string stored;
  } cases[] = {
      {"escape and a letter", "\x1b@\r", "\x1b@"},
      {"escape alone", "\x1b\r", "\x1b"},
      {"empty entry", "\r", ""},
      {"three characters end the entry", "\x1bW\x01", "\x1bW\x01"},
      {"backspace takes back a character", "\x1bX\b@\r", "\x1b@"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario sc(PrinterConfig());
    sc.Type("yn\r" + c.keys);  // the message is skipped, the reset code edited
    sc.SkipItems(kItems - 2);
    sc.Type("\r");
    RunStage(sc);
    EXPECT_EQ(sc.config().PrnReset.Text(), c.stored);
    EXPECT_EQ(sc.config().PrnReset.Raw()[0], c.stored.size());
    EXPECT_EQ(sc.console.KeysLeft(), 0u);
  }
}

TEST(PrinterDriverStage, ReEditAfterHelpLineStartsAtFirstItemOverTheScreen) {
  Scenario sc(PrinterConfig());
  sc.Type("y");
  sc.EditItem("Sea views", 45);
  sc.EditItem("\x1b" "E", 3);
  sc.SkipItems(kItems - 2);
  sc.Type("x");   // help line 1: edit again
  sc.Type("\r");  // the message is offered first again
  RunUntilInputEnds(sc);
  // The reminder under the field reads back what the screen shows: the typed
  // text and the blanks behind it, up to the shade in column 79.
  EXPECT_EQ(sc.Text(33, 10, 46), ":Sea views" + std::string(36, ' '));
  EXPECT_EQ(sc.Attr(33, 10), kField);
  EXPECT_EQ(sc.screen().CharAt(79, 10), ShadeChar);
  EXPECT_EQ(sc.console.BorderWrites(), 1) << "the form is not painted again";
}

TEST(PrinterDriverStage, ReEditKeepsEarlierPassAndTakesTheNewEntry) {
  Scenario sc(PrinterConfig());
  sc.Type("y");
  sc.EditItem("First", 45);
  sc.EditItem("\x1b" "E", 3);
  sc.SkipItems(kItems - 2);
  sc.Type("x");
  sc.EditItem("Second", 45);
  sc.SkipItems(kItems - 1);
  sc.Type("\r");
  RunStage(sc);
  EXPECT_EQ(sc.config().PrintoutMessage.Text(), "Second");
  EXPECT_EQ(sc.config().PrnReset.Text(), "\x1b" "E");
  EXPECT_EQ(sc.console.KeysLeft(), 0u);
}

// Each numeric item, by its place in the edit pass (from 0) and its width.
struct NumericItem {
  const char* name;
  int index;
  int width;
  std::uint8_t (*field)(const ConfigRecord&);
};
template <auto Member>
std::uint8_t Get(const ConfigRecord& c) {
  return c.*Member;
}
const NumericItem kLeftMargin{"LeftMargin", 8, 1, Get<&ConfigRecord::LeftMargin>};
const NumericItem kClientPages{"ClientPageLength", 11, 2, Get<&ConfigRecord::ClientPageLength>};
const NumericItem kInternalPages{"InternalPageLength", 12, 2,
                                 Get<&ConfigRecord::InternalPageLength>};

// Keys up to the edit prompt of `item`, and from after it to the end of the stage.
void ToItem(Scenario& sc, const NumericItem& item) {
  sc.Type("y");
  sc.SkipItems(item.index);
}
void AfterItem(Scenario& sc, const NumericItem& item) {
  sc.SkipItems(kItems - 1 - item.index);
  sc.Type("\r");
}

TEST(PrinterDriverStage, NumbersWithinTheBoundsAreAccepted) {
  struct Case {
    const NumericItem& item;
    std::string typed;
    std::uint8_t stored;
  } cases[] = {
      {kLeftMargin, "0", 0},    {kLeftMargin, "9", 9},      {kClientPages, "66", 66},
      {kClientPages, "72", 72}, {kInternalPages, "48", 48}, {kInternalPages, "72", 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item.name) + " " + c.typed);
    Scenario sc(PrinterConfig());
    ToItem(sc, c.item);
    sc.EditItem(c.typed, static_cast<std::size_t>(c.item.width));
    AfterItem(sc, c.item);
    RunStage(sc);
    EXPECT_EQ(c.item.field(sc.config()), c.stored);
    EXPECT_EQ(sc.console.KeysLeft(), 0u);
  }
}

TEST(PrinterDriverStage, RefusedNumbersShowTheBoundsAndAreAskedAgain) {
  struct Case {
    const NumericItem& item;
    std::string typed;
    std::string message;  // row 25 while the refusal waits for a key
  } cases[] = {
      {kClientPages, "65", "         Value out of Range : Minimum = 66, Maximum = 72"},
      {kClientPages, "73", "         Value out of Range : Minimum = 66, Maximum = 72"},
      {kClientPages, "48", "         Value out of Range : Minimum = 66, Maximum = 72"},
      {kInternalPages, "47", "         Value out of Range : Minimum = 48, Maximum = 72"},
      {kInternalPages, "73", "         Value out of Range : Minimum = 48, Maximum = 72"},
      {kLeftMargin, "x", kNumbersOnly},
      {kLeftMargin, "-", kNumbersOnly},
      {kClientPages, "7a", kNumbersOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item.name) + " " + c.typed);
    const auto width = static_cast<std::size_t>(c.item.width);
    {
      Scenario sc(PrinterConfig());
      ToItem(sc, c.item);
      sc.EditItem(c.typed, width);
      RunUntilInputEnds(sc);
      EXPECT_EQ(sc.Text(1, 25, static_cast<int>(c.message.size())), c.message);
      EXPECT_EQ(sc.Attr(10, 25), kMessage);
      EXPECT_EQ(c.item.field(sc.config()), c.item.field(PrinterConfig()));
    }
    {
      // A key dismisses the refusal and the same item is typed again.
      const std::string good = c.item.width == 1 ? "7" : "70";
      Scenario sc(PrinterConfig());
      ToItem(sc, c.item);
      sc.EditItem(c.typed, width);
      sc.Type(" " + Entry(good, c.item.width));
      AfterItem(sc, c.item);
      RunStage(sc);
      EXPECT_EQ(c.item.field(sc.config()), std::stoi(good));
      EXPECT_EQ(sc.console.KeysLeft(), 0u);
      EXPECT_EQ(sc.Row(25), std::string(80, ' ')) << "the message is cleared";
    }
  }
}

TEST(PrinterDriverStage, UnitOfAreaTakesOnlyYesOrNo) {
  Scenario sc(PrinterConfig());
  sc.Type("y");
  sc.SkipItems(10);
  sc.Type("\rx1y");  // refused keys are echoed and replaced
  sc.SkipItems(2);
  sc.Type("\r");
  RunStage(sc);
  EXPECT_EQ(sc.config().MetricAreas, 'Y');
  EXPECT_EQ(sc.Text(69, 19, 1), "Y");
  EXPECT_EQ(sc.console.KeysLeft(), 0u);
}

TEST(PrinterDriverStage, WritesNoFile) {
  Scenario sc(PrinterConfig());
  sc.Type("y");
  sc.EditItem("Any", 45);
  sc.SkipItems(kItems - 1);
  sc.Type("\r");
  RunStage(sc);
  EXPECT_TRUE(sc.files.Names().empty());
}

}  // namespace
}  // namespace qv
