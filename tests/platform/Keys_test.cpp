// The keys' PC codes, the function keys numbered from F1.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/Keys.h"

namespace qv {
namespace {

// The codes as a script spells them: the character of a key, or the byte that
// follows the 0 of a key without one ("\0H" is Up), as the PC keyboard gave them.
struct KeyCode {
  const char* name;
  std::uint8_t code;
  char spelled;
};

TEST(Keys, HaveThePcCodes) {
  const KeyCode keys[] = {
      {"Backspace", Key::Backspace, '\b'}, {"Tab", Key::Tab, '\t'},
      {"Enter", Key::Enter, '\r'},         {"Escape", Key::Escape, '\x1b'},
      {"Shift+Tab", Key::ShiftTab, '\x0f'}, {"F1", Key::F1, ';'},
      {"F10", Key::F10, 'D'},              {"Home", Key::Home, 'G'},
      {"Up", Key::Up, 'H'},                {"PgUp", Key::PgUp, 'I'},
      {"Left", Key::Left, 'K'},            {"Right", Key::Right, 'M'},
      {"End", Key::End, 'O'},              {"Down", Key::Down, 'P'},
      {"PgDn", Key::PgDn, 'Q'},            {"Ins", Key::Ins, 'R'},
      {"Del", Key::Del, 'S'},
  };
  for (const KeyCode& k : keys) EXPECT_EQ(k.code, static_cast<std::uint8_t>(k.spelled)) << k.name;
}

TEST(Keys, FunctionKeysAreNumberedFromF1) {
  EXPECT_EQ(Key::F(1), Key::F1);
  EXPECT_EQ(Key::F(10), Key::F10);
}

}  // namespace
}  // namespace qv
