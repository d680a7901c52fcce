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

// The scan code of function key Fn, n from 1 to 10.
constexpr std::uint8_t F(int n) { return static_cast<std::uint8_t>(F1 + n - 1); }

}  // namespace qv::Key
