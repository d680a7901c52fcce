// The headless console: keys from stdin's bytes, the final screen on stdout, the end of input.
#include "platform/HeadlessConsole.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/DosError.h"
#include "platform/Keys.h"

namespace qv {
namespace {

// Every key the input gives, up to its end.
std::vector<int> KeysOf(const std::string& input) {
  std::ostringstream out;
  HeadlessConsole c(ReadFromString(input), out);
  std::vector<int> keys;
  // The loop has no exit of its own and leaves only by an exception. InputEnded is the one caught
  // here, so a BreakPressed would escape and fail the test, and an input passed to this helper
  // must not hold a Ctrl+C byte outside an extended key.
  try {
    for (;;) keys.push_back(c.ReadKey());
  } catch (const InputEnded&) {
  }
  return keys;
}

struct KeyCase {
  const char* what;
  std::string input;
  std::vector<int> keys;
};

class HeadlessKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(HeadlessKeys, AreDecodedFromTheInputBytes) {
  EXPECT_EQ(KeysOf(GetParam().input), GetParam().keys) << GetParam().what;
}

// Inputs with a 0 byte need the explicit length: built from the bare literal, "\0H\0;" would stop
// at its first 0 and give an empty string instead of 4 bytes. "\x9C" "5" is two literals because a
// hex escape takes every hex digit that follows it.
INSTANTIATE_TEST_SUITE_P(
    HeadlessConsole, HeadlessKeys,
    ::testing::Values(
        KeyCase{"plain bytes", "aZ 9", {'a', 'Z', ' ', '9'}},
        KeyCase{"LF is Enter", "1\n", {'1', Key::Enter}},
        KeyCase{"CR is Enter", "1\r", {'1', Key::Enter}},
        KeyCase{"a CR LF pair is one Enter", "1\r\n2", {'1', Key::Enter, '2'}},
        KeyCase{"LF CR are two", "\n\r", {Key::Enter, Key::Enter}},
        KeyCase{"CR CR LF are two", "\r\r\n", {Key::Enter, Key::Enter}},
        KeyCase{"two LFs are two empty lines", "\n\n", {Key::Enter, Key::Enter}},
        KeyCase{"Esc and Backspace as they are", "\x1b\b", {Key::Escape, Key::Backspace}},
        KeyCase{"a 0 byte and the next are an extended key", std::string("\0H\0;", 4), {0, Key::Up, 0, Key::F1}},
        KeyCase{"the byte after a 0 is a scan code even when it is LF", std::string("\r\0\n", 3), {Key::Enter, 0, 10}},
        KeyCase{"the byte after a 0 is taken raw, not decoded", std::string("\0\xC3\xA9", 3), {0, 0xC3, 0xA9}},
        KeyCase{"scan code 3 is no Ctrl+C", std::string("\0\x03", 2), {0, 3}},
        KeyCase{"a 0 at the very end", std::string("a\0", 2), {'a', 0}},
        KeyCase{"UTF-8 becomes CP437", "\xC2\xA3\xE2\x96\x91", {0x9C, 0xB0}},
        KeyCase{"a byte that is not UTF-8 is taken as a CP437 byte", "\x9C" "5", {0x9C, '5'}},
        KeyCase{"a character the PC did not have is no key", "\xE2\x82\xAC" "x", {'x'}},
        KeyCase{"an unfinished sequence at the end comes out raw", "x\xC3", {'x', 0xC3}},
        KeyCase{"no input, no keys", "", {}}));

TEST(HeadlessConsole, KeyPressedSaysAKeyIsWaitingWithoutTakingIt) {
  std::ostringstream out;
  HeadlessConsole c(ReadFromString("ab"), out);
  EXPECT_TRUE(c.KeyPressed());
  // Asked twice on purpose: if the first call had used up the 'a', the ReadKey below would give
  // 'b'.
  EXPECT_TRUE(c.KeyPressed());
  EXPECT_EQ(c.ReadKey(), 'a');
  EXPECT_TRUE(c.KeyPressed());
  EXPECT_EQ(c.ReadKey(), 'b');
}

TEST(HeadlessConsole, EndOfInputWhileAKeyIsAwaitedThrowsEveryTime) {
  std::ostringstream out;
  HeadlessConsole c(ReadFromString("a"), out);
  EXPECT_EQ(c.ReadKey(), 'a');
  // The end of input is a lasting state. KeyPressed throws as well instead of answering false, so
  // a loop that polls for a key ends too.
  for (int i = 0; i < 3; ++i) {
    EXPECT_THROW(c.KeyPressed(), InputEnded);
    EXPECT_THROW(c.ReadKey(), InputEnded);
  }
}

TEST(HeadlessConsole, CtrlCEndsTheRunAfterTheKeysBeforeIt) {
  std::ostringstream out;
  // Split in two literals because 'b' is a hex digit: "\x03b" would be the single byte 0x3B, a
  // semicolon, and no Ctrl+C at all.
  HeadlessConsole c(ReadFromString("a\x03" "b"), out);
  EXPECT_EQ(c.ReadKey(), 'a');
  EXPECT_THROW(c.KeyPressed(), BreakPressed);
  EXPECT_THROW(c.ReadKey(), BreakPressed);
}

TEST(HeadlessConsole, ReadsKeysFromAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string bytes("q\r\n\0P\xC2\xA3", 7);
  // The 7 bytes fit in the pipe's buffer, so the write returns before anything reads. The write
  // end has to be closed before the keys are read, or the last ReadKey would wait for more bytes
  // instead of meeting the end.
  ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fds[1]);
  std::ostringstream out;
  HeadlessConsole c(ReadFromDescriptor(fds[0]), out);
  std::vector<int> keys;
  try {
    for (;;) keys.push_back(c.ReadKey());
  } catch (const InputEnded&) {
  }
  ::close(fds[0]);
  // Seven bytes make five keys: CR LF is one Enter, 0 and 'P' stay two values, and the two bytes
  // C2 A3 become 0x9C.
  EXPECT_EQ(keys, (std::vector<int>{'q', Key::Enter, 0, Key::Down, 0x9C}));
}

TEST(HeadlessConsole, FinishPrintsTheScreenAs25Utf8LinesWithoutTrailingBlanksOnce) {
  std::ostringstream out;
  HeadlessConsole c(ReadFromString(""), out);
  TextScreen& s = c.Screen();
  s.GotoXY(1, 1);
  s.Write("Hello   ");
  s.GotoXY(1, 2);
  s.WriteCharAttr(0xB0, 0x1F, 2);
  // Columns count from 1, so with this blank in column 5 the 'x' in column 6 prints after five
  // spaces.
  s.SetCell(5, 3, 0x00, 0x07);  // a NUL cell is a blank
  s.SetCell(6, 3, 'x', 0x07);
  s.SetCell(80, 25, 0x9C, 0x1F);
  c.Finish();
  c.Finish();

  std::string expected = "Hello\n\xE2\x96\x91\xE2\x96\x91\n     x\n";
  // Rows 4 to 24 are 21 empty lines, which with the three above and the last row make 25. Only
  // trailing blanks go: row 25 keeps the 79 spaces before its last cell.
  for (int row = 4; row <= 24; ++row) expected += "\n";
  expected += std::string(79, ' ') + "\xC2\xA3\n";
  EXPECT_EQ(out.str(), expected);
}

TEST(HeadlessConsole, RecordsTheBorderAndDoesNotWait) {
  std::ostringstream out;
  HeadlessConsole c(ReadFromString(""), out);
  c.Sound(560);
  c.Delay(60000);  // would be a minute on a terminal
  c.NoSound();
  c.PortOut(0x3D9, 1);
  // Written after the border's own port, so that a console ignoring the port number would end with
  // 7 and not 1.
  c.PortOut(0x3D8, 7);  // other ports are not the border
  EXPECT_EQ(c.Border(), 1);
  // Finish has not been called, so nothing may have reached the output yet.
  EXPECT_EQ(out.str(), "");
}

TEST(HeadlessConsole, TheClockIsATimeOfDay) {
  // The time differs from run to run, so only the range of each field can be checked.
  const TimeOfDay t = LocalTimeOfDay();
  EXPECT_GE(t.hour, 0);
  EXPECT_LE(t.hour, 23);
  EXPECT_GE(t.minute, 0);
  EXPECT_LE(t.minute, 59);
  EXPECT_GE(t.second, 0);
  EXPECT_LE(t.second, 59);
  EXPECT_GE(t.hundredth, 0);
  EXPECT_LE(t.hundredth, 99);
}

}  // namespace
}  // namespace qv
