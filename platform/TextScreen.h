// TextScreen: the 80x25 PC text screen as the programs see it. It is screen
// memory itself (2 bytes a cell, character then attribute, row by row), a cursor
// counted from (1, 1) and a current text attribute, with the console-style
// output of the DOS console and the few BIOS video services the programs use.
// Every backend draws from this one buffer; reading a cell returns exactly what
// was last written there.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

class TextScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  static constexpr int kCells = kColumns * kRows;
  static constexpr std::uint8_t kStartupAttr = 0x07;

  TextScreen();

  // Console-style output.
  void GotoXY(int column, int row);  // ignored when outside the screen, as on the PC
  int WhereX() const { return x_; }
  int WhereY() const { return y_; }
  void SetTextAttr(std::uint8_t attr) { attr_ = attr; }
  std::uint8_t TextAttr() const { return attr_; }
  // Writes CP437 bytes at the cursor in the current attribute. Bell (7) makes no
  // glyph, backspace (8) moves left, line feed (10) moves down, carriage return
  // (13) goes to column 1; every other byte is a glyph. Wraps after column 80
  // and scrolls the whole screen up at the bottom.
  void Write(std::string_view text);
  void WriteChar(std::uint8_t ch);
  void WriteLn(std::string_view text = {});  // text, then CR LF
  void ClrScr();                             // current attribute, cursor home
  void ClrEol();                             // cursor to column 80, current attribute

  // BIOS-style services.
  // Clears the screen, puts the cursor home and the attribute back to 07h.
  void SetVideoMode(std::uint8_t biosMode);
  std::uint8_t VideoMode() const { return mode_; }
  void SetCursorShape(std::uint8_t startLine, std::uint8_t endLine);
  std::uint8_t CursorStart() const { return cursorStart_; }
  std::uint8_t CursorEnd() const { return cursorEnd_; }
  // Service 08h: the cell under the cursor.
  std::uint8_t CharAtCursor() const;
  std::uint8_t AttrAtCursor() const;
  // Service 09h: writes ch with attr count times from the cursor, left to right
  // and on into the following rows, stopping at the end of the screen; the
  // cursor does not move.
  void WriteCharAttr(std::uint8_t ch, std::uint8_t attr, int count);

  // Direct access, (column, row) from 1.
  std::uint8_t CharAt(int column, int row) const;
  std::uint8_t AttrAt(int column, int row) const;
  void SetCell(int column, int row, std::uint8_t ch, std::uint8_t attr);
  // Screen memory: the cell at (c, r) is at byte ((r-1)*80 + (c-1))*2.
  const std::array<std::uint8_t, kCells * 2>& Memory() const { return cells_; }

  // The characters of one row (columns `from` to `to`) as CP437 bytes.
  std::string RowText(int row, int from = 1, int to = kColumns) const;

  // Incremented on every change of a cell, the cursor or its shape, so that a
  // backend can tell cheaply that nothing needs to be sent.
  std::uint64_t Version() const { return version_; }

 private:
  void ScrollUp();
  void NewLine();
  void Touch() { ++version_; }

  std::array<std::uint8_t, kCells * 2> cells_{};
  int x_ = 1;
  int y_ = 1;
  std::uint8_t attr_ = kStartupAttr;
  std::uint8_t mode_ = 3;
  std::uint8_t cursorStart_ = 6;
  std::uint8_t cursorEnd_ = 7;
  std::uint64_t version_ = 0;
};

// A row (from 1) of a screen as UTF-8 text (ASCII when `utf8` is false),
// without trailing blanks: how the consoles print the last screen.
std::string ScreenRowText(const TextScreen& screen, int row, bool utf8 = true);

}  // namespace qv
