// VtScreen: a small terminal emulator for the benchmarks, the few xterm
// controls that curses sends for an 80x25 screen (cursor addressing, erasing,
// scrolling regions, repeat, insert mode, pending wrap at the last column). It
// keeps only the characters, so that a benchmark can tell that the bytes it
// counted really drew the screen the program holds, and when the first
// complete screen has arrived.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::bench {

class VtScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  VtScreen();

  // Feeds bytes as the terminal receives them; sequences may be split anywhere.
  void Feed(std::string_view bytes);

  // A row (from 1) as UTF-8, without trailing blanks.
  std::string Row(int row) const;
  std::vector<std::string> Rows() const;
  int CursorColumn() const { return x_ + 1; }
  int CursorRow() const { return y_ + 1; }
  // Controls that were not understood (their final bytes), for failure reports.
  const std::string& Unknown() const { return unknown_; }

 private:
  enum class State { kText, kEscape, kCsi, kOsc, kOscEscape, kCharset };

  void Print(char32_t c);
  void Control(char c);
  void Escape(char c);
  void Csi(char final);
  void LineFeed();
  void ScrollUp(int top, int bottom, int count);
  void ScrollDown(int top, int bottom, int count);
  void EraseCells(int row, int from, int to);
  int Param(std::size_t i, int fallback) const;

  std::array<std::array<char32_t, kColumns>, kRows> cells_;
  int x_ = 0, y_ = 0;
  int savedX_ = 0, savedY_ = 0;
  bool wrapPending_ = false;
  bool autoWrap_ = true;
  bool insert_ = false;
  int top_ = 0, bottom_ = kRows - 1;
  char32_t last_ = U' ';
  bool lineDrawing_ = false;

  State state_ = State::kText;
  std::string params_;
  char32_t utf8Value_ = 0;
  int utf8Left_ = 0;
  std::string unknown_;
};

}  // namespace qv::bench
