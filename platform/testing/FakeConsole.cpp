// FakeConsole: the console of tests, keys from a script and the screen readable as text.
#include "platform/testing/FakeConsole.h"

#include "platform/DosError.h"

namespace qv {

// Stores each character as one byte, so an extended key inside a string must already carry its
// leading 0.
void FakeConsole::Type(std::string_view keys) {
  for (char c : keys) keys_.push_back(static_cast<std::uint8_t>(c));
}

void FakeConsole::TypeKey(std::uint8_t code) { keys_.push_back(code); }

void FakeConsole::TypeExtended(std::uint8_t scanCode) {
  keys_.push_back(0);
  keys_.push_back(scanCode);
}

bool FakeConsole::KeyPressed() {
  if (!keys_.empty()) {
    idlePolls_ = 0;
    return true;
  }
  // Only empty polls in a row count, as a key found or read sets the counter back to 0. With the
  // budget at 100000, the 100001st empty poll throws, which ends a loop waiting for a key that
  // will not come.
  if (++idlePolls_ > pollBudget_) throw InputEnded();
  return false;
}

std::uint8_t FakeConsole::ReadKey() {
  if (keys_.empty()) throw InputEnded();
  idlePolls_ = 0;
  std::uint8_t k = keys_.front();
  keys_.pop_front();
  return k;
}

void FakeConsole::Sound(unsigned hertz) {
  tones_.push_back(hertz);
  if (hertz == 560) ++beeps_;
}

void FakeConsole::Delay(unsigned milliseconds) { delayMs_ += milliseconds; }
void FakeConsole::NoSound() {}

void FakeConsole::PortOut(std::uint16_t port, std::uint8_t value) {
  // Writes to any other port leave no record.
  if (port == 0x3D9) {
    ++borderWrites_;
    border_ = value;
  }
}

std::string FakeConsole::Dump() const {
  std::string out;
  for (int r = 1; r <= TextScreen::kRows; ++r) {
    std::string row = screen_.RowText(r);
    for (char& c : row) {
      // A plain char may be signed, and byte 176 would then read as -80 and miss this comparison.
      if (static_cast<unsigned char>(c) == 176) c = '#';
      else if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    }
    out += row;
    out += '\n';
  }
  return out;
}

}  // namespace qv
