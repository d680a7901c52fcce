// VtScreen: a small terminal emulator of the controls curses sends for an 80x25 screen.
#include "tests/bench/VtScreen.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Cp437.h"

namespace qv::bench {

namespace {

// The DEC special graphics set, as far as curses' alternate characters use it.
char32_t LineDrawing(char32_t c) {
  switch (c) {
    case '`': return U'\u25C6';
    case 'a': return U'\u2592';
    case 'f': return U'\u00B0';
    case 'g': return U'\u00B1';
    case 'j': return U'\u2518';
    case 'k': return U'\u2510';
    case 'l': return U'\u250C';
    case 'm': return U'\u2514';
    case 'n': return U'\u253C';
    case 'q': return U'\u2500';
    case 't': return U'\u251C';
    case 'u': return U'\u2524';
    case 'v': return U'\u2534';
    case 'w': return U'\u252C';
    case 'x': return U'\u2502';
    case '~': return U'\u00B7';
    case '0': return U'\u2588';
    // Characters without an entry, such as capitals and the digits 1 to 9, print as themselves
    // even while the set is on.
    default: return c;
  }
}

}  // namespace

// Cells hold spaces from the start, so rows never written read as empty text in Row.
VtScreen::VtScreen() {
  for (auto& row : cells_) row.fill(U' ');
}

// Parameter i, counted from 0, of the collected text, without its private prefix. A parameter that
// is missing or empty gives `fallback`, but an explicit 0 is returned as 0. With "5;12", Param(1,
// 1) skips one semicolon and gives 12; with "5;" it gives 1.
int VtScreen::Param(std::size_t i, int fallback) const {
  std::size_t start = 0;
  std::string_view p = params_;
  if (!p.empty() && (p[0] == '?' || p[0] == '>' || p[0] == '=')) p.remove_prefix(1);
  for (std::size_t n = 0; n < i; ++n) {
    start = p.find(';', start);
    if (start == std::string_view::npos) return fallback;
    ++start;
  }
  // With no further semicolon, find returns npos, the largest value, and min turns that into the
  // end of the text.
  const std::size_t end = std::min(p.find(';', start), p.size());
  if (end == start) return fallback;
  return std::atoi(std::string(p.substr(start, end - start)).c_str());
}

// Takes one byte at a time and keeps the parser state in members, so a sequence or character split
// between two calls continues where it stopped.
void VtScreen::Feed(std::string_view bytes) {
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::kText:
        // Continuation bytes add six bits each. E2 94 80 starts as 2, becomes 0x94, then 0x2500,
        // and is printed when none are left.
        if (utf8Left_ > 0) {
          if ((b & 0xC0) == 0x80) {
            utf8Value_ = (utf8Value_ << 6) | (b & 0x3F);
            if (--utf8Left_ == 0) Print(utf8Value_);
            continue;
          }
          // The character broke off early: one replacement character stands for it, and the
          // present byte is then handled afresh, since it may be an ESC or a letter.
          utf8Left_ = 0;
          Print(U'\uFFFD');
        }
        if (b == 0x1B) {
          state_ = State::kEscape;
        } else if (b < 0x20 || b == 0x7F) {
          Control(ch);
        } else if (b < 0x80) {
          // Only single-byte characters go through the line drawing set; decoded UTF-8 is printed
          // as it is.
          Print(lineDrawing_ ? LineDrawing(b) : b);
        } else if ((b & 0xE0) == 0xC0) {
          utf8Value_ = b & 0x1F;
          utf8Left_ = 1;
        } else if ((b & 0xF0) == 0xE0) {
          utf8Value_ = b & 0x0F;
          utf8Left_ = 2;
        } else if ((b & 0xF8) == 0xF0) {
          utf8Value_ = b & 0x07;
          utf8Left_ = 3;
        } else {
          Print(U'\uFFFD');
        }
        break;
      case State::kEscape:
        Escape(ch);
        break;
      case State::kCsi:
        if (b >= 0x40 && b <= 0x7E) {
          Csi(ch);
          state_ = State::kText;
        } else {
          // The leading '?' is stored too, since Csi tells private modes by it.
          params_ += ch;
        }
        break;
      case State::kOsc:
        // The string's content is dropped. It ends at BEL or at ESC followed by a backslash; any
        // other byte after the ESC leads back into the string.
        if (b == 0x07) state_ = State::kText;
        else if (b == 0x1B) state_ = State::kOscEscape;
        break;
      case State::kOscEscape:
        state_ = b == '\\' ? State::kText : State::kOsc;
        break;
      case State::kCharset:
        lineDrawing_ = ch == '0';
        state_ = State::kText;
        break;
    }
  }
}

// Writes at the cursor with a delayed wrap: a character in the last column leaves the cursor
// there, and only the next one moves to a new line. Without this, filling the bottom right cell
// would scroll the screen at once.
void VtScreen::Print(char32_t c) {
  if (wrapPending_ && autoWrap_) {
    x_ = 0;
    LineFeed();
  }
  wrapPending_ = false;
  auto& row = cells_[static_cast<std::size_t>(y_)];
  if (insert_) {
    // Insert mode moves the rest of the row right by one and loses its last cell. Copying backward
    // is needed because the ranges overlap.
    std::copy_backward(row.begin() + x_, row.end() - 1, row.end());
  }
  row[static_cast<std::size_t>(x_)] = c;
  last_ = c;
  if (x_ == kColumns - 1) {
    wrapPending_ = true;
  } else {
    ++x_;
  }
}

