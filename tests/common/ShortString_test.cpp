// string[N]: a length byte and N character bytes, all of them kept.
#include <gtest/gtest.h>

#include "common/ShortString.h"

namespace qv {
namespace {

// Gives the length byte first and then all N characters, including those behind the length. As
// ints they compare with plain number lists.
std::vector<int> RawOf(const auto& s) { return std::vector<int>(s.Raw().begin(), s.Raw().end()); }

TEST(ShortString, ShorterTextLeavesTheOldTailBehindTheLength) {
  ShortString<6> s("ABCDEF");
  s = "XY";
  EXPECT_EQ(s.Text(), "XY");
  EXPECT_EQ(RawOf(s), (std::vector<int>{2, 'X', 'Y', 'C', 'D', 'E', 'F'}));
  s = "";
  EXPECT_EQ(s.Length(), 0u);
  EXPECT_EQ(RawOf(s), (std::vector<int>{0, 'X', 'Y', 'C', 'D', 'E', 'F'}));
  // Its data pointer is null, so the assignment has to manage with a length of 0 and nothing to
  // read.
  s = std::string_view{};  // a view with no data behind it
  EXPECT_EQ(s.Text(), "");
}

TEST(ShortString, LongerTextKeepsItsFirstNCharacters) {
  ShortString<3> s("\x1BW1 and more");
  EXPECT_EQ(s.Text(), "\x1BW1");
  EXPECT_EQ(s.Raw()[0], 3);
}

TEST(ShortString, AppendStopsAtTheCapacity) {
  ShortString<4> s("ab");
  s.Append('c');
  s.Append('d');
  // The fifth character for a capacity of 4: dropped without an error.
  s.Append('e');
  EXPECT_EQ(s.Text(), "abcd");
}

TEST(ShortString, AppendAfterAnOversizedLengthByteStaysWithinTheCapacity) {
  ShortString<4> s;
  const std::array<std::uint8_t, 5> bytes{250, 'a', 'b', 'c', 'd'};
  s.Decode(bytes);
  s.Append('x');
  EXPECT_EQ(s.Text(), "abcd");
  EXPECT_EQ(s.Raw()[0], 250);  // unchanged: there was no room
}

TEST(ShortString, TextMayHoldAnyByteOfTheCodePage) {
  // The explicit count of 3 is needed: built from the literal alone, the string would end before
  // the zero byte and hold one character.
  ShortString<5> s(std::string("\x9C\0\xB0", 3));
  EXPECT_EQ(s.Length(), 3u);
  EXPECT_EQ(s.Raw()[1], 0x9C);
  EXPECT_EQ(s.Raw()[2], 0x00);
  EXPECT_EQ(s.Raw()[3], 0xB0);
}

}  // namespace
}  // namespace qv
