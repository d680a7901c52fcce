// The sequences terminals send after Esc: where each one ends, and the PC key
// it is (with Ctrl, Shift and Alt), or one Key::Unknown for any other.
#include "platform/EscapeSequences.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Keys.h"

namespace qv::terminal {
namespace {

constexpr KeyEvent Char(std::uint8_t c) { return {KeyEvent::kChar, c}; }
constexpr KeyEvent Ext(std::uint8_t c) { return {KeyEvent::kExtended, c}; }

std::u32string U32(const std::string& s) { return {s.begin(), s.end()}; }

// A sequence fed a character at a time as the terminal console reads it:
// the state after every prefix, and the key of the whole.
TEST(EscapeSequences, AreReadToTheirEndAndDecodedToThePcKey) {
  const struct {
    const char* what;
    std::string after;  // the characters after Esc
    KeyEvent key;
  } cases[] = {
      {"Up", "[A", Ext(Key::Up)},
      {"Up in application mode", "OA", Ext(Key::Up)},
      {"Ctrl+Left", "[1;5D", Ext(Key::CtrlLeft)},
      {"Ctrl+Right", "[1;5C", Ext(Key::CtrlRight)},
      {"Ctrl+Home", "[1;5H", Ext(Key::CtrlHome)},
      {"Ctrl+End", "[1;5F", Ext(Key::CtrlEnd)},
      {"Ctrl+PgUp", "[5;5~", Ext(Key::CtrlPgUp)},
      {"Ctrl+PgDn", "[6;5~", Ext(Key::CtrlPgDn)},
      {"Ctrl+Up", "[1;5A", Ext(Key::CtrlUp)},
      {"Ctrl+Shift+Left is Ctrl+Left", "[1;6D", Ext(Key::CtrlLeft)},
      {"Shift+Left is Left", "[1;2D", Ext(Key::Left)},
      {"Alt+Left", "[1;3D", Ext(Key::AltLeft)},
      {"Meta+Left counts as Alt", "[1;9D", Ext(Key::AltLeft)},
      {"Alt+Del", "[3;3~", Ext(Key::AltDel)},
      {"Ctrl+Ins", "[2;5~", Ext(Key::CtrlIns)},
      {"Home as 1~", "[1~", Ext(Key::Home)},
      {"End as 4~", "[4~", Ext(Key::End)},
      {"Del", "[3~", Ext(Key::Del)},
      {"F1 in SS3", "OP", Ext(Key::F1)},
      {"Shift+F1", "[1;2P", Ext(Key::ShiftF1)},
      {"Ctrl+F4 with the modifier after O", "O5S", Ext(Key::CtrlF1 + 3)},
      {"F5", "[15~", Ext(Key::F(5))},
      {"Alt+F6", "[17;3~", Ext(Key::AltF1 + 5)},
      {"F10", "[21~", Ext(Key::F10)},
      {"F11", "[23~", Ext(Key::F11)},
      {"Shift+F12", "[24;2~", Ext(Key::ShiftF11 + 1)},
      {"the Linux console's F3", "[[C", Ext(Key::F(3))},
      {"Shift+Tab", "[Z", Ext(Key::ShiftTab)},
      {"rxvt's Ctrl+PgUp", "[5^", Ext(Key::CtrlPgUp)},
      {"rxvt's Shift+Up", "[a", Ext(Key::Up)},
      {"rxvt's Ctrl+Left", "Od", Ext(Key::CtrlLeft)},
      {"keypad Enter in application mode", "OM", Char(Key::Enter)},
      {"keypad 7 in application mode", "Ow", Char('7')},
      {"keypad minus in application mode", "Om", Char('-')},
      {"Alt+a", "a", Ext(30)},
      {"Alt+Q", "Q", Ext(16)},
      {"Alt+m", "m", Ext(50)},
      {"Alt+0", "0", Ext(129)},
      {"Alt+=", "=", Ext(131)},
      {"Alt+Enter", "\r", Ext(Key::AltEnter)},
      {"Alt+Backspace", "\x7f", Ext(Key::AltBackspace)},
      {"an unknown final", "[99z", Ext(Key::Unknown)},
      {"a count before an arrow", "[5D", Ext(Key::Unknown)},
      {"an unknown number", "[99~", Ext(Key::Unknown)},
      {"a modifier beyond Meta", "[1;17D", Ext(Key::Unknown)},
      {"a private marker", "[?1;2c", Ext(Key::Unknown)},
      {"a mouse report's start", "[<0;3;4M", Ext(Key::Unknown)},
      {"sub-parameters", "[1:5D", Ext(Key::Unknown)},
      {"an intermediate", "[1 q", Ext(Key::Unknown)},
      {"an unknown SS3", "Oz", Ext(Key::Unknown)},
      {"Alt+~", "~", Ext(Key::Unknown)},
      {"Alt+Tab", "\t", Ext(Key::Unknown)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u32string s = U32(c.after);
    for (std::size_t n = 0; n < s.size(); ++n)
      ASSERT_EQ(SequenceProgress(std::u32string_view(s).substr(0, n)), SequenceState::kMore) << n;
    EXPECT_EQ(SequenceProgress(s), SequenceState::kComplete);
    EXPECT_EQ(DecodeEscapeSequence(s), c.key);
  }
}

// What came before the next character stopped coming, or before a
// character that cannot belong to it (which is then a key of its own).
TEST(EscapeSequences, CutShortOrBrokenAreEscOrOneUnknownKey) {
  const struct {
    const char* what;
    std::string after;
    SequenceState state;
    KeyEvent key;  // of what came before the breaking character
  } cases[] = {
      {"Esc alone", "", SequenceState::kMore, Char(Key::Escape)},
      {"Esc and nothing but a bracket is Alt+[", "[", SequenceState::kMore, Ext(26)},
      {"Esc O alone is Alt+O", "O", SequenceState::kMore, Ext(24)},
      {"a CSI cut short", "[1;5", SequenceState::kMore, Ext(Key::Unknown)},
      {"a second Esc", "\x1b", SequenceState::kBroken, Char(Key::Escape)},
      {"a CR inside a CSI", "[1\r", SequenceState::kBroken, Ext(Key::Unknown)},
      {"an Esc inside a CSI", "[1;\x1b", SequenceState::kBroken, Ext(Key::Unknown)},
      {"a letter after O's number", "O5\x01", SequenceState::kBroken, Ext(Key::Unknown)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u32string s = U32(c.after);
    EXPECT_EQ(SequenceProgress(s), c.state);
    const std::u32string before = c.state == SequenceState::kBroken ? s.substr(0, s.size() - 1) : s;
    EXPECT_EQ(DecodeEscapeSequence(before), c.key);
  }
  // Parameters that never end are one unknown key, however many come.
  std::u32string endless = U"[";
  while (SequenceProgress(endless) == SequenceState::kMore) endless += U'1';
  EXPECT_LE(endless.size(), 40u);
  EXPECT_EQ(SequenceProgress(endless), SequenceState::kComplete);
  EXPECT_EQ(DecodeEscapeSequence(endless), Ext(Key::Unknown));
  // A character outside ASCII after Esc: no Alt key of the PC.
  EXPECT_EQ(DecodeEscapeSequence(std::u32string(1, U'\u00e9')), Ext(Key::Unknown));
}

}  // namespace
}  // namespace qv::terminal
