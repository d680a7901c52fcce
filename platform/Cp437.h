// Cp437: the PC's character set (code page 437) against Unicode. Screen cells
// hold CP437 bytes; a terminal shows their Unicode glyphs (0x01 is the smiling
// face, 0xB0 the light shade) and typed Unicode comes back as CP437 (a typed
// pound sign is 0x9C). Also the UTF-8 coding the terminal and pipes speak, and
// the plain-ASCII look of every byte for terminals that cannot show Unicode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::cp437 {

// The glyph of a CP437 byte. 0x00 is U+0000 (shown as a blank), 0xFF is the
// no-break space; every other byte has a glyph of its own.
char32_t ToUnicode(std::uint8_t byte);

// The CP437 byte of a typed character, or nothing when the PC had no such
// character. Code points below 0x80 are themselves (control keys included);
// the glyphs of 0x01-0x1F and 0x7F map back to those bytes, and a few look-alike
// letters (Greek beta for sharp s, micro sign for mu...) are accepted too.
std::optional<std::uint8_t> FromUnicode(char32_t codePoint);

// How a byte looks on a terminal without Unicode: a printable ASCII character
// close to the glyph ('#' for shades and blocks, '+' for line crossings, 'e'
// for e acute, ' ' for 0x00 and 0xFF).
char AsciiFallback(std::uint8_t byte);

// The curses alternate-character key (the acsc letter: 'a' checkerboard, 'q'
// horizontal line, 'l' upper-left corner...) that draws the byte's glyph, or 0
// when there is none and AsciiFallback is used.
char AcsKey(std::uint8_t byte);

// UTF-8 of one code point (invalid code points become U+FFFD).
void AppendUtf8(std::string& out, char32_t codePoint);
// CP437 bytes as UTF-8 glyphs; 0x00 becomes a blank so that no NUL reaches
// a terminal or a pipe.
std::string ToUtf8(std::string_view cp437);
// CP437 bytes as their ASCII fallbacks.
std::string ToAscii(std::string_view cp437);
// UTF-8 text as CP437 bytes, or nothing when the text is not valid UTF-8 or
// holds a character the PC had not. `nulGlyph`, when given, is taken for the
// byte 0x00 (a visible stand-in that a text written out may use for it).
std::optional<std::string> FromUtf8(std::string_view utf8, char32_t nulGlyph = 0);

// Decodes UTF-8 one byte at a time (keys arrive byte by byte from a pipe).
// A byte that is not part of valid UTF-8 comes out as U+DC00 + the byte, a lone
// surrogate that no valid text contains, so that a caller can take it raw.
class Utf8Decoder {
 public:
  // Appends to `out` every character this byte completes (none inside a
  // sequence, one normally, several when a broken sequence is given back raw).
  void Feed(std::uint8_t byte, std::u32string& out);
  // End of input: an unfinished sequence comes out raw.
  void Finish(std::u32string& out);

  static constexpr char32_t kRawBase = 0xDC00;
  static bool IsRaw(char32_t c) { return c >= kRawBase && c <= kRawBase + 0xFF; }
  static std::uint8_t RawByte(char32_t c) { return static_cast<std::uint8_t>(c - kRawBase); }

 private:
  void GiveBackRaw(std::u32string& out);

  std::uint8_t pending_[4] = {};
  int have_ = 0;      // bytes of the current sequence so far
  int need_ = 0;      // its full length
  char32_t value_ = 0;
};

}  // namespace qv::cp437
