// The package's shared constant tables, compiled unchanged into both programs
// so that the wording and numbers are the same everywhere. The setup program
// shows entries of MessageTable and HelpLineTable and converts floor areas with
// AreaFactor; the other tables belong to the package's main program and are
// carried unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/Real6.h"

namespace qv {

// Entry n (from 1) of the message table (1-15) and of the help-line table
// (1-14); every entry is exactly 77 characters. Any other n gives an empty text.
std::string_view MessageTableEntry(int n);
std::string_view HelpLineTableEntry(int n);

// Declared capacities (the N of string[N]) of the text tables; every text fits
// its capacity.
inline constexpr std::size_t kDefaultCompanyNameCapacity = 41;
inline constexpr std::size_t kDatabaseFileNameCapacity = 12;
inline constexpr std::size_t kMonthNameCapacity = 9;
inline constexpr std::size_t kDayNameCapacity = 6;
inline constexpr std::size_t kMenuBarCapacity = 75;
inline constexpr std::size_t kTableLineCapacity = 80;  // menu help, status, message, help line
inline constexpr std::size_t kMenuTitleCapacity = 26;

extern const std::array<std::uint8_t, 104> LeadingDataTable;
extern const std::string_view DefaultCompanyName;
extern const std::array<std::string_view, 9> DatabaseFileNames;
extern const std::array<std::string_view, 12> MonthNames;  // [0] is January
extern const std::array<std::string_view, 7> DayNames;     // [0] is Sunday
extern const std::array<std::string_view, 6> MenuBars;
extern const std::array<std::string_view, 27> MenuHelpTable;
extern const std::array<std::string_view, 16> StatusLineTable;
extern const std::array<std::string_view, 15> MessageTable;
extern const std::array<std::string_view, 14> HelpLineTable;
extern const std::array<std::string_view, 9> MenuTitles;
extern const std::array<std::uint8_t, 38> ScreenColumns1, ScreenRows1;
extern const std::array<std::uint8_t, 21> ScreenColumns2, ScreenRows2;
extern const std::array<std::uint8_t, 3> ScreenColumns3, ScreenRows3;

// Square feet in a square metre, 10.76, as the Real6 bytes 84 8F C2 F5 28 2C.
extern const Real6 AreaFactor;

}  // namespace qv
