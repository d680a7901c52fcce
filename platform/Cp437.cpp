// Cp437: the PC's character set (code page 437) against Unicode and UTF-8.
#include "platform/Cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qv::cp437 {

namespace {

// The glyphs of the control range and the upper half; 0x20-0x7E are ASCII.
constexpr char16_t kLow[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};

// Indexed by the byte minus 0x80, so the order is the data: 0x9C is entry 28, the pound sign
// U+00A3. BuildReverse turns the same entries round, so a changed glyph alters both directions.
constexpr char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

// Characters that look the same as a PC glyph and are what a keyboard or an
// input method of today produces for it.
constexpr std::pair<char16_t, std::uint8_t> kAliases[] = {
    {0x03B2, 0xE1},  // Greek beta for the sharp s
    {0x03BC, 0xE6},  // Greek mu for the micro sign
    {0x2126, 0xEA},  // ohm sign for Omega
    {0x2211, 0xE4},  // n-ary summation for Sigma
    {0x2205, 0xED},  // empty set for phi
    {0x03D5, 0xED},  // phi symbol
    {0x2208, 0xEE},  // element of for epsilon
    {0x00D8, 0xED},  // O with stroke, as on the PC's keyboards for Nordic use
    {0x2713, 0xFB},  // check mark for the square root sign
};

using Reverse = std::array<std::pair<char32_t, std::uint8_t>, 160 + std::size(kAliases)>;

// Turns the glyph tables into pairs of code point and byte, sorted for the binary search in
// FromUnicode. The entries are 31 low glyphs, the one for 0x7F, 128 high ones and the aliases,
// which fills the 160 + std::size(kAliases) places exactly. A further entry needs a larger array.
Reverse BuildReverse() {
  Reverse r{};
  std::size_t n = 0;
  // Byte 0 is left out because its table value, U+0000, is below 0x80 and FromUnicode answers that
  // range without the table.
  for (int b = 1; b < 32; ++b) r[n++] = {kLow[b], static_cast<std::uint8_t>(b)};
  r[n++] = {0x2302, 0x7F};
  for (int b = 0; b < 128; ++b) r[n++] = {kHigh[b], static_cast<std::uint8_t>(0x80 + b)};
  for (const auto& a : kAliases) r[n++] = {a.first, a.second};
  std::sort(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n));
  return r;
}

// The table is built and sorted on the first call only; later calls share the same constant array.
const Reverse& ReverseTable() {
  static const Reverse table = BuildReverse();
  return table;
}

// Indexed by the byte itself, 32 characters and the terminator. Dropping or adding one shifts the
// look of all bytes after it.
constexpr char kAsciiLow[33] = " @@v***o#o#mfdd*><|!PS_|^v><L-^v";
constexpr char kAsciiHigh[129] =
    "CueaaaaceeeiiiAA"  // 80-8F
    "EaAooouuyOUcLYPf"  // 90-9F
    "aiounNao?--//!<>"  // A0-AF
    "###|++++++|+++++"  // B0-BF
    "++++-++++++++=++"  // C0-CF
    "+++++++++++#####"  // D0-DF
    "aBGpSsutFTOd8oen"  // E0-EF
    "=+><()/~o..vn2* ";  // F0-FF
static_assert(sizeof(kAsciiLow) == 33 && sizeof(kAsciiHigh) == 129);

// Double and mixed box lines share the key of the single-line shape, so 0xB3 and 0xBA both give
// 'x'. AcsKey searches from the front, so the order is free, and a byte without an entry gets 0.
constexpr std::pair<std::uint8_t, char> kAcs[] = {
    {0x04, '`'}, {0x07, '~'}, {0x18, '-'}, {0x19, '.'}, {0x1A, '+'}, {0x1B, ','},
    {0x9C, '}'}, {0xB0, 'a'}, {0xB1, 'a'}, {0xB2, 'a'}, {0xB3, 'x'}, {0xB4, 'u'},
    {0xB5, 'u'}, {0xB6, 'u'}, {0xB7, 'k'}, {0xB8, 'k'}, {0xB9, 'u'}, {0xBA, 'x'},
    {0xBB, 'k'}, {0xBC, 'j'}, {0xBD, 'j'}, {0xBE, 'j'}, {0xBF, 'k'}, {0xC0, 'm'},
    {0xC1, 'v'}, {0xC2, 'w'}, {0xC3, 't'}, {0xC4, 'q'}, {0xC5, 'n'}, {0xC6, 't'},
    {0xC7, 't'}, {0xC8, 'm'}, {0xC9, 'l'}, {0xCA, 'v'}, {0xCB, 'w'}, {0xCC, 't'},
    {0xCD, 'q'}, {0xCE, 'n'}, {0xCF, 'v'}, {0xD0, 'v'}, {0xD1, 'w'}, {0xD2, 'w'},
    {0xD3, 'm'}, {0xD4, 'm'}, {0xD5, 'l'}, {0xD6, 'l'}, {0xD7, 'n'}, {0xD8, 'n'},
    {0xD9, 'j'}, {0xDA, 'l'}, {0xDB, '0'}, {0xE3, '{'}, {0xF1, 'g'}, {0xF2, 'z'},
    {0xF3, 'y'}, {0xF8, 'f'},
};

}  // namespace

