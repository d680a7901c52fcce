// FakeConsole: the console of tests. Keys come from a script; the screen is
// readable as text and attributes; beeps, delays and port writes are recorded;
// the clock is set by the test. When the script is used up, the next wait for a
// key throws InputEnded, so a test can never hang.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Console.h"
#include "platform/Keys.h"  // Key::Up etc. for the scripts

namespace qv {

class FakeConsole : public Console {
 public:
  // Keys as bytes: "\r" is Enter, "\x1b" Escape; Key::Up etc. for extended keys.
  void Type(std::string_view keys);
  void TypeKey(std::uint8_t code);
  void TypeExtended(std::uint8_t scanCode);  // 0 then the scan code
  std::size_t KeysLeft() const { return keys_.size(); }

  bool KeyPressed() override;
  std::uint8_t ReadKey() override;
  void Sound(unsigned hertz) override;
  void Delay(unsigned milliseconds) override;
  void NoSound() override;
  void PortOut(std::uint16_t port, std::uint8_t value) override;
  TimeOfDay Time() override { return time_; }

  void SetTime(TimeOfDay t) { time_ = t; }

  // Number of complete beeps (560 Hz tones), all tones, and the last port write.
  int Beeps() const { return beeps_; }
  const std::vector<unsigned>& Tones() const { return tones_; }
  unsigned TotalDelayMs() const { return delayMs_; }
  int BorderWrites() const { return borderWrites_; }
  std::uint8_t Border() const { return border_; }

  // Screen helpers: the text of a row (CP437 bytes), or part of it.
  std::string Row(int row) const { return screen_.RowText(row); }
  std::string Text(int column, int row, int length) const {
    return screen_.RowText(row, column, column + length - 1);
  }
  std::uint8_t Attr(int column, int row) const { return screen_.AttrAt(column, row); }
  // The whole screen as 25 lines (CP437 bytes, 176 shown as '#'), for failure messages.
  std::string Dump() const;

  // How many polls without a key are allowed before the script counts as used up.
  void SetPollBudget(long polls) { pollBudget_ = polls; }

 private:
  std::deque<std::uint8_t> keys_;
  TimeOfDay time_{};
  std::vector<unsigned> tones_;
  int beeps_ = 0;
  unsigned delayMs_ = 0;
  int borderWrites_ = 0;
  std::uint8_t border_ = 0;
  long pollBudget_ = 100000;
  long idlePolls_ = 0;
};

}  // namespace qv
