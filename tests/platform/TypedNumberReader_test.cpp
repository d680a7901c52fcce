// The start screen's number entry, key by key.
#include "platform/TypedNumberReader.h"

#include <gtest/gtest.h>

#include "platform/DosError.h"
#include "platform/Keys.h"
#include "platform/testing/FakeConsole.h"

namespace qv {
namespace {

// Checks the parsing of one number and the entry of a line of them. ParseWholeNumber takes the
// text as a whole or gives nullopt, also for a value outside 32 bits. The reader takes keys from a
// FakeConsole, echoes and edits the line on its screen, and after Enter gives one blank-separated
// word to each ReadNumber. Keys are queued before the read, and a read that runs out of them
// throws InputEnded.
TEST(ParseWholeNumber, AcceptsSignedDecimalAndDollarHexOnly) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  };
  const Case cases[] = {
      {"3", 3},
      {"0", 0},
      {"259", 259},
      {"-1", -1},
      {"+7", 7},
      {"$1F", 31},
      {"$ff", 255},
      {"-$10", -16},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"x", std::nullopt},
      {"3x", std::nullopt},
      {"1.5", std::nullopt},
      {"$G", std::nullopt},
      {"--3", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseWholeNumber(c.text), c.value) << '"' << c.text << '"';
  }
}

class TypedNumberReaderTest : public ::testing::Test {
 protected:
  // The order matters: members are initialised as declared, and both the reader and the screen
  // reference are made from the console.
  FakeConsole console;
  TypedNumberReader reader{console};
  TextScreen& screen = console.Screen();
};

TEST_F(TypedNumberReaderTest, EchoesTheLineAndMovesBelowItOnEnter) {
  screen.GotoXY(5, 3);
  console.Type("42\r");
  EXPECT_EQ(reader.ReadNumber(), 42);
  EXPECT_EQ(console.Text(5, 3, 3), "42 ");
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 4);
}

TEST_F(TypedNumberReaderTest, SkipsBlanksAndEmptyLinesBeforeTheNumber) {
  screen.GotoXY(1, 1);
  // A single read goes through all three lines, as the first two hold no number.
  console.Type("\r   \r  7\r");
  EXPECT_EQ(reader.ReadNumber(), 7);
  // Each line end moved the cursor down one row.
  EXPECT_EQ(screen.WhereY(), 4);
  EXPECT_EQ(console.Text(1, 3, 4), "  7 ");
}

TEST_F(TypedNumberReaderTest, TheNumberEndsAtABlankAndTheRestWaitsForTheNextRead) {
  // The x costs one read, which gives nullopt, and does not block the 5 behind it.
  console.Type("12 x 5\r");
  EXPECT_EQ(reader.ReadNumber(), 12);
  EXPECT_EQ(reader.ReadNumber(), std::nullopt);
  EXPECT_EQ(reader.ReadNumber(), 5);
  // The line is used up: the next read waits for a new line.
  EXPECT_THROW(reader.ReadNumber(), InputEnded);
}

TEST_F(TypedNumberReaderTest, BackspaceEditsTheLineAndItsEcho) {
  screen.GotoXY(10, 2);
  console.Type("45");
  console.TypeKey(Key::Backspace);
  console.Type("3\r");
  EXPECT_EQ(reader.ReadNumber(), 43);
  EXPECT_EQ(console.Text(10, 2, 3), "43 ");
}

TEST_F(TypedNumberReaderTest, BackspaceOnAnEmptyLineChangesNothing) {
  screen.GotoXY(10, 2);
  console.TypeKey(Key::Backspace);
  console.Type("2\r");
  EXPECT_EQ(reader.ReadNumber(), 2);
  EXPECT_EQ(console.Text(9, 2, 2), " 2");
}

TEST_F(TypedNumberReaderTest, BackspaceStepsBackOverAWrappedEcho) {
  screen.GotoXY(79, 1);
  console.Type("123");  // "12" fills columns 79 and 80, "3" wraps to row 2
  // The first removes the 3 at 1,2, the second goes back to 80,1 and removes the 2, so the 9 lands
  // in column 80. The screen's own backspace stops at column 1, so it cannot cross the row by
  // itself.
  console.TypeKey(Key::Backspace);
  console.TypeKey(Key::Backspace);
  console.Type("9\r");
  EXPECT_EQ(reader.ReadNumber(), 19);
  EXPECT_EQ(console.Text(79, 1, 2), "19");
  EXPECT_EQ(console.Text(1, 2, 1), " ");
}

TEST_F(TypedNumberReaderTest, KeysWithoutACharacterAndControlCodesAreNotTyped) {
  screen.GotoXY(1, 1);
  console.Type("1");
  console.TypeExtended(Key::Left);
  console.TypeKey(Key::Escape);
  console.TypeKey(Key::Tab);
  console.Type("2\r");
  EXPECT_EQ(reader.ReadNumber(), 12);
  EXPECT_EQ(console.Text(1, 1, 3), "12 ");
}

TEST_F(TypedNumberReaderTest, ALineTakesAtMostItsLengthOfCharacters) {
  // Zeros keep the value at 0 however many are typed; a 5 taken after them would make it 5.
  console.Type(std::string(TypedNumberReader::kMaxLineLength, '0'));
  console.Type("5\r");  // one more than fits: not taken
  EXPECT_EQ(reader.ReadNumber(), 0);
}

TEST_F(TypedNumberReaderTest, EndOfInputWhileALineIsTypedEndsTheRead) {
  // Without Enter the 3 is not given out as a number.
  console.Type("3");
  EXPECT_THROW(reader.ReadNumber(), InputEnded);
}

}  // namespace
}  // namespace qv
