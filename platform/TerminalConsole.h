// TerminalConsole: the console of a person at a terminal (ncursesw), used when
// stdin and stdout are terminals. The 80x25 screen is drawn at the top left
// with its CP437 glyphs and PC colours; only cells that changed since the last
// showing are sent, when a key is awaited, before a delay, and from Progress()
// at most every 50 ms. Keys arrive with PC codes (Up as 0 then 72, Backspace 8,
// Enter 13 from CR alone, Ctrl+J 10, Esc 27 at once); a sequence that begins
// with Esc is read whole (EscapeSequences), so Ctrl+Left is 0 then 115 and
// Alt+A 0 then 30 whatever the terminal's entry lists, and a sequence of no
// PC key is one Key::Unknown; Ctrl+C ends the program as Ctrl+Break did
// (BreakPressed). A terminal smaller than 80x25 shows a notice until it is
// enlarged. Waiting for a key costs no CPU.
//
// The terminal is put back on every way out: Finish(), the destructor, exit(),
// and the signals SIGINT (as Ctrl+C), SIGTERM, SIGHUP and SIGQUIT, which take
// effect at the next wait for a key, delay or progress report outside a file
// step (FileStep holds them back while files are written, so a conversion in
// progress is never cut in half) and end the program with 128 + the signal's
// number (TerminalSignal). A second such signal before the first took effect
// restores the terminal at once and exits (once a file step is done). After the end, the last screen is printed
// below the shell's old output, since curses' alternate screen takes the
// drawn one away with it, so it stays readable with the prompt below.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cwchar>
#include <deque>
#include <optional>
#include <string_view>

#include "platform/Console.h"
#include "platform/RunEnd.h"

struct screen;  // curses' SCREEN

namespace qv {

namespace terminal {

// A key as curses delivered it, in PC terms.
struct KeyEvent {
  enum Kind { kNone, kChar, kExtended, kBreak, kResize };
  Kind kind = kNone;
  std::uint8_t code = 0;  // the CP437 character, or the scan code of an extended key
  bool operator==(const KeyEvent&) const = default;
};
// `isKeyCode` is true when curses reported a key code (KEY_UP...), false for a
// character (a Unicode code point); `name` is curses' name of a key code
// beyond its own table (a key of the terminal's entry, such as "kLFT5").
// Only CR is Enter: a line feed is Ctrl+J, the character 10. A key code of
// no PC key is Key::Unknown; a character the code page lacks is no key.
KeyEvent MapKey(bool isKeyCode, std::uint32_t value, std::string_view name = {});

// What the terminal can show: no colours, 8 (bright foregrounds by bold) or 16.
enum class Palette { kMono, kColours8, kColours16 };

// How a PC attribute looks on the terminal, as curses colour numbers and
// attributes. Text mode 7 follows the monochrome adapter (70h reverse,
// foreground 1 underlined, bit 3 bright, 00h invisible); modes 0 and 2 show
// shades of grey; every other mode is colour. Bit 7 blinks in every mode.
struct CellStyle {
  short fg = 7;
  short bg = 0;
  bool bold = false;
  bool underline = false;
  bool reverse = false;
  bool blink = false;
  bool operator==(const CellStyle&) const = default;
};
CellStyle MapAttribute(std::uint8_t attr, std::uint8_t videoMode, Palette palette);

// The curses colour pair set up for a style's colours (0 with no colours).
short ColourPair(const CellStyle& style, Palette palette);
// The number of colour pairs a palette needs (pair numbers stay below it).
int PairsNeeded(Palette palette);

// The notice shown while the terminal is too small, fitted to its width.
const char* EnlargeNotice(int columns);

// A copy of what the terminal shows, so that only changed cells are sent.
class ScreenShadow {
 public:
  bool Valid() const { return valid_; }
  void Invalidate() { valid_ = false; }
  bool UpToDate(const TextScreen& s) const {
    return valid_ && version_ == s.Version() && mode_ == s.VideoMode();
  }
  // Calls draw(column, row, character, attribute) for every cell that differs
  // from the copy (all of them when the copy is not valid or the video mode
  // changed, since the mode changes how attributes look), then takes the
  // screen as the new copy. Returns the number of cells drawn.
  template <class Draw>
  int Sync(const TextScreen& s, Draw&& draw) {
    const bool all = !valid_ || mode_ != s.VideoMode();
    const auto& m = s.Memory();
    version_ = s.Version();
    if (!all && m == cells_) return 0;  // the usual case: only the cursor moved
    int drawn = 0;
    for (int i = 0; i < TextScreen::kCells; ++i) {
      if (all || m[2 * i] != cells_[2 * i] || m[2 * i + 1] != cells_[2 * i + 1]) {
        draw(i % TextScreen::kColumns + 1, i / TextScreen::kColumns + 1, m[2 * i], m[2 * i + 1]);
        ++drawn;
      }
    }
    cells_ = m;
    mode_ = s.VideoMode();
    valid_ = true;
    return drawn;
  }

 private:
  std::array<std::uint8_t, TextScreen::kCells * 2> cells_{};
  std::uint8_t mode_ = 0;
  std::uint64_t version_ = 0;
  bool valid_ = false;
};

}  // namespace terminal

class TerminalConsole : public Console {
 public:
  // Takes over the terminal on stdin and stdout; throws TerminalUnusable
  // when the terminal cannot be driven (unknown TERM, no cursor addressing).
  TerminalConsole();
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  bool KeyPressed() override;
  std::uint8_t ReadKey() override;
  void Sound(unsigned hertz) override;
  void Delay(unsigned milliseconds) override;
  void NoSound() override { sounding_ = false; }
  void PortOut(std::uint16_t port, std::uint8_t value) override;
  TimeOfDay Time() override;
  void Progress() override;
  void Finish() override;

  std::uint8_t Border() const { return border_; }

 private:
  // Puts the terminal back and prints the last screen; only the first call acts.
  void Restore();
  void Show();
  void DrawCell(int column, int row, std::uint8_t ch, std::uint8_t attr);
  void ShowNotice();
  bool PlaceCursor();  // true when the cursor moved or changed shape
  // Waits up to `milliseconds` for input and queues what arrives; true when
  // a key is waiting.
  bool TakeInput(int milliseconds);
  // One input from curses (or the one put aside), as wget_wch gives it.
  int ReadInput(int milliseconds, wint_t& value);
  // The rest of a sequence that began with Esc, read whole, as one key.
  terminal::KeyEvent ReadEscapeSequence();
  void Resized();
  void CheckSignals();
  bool InputHungUp();

  ::screen* curses_ = nullptr;
  bool utf8_ = false;
  bool alternateScreen_ = false;
  terminal::Palette palette_ = terminal::Palette::kMono;
  std::array<wchar_t, 256> glyphs_{};
  std::array<bool, 256> glyphShown_{};  // false: the terminal's locale cannot show it
  terminal::ScreenShadow shadow_;
  bool tooSmall_ = false;
  bool noticeShown_ = false;
  int cursorVisibility_ = -1;
  int cursorColumn_ = 0, cursorRow_ = 0;  // where the terminal's cursor was last put
  std::deque<std::uint8_t> keys_;
  // What ended a sequence without belonging to it, read next.
  struct PendingInput {
    int status;
    wint_t value;
  };
  std::optional<PendingInput> pending_;
  std::chrono::steady_clock::time_point lastShow_{};
  int quickFailures_ = 0;  // input errors in a row that came back without waiting
  bool sounding_ = false;
  bool finished_ = false;
  std::uint8_t border_ = 0;
};

}  // namespace qv
