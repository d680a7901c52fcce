// TypedNumberReader: the whole-number entry of the start screen.
#include "platform/TypedNumberReader.h"

#include <limits>

#include "platform/Keys.h"

namespace qv {

namespace {

bool IsBlank(char c) { return c == ' '; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::int32_t> ParseWholeNumber(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  // Accumulated as a magnitude, so that the lowest 32-bit value is still taken.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = base == 16 ? HexDigit(text[i])
                                 : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * base + digit;
    if (magnitude > kLimit) return std::nullopt;
  }
  if (!negative && magnitude == kLimit) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::optional<std::int32_t> TypedNumberReader::ReadNumber() {
  // Skip blanks and line ends; each line end used up asks for a new line.
  for (;;) {
    if (!lineOpen_) {
      ReadLine();
      lineOpen_ = true;
      pos_ = 0;
    }
    while (pos_ < line_.size() && IsBlank(line_[pos_])) ++pos_;
    if (pos_ < line_.size()) break;
    lineOpen_ = false;
  }
  const std::size_t start = pos_;
  while (pos_ < line_.size() && !IsBlank(line_[pos_])) ++pos_;
  return ParseWholeNumber(std::string_view(line_).substr(start, pos_ - start));
}

void TypedNumberReader::ReadLine() {
  TextScreen& screen = console_.Screen();
  line_.clear();
  for (;;) {
    const std::uint8_t key = console_.ReadKey();
    if (key == 0) {
      // A key without a character (arrow, function key) has no place in a line.
      console_.ReadKey();
      continue;
    }
    if (key == Key::Enter) {
      screen.WriteLn();
      return;
    }
    if (key == Key::Backspace) {
      if (!line_.empty()) {
        line_.pop_back();
        EraseLastCharacter();
      }
      continue;
    }
    if (key < 32 || line_.size() >= kMaxLineLength) continue;
    line_.push_back(static_cast<char>(key));
    screen.WriteChar(key);
  }
}

void TypedNumberReader::EraseLastCharacter() {
  TextScreen& screen = console_.Screen();
  int x = screen.WhereX();
  int y = screen.WhereY();
  // The echo may have wrapped onto the next row; step back over the wrap.
  if (x > 1) {
    --x;
  } else if (y > 1) {
    x = TextScreen::kColumns;
    --y;
  } else {
    return;
  }
  screen.SetCell(x, y, ' ', screen.TextAttr());
  screen.GotoXY(x, y);
}

}  // namespace qv
