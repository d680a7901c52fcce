// The form kit's operations: the beep, shading, inverted fields, the edit question, the idle wait.
#include "setup/form/FormKit.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "common/Tables.h"
#include "platform/DosError.h"
#include "platform/Keys.h"
#include "platform/testing/FakeConsole.h"

namespace qv {
namespace {

// The fake console, with a copy of the screen taken at every key read and at
// every poll for a key (what the user saw while the program waited) and, on
// request, a number of polls that find no key before the scripted keys become
// visible.
class WatchedConsole : public FakeConsole {
 public:
  // One copy is pushed before the base class hands out the key, so entry i is the screen just
  // before key i was taken and shows the effect of key i - 1. Tests pick entries by counting typed
  // keys from 0.
  std::vector<TextScreen> atRead;
  std::vector<TextScreen> atPoll;
  // Counts down by one at each poll and stays at 0 after that, so polls then go to the base class
  // again. Set it before the call whose wait is to be idle.
  int idlePolls = 0;
  // Filled during idle polls and by nothing else, so its size also proves how many of the idle
  // polls a wait used up.
  std::vector<std::uint64_t> idleVersions;

  bool KeyPressed() override {
    atPoll.push_back(screen_);
    if (idlePolls > 0) {
      --idlePolls;
      idleVersions.push_back(screen_.Version());
      return false;
    }
    return FakeConsole::KeyPressed();
  }
  std::uint8_t ReadKey() override {
    atRead.push_back(screen_);
    return FakeConsole::ReadKey();
  }
};

// Takes the column before the row, while RowText takes the row first and an inclusive last column:
// length 3 from column 10 reads columns 10 to 12.
std::string Cells(const TextScreen& s, int column, int row, int length) {
  return s.RowText(row, column, column + length - 1);
}

std::string Shade(int n) { return std::string(static_cast<std::size_t>(n), static_cast<char>(ShadeChar)); }

// Mode 3's colour scheme unless a test sets another.
class FormKitTest : public ::testing::Test {
 protected:
  // NormalAttr and the text attribute start out equal here. A test that must tell which of the two
  // an operation uses, or whether the attribute is restored, first sets another one such as 0x07.
  void SetUp() override {
    kit.NormalAttr = 0x1F;
    kit.FieldAttr = 0x30;
    kit.MessageAttr = 0x1C;
    kit.HighlightRule = 0x1F;
    screen.SetTextAttr(0x1F);
  }

  // Writes text straight into the cells, as a form's captions stand there.
  void Put(int column, int row, std::string_view text, std::uint8_t attr = 0x1F) {
    // The text is not clipped here, so the caller keeps column + size - 1 within 80. The cast to
    // an unsigned byte keeps codes above 127 from turning negative.
    for (std::size_t i = 0; i < text.size(); ++i)
      screen.SetCell(column + static_cast<int>(i), row, static_cast<std::uint8_t>(text[i]), attr);
  }

  // A shaded form with the district field "Dist 01:" at columns 2 to 9 and its
  // value, blanks included, from column 10 on row 5.
  void DistrictForm(std::string_view value = "West End  ") {
    // Shading has to come first, because it fills rows 1 to 22 and would wipe out the field on row
    // 5. The default value takes columns 10 to 19, which leaves shade at columns 1 and 20 as the
    // borders of label and value.
    kit.PaintForm();
    Put(2, 5, "Dist 01:");
    Put(10, 5, value, 0x30);
  }

  // Screen rows 1 to 23 as text and attributes, to show that nothing changed there.
  std::vector<std::uint8_t> Rows1To23() const {
    // A cell takes two bytes, so 23 rows of 80 columns are 3680 bytes. Row 24 is left out because
    // the prompts are written there.
    const auto& m = screen.Memory();
    return {m.begin(), m.begin() + 23 * 80 * 2};
  }

