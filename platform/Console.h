// Console: the keyboard, speaker, colour-select port and clock of the PC, with
// the text screen they belong to. One backend each for a real terminal, for
// headless runs through pipes, and for tests (FakeConsole).
#pragma once

#include <cstdint>

#include "platform/RunEnd.h"
#include "platform/TextScreen.h"

namespace qv {

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredth = 0;
};

// The local time of day of this machine, with hundredths: the clock of the
// terminal and headless consoles.
TimeOfDay LocalTimeOfDay();

class Console {
 public:
  virtual ~Console() = default;

  TextScreen& Screen() { return screen_; }
  const TextScreen& Screen() const { return screen_; }

  // True when a key is waiting. A loop that polls it must not burn a core: a
  // backend without a waiting key blocks briefly inside, showing the screen first.
  virtual bool KeyPressed() = 0;
  // Reads one key without echo, waiting for it; the screen is shown first. A key
  // without a character code arrives as 0, and its scan code on the next call
  // (the codes of platform/Keys.h). Throws InputEnded when no key can ever come,
  // BreakPressed on Ctrl+C / Ctrl+Break.
  virtual std::uint8_t ReadKey() = 0;

  // PC speaker.
  virtual void Sound(unsigned hertz) = 0;
  virtual void Delay(unsigned milliseconds) = 0;
  virtual void NoSound() = 0;

  // I/O port output (only 3D9h, the border colour, is used).
  virtual void PortOut(std::uint16_t port, std::uint8_t value) = 0;

  // Local time of day.
  virtual TimeOfDay Time() = 0;

  // Called during long work after the screen changed (progress counters): the
  // backend shows the screen if it has not done so for a while (50 ms).
  virtual void Progress() {}

  // Called once when the program ends, normally or not: restores the terminal
  // and leaves the last screen readable (headless: prints it).
  virtual void Finish() {}

 protected:
  TextScreen screen_;
};

}  // namespace qv
