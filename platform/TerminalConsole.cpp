#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "platform/TerminalConsole.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/Cp437.h"
#include "platform/DosError.h"
#include "platform/EscapeSequences.h"
#include "platform/Keys.h"
#include "platform/SignalDeferral.h"

namespace qv {

namespace terminal {

namespace {

// DOS colour numbers (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey) in curses' order (1 red, 3 yellow, 4 blue, 6 cyan).
constexpr short kDosToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// How light each of the 16 DOS colours is on a grey screen: 0 black, 1 dark
// grey, 2 light grey, 3 white.
constexpr int kGreyLevel[16] = {0, 1, 1, 2, 1, 1, 1, 2, 1, 2, 2, 3, 2, 2, 3, 3};
constexpr short kGreyColour[4] = {COLOR_BLACK, 8, COLOR_WHITE, 15};

// A foreground of 16 colours on a palette that may have only 8: bright ones
// become bold.
void SetForeground(CellStyle& s, int colour16, Palette palette) {
  if (palette == Palette::kColours16) {
    s.fg = static_cast<short>(colour16);
  } else {
    s.fg = static_cast<short>(colour16 & 7);
    if (colour16 >= 8) s.bold = true;
  }
}

void SetBackground(CellStyle& s, int colour16, Palette palette) {
  // Without 16 colours a dark-grey background is black.
  s.bg = static_cast<short>(palette == Palette::kColours16 ? colour16 : (colour16 == 8 ? 0 : colour16 & 7));
}

CellStyle Monochrome(std::uint8_t attr, Palette palette) {
  CellStyle s;
  s.blink = (attr & 0x80) != 0;
  const int fg = attr & 7;
  const int bg = (attr >> 4) & 7;
  const bool bright = (attr & 0x08) != 0;
  if (fg == 0 && bg == 0) {  // 00h, 08h, 80h, 88h: nothing shows
    s.fg = COLOR_BLACK;
    s.bg = COLOR_BLACK;
    return s;
  }
  s.bg = COLOR_BLACK;
  SetForeground(s, bright ? 15 : 7, palette);
  if (fg == 0 && bg == 7) {
    s.reverse = true;
  } else if (fg == 1) {
    s.underline = true;
  }
  return s;
}

}  // namespace

KeyEvent MapKey(bool isKeyCode, std::uint32_t value, std::string_view name) {
  auto ch = [](std::uint8_t c) { return KeyEvent{KeyEvent::kChar, c}; };
  auto ext = [](std::uint8_t c) { return KeyEvent{KeyEvent::kExtended, c}; };
  if (!isKeyCode) {
    switch (value) {
      case 0: return ext(Key::CtrlAt);  // Ctrl+@, as the PC gave it
      case 3: return KeyEvent{KeyEvent::kBreak, 0};
      case 127: return ch(Key::Backspace);  // the Backspace key of most terminals
      default: break;
    }
    if (auto b = cp437::FromUnicode(value)) return ch(*b);
    return {};
  }
  switch (value) {
    case KEY_UP: return ext(Key::Up);
    case KEY_DOWN: return ext(Key::Down);
    case KEY_LEFT: return ext(Key::Left);
    case KEY_RIGHT: return ext(Key::Right);
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND: return ext(Key::Home);
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT: return ext(Key::End);
    case KEY_PPAGE:
    case KEY_A3: return ext(Key::PgUp);
    case KEY_NPAGE:
    case KEY_C3: return ext(Key::PgDn);
    case KEY_IC: return ext(Key::Ins);
    case KEY_DC: return ext(Key::Del);
    case KEY_BTAB: return ext(Key::ShiftTab);
    // Shift leaves a cursor key as it is on the PC.
    case KEY_SR: return ext(Key::Up);
    case KEY_SF: return ext(Key::Down);
    case KEY_SLEFT: return ext(Key::Left);
    case KEY_SRIGHT: return ext(Key::Right);
    case KEY_SHOME: return ext(Key::Home);
    case KEY_SEND: return ext(Key::End);
    case KEY_SPREVIOUS: return ext(Key::PgUp);
    case KEY_SNEXT: return ext(Key::PgDn);
    case KEY_SIC: return ext(Key::Ins);
    case KEY_SDC: return ext(Key::Del);
    case KEY_BACKSPACE: return ch(Key::Backspace);
    case KEY_ENTER: return ch(Key::Enter);
    case KEY_BREAK: return KeyEvent{KeyEvent::kBreak, 0};
    case KEY_RESIZE: return KeyEvent{KeyEvent::kResize, 0};
    default: break;
  }
  if (value >= static_cast<std::uint32_t>(KEY_F(1)) && value <= static_cast<std::uint32_t>(KEY_F(63)))
    return MapFunctionKey(static_cast<int>(value - KEY_F(1)) + 1);
  // A key of the terminal's own entry with modifiers (Ctrl+Left is "kLFT5"),
  // or one the PC did not have: refused where a key is refused, never lost.
  return MapKeyName(name);
}

CellStyle MapAttribute(std::uint8_t attr, std::uint8_t videoMode, Palette palette) {
  if (videoMode == 7) return Monochrome(attr, palette);
  CellStyle s;
  s.blink = (attr & 0x80) != 0;
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 7;
  if (palette == Palette::kMono) {
    // Without colours the lighter of the two colours decides: a background
    // lighter than the text shows reversed, so fields and highlights stay visible.
    s.reverse = kGreyLevel[bg] > kGreyLevel[fg];
    s.bold = (fg & 8) != 0;
    return s;
  }
  if (videoMode == 0 || videoMode == 2) {
    SetForeground(s, kGreyColour[kGreyLevel[fg]], palette);
    SetBackground(s, kGreyColour[kGreyLevel[bg]], palette);
    return s;
  }
  SetForeground(s, kDosToCurses[fg & 7] + ((fg & 8) ? 8 : 0), palette);
  SetBackground(s, kDosToCurses[bg], palette);
  return s;
}

short ColourPair(const CellStyle& style, Palette palette) {
  switch (palette) {
    case Palette::kColours16:
      return static_cast<short>(1 + style.bg * 16 + style.fg);
    case Palette::kColours8:
      // Pair 0 is light grey on black (set as the default colours), the most
      // common cell, so that 64 pairs are enough.
      return static_cast<short>(style.bg * 8 + (7 - style.fg));
    case Palette::kMono:
      break;
  }
  return 0;
}

int PairsNeeded(Palette palette) {
  switch (palette) {
    case Palette::kColours16: return 1 + 9 * 16;  // backgrounds 0-7 and dark grey
    case Palette::kColours8: return 64;
    case Palette::kMono: break;
  }
  return 0;
}

const char* EnlargeNotice(int columns) {
  if (columns >= 37) return "Please enlarge this terminal to 80x25";
  if (columns >= 16) return "Enlarge to 80x25";
  return "80x25";
}

}  // namespace terminal

namespace {

using Clock = std::chrono::steady_clock;

// KeyPressed() without a key. Input ends the wait at once, so this only sets
// how often an idle polling loop wakes up (and what it costs while waiting).
constexpr int kPollMilliseconds = 50;
constexpr int kReadKeySlice = 100;      // ReadKey() looks at signals this often
// After Esc, how long the next character of a sequence may take: the first
// one (which curses has already waited for, ESCDELAY), and one inside a
// sequence that is not complete yet.
constexpr int kEscapeWait = 25;
constexpr int kSequenceWait = 100;
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Signals curses takes over while it runs; put back as they were afterwards.
constexpr int kAllSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH};

volatile std::sig_atomic_t gSignal = 0;
TerminalConsole* gActive = nullptr;
struct sigaction gOldActions[std::size(kAllSignals)];
bool gHaveTermios = false;
struct termios gSavedTermios;
char gRestore[512];
std::size_t gRestoreLength = 0;

extern "C" void OnEndSignal(int number) {
  if (gSignal != 0) {
    // The first one has not been acted on: give the terminal back now, with
    // nothing but what is safe inside a signal handler.
    if (gHaveTermios) ::tcsetattr(STDOUT_FILENO, TCSANOW, &gSavedTermios);
    if (gRestoreLength > 0) {
      ssize_t ignored = ::write(STDOUT_FILENO, gRestore, gRestoreLength);
      (void)ignored;
    }
    // The code is the first signal's, as it would be headless, where the
    // first one ends the program.
    (void)number;
    ::_exit(128 + gSignal);
  }
  gSignal = number;
}

void RestoreAtExit() {
  if (gActive) gActive->Finish();
}

const char* Capability(const char* name) {
  char* s = ::tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return nullptr;
  return s;
}

void SaveSignalActions() {
  for (std::size_t i = 0; i < std::size(kAllSignals); ++i)
    ::sigaction(kAllSignals[i], nullptr, &gOldActions[i]);
}

void RestoreSignalActions() {
  for (std::size_t i = 0; i < std::size(kAllSignals); ++i)
    ::sigaction(kAllSignals[i], &gOldActions[i], nullptr);
}

void PrepareEmergencyRestore() {
  gRestoreLength = 0;
  // Keypad mode off, attributes off, cursor shown, and out of the alternate screen.
  for (const char* name : {"rmkx", "sgr0", "cnorm", "rmcup"}) {
    const char* s = Capability(name);
    if (!s) continue;
    // Copied byte by byte: the handler writes a length, not a C string.
    for (; *s != '\0' && gRestoreLength < sizeof gRestore; ++s) gRestore[gRestoreLength++] = *s;
  }
}

// The sequences that terminals send for the PC's keys whatever TERM says (a
// terminal inside a multiplexer often sends another family's): each is
// taken where the terminal's terminfo entry does not already use it.
void DefineCommonKeys() {
  static const struct {
    const char* sequence;
    int key;
  } kKeys[] = {
      {"\033[A", KEY_UP},      {"\033OA", KEY_UP},      {"\033[B", KEY_DOWN},    {"\033OB", KEY_DOWN},
      {"\033[C", KEY_RIGHT},   {"\033OC", KEY_RIGHT},   {"\033[D", KEY_LEFT},    {"\033OD", KEY_LEFT},
      {"\033[H", KEY_HOME},    {"\033OH", KEY_HOME},    {"\033[1~", KEY_HOME},   {"\033[7~", KEY_HOME},
      {"\033[F", KEY_END},     {"\033OF", KEY_END},     {"\033[4~", KEY_END},    {"\033[8~", KEY_END},
      {"\033[2~", KEY_IC},     {"\033[3~", KEY_DC},     {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},
      {"\033OP", KEY_F(1)},    {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},    {"\033OS", KEY_F(4)},
      {"\033[11~", KEY_F(1)},  {"\033[12~", KEY_F(2)},  {"\033[13~", KEY_F(3)},  {"\033[14~", KEY_F(4)},
      {"\033[15~", KEY_F(5)},  {"\033[17~", KEY_F(6)},  {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)},
      {"\033[20~", KEY_F(9)},  {"\033[21~", KEY_F(10)}, {"\033[Z", KEY_BTAB},
  };
  for (const auto& k : kKeys)
    if (::key_defined(k.sequence) == 0) ::define_key(k.sequence, k.key);
}

}  // namespace

