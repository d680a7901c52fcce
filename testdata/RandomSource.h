// RandomSource: the generator's one pseudo-random sequence. It is seeded once
// from the time of day and then runs on across every property and database of a
// run, so the same seed gives the same files. The step is a 32-bit linear
// congruential one: S := S * 134775813 + 1 (mod 2^32), and a draw below n is the
// high half of S taken modulo n.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Console.h"

namespace qv {

class RandomSource {
 public:
  // One draw as it was made: the bound asked for and the value returned.
  struct Drawn {
    std::uint16_t n;
    std::uint16_t value;
  };

  // S := (second * 256 + hundredth) * 65536 + (hour * 256 + minute).
  void Seed(const TimeOfDay& time);
  void SetState(std::uint32_t state) { state_ = state; }
  std::uint32_t State() const { return state_; }

  // Advances the sequence by one step and returns a value 0..n-1; 0 when n is 0,
  // the step being taken all the same so that later draws do not shift.
  // Inline: most callers draw below a constant, whose remainder the compiler
  // finds without a division.
  std::uint16_t Draw(std::uint16_t n) {
    state_ = state_ * 134775813u + 1u;
    ++draws_;
    const std::uint16_t value = n == 0 ? 0 : static_cast<std::uint16_t>((state_ >> 16) % n);
    if (trace_ != nullptr) Record(n, value);
    return value;
  }

  // Number of draws made since construction.
  std::uint64_t Draws() const { return draws_; }
  // When set, every draw is appended to `trace` (tests follow the order of draws).
  void SetTrace(std::vector<Drawn>* trace) { trace_ = trace; }

 private:
  void Record(std::uint16_t n, std::uint16_t value);

  std::uint32_t state_ = 0;
  std::uint64_t draws_ = 0;
  std::vector<Drawn>* trace_ = nullptr;
};

}  // namespace qv
