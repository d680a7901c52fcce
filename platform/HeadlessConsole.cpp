// HeadlessConsole: the console of runs driven from a script, when stdin or stdout is not a terminal.
#include "platform/HeadlessConsole.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>

#include "platform/DosError.h"
#include "platform/Keys.h"

namespace qv {

namespace {

// Ctrl+C in the key queue: distinct from every byte, since 3 is also a scan
// code (the second half of an extended key).
constexpr int kBreakKey = -1;

}  // namespace

ByteSource ReadFromDescriptor(int fd) {
  struct Buffer {
    char bytes[4096];
    ssize_t length = 0;
    ssize_t next = 0;
  };
  auto buffer = std::make_shared<Buffer>();
  return [fd, buffer]() -> int {
    if (buffer->next == buffer->length) {
      ssize_t n;
      do {
        n = ::read(fd, buffer->bytes, sizeof buffer->bytes);
      } while (n < 0 && errno == EINTR);
      // A read error ends the input like its end does: no key can come any more.
      if (n <= 0) return -1;
      buffer->length = n;
      buffer->next = 0;
    }
    return static_cast<unsigned char>(buffer->bytes[buffer->next++]);
  };
}

ByteSource ReadFromString(std::string bytes) {
  auto state = std::make_shared<std::pair<std::string, std::size_t>>(std::move(bytes), 0);
  return [state]() -> int {
    if (state->second >= state->first.size()) return -1;
    return static_cast<unsigned char>(state->first[state->second++]);
  };
}

HeadlessConsole::HeadlessConsole() : HeadlessConsole(ReadFromDescriptor(0), std::cout) {}

HeadlessConsole::HeadlessConsole(ByteSource input, std::ostream& output)
    : input_(std::move(input)), output_(output) {}

void HeadlessConsole::TakeCharacter(char32_t c) {
  if (cp437::Utf8Decoder::IsRaw(c)) {
    keys_.push_back(cp437::Utf8Decoder::RawByte(c));
    afterCr_ = false;
    return;
  }
  if (c == U'\n') {
    if (!afterCr_) keys_.push_back(Key::Enter);
    afterCr_ = false;
    return;
  }
  afterCr_ = (c == U'\r');
  if (c == 3) {
    keys_.push_back(kBreakKey);
  } else if (auto b = cp437::FromUnicode(c)) {
    keys_.push_back(*b);
  }
  // A character the PC did not have is no key.
}

bool HeadlessConsole::Fill() {
  while (keys_.empty()) {
    if (ended_) return false;
    const int b = input_();
    decoded_.clear();
    if (b < 0) {
      ended_ = true;
      decoder_.Finish(decoded_);
    } else if (scanCodeNext_) {
      // The second half of an extended key is a scan code, not text.
      scanCodeNext_ = false;
      afterCr_ = false;
      keys_.push_back(b);
      continue;
    } else if (b == 0) {
      decoder_.Finish(decoded_);
      for (char32_t c : decoded_) TakeCharacter(c);
      keys_.push_back(0);
      afterCr_ = false;
      scanCodeNext_ = true;
      continue;
    } else {
      decoder_.Feed(static_cast<std::uint8_t>(b), decoded_);
    }
    for (char32_t c : decoded_) TakeCharacter(c);
  }
  return true;
}

bool HeadlessConsole::KeyPressed() {
  if (!Fill()) throw InputEnded();
  if (keys_.front() == kBreakKey) throw BreakPressed();
  return true;
}

std::uint8_t HeadlessConsole::ReadKey() {
  if (!Fill()) throw InputEnded();
  const int k = keys_.front();
  if (k == kBreakKey) throw BreakPressed();
  keys_.pop_front();
  return static_cast<std::uint8_t>(k);
}

void HeadlessConsole::PortOut(std::uint16_t port, std::uint8_t value) {
  if (port == 0x3D9) border_ = value;
}

void HeadlessConsole::Finish() {
  if (finished_) return;
  finished_ = true;
  for (int row = 1; row <= TextScreen::kRows; ++row) output_ << ScreenRowText(screen_, row) << '\n';
  output_.flush();
}

}  // namespace qv
