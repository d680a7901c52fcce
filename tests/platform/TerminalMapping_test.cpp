// The terminal console's translations, which need no terminal: curses keys to
// PC keys, PC attributes to terminal colours, and the shadow that decides which
// cells are sent.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Keys.h"
#include "platform/TerminalConsole.h"

// Has to stand before the include, because curses.h reads it while it is preprocessed to decide
// whether to declare its wide-character part; defined afterwards it would have no effect.
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace qv::terminal {
namespace {

struct KeyCase {
  const char* what;
  // Tells two overlapping sets of numbers apart: true means `value` is a curses KEY_ code, false
  // means it is a character. Backspace arrives both ways, as KEY_BACKSPACE and as the characters
  // 127 and 8.
  bool isKeyCode;
  std::uint32_t value;
  // A character the PC set lacks expects the default `{}`, while a key code without a PC key
  // expects Ext(Key::Unknown), so the two outcomes must stay distinct.
  KeyEvent expected;
};

// The kind is part of the key: Ext(113) is Alt+F10, whereas Char(113) would be the letter q.
constexpr KeyEvent Char(std::uint8_t c) { return {KeyEvent::kChar, c}; }
constexpr KeyEvent Ext(std::uint8_t c) { return {KeyEvent::kExtended, c}; }

TEST(TerminalKeys, ArriveWithPcCodes) {
  // Modified function keys are numbered in blocks of twelve by xterm: F13 is 12 + 1, so Shift+F1;
  // F36 is 24 + 12, so Ctrl+F12; F58 is 48 + 10, so Alt+F10. Characters outside ASCII change their
  // number as well, from the Unicode code point to the PC's code, as 0x00E9 to 0x82.
  const KeyCase cases[] = {
      {"Up", true, KEY_UP, Ext(Key::Up)},
      {"Down", true, KEY_DOWN, Ext(Key::Down)},
      {"Left", true, KEY_LEFT, Ext(Key::Left)},
      {"Right", true, KEY_RIGHT, Ext(Key::Right)},
      {"Home", true, KEY_HOME, Ext(Key::Home)},
      {"keypad Home", true, KEY_A1, Ext(Key::Home)},
      {"Find (Home of vt220 keyboards)", true, KEY_FIND, Ext(Key::Home)},
      {"End", true, KEY_END, Ext(Key::End)},
      {"keypad End", true, KEY_C1, Ext(Key::End)},
      {"Select (End of vt220 keyboards)", true, KEY_SELECT, Ext(Key::End)},
      {"PgUp", true, KEY_PPAGE, Ext(Key::PgUp)},
      {"PgDn", true, KEY_NPAGE, Ext(Key::PgDn)},
      {"keypad PgDn", true, KEY_C3, Ext(Key::PgDn)},
      {"Ins", true, KEY_IC, Ext(Key::Ins)},
      {"Del", true, KEY_DC, Ext(Key::Del)},
      {"F1", true, static_cast<std::uint32_t>(KEY_F(1)), Ext(Key::F1)},
      {"F5", true, static_cast<std::uint32_t>(KEY_F(5)), Ext(Key::F(5))},
      {"F10", true, static_cast<std::uint32_t>(KEY_F(10)), Ext(Key::F10)},
      {"F11", true, static_cast<std::uint32_t>(KEY_F(11)), Ext(Key::F11)},
      {"Shift+F1 (xterm's F13)", true, static_cast<std::uint32_t>(KEY_F(13)), Ext(Key::ShiftF1)},
      {"Ctrl+F12 (xterm's F36)", true, static_cast<std::uint32_t>(KEY_F(36)), Ext(138)},
      {"Alt+F10 (xterm's F58)", true, static_cast<std::uint32_t>(KEY_F(58)), Ext(113)},
      {"F64, no PC key", true, static_cast<std::uint32_t>(KEY_F(64)), Ext(Key::Unknown)},
      {"Shift+Left, the plain key on the PC", true, KEY_SLEFT, Ext(Key::Left)},
      {"Shift+Del", true, KEY_SDC, Ext(Key::Del)},
      {"Shift+Tab", true, KEY_BTAB, Ext(Key::ShiftTab)},
      {"Backspace key code", true, KEY_BACKSPACE, Char(Key::Backspace)},
      {"Backspace as DEL", false, 127, Char(Key::Backspace)},
      {"Backspace as Ctrl+H", false, 8, Char(Key::Backspace)},
      {"Enter", false, 13, Char(Key::Enter)},
      {"LF is Ctrl+J, not Enter", false, 10, Char(10)},
      {"keypad Enter", true, KEY_ENTER, Char(Key::Enter)},
      {"Esc", false, 27, Char(Key::Escape)},
      {"Ctrl+C", false, 3, {KeyEvent::kBreak, 0}},
      {"Break", true, KEY_BREAK, {KeyEvent::kBreak, 0}},
      {"Ctrl+@", false, 0, Ext(Key::CtrlAt)},
      {"resize", true, KEY_RESIZE, {KeyEvent::kResize, 0}},
      {"mouse, no PC key: refused, not lost", true, KEY_MOUSE, Ext(Key::Unknown)},
      {"a letter", false, 'a', Char('a')},
      {"a control key", false, 1, Char(1)},
      {"pound sign", false, 0x00A3, Char(0x9C)},
      {"e acute", false, 0x00E9, Char(0x82)},
      {"light shade", false, 0x2591, Char(0xB0)},
      {"euro sign, which the PC lacked", false, 0x20AC, {}},
      {"a CJK character", false, 0x4E2D, {}},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(MapKey(c.isKeyCode, c.value), c.expected) << c.what;
}

// Keys of a terminal's entry beyond curses' table come with their names.
TEST(TerminalKeys, NamedKeysOfTheTerminalsEntryArriveWithPcCodes) {
  // The digit at the end of a name is xterm's modifier: 5 is Ctrl and 3 is Alt. Shift makes no
  // difference here, so 2 gives the plain key (kDN2 is Down) and 6, Ctrl+Shift, gives the Ctrl key
  // (kIC6 is CtrlIns). A name without a digit is the plain key, and an uncovered modifier such as
  // 9 gives Unknown.
  const struct {
    const char* name;
    KeyEvent expected;
  } cases[] = {
      {"kLFT5", Ext(Key::CtrlLeft)}, {"kRIT5", Ext(Key::CtrlRight)}, {"kHOM5", Ext(Key::CtrlHome)},
      {"kEND5", Ext(Key::CtrlEnd)},  {"kPRV5", Ext(Key::CtrlPgUp)},  {"kNXT5", Ext(Key::CtrlPgDn)},
      {"kUP3", Ext(Key::AltUp)},     {"kDC3", Ext(Key::AltDel)},     {"kIC6", Ext(Key::CtrlIns)},
      {"kDN2", Ext(Key::Down)},      {"kLFT", Ext(Key::Left)},       {"kLFT9", Ext(Key::Unknown)},
      {"kxIN", Ext(Key::Unknown)},   {"", Ext(Key::Unknown)},
  };
  // A code above KEY_MAX has no fixed meaning, since curses hands such codes out at run time. The
  // same number goes in for each row, so only the name can decide the result.
  for (const auto& c : cases) EXPECT_EQ(MapKey(true, KEY_MAX + 1, c.name), c.expected) << c.name;
}

struct AttrCase {
  const char* what;
  // PC layout: the low four bits are the foreground, the next three the background and the top bit
  // is blinking. 0x9F is therefore bright white (15) on blue (1), blinking.
  std::uint8_t attr;
  std::uint8_t mode;
  Palette palette;
  CellStyle expected;
};

// The flags are positional, in the order bold, underline, reverse, blink, so a row that expects
// only blinking has to spell out three times false before it.
CellStyle Style(short fg, short bg, bool bold = false, bool underline = false, bool reverse = false,
                bool blink = false) {
  return CellStyle{fg, bg, bold, underline, reverse, blink};
}

TEST(TerminalColours, FollowTheVideoModeAndTheTerminalsPalette) {
  using P = Palette;
  // Red and blue swap bits between the two numberings. 0x1C has foreground 12, which is 8 + DOS
  // red 4 and becomes 8 + COLOR_RED, and background 1, DOS blue, which becomes COLOR_BLUE. With 8
  // colours a bright foreground turns into its base colour plus bold. A background has no such
  // substitute, so the dark grey one of 4Fh in mode 2 falls back to black.
  const AttrCase cases[] = {
      // Colour: DOS blue, cyan, red and brown are not curses' 1, 3, 4 and 6.
      {"1Fh bright white on blue", 0x1F, 3, P::kColours16, Style(15, COLOR_BLUE)},
      {"1Fh with 8 colours: bold white", 0x1F, 3, P::kColours8, Style(COLOR_WHITE, COLOR_BLUE, true)},
      {"30h black on cyan", 0x30, 3, P::kColours16, Style(COLOR_BLACK, COLOR_CYAN)},
      {"1Ch light red on blue", 0x1C, 3, P::kColours16, Style(8 + COLOR_RED, COLOR_BLUE)},
      {"4Fh bright white on red", 0x4F, 3, P::kColours16, Style(15, COLOR_RED)},
      {"60h black on brown", 0x60, 3, P::kColours16, Style(COLOR_BLACK, COLOR_YELLOW)},
      {"0Eh yellow", 0x0E, 3, P::kColours16, Style(8 + COLOR_YELLOW, COLOR_BLACK)},
      {"52h green on magenta", 0x52, 3, P::kColours16, Style(COLOR_GREEN, COLOR_MAGENTA)},
      {"07h, the start-up attribute", 0x07, 3, P::kColours16, Style(COLOR_WHITE, COLOR_BLACK)},
      {"9Fh blinks", 0x9F, 3, P::kColours16, Style(15, COLOR_BLUE, false, false, false, true)},
      {"08h dark grey", 0x08, 3, P::kColours16, Style(8, COLOR_BLACK)},
      {"08h with 8 colours: bold black", 0x08, 3, P::kColours8, Style(COLOR_BLACK, COLOR_BLACK, true)},
      // Mode 2: shades of grey.
      {"mode 2 0Fh", 0x0F, 2, P::kColours16, Style(15, COLOR_BLACK)},
      {"mode 2 70h", 0x70, 2, P::kColours16, Style(COLOR_BLACK, COLOR_WHITE)},
      {"mode 2 F0h blinks", 0xF0, 2, P::kColours16, Style(COLOR_BLACK, COLOR_WHITE, false, false, false, true)},
      {"mode 2 4Fh: red is dark grey", 0x4F, 2, P::kColours16, Style(15, 8)},
      {"mode 2 1Eh", 0x1E, 2, P::kColours16, Style(15, 8)},
      {"mode 2 4Fh with 8 colours", 0x4F, 2, P::kColours8, Style(COLOR_WHITE, COLOR_BLACK, true)},
      {"mode 0 is grey too", 0x30, 0, P::kColours16, Style(COLOR_BLACK, COLOR_WHITE)},
      // Mode 7: the monochrome adapter.
      {"mono 07h normal", 0x07, 7, P::kColours16, Style(COLOR_WHITE, COLOR_BLACK)},
      {"mono 0Fh bright", 0x0F, 7, P::kColours16, Style(15, COLOR_BLACK)},
      {"mono 0Fh bright by bold", 0x0F, 7, P::kColours8, Style(COLOR_WHITE, COLOR_BLACK, true)},
      {"mono 70h reverse", 0x70, 7, P::kColours16, Style(COLOR_WHITE, COLOR_BLACK, false, false, true)},
      {"mono F0h reverse blinking", 0xF0, 7, P::kColours16, Style(COLOR_WHITE, COLOR_BLACK, false, false, true, true)},
      {"mono 01h underline", 0x01, 7, P::kColours16, Style(COLOR_WHITE, COLOR_BLACK, false, true)},
      {"mono 09h bright underline", 0x09, 7, P::kColours16, Style(15, COLOR_BLACK, false, true)},
      {"mono 1Fh is bright, not blue", 0x1F, 7, P::kColours16, Style(15, COLOR_BLACK)},
      {"mono 00h invisible", 0x00, 7, P::kColours16, Style(COLOR_BLACK, COLOR_BLACK)},
      {"mono 88h invisible", 0x88, 7, P::kColours16, Style(COLOR_BLACK, COLOR_BLACK, false, false, false, true)},
      {"mono 70h without colours", 0x70, 7, P::kMono, Style(COLOR_WHITE, COLOR_BLACK, false, false, true)},
      // No colours at all: light backgrounds show reversed.
      {"no colours 1Fh", 0x1F, 3, P::kMono, Style(7, 0, true)},
      {"no colours 30h field", 0x30, 3, P::kMono, Style(7, 0, false, false, true)},
      {"no colours 60h highlight", 0x60, 3, P::kMono, Style(7, 0, false, false, true)},
      {"no colours 07h", 0x07, 3, P::kMono, Style(7, 0)},
  };
  for (const AttrCase& c : cases) {
    // The mode can change the whole meaning of an attribute: 0x70 is black on white by colours in
    // mode 2, but white on black with the reverse flag in mode 7.
    const CellStyle got = MapAttribute(c.attr, c.mode, c.palette);
    EXPECT_EQ(got, c.expected) << c.what << ": got fg " << got.fg << " bg " << got.bg << " bold " << got.bold
                               << " underline " << got.underline << " reverse " << got.reverse << " blink "
                               << got.blink;
  }
}

TEST(TerminalColours, EveryPairOfAPaletteIsDistinctAndInRange) {
  struct Case {
    Palette palette;
    // Both are exclusive bounds. The 16-colour palette has a ninth background, 8, because the grey
    // modes show some backgrounds as dark grey; that makes 16 * 9 = 144 combinations, against 8 *
    // 8 = 64 for the other palette.
    int foregrounds, backgrounds;
  };
  for (const Case& c : {Case{Palette::kColours16, 16, 9}, Case{Palette::kColours8, 8, 8}}) {
    std::set<short> pairs;
    for (short bg = 0; bg < c.backgrounds; ++bg) {
      for (short fg = 0; fg < c.foregrounds; ++fg) {
        const short pair = ColourPair(Style(fg, bg), c.palette);
        EXPECT_GE(pair, 0);
        // PairsNeeded is a count, so the highest usable pair number is one less.
        EXPECT_LT(pair, PairsNeeded(c.palette));
        // insert reports false when the number is already in the set, which means two colour
        // combinations would share a pair and look alike.
        EXPECT_TRUE(pairs.insert(pair).second) << "fg " << fg << " bg " << bg;
      }
    }
  }
  // With 8 colours pair 0 is the terminal's default, set to light grey on black.
  EXPECT_EQ(ColourPair(Style(COLOR_WHITE, COLOR_BLACK), Palette::kColours8), 0);
  // Without colours the styles differ by their flags alone, on this one combination.
  EXPECT_EQ(ColourPair(Style(COLOR_WHITE, COLOR_BLACK), Palette::kMono), 0);
  // Every attribute of every mode lands on a pair the palette has.
  for (Palette p : {Palette::kColours16, Palette::kColours8}) {
    for (std::uint8_t mode : {2, 3, 7}) {
      // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never reach 256.
      for (int a = 0; a < 256; ++a) {
        const short pair = ColourPair(MapAttribute(static_cast<std::uint8_t>(a), mode, p), p);
        ASSERT_GE(pair, 0);
        // ASSERT ends the test at the first bad pair instead of reporting up to 2 * 3 * 256 of
        // them. The mode is cast because a std::uint8_t would print as a character.
        ASSERT_LT(pair, PairsNeeded(p)) << "attribute " << a << " mode " << int(mode);
      }
    }
  }
}

TEST(TerminalNotice, FitsTheWidthItIsShownIn) {
  // The full text is 37 characters long, so a width of 70 has ample room for it.
  EXPECT_STREQ(EnlargeNotice(70), "Please enlarge this terminal to 80x25");
  for (int width = 5; width < 80; ++width)
    EXPECT_LE(std::strlen(EnlargeNotice(width)), static_cast<std::size_t>(width)) << width;
}

struct Drawn {
  // Both count from 1: the last cell of the screen is 80, 25.
  int column, row;
  std::uint8_t ch, attr;
  bool operator==(const Drawn&) const = default;
};

class Shadow : public ::testing::Test {
 protected:
  // Collects the cells the shadow sends, in the order it sends them, and checks that the count it
  // returns agrees with the calls it made. Each call also brings the shadow up to date, so a
  // test's next call sees only later changes.
  std::vector<Drawn> Sync() {
    std::vector<Drawn> drawn;
    const int n = shadow.Sync(screen, [&](int c, int r, std::uint8_t ch, std::uint8_t a) {
      drawn.push_back({c, r, ch, a});
    });
    EXPECT_EQ(n, static_cast<int>(drawn.size()));
    return drawn;
  }
  TextScreen screen;
  ScreenShadow shadow;
};

TEST_F(Shadow, SendsEveryCellFirstAndThenOnlyTheChangedOnes) {
  EXPECT_FALSE(shadow.UpToDate(screen));
  // 80 columns by 25 rows.
  EXPECT_EQ(Sync().size(), 2000u);
  EXPECT_TRUE(shadow.UpToDate(screen));
  EXPECT_TRUE(Sync().empty());

  screen.SetCell(80, 25, 0xB0, 0x1F);
  screen.SetCell(3, 2, 'x', 0x07);
  EXPECT_FALSE(shadow.UpToDate(screen));
  // The cells come in screen order, not in the order they were set: row 2 precedes row 25 although
  // it was written second.
  EXPECT_EQ(Sync(), (std::vector<Drawn>{{3, 2, 'x', 0x07}, {80, 25, 0xB0, 0x1F}}));

  // Only an attribute changes: the cell is sent again.
  screen.SetCell(3, 2, 'x', 0x70);
  EXPECT_EQ(Sync(), (std::vector<Drawn>{{3, 2, 'x', 0x70}}));

  // The same text written again over itself changes nothing on the terminal.
  screen.GotoXY(3, 2);
  // Has to match the attribute the cell already holds, or the write below would be a real change
  // and the cell would be sent.
  screen.SetTextAttr(0x70);
  screen.Write("x");
  // UpToDate turns false after a write even if the cells end up equal; it is Sync that compares
  // them, finds nothing to send and makes it true again.
  EXPECT_FALSE(shadow.UpToDate(screen));
  EXPECT_TRUE(Sync().empty());
  EXPECT_TRUE(shadow.UpToDate(screen));
}

TEST_F(Shadow, SendsEverythingAgainAfterAModeChangeOrWhenInvalidated) {
  // Takes the full first sending out of the way, so that the counts below come from the mode and
  // from Invalidate.
  Sync();
  screen.SetVideoMode(3);  // the same blank cells, but the mode decides their look
  EXPECT_TRUE(Sync().empty());
  screen.SetVideoMode(7);
  EXPECT_EQ(Sync().size(), 2000u);
  // The screen itself has not changed here; the shadow just stops relying on what it has sent, and
  // all 2000 cells go out again.
  shadow.Invalidate();
  EXPECT_FALSE(shadow.UpToDate(screen));
  EXPECT_EQ(Sync().size(), 2000u);
}

}  // namespace
}  // namespace qv::terminal
