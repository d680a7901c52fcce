// Keys: the PC key codes, the one table of them. A key with a character
// arrives from Console::ReadKey as that character's code; a key without one
// (arrow, editing and function keys) arrives as 0, followed by its scan code on
// the next read. Every backend produces these codes and every screen compares
// against them by name.
#pragma once

#include <cstdint>

namespace qv::Key {

// Keys with a character code.
inline constexpr std::uint8_t Backspace = 8;
inline constexpr std::uint8_t Tab = 9;
inline constexpr std::uint8_t Enter = 13;
inline constexpr std::uint8_t Escape = 27;

// The first code of a key without a character; its scan code follows.
inline constexpr std::uint8_t ExtendedPrefix = 0;

// Scan codes of the keys without a character.
inline constexpr std::uint8_t CtrlAt = 3;  // Ctrl+@, the PC's extended 3
inline constexpr std::uint8_t ShiftTab = 15;
inline constexpr std::uint8_t F1 = 59;
inline constexpr std::uint8_t F10 = 68;  // F1 to F10 run 59 to 68
inline constexpr std::uint8_t Home = 71;
inline constexpr std::uint8_t Up = 72;
inline constexpr std::uint8_t PgUp = 73;
inline constexpr std::uint8_t Left = 75;
inline constexpr std::uint8_t Right = 77;
inline constexpr std::uint8_t End = 79;
inline constexpr std::uint8_t Down = 80;
inline constexpr std::uint8_t PgDn = 81;
inline constexpr std::uint8_t Ins = 82;
inline constexpr std::uint8_t Del = 83;

// The PC's codes of the keys with Ctrl, Shift or Alt held, as its enhanced
// keyboard gave them (Shift with a cursor key gives the plain key).
inline constexpr std::uint8_t AltBackspace = 14;
inline constexpr std::uint8_t AltEnter = 28;
inline constexpr std::uint8_t ShiftF1 = 84;  // Shift+F1 to F10 run 84 to 93
inline constexpr std::uint8_t CtrlF1 = 94;   // Ctrl+F1 to F10 run 94 to 103
inline constexpr std::uint8_t AltF1 = 104;   // Alt+F1 to F10 run 104 to 113
inline constexpr std::uint8_t CtrlLeft = 115;
inline constexpr std::uint8_t CtrlRight = 116;
inline constexpr std::uint8_t CtrlEnd = 117;
inline constexpr std::uint8_t CtrlPgDn = 118;
inline constexpr std::uint8_t CtrlHome = 119;
inline constexpr std::uint8_t Alt1 = 120;  // Alt+1 to Alt+9 run 120 to 128, Alt+0 129
inline constexpr std::uint8_t CtrlPgUp = 132;
inline constexpr std::uint8_t F11 = 133;
inline constexpr std::uint8_t F12 = 134;
inline constexpr std::uint8_t ShiftF11 = 135;  // Shift+F12 136
inline constexpr std::uint8_t CtrlF11 = 137;   // Ctrl+F12 138
inline constexpr std::uint8_t AltF11 = 139;    // Alt+F12 140
inline constexpr std::uint8_t CtrlUp = 141;
inline constexpr std::uint8_t CtrlDown = 145;
inline constexpr std::uint8_t CtrlIns = 146;
inline constexpr std::uint8_t CtrlDel = 147;
inline constexpr std::uint8_t AltHome = 151;
inline constexpr std::uint8_t AltUp = 152;
inline constexpr std::uint8_t AltPgUp = 153;
inline constexpr std::uint8_t AltLeft = 155;
inline constexpr std::uint8_t AltRight = 157;
inline constexpr std::uint8_t AltEnd = 159;
inline constexpr std::uint8_t AltDown = 160;
inline constexpr std::uint8_t AltPgDn = 161;
inline constexpr std::uint8_t AltIns = 162;
inline constexpr std::uint8_t AltDel = 163;
// A key the terminal sent that the PC keyboard did not have (an escape
// sequence of no known key): it arrives as one extended key that no screen
// takes, so it is refused where keys are refused, never typed.
inline constexpr std::uint8_t Unknown = 255;

// The scan code of function key Fn, n from 1 to 10.
constexpr std::uint8_t F(int n) { return static_cast<std::uint8_t>(F1 + n - 1); }

// The scan code of Alt with a letter (either case), a digit or one of the
// PC's punctuation keys; 0 for a character the PC gave nothing for with Alt.
constexpr std::uint8_t AltScanCode(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  constexpr const char* kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  constexpr std::uint8_t kRowStart[] = {16, 30, 44};
  for (int r = 0; r < 3; ++r)
    for (int i = 0; kRows[r][i] != '\0'; ++i)
      if (kRows[r][i] == c) return static_cast<std::uint8_t>(kRowStart[r] + i);
  if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(Alt1 + (c - '1'));
  switch (c) {
    case '0': return 129;
    case '-': return 130;
    case '=': return 131;
    case '[': return 26;
    case ']': return 27;
    case ';': return 39;
    case '\'': return 40;
    case '`': return 41;
    case '\\': return 43;
    case ',': return 51;
    case '.': return 52;
    case '/': return 53;
    default: return 0;
  }
}

}  // namespace qv::Key
