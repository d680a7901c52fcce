// HeadlessConsole: the console of runs driven from a script, used when stdin
// or stdout is not a terminal. The keys are the bytes of the input, UTF-8
// decoded to CP437 (bytes that are not UTF-8 are taken as CP437 bytes as they
// are); LF is Enter and a CR LF pair is one Enter; a 0 byte and the byte after
// it are an extended key ("\0H" is Up); byte 3 (Ctrl+C) ends the run as
// Ctrl+Break did. Nothing waits and nothing is drawn while the program runs;
// Finish() prints the final screen as 25 UTF-8 lines without trailing blanks.
// When the input has ended, the next wait for a key throws InputEnded, so a
// script that stops short can never leave the program looping.
#pragma once

#include <deque>
#include <functional>
#include <iosfwd>
#include <string>

#include "platform/Console.h"
#include "platform/Cp437.h"

namespace qv {

// Where the keys come from: the next byte, or -1 at the end of the input.
using ByteSource = std::function<int()>;
// Bytes read from a file descriptor (stdin, a pipe), blocking until some are there.
ByteSource ReadFromDescriptor(int fd);
ByteSource ReadFromString(std::string bytes);

class HeadlessConsole : public Console {
 public:
  HeadlessConsole();  // stdin and stdout
  HeadlessConsole(ByteSource input, std::ostream& output);

  bool KeyPressed() override;
  std::uint8_t ReadKey() override;
  void Sound(unsigned) override {}
  void Delay(unsigned) override {}
  void NoSound() override {}
  void PortOut(std::uint16_t port, std::uint8_t value) override;
  TimeOfDay Time() override { return LocalTimeOfDay(); }
  void Finish() override;

  std::uint8_t Border() const { return border_; }

 private:
  // Reads input until at least one key is queued; false at the end of input.
  bool Fill();
  void TakeCharacter(char32_t c);

  ByteSource input_;
  std::ostream& output_;
  cp437::Utf8Decoder decoder_;
  std::u32string decoded_;
  std::deque<int> keys_;  // CP437 bytes, and Ctrl+C as -1
  bool afterCr_ = false;      // an LF right after a CR belongs to it
  bool scanCodeNext_ = false;  // the byte after a 0 is taken raw
  bool ended_ = false;
  bool finished_ = false;
  std::uint8_t border_ = 0;
};

}  // namespace qv
