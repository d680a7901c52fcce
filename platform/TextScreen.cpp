// TextScreen: the 80x25 PC text screen as the programs see it.
#include "platform/TextScreen.h"

#include <string>

#include "platform/Cp437.h"

namespace qv {

TextScreen::TextScreen() {
  for (int i = 0; i < kCells; ++i) {
    cells_[i * 2] = ' ';
    cells_[i * 2 + 1] = kStartupAttr;
  }
}

void TextScreen::GotoXY(int column, int row) {
  // Rejecting bad positions keeps x_ and y_ on the screen, which WriteChar and WriteCharAttr rely
  // on when they index cells_ unchecked.
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  x_ = column;
  y_ = row;
  Touch();
}

void TextScreen::ScrollUp() {
  // Copying upwards in memory is safe in place: byte 0 takes byte 160, and each source byte is
  // read before it is overwritten.
  for (int i = 0; i < (kRows - 1) * kColumns * 2; ++i) cells_[i] = cells_[i + kColumns * 2];
  for (int c = 0; c < kColumns; ++c) {
    cells_[((kRows - 1) * kColumns + c) * 2] = ' ';
    cells_[((kRows - 1) * kColumns + c) * 2 + 1] = attr_;
  }
  Touch();
}

// Keeps the column, so WriteLn sends 13 before 10; the version is raised by WriteChar after the
// call.
void TextScreen::NewLine() {
  if (y_ == kRows) {
    ScrollUp();
  } else {
    ++y_;
  }
}

void TextScreen::WriteChar(std::uint8_t ch) {
  switch (ch) {
    // Returns before Touch(), so a bell causes no redraw.
    case 7:
      return;
    case 8:
      // Only moves, without erasing, and stops at column 1; a caller that must step back over a
      // wrap does so itself, as TypedNumberReader::EraseLastCharacter does.
      if (x_ > 1) --x_;
      break;
    case 10:
      NewLine();
      break;
    case 13:
      x_ = 1;
      break;
    default: {
      int i = ((y_ - 1) * kColumns + (x_ - 1)) * 2;
      cells_[i] = ch;
      cells_[i + 1] = attr_;
      // The wrap comes at once, not with the next character, so a glyph written at (80, 25)
      // scrolls the screen and leaves the cursor at (1, 25).
      if (x_ == kColumns) {
        x_ = 1;
        NewLine();
      } else {
        ++x_;
      }
    }
  }
  Touch();
}

void TextScreen::Write(std::string_view text) {
  for (char c : text) WriteChar(static_cast<std::uint8_t>(c));
}

void TextScreen::WriteLn(std::string_view text) {
  Write(text);
  WriteChar(13);
  WriteChar(10);
}

void TextScreen::ClrScr() {
  for (int i = 0; i < kCells; ++i) {
    cells_[i * 2] = ' ';
    cells_[i * 2 + 1] = attr_;
  }
  x_ = 1;
  y_ = 1;
  Touch();
}

void TextScreen::ClrEol() {
  for (int c = x_; c <= kColumns; ++c) SetCell(c, y_, ' ', attr_);
  Touch();
}

void TextScreen::SetVideoMode(std::uint8_t biosMode) {
  mode_ = biosMode;
  // Must precede ClrScr(), which fills the cells with attr_.
  attr_ = kStartupAttr;
  ClrScr();
}

void TextScreen::SetCursorShape(std::uint8_t startLine, std::uint8_t endLine) {
  cursorStart_ = startLine;
  cursorEnd_ = endLine;
  Touch();
}

std::uint8_t TextScreen::CharAtCursor() const { return CharAt(x_, y_); }
std::uint8_t TextScreen::AttrAtCursor() const { return AttrAt(x_, y_); }

void TextScreen::WriteCharAttr(std::uint8_t ch, std::uint8_t attr, int count) {
  int i = (y_ - 1) * kColumns + (x_ - 1);
  // Clipped at the last cell: from (79, 25), i is 1998, so a count of 5 writes two cells.
  for (int n = 0; n < count && i < kCells; ++n, ++i) {
    cells_[i * 2] = ch;
    cells_[i * 2 + 1] = attr;
  }
  Touch();
}

std::uint8_t TextScreen::CharAt(int column, int row) const {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return ' ';
  return cells_[((row - 1) * kColumns + (column - 1)) * 2];
}

std::uint8_t TextScreen::AttrAt(int column, int row) const {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return 0;
  return cells_[((row - 1) * kColumns + (column - 1)) * 2 + 1];
}

void TextScreen::SetCell(int column, int row, std::uint8_t ch, std::uint8_t attr) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  int i = ((row - 1) * kColumns + (column - 1)) * 2;
  cells_[i] = ch;
  cells_[i + 1] = attr;
  Touch();
}

std::string TextScreen::RowText(int row, int from, int to) const {
  std::string s;
  // CharAt gives a blank for columns or rows outside the screen, so such a range is padded rather
  // than cut.
  for (int c = from; c <= to; ++c) s.push_back(static_cast<char>(CharAt(c, row)));
  return s;
}

std::string ScreenRowText(const TextScreen& screen, int row, bool utf8) {
  const std::string cells = screen.RowText(row);
  std::string text = utf8 ? cp437::ToUtf8(cells) : cp437::ToAscii(cells);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace qv
