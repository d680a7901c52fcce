// The code page's table against Unicode and UTF-8, both ways.
#include "platform/Cp437.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace qv::cp437 {
namespace {

// One decoder takes the bytes one at a time, so a sequence is carried over between calls to Feed.
// Finish must come last: only then is it known that a sequence still open will not be completed,
// and its bytes are given out.
std::u32string Decode(const std::string& bytes) {
  Utf8Decoder d;
  std::u32string out;
  for (char c : bytes) d.Feed(static_cast<std::uint8_t>(c), out);
  d.Finish(out);
  return out;
}

// Keeps an undecodable byte apart from the character of the same number: Raw(0xE9) is not U+00E9.
constexpr char32_t Raw(std::uint8_t b) { return Utf8Decoder::kRawBase + b; }

TEST(Cp437, EveryByteGoesToUtf8AndComesBackTheSame) {
  std::set<char32_t> seen;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    std::string utf8;
    AppendUtf8(utf8, ToUnicode(byte));
    const std::u32string decoded = Decode(utf8);
    // ASSERT rather than EXPECT, since decoded[0] is read next and must exist.
    ASSERT_EQ(decoded.size(), 1u) << "byte " << b;
    const auto back = FromUnicode(decoded[0]);
    ASSERT_TRUE(back.has_value()) << "byte " << b;
    EXPECT_EQ(*back, byte) << "byte " << b;
    // insert gives false for a glyph an earlier byte already had; two such bytes could not both
    // come back from FromUnicode.
    EXPECT_TRUE(seen.insert(ToUnicode(byte)).second) << "byte " << b << " shares its glyph";
  }
}

TEST(Cp437, GlyphsAreThePcOnes) {
  struct Case {
    std::uint8_t byte;
    char32_t glyph;
  };
  for (const Case& c : {Case{0x00, 0x0000}, Case{0x01, 0x263A}, Case{0x07, 0x2022}, Case{0x1B, 0x2190},
                        Case{0x1F, 0x25BC}, Case{'A', 'A'}, Case{0x7F, 0x2302}, Case{0x80, 0x00C7},
                        Case{0x9C, 0x00A3}, Case{0xB0, 0x2591}, Case{0xB2, 0x2593}, Case{0xC9, 0x2554},
                        Case{0xDB, 0x2588}, Case{0xE1, 0x00DF}, Case{0xFE, 0x25A0}, Case{0xFF, 0x00A0}}) {
    EXPECT_EQ(ToUnicode(c.byte), c.glyph) << "byte " << int(c.byte);
  }
}

// FromUnicode takes more than the glyphs ToUnicode gives. U+00B5 and U+03BC both become 0xE6, and
// 0x1B stays 0x1B although that byte's own glyph is U+2190. A character without a byte gives
// nullopt, not a substitute.
TEST(Cp437, TypedCharactersBecomeTheirPcBytes) {
  struct Case {
    char32_t typed;
    std::optional<std::uint8_t> byte;
  };
  for (const Case& c : {Case{0x00A3, 0x9C}, Case{0x00E9, 0x82}, Case{'a', 'a'}, Case{'\r', '\r'}, Case{0x1B, 0x1B},
                        Case{0x263A, 0x01}, Case{0x03B2, 0xE1}, Case{0x00B5, 0xE6}, Case{0x03BC, 0xE6},
                        Case{0x20AC, std::nullopt}, Case{0x4E2D, std::nullopt}, Case{0x1F600, std::nullopt}}) {
    EXPECT_EQ(FromUnicode(c.typed), c.byte) << "U+" << std::hex << std::uint32_t(c.typed);
  }
}

TEST(Cp437, TextGoesOutAsUtf8WithoutNulBytes) {
  // The literal is split because a hex escape takes every hex digit that follows: "\x9C5" would be
  // one escape.
  EXPECT_EQ(ToUtf8("\x9C" "5"), "\xC2\xA3" "5");
  EXPECT_EQ(ToUtf8("\xB0"), "\xE2\x96\x91");
  // The length 3 is needed, as a plain literal would end at the NUL. The NUL comes out as a blank.
  EXPECT_EQ(ToUtf8(std::string("a\0b", 3)), "a b");
}