TerminalConsole::TerminalConsole() {
  // Only the character type: the numeric and other categories stay "C" for
  // the rest of the program.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = ::nl_langinfo(CODESET);
  utf8_ = codeset && (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "utf8") == 0);
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    glyphs_[b] = b == 0 ? L' ' : static_cast<wchar_t>(cp437::ToUnicode(byte));
    glyphShown_[b] = utf8_ && ::wcwidth(glyphs_[b]) == 1;
  }

  SaveSignalActions();
  gHaveTermios = ::tcgetattr(STDOUT_FILENO, &gSavedTermios) == 0;
  curses_ = ::newterm(nullptr, stdout, stdin);
  if (!curses_) {
    const char* term = std::getenv("TERM");
    throw TerminalUnusable(std::string("cannot drive this terminal (TERM=") + (term ? term : "") + ")");
  }
  ::set_term(curses_);
  if (!Capability("cup")) {
    ::endwin();
    ::delscreen(curses_);
    curses_ = nullptr;
    RestoreSignalActions();
    const char* term = std::getenv("TERM");
    throw TerminalUnusable(std::string("this terminal cannot place the cursor (TERM=") + (term ? term : "") + ")");
  }
  ::raw();  // Ctrl+C, Ctrl+\ and Ctrl+Z come in as keys
  ::noecho();
  ::nonl();
  ::intrflush(stdscr, FALSE);
  ::keypad(stdscr, TRUE);
  ::meta(stdscr, TRUE);
  ::scrollok(stdscr, FALSE);
  ::set_escdelay(25);  // Esc alone is common here; do not wait long for a sequence
  DefineCommonKeys();

  using terminal::Palette;
  if (::has_colors() && ::start_color() == OK) {
    if (COLORS >= 16 && COLOR_PAIRS >= terminal::PairsNeeded(Palette::kColours16)) {
      palette_ = Palette::kColours16;
      // Every cell is drawn with a pair of its own; pair 0, to which curses
      // returns after each update, stays the terminal's own colours, so that
      // the return is one short reset instead of setting black and white anew
      // (a typed character then costs 25 bytes rather than 35).
      ::use_default_colors();
      for (short bg = 0; bg <= 8; ++bg)
        for (short fg = 0; fg < 16; ++fg) ::init_pair(static_cast<short>(1 + bg * 16 + fg), fg, bg);
    } else if (COLORS >= 8 && COLOR_PAIRS >= terminal::PairsNeeded(Palette::kColours8)) {
      palette_ = Palette::kColours8;
      ::assume_default_colors(COLOR_WHITE, COLOR_BLACK);
      for (short bg = 0; bg < 8; ++bg)
        for (short fg = 0; fg < 8; ++fg)
          if (const short pair = static_cast<short>(bg * 8 + (7 - fg)); pair != 0) ::init_pair(pair, fg, bg);
    }
  }
  alternateScreen_ = Capability("smcup") != nullptr && *Capability("smcup") != '\0';
  PrepareEmergencyRestore();

  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a wait ends early and looks at the flag
  gSignal = 0;
  for (int s : kEndSignals) ::sigaction(s, &action, nullptr);
  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    std::atexit(RestoreAtExit);
    atExitRegistered = true;
  }
  gActive = this;

  tooSmall_ = LINES < TextScreen::kRows || COLS < TextScreen::kColumns;
  lastShow_ = Clock::now() - std::chrono::seconds(1);
}

