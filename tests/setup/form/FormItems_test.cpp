// The form items: texts, numbers within bounds and Y/N flags as the user edits them.
#include "setup/form/FormItems.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/testing/FakeConsole.h"

namespace qv {
namespace {

// A shaded form with one field, "Code:" from column 2 and its value from
// column 7 on row 5.
class FormItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit.PaintForm();
    WriteAt(screen, 2, 5, "Code:old");
  }

  FakeConsole console;
  TextScreen& screen = console.Screen();
  FormKit kit{console};
};

struct TextCase {
  const char* name;
  std::string keys;
  int width;
  std::string field;     // ShortString<4> after the item
  std::string capitals;  // its capital copy
};

class TextItemTest : public FormItemsTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextItemTest, StoresWhatWasTypedWhenTheUserEdits) {
  const TextCase& k = GetParam();
  ShortString<4> field("old");
  ShortString<4> capitals("OLD");
  console.Type(k.keys);
  EditTextItem(kit, TextItem{7, 5, k.width}, field, capitals);
  EXPECT_EQ(field.Text(), k.field);
  EXPECT_EQ(capitals.Text(), k.capitals);
  EXPECT_EQ(console.KeysLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TextItemTest,
    ::testing::Values(TextCase{"DeclinedKeepsTheField", "n", 4, "old", "OLD"},
                      TextCase{"EnterThenTextReplacesIt", "\rab\r", 4, "ab", "AB"},
                      TextCase{"AnEmptyEntryEmptiesIt", "\r\r", 4, "", ""},
                      // the width ends the entry without Enter
                      TextCase{"TheWidthEndsTheEntry", "\rxyz", 3, "xyz", "XYZ"},
                      // the field keeps what it can hold
                      TextCase{"AWiderEntryIsCutToTheField", "\rabcde\r", 6, "abcd", "ABCD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormItemsTest, ATextItemWithoutACapitalCopyStoresTheText) {
  ShortString<3> field("old");
  console.Type("\rq\r");
  EditTextItem(kit, TextItem{7, 5, 3}, field);
  EXPECT_EQ(field.Text(), "q");
}

struct NumberCase {
  const char* name;
  std::string keys;
  std::optional<std::int32_t> accepted;
  int beeps;
};

class NumberItemTest : public FormItemsTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberItemTest, TakesOnlyANumberWithinItsBounds) {
  const NumberCase& k = GetParam();
  std::uint8_t field = 3;
  console.Type(k.keys);
  const NumberItem item{7, 5, 3, 1, 9};
  // Through the field, as the stages use it, and the value it was given.
  EditNumberItem(kit, item, field);
  EXPECT_EQ(field, k.accepted.value_or(3));
  EXPECT_EQ(console.Beeps(), k.beeps);
  EXPECT_EQ(console.KeysLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, NumberItemTest,
    ::testing::Values(NumberCase{"DeclinedKeepsTheField", "n", std::nullopt, 0},
                      NumberCase{"AcceptedAtOnce", "\r7\r", 7, 0},
                      NumberCase{"TheBoundsThemselvesAreIn", "\r9\r", 9, 0},
                      // refused (one beep), a key to go on, then asked again
                      NumberCase{"AboveTheMaximumIsAskedAgain", "\r10\rx8\r", 8, 1},
                      NumberCase{"BelowTheMinimumIsAskedAgain", "\r0\rx1\r", 1, 1},
                      NumberCase{"NotANumberIsAskedAgain", "\rab\rx$9\r", 9, 1},
                      NumberCase{"RefusedTwice", "\r-1\rx\rx5\r", 5, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormItemsTest, ANumberItemReportsWhetherTheUserEdited) {
  console.Type("n\r4\r");
  const NumberItem item{7, 5, 2, 0, 99};
  EXPECT_EQ(EditNumberItem(kit, item), std::nullopt);
  EXPECT_EQ(EditNumberItem(kit, item), 4);
}

TEST_F(FormItemsTest, AFlagItemTakesOnlyYOrN) {
  char flag = 'N';
  console.Type("n");  // declined: the flag stays
  EditFlagItem(kit, FlagItem{7, 5}, flag);
  EXPECT_EQ(flag, 'N');
  console.Type("\rqy");  // a key other than Y or N is asked again
  EditFlagItem(kit, FlagItem{7, 5}, flag);
  EXPECT_EQ(flag, 'Y');
  EXPECT_EQ(console.KeysLeft(), 0u);
}

TEST_F(FormItemsTest, PassesRepeatUntilEnterAtTheHelpLine) {
  struct Case {
    std::string helpLineKeys;
    int passes;
  };
  for (const Case& c : {Case{"\r", 1}, Case{"x\r", 2}, Case{"ny\r", 3}}) {
    console.Type(c.helpLineKeys);
    int passes = 0;
    EditUntilEnterAtHelpLine(kit, [&] { ++passes; });
    EXPECT_EQ(passes, c.passes) << c.helpLineKeys;
    EXPECT_EQ(kit.LastKey, Key::Enter);
    EXPECT_EQ(console.KeysLeft(), 0u);
  }
}

}  // namespace
}  // namespace qv