TEST(Cp437, Utf8TextBecomesPcBytesOrIsRefusedWhole) {
  struct Case {
    std::string utf8;
    // The character to be read as byte 0x00; with 0 here, U+2400 is refused like any character
    // without a byte.
    char32_t nulGlyph;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"Caf\xC3\xA9 \xC2\xA3" "5", 0, std::string("Caf\x82 \x9C" "5")},  // e acute, pound sign
      {"", 0, std::string()},
      {"a\xE2\x90\x80" "b", 0x2400, std::string("a\0b", 3)},                 // the stand-in for 0x00
      {"a\xE2\x90\x80" "b", 0, std::nullopt},                                  // ...only when asked for
      {"\xE2\x82\xAC", 0, std::nullopt},                                       // the euro sign: no PC byte
      {"ok\xC3", 0, std::nullopt},                                               // a sequence cut short
      {"\xFF", 0, std::nullopt},                                                 // not UTF-8 at all
  };
  // Empty text must give an empty string, which differs from nullopt; "ok\xC3" must give nullopt,
  // not the "ok" before the fault.
  for (const Case& c : cases) EXPECT_EQ(FromUtf8(c.utf8, c.nulGlyph), c.bytes) << c.utf8;
}

TEST(Cp437, AsciiFallbackIsPrintableForEveryByte) {
  for (int b = 0; b < 256; ++b) {
    const char c = AsciiFallback(static_cast<std::uint8_t>(b));
    EXPECT_GE(c, ' ') << "byte " << b;
    EXPECT_LE(c, '~') << "byte " << b;
  }
  EXPECT_EQ(ToAscii("Az\xB0\xC4\xC9\x82"), "Az#-+e");
  // The keys are the terminal's line-drawing letters, 'a' for the shade and 'q' for the horizontal
  // line; 0 means the byte has none.
  EXPECT_EQ(AcsKey(0xB0), 'a');
  EXPECT_EQ(AcsKey(0xC4), 'q');
  EXPECT_EQ(AcsKey('A'), 0);
}

TEST(Cp437, DecoderGivesBytesThatAreNotUtf8BackRaw) {
  struct Case {
    const char* what;
    std::string bytes;
    std::u32string expected;
  };
  // A byte that breaks a sequence is looked at afresh: in C3 C3 A9 the first C3 comes out raw and
  // the second starts U+00E9. Well-formed bit patterns are refused too when the value is not
  // allowed: C0 80 would be 0, ED A0 80 U+D800 and F4 90 80 80 U+110000.
  for (const Case& c : {
           Case{"ASCII", "aZ\r", U"aZ\r"},
           Case{"two bytes", "\xC3\xA9", U"\u00E9"},
           Case{"three bytes", "\xE2\x96\x91", U"\u2591"},
           Case{"four bytes", "\xF0\x9F\x98\x80", U"\U0001F600"},
           Case{"a lone CP437 byte", "\x9C", {Raw(0x9C)}},
           Case{"a sequence broken by ASCII", "\xC3" "A", {Raw(0xC3), 'A'}},
           Case{"a sequence broken by another lead byte", "\xC3\xC3\xA9", {Raw(0xC3), 0xE9}},
           Case{"an overlong form", "\xC0\x80", {Raw(0xC0), Raw(0x80)}},
           Case{"an overlong three-byte form", "\xE0\x80\xAF", {Raw(0xE0), Raw(0x80), Raw(0xAF)}},
           Case{"a surrogate", "\xED\xA0\x80", {Raw(0xED), Raw(0xA0), Raw(0x80)}},
           Case{"past U+10FFFF", "\xF4\x90\x80\x80", {Raw(0xF4), Raw(0x90), Raw(0x80), Raw(0x80)}},
           Case{"an unfinished sequence at the end", "a\xE2\x96", {'a', Raw(0xE2), Raw(0x96)}},
       }) {
    EXPECT_EQ(Decode(c.bytes), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace qv::cp437