void VtScreen::Control(char c) {
  switch (c) {
    case '\r':
      x_ = 0;
      wrapPending_ = false;
      break;
    case '\n':
    case '\v':
    case '\f':
      LineFeed();
      break;
    case '\b':
      if (wrapPending_) wrapPending_ = false;
      else if (x_ > 0) --x_;
      break;
    case '\t':
      // Next multiple of 8, held inside the row: column 10 goes to 16, column 75 to 79.
      x_ = std::min(kColumns - 1, (x_ / 8 + 1) * 8);
      wrapPending_ = false;
      break;
    case 0x0E: lineDrawing_ = true; break;   // SO: G1, the line drawing set in curses' use
    case 0x0F: lineDrawing_ = false; break;  // SI
    default:
      break;  // BEL and the rest show nothing
  }
}

void VtScreen::Escape(char c) {
  // Set before the switch, so that the sequences with more bytes to come can choose another state
  // below.
  state_ = State::kText;
  switch (c) {
    case '[':
      params_.clear();
      state_ = State::kCsi;
      break;
    case ']':
      state_ = State::kOsc;
      break;
    case '(':
      state_ = State::kCharset;
      break;
    case ')':
    case '*':
    case '+':
      state_ = State::kCharset;  // other sets are taken like G0; curses uses only G0 here
      break;
    case '7':
      savedX_ = x_;
      savedY_ = y_;
      break;
    case '8':
      x_ = savedX_;
      y_ = savedY_;
      wrapPending_ = false;
      break;
    case 'M':
      // Moving up from the top margin scrolls the region down instead; in row 0 outside the region
      // nothing happens.
      if (y_ == top_) ScrollDown(top_, bottom_, 1);
      else if (y_ > 0) --y_;
      break;
    case 'D':
      LineFeed();
      break;
    case 'E':
      x_ = 0;
      LineFeed();
      break;
    case 'c':
      *this = VtScreen();
      break;
    case '=':
    case '>':
      break;
    default:
      unknown_ += "ESC ";
      unknown_ += c;
      unknown_ += ' ';
  }
}

// Scrolls only when the cursor is on the bottom margin. Below the region it moves down and stops
// at the last row. The column is kept, so callers wanting a new line set x_ first.
void VtScreen::LineFeed() {
  wrapPending_ = false;
  if (y_ == bottom_) ScrollUp(top_, bottom_, 1);
  else if (y_ < kRows - 1) ++y_;
}

// `top` and `bottom` are zero-based and both included. Rows are copied from the top down, so each
// is read before it is overwritten.
void VtScreen::ScrollUp(int top, int bottom, int count) {
  for (int n = 0; n < count; ++n) {
    for (int r = top; r < bottom; ++r) cells_[static_cast<std::size_t>(r)] = cells_[static_cast<std::size_t>(r + 1)];
    cells_[static_cast<std::size_t>(bottom)].fill(U' ');
  }
}

void VtScreen::ScrollDown(int top, int bottom, int count) {
  for (int n = 0; n < count; ++n) {
    // From the bottom up, the reverse of ScrollUp, for the same reason.
    for (int r = bottom; r > top; --r) cells_[static_cast<std::size_t>(r)] = cells_[static_cast<std::size_t>(r - 1)];
    cells_[static_cast<std::size_t>(top)].fill(U' ');
  }
}

// Both ends are included and clipped to the row, so a caller may pass a range that runs past the
// edge.
void VtScreen::EraseCells(int row, int from, int to) {
  auto& r = cells_[static_cast<std::size_t>(row)];
  for (int c = std::max(from, 0); c <= std::min(to, kColumns - 1); ++c) r[static_cast<std::size_t>(c)] = U' ';
}