TerminalConsole::~TerminalConsole() { Restore(); }

void TerminalConsole::CheckSignals() {
  const int s = gSignal;
  if (s == 0) return;
  gSignal = 0;
  if (s == SIGINT) throw BreakPressed();
  throw TerminalSignal{s};
}

void TerminalConsole::DrawCell(int column, int row, std::uint8_t ch, std::uint8_t attr) {
  const terminal::CellStyle style = terminal::MapAttribute(attr, screen_.VideoMode(), palette_);
  attr_t a = A_NORMAL;
  if (style.bold) a |= A_BOLD;
  if (style.underline) a |= A_UNDERLINE;
  if (style.reverse) a |= A_REVERSE;
  if (style.blink) a |= A_BLINK;
  const short pair = terminal::ColourPair(style, palette_);
  if (glyphShown_[ch]) {
    wchar_t text[2] = {glyphs_[ch], L'\0'};
    cchar_t cell;
    ::setcchar(&cell, text, a, pair, nullptr);
    mvwadd_wchnstr(stdscr, row - 1, column - 1, &cell, 1);
  } else {
    const char key = cp437::AcsKey(ch);
    chtype c = key ? NCURSES_ACS(key) : static_cast<chtype>(static_cast<unsigned char>(cp437::AsciiFallback(ch)));
    c |= a | COLOR_PAIR(pair);
    mvwaddchnstr(stdscr, row - 1, column - 1, &c, 1);
  }
}