char32_t ToUnicode(std::uint8_t byte) {
  if (byte < 0x20) return kLow[byte];
  // Has to come before the test for < 0x80, which would return 0x7F as a control code instead of
  // its glyph.
  if (byte == 0x7F) return 0x2302;
  if (byte < 0x80) return byte;
  return kHigh[byte - 0x80];
}

// Control characters return here as their own codes, while their glyphs go through the table:
// U+0003 and U+2665 both give byte 0x03.
std::optional<std::uint8_t> FromUnicode(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<std::uint8_t>(codePoint);
  const Reverse& r = ReverseTable();
  // Pairs compare by code point first, then byte. Since the table holds no byte 0, searching with
  // 0 lands on the first entry of that code point, or on the next higher one, which the equality
  // test then rejects.
  auto it = std::lower_bound(r.begin(), r.end(), std::pair<char32_t, std::uint8_t>{codePoint, 0});
  if (it != r.end() && it->first == codePoint) return it->second;
  return std::nullopt;
}

char AsciiFallback(std::uint8_t byte) {
  if (byte < 0x20) return kAsciiLow[byte];
  if (byte == 0x7F) return '^';
  if (byte < 0x80) return static_cast<char>(byte);
  return kAsciiHigh[byte - 0x80];
}

char AcsKey(std::uint8_t byte) {
  for (const auto& a : kAcs)
    if (a.first == byte) return a.second;
  return 0;
}

void AppendUtf8(std::string& out, char32_t c) {
  // The raw markers of Utf8Decoder, U+DC00 to U+DCFF, are surrogates too and would be lost here as
  // U+FFFD, so a caller that wants the bytes must take them out with RawByte first.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // Four, six and six bits: U+2592 becomes E2 96 92.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char ch : cp437) {
    const auto b = static_cast<std::uint8_t>(ch);
    AppendUtf8(out, b == 0 ? U' ' : ToUnicode(b));
  }
  return out;
}

std::string ToAscii(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char ch : cp437) out.push_back(AsciiFallback(static_cast<std::uint8_t>(ch)));
  return out;
}

std::optional<std::string> FromUtf8(std::string_view utf8, char32_t nulGlyph) {
  Utf8Decoder decoder;
  std::u32string chars;
  for (const char c : utf8) decoder.Feed(static_cast<std::uint8_t>(c), chars);
  // Without this a text cut off inside a character would pass with its last bytes missing; now
  // they come out raw and the text is refused below.
  decoder.Finish(chars);
  std::string out;
  out.reserve(chars.size());
  for (const char32_t c : chars) {
    if (Utf8Decoder::IsRaw(c)) return std::nullopt;
    // Tested before the table lookup, so a glyph that also has a byte of its own is still read as
    // 0x00. A nulGlyph of 0 turns the test off.
    if (nulGlyph != 0 && c == nulGlyph) {
      out += '\0';
      continue;
    }
    const auto b = FromUnicode(c);
    if (!b) return std::nullopt;
    out += static_cast<char>(*b);
  }
  return out;
}

// Does nothing when no sequence is open, so Finish may be called at any time and leaves the
// decoder ready for new input.
void Utf8Decoder::GiveBackRaw(std::u32string& out) {
  for (int i = 0; i < have_; ++i) out.push_back(kRawBase + pending_[i]);
  have_ = 0;
  need_ = 0;
}

// Between calls, have_ > 0 means a sequence is open, with its bytes kept in pending_ and its bits
// gathered in value_. For C2 A3 the lead leaves value_ at 2, and the second byte makes (2 << 6) |
// 0x23 = 0xA3, which is given out.
void Utf8Decoder::Feed(std::uint8_t byte, std::u32string& out) {
  if (have_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      pending_[have_++] = byte;
      value_ = (value_ << 6) | (byte & 0x3F);
      if (have_ < need_) return;
      // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
      static constexpr char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
      // The minimum is picked by length: E0 80 80 decodes to 0, below 0x800, and so comes back as
      // three raw characters.
      if (value_ < kMinimum[need_] || value_ > 0x10FFFF || (value_ >= 0xD800 && value_ <= 0xDFFF)) {
        GiveBackRaw(out);
      } else {
        out.push_back(value_);
        have_ = 0;
        need_ = 0;
      }
      return;
    }
    // The sequence broke off: its bytes go back raw and this byte starts afresh.
    GiveBackRaw(out);
  }
  if (byte < 0x80) {
    out.push_back(byte);
    return;
  }
  // C0 and C1 could only begin overlong forms, and leads above F4 only values past U+10FFFF.
  // Together with stray continuation bytes they fall to the last branch and come out raw at once.
  if (byte >= 0xC2 && byte <= 0xDF) {
    need_ = 2;
    value_ = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    need_ = 3;
    value_ = byte & 0x0F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    need_ = 4;
    value_ = byte & 0x07;
  } else {
    out.push_back(kRawBase + byte);
    return;
  }
  // The lead is kept unmasked because GiveBackRaw must return the bytes exactly as they came.
  pending_[0] = byte;
  have_ = 1;
}

void Utf8Decoder::Finish(std::u32string& out) { GiveBackRaw(out); }

}  // namespace qv::cp437