void VtScreen::Csi(char final) {
  const bool privateMode = !params_.empty() && params_[0] == '?';
  auto clampX = [](int v) { return std::clamp(v, 0, kColumns - 1); };
  auto clampY = [](int v) { return std::clamp(v, 0, kRows - 1); };
  // A count of 0 means 1, as does a missing one.
  const int n = std::max(Param(0, 1), 1);
  // Repeating a character goes through Print, which still needs the pending wrap to put the first
  // copy on the next line.
  if (final != 'b') wrapPending_ = false;
  switch (final) {
    case 'H':
    case 'f':
      // Positions arrive counted from 1, row first: "5;12" gives y_ 4 and x_ 11. Clamping keeps
      // the cell index valid for 0 and for values too large.
      y_ = clampY(Param(0, 1) - 1);
      x_ = clampX(Param(1, 1) - 1);
      break;
    case 'A': y_ = std::max(y_ - n, 0); break;
    case 'B': y_ = std::min(y_ + n, kRows - 1); break;
    case 'C': x_ = std::min(x_ + n, kColumns - 1); break;
    case 'D': x_ = std::max(x_ - n, 0); break;
    case 'E':
      y_ = std::min(y_ + n, kRows - 1);
      x_ = 0;
      break;
    case 'F':
      y_ = std::max(y_ - n, 0);
      x_ = 0;
      break;
    case 'G':
    case '`': x_ = clampX(n - 1); break;
    case 'd': y_ = clampY(n - 1); break;
    case 'J': {
      const int mode = Param(0, 0);
      if (mode == 0) {
        // The cursor's own cell is erased in modes 0 and 1 alike; the cursor does not move.
        EraseCells(y_, x_, kColumns - 1);
        for (int r = y_ + 1; r < kRows; ++r) EraseCells(r, 0, kColumns - 1);
      } else if (mode == 1) {
        for (int r = 0; r < y_; ++r) EraseCells(r, 0, kColumns - 1);
        EraseCells(y_, 0, x_);
      } else {
        for (int r = 0; r < kRows; ++r) EraseCells(r, 0, kColumns - 1);
      }
      break;
    }
    case 'K': {
      const int mode = Param(0, 0);
      if (mode == 0) EraseCells(y_, x_, kColumns - 1);
      else if (mode == 1) EraseCells(y_, 0, x_);
      else EraseCells(y_, 0, kColumns - 1);
      break;
    }
    case 'X': EraseCells(y_, x_, x_ + n - 1); break;
    case '@': {
      auto& r = cells_[static_cast<std::size_t>(y_)];
      for (int i = 0; i < n; ++i) {
        std::copy_backward(r.begin() + x_, r.end() - 1, r.end());
        r[static_cast<std::size_t>(x_)] = U' ';
      }
      break;
    }
    case 'P': {
      auto& r = cells_[static_cast<std::size_t>(y_)];
      for (int i = 0; i < n; ++i) {
        // In the last column the copied range is empty, and only the blank below is written.
        std::copy(r.begin() + x_ + 1, r.end(), r.begin() + x_);
        r[kColumns - 1] = U' ';
      }
      break;
    }
    case 'L':
      // Lines are inserted only with the cursor inside the region; the cursor's row acts as the
      // top, so rows above it stay.
      if (y_ >= top_ && y_ <= bottom_) ScrollDown(y_, bottom_, n);
      break;
    case 'M':
      if (y_ >= top_ && y_ <= bottom_) ScrollUp(y_, bottom_, n);
      break;
    case 'S': ScrollUp(top_, bottom_, n); break;
    case 'T': ScrollDown(top_, bottom_, n); break;
    case 'r':
      top_ = clampY(Param(0, 1) - 1);
      bottom_ = clampY(Param(1, kRows) - 1);
      // A region needs at least two rows; anything less restores the whole screen. "3;10" gives
      // rows 2 to 9, and no parameters give the full height.
      if (top_ >= bottom_) {
        top_ = 0;
        bottom_ = kRows - 1;
      }
      x_ = 0;
      y_ = 0;
      break;
    case 'b':
      // last_ is kept after translation, so a repeated line drawing character is not translated
      // again.
      for (int i = 0; i < n; ++i) Print(last_);
      break;
    case 'h':
    case 'l': {
      const bool on = final == 'h';
      if (privateMode) {
        // One sequence may set several modes: "?7;1049" is read as 7, then 1049, and the fallback
        // of -1 ends the loop.
        for (std::size_t i = 0;; ++i) {
          const int mode = Param(i, -1);
          if (mode < 0) break;
          if (mode == 7) autoWrap_ = on;
          // There is a single set of cells, so entering the alternate screen just blanks it, and
          // leaving it changes nothing.
          if (mode == 1049 && on) {
            for (int r = 0; r < kRows; ++r) EraseCells(r, 0, kColumns - 1);
          }
        }
      } else if (Param(0, 0) == 4) {
        insert_ = on;
      }
      break;
    }
    case 's':
      savedX_ = x_;
      savedY_ = y_;
      break;
    case 'u':
      x_ = savedX_;
      y_ = savedY_;
      break;
    case 'm':  // colours and attributes: only characters are kept
    case 't':  // window operations
    case 'n':
    case 'c':
    case 'q':
      break;
    default:
      // Kept as text, so that a report of a wrong screen can name the controls that were not
      // followed.
      unknown_ += "CSI ";
      unknown_ += params_;
      unknown_ += final;
      unknown_ += ' ';
  }
}

// `row` counts from 1. Trailing spaces are cut, so a blank row gives an empty string; cutting
// bytes is sound because no multi-byte UTF-8 character contains a space byte.
std::string VtScreen::Row(int row) const {
  std::string text;
  for (char32_t c : cells_[static_cast<std::size_t>(row - 1)]) cp437::AppendUtf8(text, c);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<std::string> VtScreen::Rows() const {
  std::vector<std::string> rows;
  for (int r = 1; r <= kRows; ++r) rows.push_back(Row(r));
  return rows;
}

}  // namespace qv::bench