bool TerminalConsole::PlaceCursor() {
  bool changed = false;
  if (screen_.WhereX() != cursorColumn_ || screen_.WhereY() != cursorRow_) {
    cursorColumn_ = screen_.WhereX();
    cursorRow_ = screen_.WhereY();
    changed = true;
  }
  ::wmove(stdscr, cursorRow_ - 1, cursorColumn_ - 1);
  // Bit 5 of the start line hides the PC cursor; a cursor from the top of the
  // cell is the block of the edit fields.
  const std::uint8_t start = screen_.CursorStart();
  const int visibility = (start & 0x20) ? 0 : (start <= 1 && screen_.CursorEnd() >= 6 ? 2 : 1);
  if (visibility != cursorVisibility_) {
    ::curs_set(visibility);
    cursorVisibility_ = visibility;
    changed = true;
  }
  return changed;
}

void TerminalConsole::ShowNotice() {
  ::werase(stdscr);
  ::curs_set(0);
  cursorVisibility_ = 0;
  mvwaddstr(stdscr, 0, 0, terminal::EnlargeNotice(COLS));
  ::wrefresh(stdscr);
  noticeShown_ = true;
}

void TerminalConsole::Show() {
  if (finished_) return;
  lastShow_ = Clock::now();
  if (tooSmall_) {
    if (!noticeShown_) ShowNotice();
    return;
  }
  if (noticeShown_) {
    noticeShown_ = false;
    shadow_.Invalidate();
  }
  if (shadow_.UpToDate(screen_)) return;
  const bool full = !shadow_.Valid();
  if (full) ::werase(stdscr);
  const int drawn =
      shadow_.Sync(screen_, [this](int c, int r, std::uint8_t ch, std::uint8_t a) { DrawCell(c, r, ch, a); });
  const bool cursorChanged = PlaceCursor();
  // A polling loop re-places the cursor on every pass: nothing to send then.
  if (!full && drawn == 0 && !cursorChanged) return;
  ::wrefresh(stdscr);
}