  // Members are built in the order of their declaration: the console must exist before the kit
  // that is given it and before the reference to its screen is bound.
  WatchedConsole console;
  FormKit kit{console};
  TextScreen& screen = console.Screen();
};

TEST_F(FormKitTest, BeepIsA200MillisecondToneOf560Hertz) {
  kit.Beep();
  EXPECT_EQ(console.Tones(), std::vector<unsigned>{560});
  EXPECT_EQ(console.TotalDelayMs(), 200u);
  EXPECT_EQ(console.Beeps(), 1);
}

TEST_F(FormKitTest, PaintFormShadesRows1To22AndLeavesTheRestAndTheAttributeAlone) {
  // 0x42 and 'x' differ from both the shade and the normal attribute, so a single stray write
  // below row 22 would show.
  for (int r = 23; r <= 25; ++r) Put(1, r, std::string(80, 'x'), 0x42);
  // Deliberately not NormalAttr: the shade must still come out as 0x1F, and 0x07 must stand again
  // afterwards.
  screen.SetTextAttr(0x07);
  kit.PaintForm();

  EXPECT_EQ(console.BorderWrites(), 1);
  EXPECT_EQ(console.Border(), 1);
  for (int r = 1; r <= 22; ++r) {
    EXPECT_EQ(console.Row(r), Shade(80)) << "row " << r;
    // ASSERT ends the test at the first wrong cell; EXPECT could report up to 1760 of them.
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(screen.AttrAt(c, r), 0x1F) << c << "," << r;
  }
  for (int r = 23; r <= 25; ++r) {
    EXPECT_EQ(console.Row(r), std::string(80, 'x'));
    EXPECT_EQ(screen.AttrAt(40, r), 0x42);
  }
  EXPECT_EQ(screen.TextAttr(), 0x07);
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 1);
}

// The expected values are an exclusive or with a mask that the rule selects: 15 gives 0xFF, as in
// 0x0F ^ 0xFF = 0xF0, and 31 gives 0x7F, as in 0x1F ^ 0x7F = 0x60. A new case can be worked out
// the same way.
struct InvertCase {
  std::uint8_t rule;
  std::uint8_t before;
  std::uint8_t after;
};

// FormKitTest is a plain fixture, so the parameter comes in through WithParamInterface as a second
// base; the other parameterized fixtures here do the same.
class InvertFieldTest : public FormKitTest, public ::testing::WithParamInterface<InvertCase> {};

TEST_P(InvertFieldTest, TogglesTheAttributesOfExactlyTheCountedCells) {
  const InvertCase k = GetParam();
  kit.HighlightRule = k.rule;
  Put(1, 3, "abcdef", k.before);

  // Column 2, row 3, four cells: columns 2 to 5 change, while columns 1 and 6 stand as guards
  // against an error of one at either end.
  kit.InvertField(2, 3, 4);
  EXPECT_EQ(console.Text(1, 3, 6), "abcdef");
  EXPECT_EQ(console.Attr(1, 3), k.before);
  for (int c = 2; c <= 5; ++c) EXPECT_EQ(console.Attr(c, 3), k.after) << "column " << c;
  EXPECT_EQ(console.Attr(6, 3), k.before);

  // The same call takes the highlight off again, since applying an exclusive or twice gives back
  // the first value.
  kit.InvertField(2, 3, 4);
  for (int c = 1; c <= 6; ++c) EXPECT_EQ(console.Attr(c, 3), k.before) << "column " << c;
}

INSTANTIATE_TEST_SUITE_P(
    HighlightRules, InvertFieldTest,
    ::testing::Values(InvertCase{15, 0x0F, 0xF0},   // grey and monochrome: all bits
                      InvertCase{15, 0x70, 0x8F},
                      InvertCase{15, 0xF0, 0x0F},   // blink bit inverted too
                      InvertCase{31, 0x1F, 0x60},   // colour: blink bit kept
                      InvertCase{31, 0x30, 0x4F},
                      InvertCase{31, 0x9F, 0xE0}));

TEST_F(FormKitTest, AskToEditFieldHighlightsTheLabelFoundByTheScanWhileItAsks) {
  DistrictForm();
  console.Type("\r");
  // The column passed is that of the value, not of the label. The label is found by going left
  // from column 9 until the shade at column 1.
  kit.AskToEditField(10, 5);

  ASSERT_EQ(console.atRead.size(), 1u);
  const TextScreen& asking = console.atRead[0];
  EXPECT_EQ(asking.AttrAt(1, 5), 0x1F);  // the shade before the label
  for (int c = 2; c <= 9; ++c) EXPECT_EQ(asking.AttrAt(c, 5), 0x60) << "column " << c;
  EXPECT_EQ(asking.AttrAt(10, 5), 0x30);  // the value is not highlighted
  EXPECT_EQ(Cells(asking, 1, 24, 63), "To edit this item Press Enter, any other key moves to next item");
  EXPECT_EQ(asking.AttrAt(1, 24), 0x1F);

  // Once the key is read the label must be back in its own attribute and the prompt row blank, so
  // the highlight seen above lasts no longer than the question.
  for (int c = 2; c <= 9; ++c) EXPECT_EQ(console.Attr(c, 5), 0x1F) << "column " << c;
  EXPECT_EQ(console.Row(24), std::string(80, ' '));
}

TEST_F(FormKitTest, EnterShowsTheValueBlanksIncludedUnderTheFieldAfterAColon) {
  DistrictForm("West End  ");
  console.Type("\r");
  kit.AskToEditField(10, 5);

  EXPECT_EQ(kit.EditAnswer, 'Y');
  // The colon stands under the last label cell, the value follows up to the shade.
  EXPECT_EQ(console.Text(8, 6, 13), Shade(1) + ":West End  " + Shade(1));
  // The colon at column 9 and the ten value cells at columns 10 to 19 carry the field attribute.
  // The value's two trailing blanks count, because the shade ends the scan and a blank does not.
  for (int c = 9; c <= 19; ++c) EXPECT_EQ(console.Attr(c, 6), 0x30) << "column " << c;
  EXPECT_EQ(console.Attr(20, 6), 0x1F);
  EXPECT_EQ(screen.TextAttr(), 0x1F);
  EXPECT_EQ(console.KeysLeft(), 0u);
}

// The codes are listed as the console delivers them: an extended key is two entries, 0 and then
// its second code.
struct OtherKey {
  const char* name;
  std::vector<std::uint8_t> keys;
};

class AskToEditFieldOtherKeyTest : public FormKitTest,
                                   public ::testing::WithParamInterface<OtherKey> {};

TEST_P(AskToEditFieldOtherKeyTest, AnswersNAndChangesNothingButThePromptRow) {
  DistrictForm();
  const auto before = Rows1To23();
  for (std::uint8_t k : GetParam().keys) console.TypeKey(k);
  // If the question read just the leading 0 of an extended key, two codes would be left instead of
  // one, and the next prompt would be answered by the stray code.
  console.Type("!");  // must still be waiting afterwards

  kit.AskToEditField(10, 5);
  EXPECT_EQ(kit.EditAnswer, 'N');
  EXPECT_EQ(Rows1To23(), before);
  EXPECT_EQ(console.Row(24), std::string(80, ' '));
  EXPECT_EQ(console.KeysLeft(), 1u);  // an extended key was read whole
  EXPECT_EQ(screen.TextAttr(), 0x1F);
}

// The Enter_scan case sends the code of Enter after a 0, which must not count as Enter. The names
// become parts of test names, where googletest takes letters, digits and underscores but no
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Keys, AskToEditFieldOtherKeyTest,
    ::testing::Values(OtherKey{"N", {'N'}}, OtherKey{"n", {'n'}}, OtherKey{"Escape", {Key::Escape}},
                      OtherKey{"Space", {' '}}, OtherKey{"Up", {0, Key::Up}},
                      OtherKey{"F1", {0, Key::F1}}, OtherKey{"Enter_scan", {0, Key::Enter}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormKitTest, AScanWithoutShadeStopsAtTheEdgesOfTheRow) {
  // Nothing but blanks on the row: the label runs to column 1 and the value
  // to column 80, and the scan ends there.
  console.Type("\r");
  kit.AskToEditField(10, 5);
  ASSERT_EQ(console.atRead.size(), 1u);
  // No form was painted, so the cells hold attribute 0x07, and the highlight makes it 0x07 ^ 0x7F
  // = 0x78.
  for (int c = 1; c <= 9; ++c) EXPECT_EQ(console.atRead[0].AttrAt(c, 5), 0x07 ^ 0x7F);
  EXPECT_EQ(console.atRead[0].AttrAt(10, 5), 0x07);
  // The value is columns 10 to 80, 71 blanks, and with the colon at column 9 that makes 72 cells.
  EXPECT_EQ(console.Text(9, 6, 72), ":" + std::string(71, ' '));
}

TEST_F(FormKitTest, IdleWaitsLeaveTheScreenUntouched) {
  // A backend sends the screen only when it changed; waiting for a key must not change it.
  DistrictForm();
  console.idlePolls = 5;
  console.Type("n");
  kit.AskToEditField(10, 5);
  ASSERT_EQ(console.idleVersions.size(), 5u);
  EXPECT_EQ(console.idleVersions.front(), console.idleVersions.back());

  // Cleared so that the next comparison covers the versions of one wait alone; prompts drawn
  // between two waits may change the screen.
  console.idleVersions.clear();
  console.idlePolls = 5;
  console.Type("ab\r");
  kit.EditLine(10, 5, 10);
  ASSERT_EQ(console.idleVersions.size(), 5u);
  EXPECT_EQ(console.idleVersions.front(), console.idleVersions.back());

  console.idleVersions.clear();
  console.idlePolls = 5;
  // 99 lies outside 0 to 9, so the refusal message has to wait for a key. A value within the
  // limits would end without a wait, and the idle polls would stay unused.
  kit.EditBuffer = "99";
  console.Type("x");
  kit.CheckRange(0, 9);
  ASSERT_EQ(console.idleVersions.size(), 5u);
  EXPECT_EQ(console.idleVersions.front(), console.idleVersions.back());
}

TEST_F(FormKitTest, AWaitForAKeyThatNeverComesEnds) {
  DistrictForm();
  // No key is scripted, so the limit on polls is what ends both waits. The test expects InputEnded
  // to pass through the kit to its caller.
  console.SetPollBudget(50);
  EXPECT_THROW(kit.AskToEditField(10, 5), InputEnded);
  EXPECT_THROW(kit.EditLine(10, 5, 5), InputEnded);
}

// EditLine ------------------------------------------------------------------

TEST_F(FormKitTest, EditLineBlanksTheOldValueAndTakesTheTypedText) {
  DistrictForm("Old Name");
  console.Type("Park\r");
  kit.EditLine(10, 5, 12);

  ASSERT_FALSE(console.atRead.empty());
  const TextScreen& typing = console.atRead[0];
  // The old value had 8 characters, yet all 12 cells of the maximum length are blanked, columns 10
  // to 21. The shade at column 22 shows that blanking stops there.
  EXPECT_EQ(Cells(typing, 10, 5, 13), std::string(12, ' ') + Shade(1));
  EXPECT_EQ(Cells(typing, 10, 24, 57), "Press Enter to Finish your entry and Backspace to Edit it");
  EXPECT_EQ(typing.WhereX(), 10);
  EXPECT_EQ(typing.WhereY(), 5);
  EXPECT_EQ(typing.CursorStart(), 0);
  EXPECT_EQ(typing.CursorEnd(), 7);
  // Entry 2 is taken before 'r' is read: 'P' and 'a' fill columns 10 and 11, so the cursor stands
  // at 12.
  EXPECT_EQ(console.atRead[2].WhereX(), 12);  // the cursor follows the text

  EXPECT_EQ(kit.EditBuffer.Text(), "Park");
  EXPECT_EQ(kit.EditBufferUpper.Text(), "PARK");
  EXPECT_EQ(kit.EditLength, 4);
  // After an edit LastKey is 255 and not the 13 of the Enter that ended it, so a caller can't
  // learn from it how the entry ended.
  EXPECT_EQ(kit.LastKey, 255);
  EXPECT_EQ(console.Text(10, 5, 13), "Park" + std::string(8, ' ') + Shade(1));
  EXPECT_EQ(console.Attr(10, 5), 0x1F);
  EXPECT_EQ(console.Row(24), std::string(80, ' '));
  EXPECT_EQ(screen.TextAttr(), 0x1F);
  EXPECT_EQ(console.Beeps(), 0);
}

TEST_F(FormKitTest, EditLineEndsByItselfAtMaxLength) {
  DistrictForm();
  console.Type("abcd");
  // The third character fills the field and ends the entry without Enter. A script that types a
  // value of full length must therefore not add one, or the Enter would go to the next prompt.
  kit.EditLine(10, 5, 3);
  EXPECT_EQ(kit.EditBuffer.Text(), "abc");
  EXPECT_EQ(console.KeysLeft(), 1u);  // 'd' was not read
}

TEST_F(FormKitTest, EnterAtOnceLeavesBothBuffersEmpty) {
  // Both buffers start with old text, so an edit that stored nothing and forgot to clear them
  // would be noticed.
  kit.EditBuffer = "left over";
  kit.EditBufferUpper = "LEFT OVER";
  console.Type("\r");
  kit.EditLine(10, 5, 8);
  EXPECT_EQ(kit.EditBuffer.Text(), "");
  EXPECT_EQ(kit.EditBufferUpper.Text(), "");
  EXPECT_EQ(kit.EditLength, 0);
}

struct EditCase {
  const char* name;
  std::vector<std::uint8_t> keys;
  std::string buffer;
  std::string upper;
  int beeps;
};

class EditLineKeysTest : public FormKitTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditLineKeysTest, StoresWhatTheKeysLeave) {
  const EditCase& k = GetParam();
  DistrictForm();
  for (std::uint8_t key : k.keys) console.TypeKey(key);
  // A maximum of 20 is longer than what any case types, so it is Enter that ends the entry and not
  // the length.
  kit.EditLine(10, 5, 20);
  EXPECT_EQ(kit.EditBuffer.Text(), k.buffer);
  EXPECT_EQ(kit.EditBufferUpper.Text(), k.upper);
  EXPECT_EQ(kit.EditLength, k.buffer.size());
  EXPECT_EQ(console.Beeps(), k.beeps);
  EXPECT_EQ(console.KeysLeft(), 0u);
}

// In the third backspace case the first Backspace erases 'a' and the other two find nothing, hence
// 2 beeps. An ignored extended key beeps once for its two codes, and code 255 is dropped without a
// beep. In the expected strings a hex escape runs on through every hex digit, so no character from
// 0 to 9 or a to f may follow one directly.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditLineKeysTest,
    ::testing::Values(
        EditCase{"BackspaceRemovesTheLastCharacter", {'a', 'b', Key::Backspace, 'c', Key::Enter}, "ac", "AC", 0},
        EditCase{"BackspaceWithNothingTypedBeeps", {Key::Backspace, 'x', Key::Enter}, "x", "X", 1},
        EditCase{"BackspacePastTheStartBeepsEachTime", {'a', Key::Backspace, Key::Backspace, Key::Backspace, Key::Enter}, "", "", 2},
        EditCase{"ArrowKeyBeepsAndIsIgnored", {'a', 0, Key::Left, 'b', Key::Enter}, "ab", "AB", 1},
        EditCase{"FunctionKeyBeepsAndIsIgnored", {0, Key::F1, Key::Enter}, "", "", 1},
        EditCase{"Code255IsIgnored", {'a', 255, Key::Enter}, "a", "A", 0},
        EditCase{"ControlCharactersAreTaken", {Key::Escape, 1, 7, 'q', Key::Enter}, "\x1b\x01\x07q", "\x1b\x01\x07Q", 0},
        EditCase{"OnlyLettersAToZAreUpCased", {'z', '1', 0x9C, 0x84, '{', Key::Enter}, "z1\x9c\x84{",
                 "Z1\x9c\x84{", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormKitTest, BackspaceBlanksTheCellAndMovesTheCursorBack) {
  DistrictForm();
  console.Type("ab\bc\r");
  kit.EditLine(10, 5, 6);
  // Five keys are read: 'a', 'b', Backspace, 'c', Enter. Entry 3, taken before 'c', is therefore
  // the first copy that shows the result of Backspace.
  ASSERT_EQ(console.atRead.size(), 5u);
  EXPECT_EQ(Cells(console.atRead[3], 10, 5, 3), "a  ");  // before 'c'
  EXPECT_EQ(console.atRead[3].WhereX(), 11);
  EXPECT_EQ(console.Text(10, 5, 3), "ac ");
}

TEST_F(FormKitTest, ControlCharactersAreWrittenIntoTheField) {
  DistrictForm();
  // Escape does not cancel an entry: like code 1 it takes a cell and a place in the text, and
  // typing goes on after it.
  console.Type("\x1b\x01x\r");
  kit.EditLine(10, 5, 6);
  EXPECT_EQ(console.Text(10, 5, 4), "\x1b\x01x ");
}

TEST_F(FormKitTest, TheUpperCaseCopyKeepsTheFirst30Characters) {
  const std::string typed = "abcdefghijklmnopqrstuvwxyzabcdefghi";  // 35
  console.Type(typed + "\r");
  kit.EditLine(5, 3, 65);
  EXPECT_EQ(kit.EditBuffer.Text(), typed);
  EXPECT_EQ(kit.EditBufferUpper.Text(), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD");
}

TEST_F(FormKitTest, BackspaceBeyondThe30thCharacterKeepsTheUpperCaseCopyWhole) {
  // The copy holds the first 30 characters; erasing characters behind them
  // leaves it alone, erasing into them shortens it with the text.
  console.Type(std::string(33, 'k') + "\b\b\b" + "\b" + "\r");
  // The erasures take the text from 33 to 29 characters. The first three end at 30 and leave the
  // copy whole; the fourth removes character 30 from both.
  kit.EditLine(5, 3, 65);
  EXPECT_EQ(kit.EditBuffer.Text(), std::string(29, 'k'));
  EXPECT_EQ(kit.EditBufferUpper.Text(), std::string(29, 'K'));

  console.Type(std::string(32, 'k') + "\b" + "\r");
  // Here 32 less 1 leaves 31, still more than the copy holds, so the copy must keep all its 30
  // characters.
  kit.EditLine(5, 3, 65);
  EXPECT_EQ(kit.EditBufferUpper.Text(), std::string(30, 'K'));
}

TEST_F(FormKitTest, UnderlineAfterEditRepaintsTheRowBelowWithShade) {
  DistrictForm();
  // Stands in for the copy of the old value that AskToEditField leaves under the field after
  // Enter.
  Put(9, 6, ":West End", 0x30);
  kit.UnderlineAfterEdit = false;
  console.Type("a\r");
  kit.EditLine(10, 5, 5);
  EXPECT_EQ(console.Text(9, 6, 9), ":West End");

  kit.UnderlineAfterEdit = true;
  console.Type("a\r");
  kit.EditLine(10, 5, 5);
  // The whole row is shaded, not just the cells under the field, so with this flag set nothing
  // else on the row below survives an edit.
  EXPECT_EQ(console.Row(6), Shade(80));
  for (int c = 1; c <= 80; ++c) ASSERT_EQ(console.Attr(c, 6), 0x1F) << "column " << c;
  EXPECT_EQ(console.Text(10, 5, 5), "a    ");
}

// CheckRange -----------------------------------------------------------------

struct ConversionCase {
  const char* text;
  bool isNumber;
  // Read for cases that are numbers; for the rest the test expects CheckedValue to be 0.
  std::int32_t value;
};

class CheckRangeConversionTest : public FormKitTest,
                                 public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(CheckRangeConversionTest, ConvertsOrReportsNumbersOnly) {
  const ConversionCase& k = GetParam();
  kit.EditBuffer = k.text;
  console.Type("x");
  // The limits span every 32-bit value, so a refusal here can come from the conversion alone and
  // never from the range.
  kit.CheckRange(INT32_MIN, INT32_MAX);

  EXPECT_EQ(kit.ValueOk, k.isNumber);
  EXPECT_EQ(kit.CheckedValue, k.isNumber ? k.value : 0);
  if (k.isNumber) {
    EXPECT_EQ(console.Beeps(), 0);
    EXPECT_EQ(console.KeysLeft(), 1u);
  } else {
    // ShowMessage(9): one beep, the message on row 25 until a key is read.
    EXPECT_EQ(console.Beeps(), 1);
    ASSERT_EQ(console.atRead.size(), 1u);
    EXPECT_EQ(Cells(console.atRead[0], 1, 25, 77), std::string(MessageTableEntry(9)));
    EXPECT_EQ(kit.LastKey, 'x');
    EXPECT_EQ(console.Row(25), std::string(80, ' '));
  }
}

// Leading blanks are accepted, but trailing blanks and tabs are not, and a sign goes before the $.
// Hex digits give a magnitude and not a bit pattern: $80000000 is 2147483648 and too large, with a
// minus it is exactly INT32_MIN, and $FFFFFFFF is refused instead of becoming -1.
INSTANTIATE_TEST_SUITE_P(
    Texts, CheckRangeConversionTest,
    ::testing::Values(ConversionCase{"12", true, 12}, ConversionCase{"   12", true, 12},
                      ConversionCase{"0", true, 0}, ConversionCase{"+7", true, 7},
                      ConversionCase{"-5", true, -5}, ConversionCase{" -5", true, -5},
                      ConversionCase{"$1F", true, 31}, ConversionCase{"$1f", true, 31},
                      ConversionCase{"-$10", true, -16}, ConversionCase{"+$a", true, 10},
                      ConversionCase{"0000000000000000012", true, 12},
                      ConversionCase{"2147483647", true, INT32_MAX},
                      ConversionCase{"-2147483648", true, INT32_MIN},
                      ConversionCase{"$7FFFFFFF", true, INT32_MAX},
                      ConversionCase{"-$80000000", true, INT32_MIN},
                      ConversionCase{"", false, 0}, ConversionCase{"   ", false, 0},
                      ConversionCase{"12 ", false, 0}, ConversionCase{"1 2", false, 0},
                      ConversionCase{"a", false, 0}, ConversionCase{"12a", false, 0},
                      ConversionCase{"+", false, 0}, ConversionCase{"-", false, 0},
                      ConversionCase{"$", false, 0}, ConversionCase{"-$", false, 0},
                      ConversionCase{"+ 12", false, 0}, ConversionCase{"--1", false, 0},
                      ConversionCase{"$G", false, 0}, ConversionCase{"1F", false, 0},
                      ConversionCase{"1.5", false, 0}, ConversionCase{"\t12", false, 0},
                      ConversionCase{"2147483648", false, 0},
                      ConversionCase{"-2147483649", false, 0},
                      ConversionCase{"$80000000", false, 0},
                      ConversionCase{"$FFFFFFFF", false, 0},
                      ConversionCase{"99999999999999999999", false, 0}));

TEST_F(FormKitTest, NotANumberShowsNumbersOnlyPlease) {
  kit.EditBuffer = "abc";
  console.Type("q");
  kit.CheckRange(0, 9);
  ASSERT_EQ(console.atRead.size(), 1u);
  const TextScreen& shown = console.atRead[0];
  // The entry is 77 characters wide, 28 + 21 + 28, with its centring blanks included; the text
  // therefore begins at column 29.
  EXPECT_EQ(Cells(shown, 1, 25, 77), std::string(28, ' ') + "Numbers Only Please !" + std::string(28, ' '));
  EXPECT_EQ(shown.AttrAt(29, 25), 0x1C);
  EXPECT_EQ(Cells(shown, 28, 24, 25), "Press any key to Continue");
  EXPECT_FALSE(kit.ValueOk);
}

struct RangeCase {
  const char* text;
  std::int32_t minimum;
  std::int32_t maximum;
  bool ok;
  // The exact text of row 25 up to its last character, leading blanks included; left empty for
  // accepted values, where it is not looked at.
  std::string message;
};

class CheckRangeLimitsTest : public FormKitTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(CheckRangeLimitsTest, AcceptsTheLimitsAndExplainsARefusal) {
  const RangeCase& k = GetParam();
  kit.EditBuffer = k.text;
  console.Type("z");
  kit.CheckRange(k.minimum, k.maximum);

  EXPECT_EQ(kit.ValueOk, k.ok);
  if (k.ok) {
    EXPECT_EQ(console.Beeps(), 0);
    EXPECT_EQ(console.KeysLeft(), 1u);
    return;
  }
  EXPECT_EQ(console.Beeps(), 1);
  // The scripted key is there at the first poll, so one copy is expected, and it shows the message
  // as the user would see it.
  ASSERT_EQ(console.atPoll.size(), 1u);
  const TextScreen& shown = console.atPoll[0];
  EXPECT_EQ(shown.RowText(25), k.message + std::string(80 - k.message.size(), ' '));
  for (std::size_t i = 0; i < k.message.size(); ++i)
    ASSERT_EQ(shown.AttrAt(1 + static_cast<int>(i), 25), 0x1C) << "column " << i + 1;
  // This prompt differs from the one ShowMessage writes: it starts at column 25 instead of 28 and
  // spells "continue" in lower case.
  EXPECT_EQ(Cells(shown, 25, 24, 25), "Press any key to continue");
  EXPECT_EQ(Cells(shown, 1, 24, 24), std::string(24, ' '));
  EXPECT_EQ(shown.AttrAt(25, 24), 0x1F);

  EXPECT_EQ(kit.LastKey, 'z');
  EXPECT_EQ(console.Row(24), std::string(80, ' '));
  EXPECT_EQ(console.Row(25), std::string(80, ' '));
  EXPECT_EQ(console.Attr(1, 25), 0x1F);
  EXPECT_EQ(screen.TextAttr(), 0x1F);
}

// Both limits belong to the range: 0 and 9 pass for 0 to 9, while 65 fails for 66 to 72 and 254
// for 255 upwards. Negative limits are printed with their sign.
INSTANTIATE_TEST_SUITE_P(
    Limits, CheckRangeLimitsTest,
    ::testing::Values(
        RangeCase{"0", 0, 9, true, ""}, RangeCase{"9", 0, 9, true, ""},
        RangeCase{"-5", 0, 9, false, "         Value out of Range : Minimum = 0, Maximum = 9"},
        RangeCase{"10", 0, 9, false, "         Value out of Range : Minimum = 0, Maximum = 9"},
        RangeCase{"65", 66, 72, false, "         Value out of Range : Minimum = 66, Maximum = 72"},
        RangeCase{"-100", -50, -10, false,
                  "         Value out of Range : Minimum = -50, Maximum = -10"},
        RangeCase{"254", 255, 9999999, false,
                  "         Value out of Range : Minimum = 255, Maximum = 9999999"}));

TEST_F(FormKitTest, ARefusedValueKeepsItsConvertedNumber) {
  kit.EditBuffer = "$10";
  console.Type("z");
  kit.CheckRange(0, 9);
  EXPECT_FALSE(kit.ValueOk);
  // $10 is 16, too large for the range but still stored, whereas a text that is no number leaves
  // 0. A caller must look at ValueOk before using CheckedValue.
  EXPECT_EQ(kit.CheckedValue, 16);
}

TEST_F(FormKitTest, AnExtendedKeyAtTheRangeMessageLeavesItsSecondCode) {
  kit.EditBuffer = "99";
  console.TypeExtended(Key::Down);
  kit.CheckRange(0, 9);
  // The wait takes one code, the 0, and leaves the code of the arrow for whatever reads next.
  // AskToEditField differs in reading both.
  EXPECT_EQ(kit.LastKey, 0);
  EXPECT_EQ(console.KeysLeft(), 1u);
}

// Messages, help lines and questions -----------------------------------------

TEST_F(FormKitTest, ShowMessageWritesTheEntryOnRow25AndWaitsForAKey) {
  // Row 24 is filled first, so the check below proves that the whole row is rewritten and not just
  // the 25 cells of the prompt.
  Put(1, 24, std::string(80, 'o'));
  console.TypeExtended(Key::Right);
  kit.ShowMessage(2);

  EXPECT_EQ(console.Beeps(), 1);
  ASSERT_EQ(console.atRead.size(), 1u);
  const TextScreen& shown = console.atRead[0];
  EXPECT_EQ(Cells(shown, 1, 25, 77), std::string(MessageTableEntry(2)));
  EXPECT_EQ(shown.AttrAt(1, 25), 0x1C);
  EXPECT_EQ(shown.RowText(24), std::string(27, ' ') + "Press any key to Continue" + std::string(28, ' '));
  EXPECT_EQ(shown.AttrAt(80, 24), 0x1F);

  EXPECT_EQ(kit.LastKey, 0);
  EXPECT_EQ(console.KeysLeft(), 1u);
  EXPECT_EQ(console.Row(24), std::string(80, ' '));
  EXPECT_EQ(console.Row(25), std::string(80, ' '));
  EXPECT_EQ(screen.TextAttr(), 0x1F);
}

TEST_F(FormKitTest, ShowHelpLineWritesTheEntryOnRow24AndTakesTheAnswer) {
  // Unlike PaintForm, this operation does not bring the old attribute back: 0x07 goes in and
  // NormalAttr 0x1F is expected afterwards.
  screen.SetTextAttr(0x07);
  console.Type("\r");
  kit.ShowHelpLine(1);
  EXPECT_EQ(kit.LastKey, 13);
  EXPECT_EQ(console.Beeps(), 1);
  ASSERT_EQ(console.atRead.size(), 1u);
  EXPECT_EQ(Cells(console.atRead[0], 1, 24, 77),
            "    Press Enter to Accept ,  Press any other key to allow re-editing         ");
  EXPECT_EQ(console.atRead[0].AttrAt(1, 24), 0x1F);
  EXPECT_EQ(console.Row(24), std::string(80, ' '));
  EXPECT_EQ(screen.TextAttr(), 0x1F);
}

TEST_F(FormKitTest, AnArrowAtAHelpLineIsNotEnterAndItsSecondCodeAnswersTheNextPrompt) {
  DistrictForm();
  console.TypeExtended(Key::Up);
  kit.ShowHelpLine(1);
  EXPECT_EQ(kit.LastKey, 0);
  EXPECT_EQ(console.KeysLeft(), 1u);

  kit.AskToEditField(10, 5);  // takes the waiting 72 as a key other than Enter
  // One arrow press has answered two prompts: the help line with 0 and this question with 72, so
  // the item is passed without the user touching a key.
  EXPECT_EQ(kit.EditAnswer, 'N');
  EXPECT_EQ(console.KeysLeft(), 0u);
}

TEST_F(FormKitTest, AskYesNoQuestionAcceptsOnlyYOrNInEitherCase) {
  Put(1, 3, "old screen");
  const std::string question = "Do you want to re-configure the district names. Y/N. ";
  // Five codes are read, 'x', Enter, 0, 'H' and 'y', which is why five copies are expected. The
  // 'q' stays behind to show that reading stops at the first valid answer.
  console.Type("x\r");
  console.TypeExtended(Key::Up);  // 0 and 'H'
  console.Type("yq");
  kit.AskYesNoQuestion(question);

  EXPECT_EQ(kit.LastKey, 'Y');
  EXPECT_EQ(console.KeysLeft(), 1u);
  EXPECT_EQ(console.atRead.size(), 5u);
  EXPECT_EQ(console.Row(3), std::string(80, ' '));
  EXPECT_EQ(console.Row(12), std::string(11, ' ') + question + std::string(80 - 11 - question.size(), ' '));
  EXPECT_EQ(console.Attr(1, 1), 0x1F);  // cleared in the current attribute

  console.Type("n");
  kit.AskYesNoQuestion(question);
  EXPECT_EQ(kit.LastKey, 'N');
}

TEST_F(FormKitTest, EditYesNoFlagEchoesRejectedKeysInTheFlagCell) {
  kit.PaintForm();
  Put(62, 3, "Money Y/N :");
  Put(73, 3, "N", 0x30);
  Put(72, 4, ":N", 0x30);  // the reminder AskToEditField left
  // Handed over by reference and set to the capital letter of the accepted key; the rejected keys
  // show on the screen but must not end up in it.
  char flag = 'N';
  console.Type("q");
  console.TypeExtended(Key::Up);
  console.Type("y");
  kit.EditYesNoFlag(flag, 73, 3);

  EXPECT_EQ(flag, 'Y');
  ASSERT_EQ(console.atRead.size(), 4u);
  // Each copy shows the echo of the key before it: 'Q' for the typed 'q', then 0 and 'H' for the
  // two codes of the arrow. The cursor goes back to the flag's cell every time.
  EXPECT_EQ(console.atRead[1].CharAt(73, 3), 'Q');
  EXPECT_EQ(console.atRead[2].CharAt(73, 3), 0);
  EXPECT_EQ(console.atRead[3].CharAt(73, 3), 'H');
  for (const TextScreen& s : console.atRead) {
    EXPECT_EQ(s.WhereX(), 73);
    EXPECT_EQ(s.WhereY(), 3);
  }
  EXPECT_EQ(console.Text(72, 3, 3), ":Y" + Shade(1));
  EXPECT_EQ(console.Attr(73, 3), 0x1F);
  // The colon and old value under the flag, columns 72 and 73, have become shade again, as have
  // the cells on both sides.
  EXPECT_EQ(console.Text(71, 4, 4), Shade(4));

  console.Type("n");
  kit.EditYesNoFlag(flag, 73, 3);
  EXPECT_EQ(flag, 'N');
}

}  // namespace
}  // namespace qv