void TerminalConsole::Resized() {
  tooSmall_ = LINES < TextScreen::kRows || COLS < TextScreen::kColumns;
  noticeShown_ = false;  // a notice is fitted to the new width
  shadow_.Invalidate();
  // What the terminal made of the old picture is unknown: paint it all anew.
  ::clearok(curscr, TRUE);
  Show();
}

bool TerminalConsole::InputHungUp() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int TerminalConsole::ReadInput(int milliseconds, wint_t& value) {
  if (pending_) {
    value = pending_->value;
    const int status = pending_->status;
    pending_.reset();
    return status;
  }
  ::wtimeout(stdscr, milliseconds);
  return ::wget_wch(stdscr, &value);
}

terminal::KeyEvent TerminalConsole::ReadEscapeSequence() {
  std::u32string sequence;
  for (;;) {
    const terminal::SequenceState state = terminal::SequenceProgress(sequence);
    if (state == terminal::SequenceState::kComplete) break;
    if (state == terminal::SequenceState::kBroken) {
      // The character that cannot belong to it is the next key.
      pending_ = PendingInput{OK, static_cast<wint_t>(sequence.back())};
      sequence.pop_back();
      break;
    }
    // curses has waited for the character after Esc already; inside a
    // sequence the rest is on its way.
    wint_t next = 0;
    ::wtimeout(stdscr, sequence.empty() ? kEscapeWait : kSequenceWait);
    const int status = ::wget_wch(stdscr, &next);
    if (status == ERR) break;
    if (status == KEY_CODE_YES) {
      pending_ = PendingInput{status, next};
      break;
    }
    sequence.push_back(static_cast<char32_t>(next));
  }
  return terminal::DecodeEscapeSequence(sequence);
}

bool TerminalConsole::TakeInput(int milliseconds) {
  wint_t value = 0;
  const auto start = Clock::now();
  const int status = ReadInput(milliseconds, value);
  CheckSignals();
  if (status == ERR) {
    // No key in time, or a terminal that is gone: a hung-up terminal answers
    // at once, every time, and must not leave us spinning.
    if (InputHungUp()) throw TerminalSignal{SIGHUP};
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (waited.count() * 2 < milliseconds) {
      if (++quickFailures_ > 200) throw TerminalSignal{SIGHUP};
    } else {
      quickFailures_ = 0;
    }
    return !keys_.empty();
  }
  quickFailures_ = 0;
  terminal::KeyEvent key;
  if (status != KEY_CODE_YES && value == Key::Escape) {
    key = ReadEscapeSequence();
  } else {
    const bool code = status == KEY_CODE_YES;
    const char* name = code && value > KEY_MAX ? ::keyname(static_cast<int>(value)) : nullptr;
    key = terminal::MapKey(code, static_cast<std::uint32_t>(value), name != nullptr ? name : "");
  }
  // Keys typed while the enlarge notice hides the screen were typed blind:
  // they are dropped rather than acted on. Ctrl+C and a resize still count.
  if (tooSmall_ && (key.kind == terminal::KeyEvent::kChar || key.kind == terminal::KeyEvent::kExtended))
    key.kind = terminal::KeyEvent::kNone;
  switch (key.kind) {
    case terminal::KeyEvent::kChar:
      keys_.push_back(key.code);
      break;
    case terminal::KeyEvent::kExtended:
      keys_.push_back(0);
      keys_.push_back(key.code);
      break;
    case terminal::KeyEvent::kBreak:
      // Ctrl+Break ended the program at once, whatever was typed ahead.
      throw BreakPressed();
    case terminal::KeyEvent::kResize:
      Resized();
      break;
    case terminal::KeyEvent::kNone:
      break;  // a key the PC did not have
  }
  return !keys_.empty();
}

bool TerminalConsole::KeyPressed() {
  CheckSignals();
  Show();
  if (!keys_.empty()) return true;
  return TakeInput(kPollMilliseconds);
}

std::uint8_t TerminalConsole::ReadKey() {
  CheckSignals();
  Show();
  while (keys_.empty()) TakeInput(kReadKeySlice);
  const std::uint8_t k = keys_.front();
  keys_.pop_front();
  return k;
}

void TerminalConsole::Sound(unsigned hertz) {
  if (hertz == 0) return;
  Show();
  // The terminal has one sound: the bell, rung when a tone starts.
  if (!sounding_) ::beep();
  sounding_ = true;
}

void TerminalConsole::Delay(unsigned milliseconds) {
  Show();
  const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    CheckSignals();
    const auto left = end - Clock::now();
    if (left <= Clock::duration::zero()) break;
    std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(50)));
  }
}

void TerminalConsole::PortOut(std::uint16_t port, std::uint8_t value) {
  // The border colour has nothing to colour on a terminal; it is only kept.
  if (port == 0x3D9) border_ = value;
}

TimeOfDay TerminalConsole::Time() { return LocalTimeOfDay(); }

void TerminalConsole::Progress() {
  if (finished_) return;
  // Between file steps long work ends as soon as a signal came; inside one,
  // the signal waits for the step to be done.
  if (!InFileStep()) CheckSignals();
  if (Clock::now() - lastShow_ >= kProgressInterval) Show();
}

void TerminalConsole::Finish() { Restore(); }

void TerminalConsole::Restore() {
  if (finished_ || !curses_) return;
  Show();  // the last screen, where the terminal keeps it
  finished_ = true;
  const int terminalRows = LINES;
  int last = 0;  // the last row with something on it
  for (int row = 1; row <= TextScreen::kRows; ++row)
    if (!ScreenRowText(screen_, row, utf8_).empty()) last = row;

  ::endwin();
  if (alternateScreen_) {
    // The alternate screen took the drawn one away: print it below the old
    // output, so that it stays readable with the prompt under it.
    for (int row = 1; row <= last; ++row) {
      const std::string text = ScreenRowText(screen_, row, utf8_) + "\n";
      std::fputs(text.c_str(), stdout);
    }
  } else if (last < terminalRows) {
    // The screen stays where it is; the prompt goes on the row below its last
    // text (curses left the cursor on the terminal's bottom row).
    if (const char* cup = Capability("cup")) ::putp(::tiparm(cup, last, 0));
  } else {
    std::fputs("\n", stdout);
  }
  std::fflush(stdout);
  ::delscreen(curses_);
  curses_ = nullptr;
  RestoreSignalActions();
  gActive = nullptr;
  gRestoreLength = 0;
}

}  // namespace qv

#if defined(__SANITIZE_ADDRESS__)
// When newterm() fails for an unknown terminal, ncurses keeps the screen
// settings it had begun (libtinfo's new_prescr) until the process ends; the
// memory is the library's, so the leak checker of sanitizer builds is told.
extern "C" const char* __lsan_default_suppressions() { return "leak:new_prescr\n"; }
#endif
