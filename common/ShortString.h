// ShortString<N>: the package's string[N], a length byte followed by N
// character bytes (PC code page). All N+1 raw bytes are kept: reading clamps the
// length to N, and assigning a shorter text leaves the old tail behind the new
// length, so a record that is not edited encodes back to the bytes it came from.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv {

template <std::size_t N>
class ShortString {
  static_assert(N >= 1 && N <= 255);

 public:
  static constexpr std::size_t kCapacity = N;
  static constexpr std::size_t kSize = N + 1;

  ShortString() { raw_.fill(0); }
  ShortString(std::string_view text) : ShortString() { Assign(text); }  // NOLINT: implicit on purpose

  // Number of meaningful characters: the length byte, clamped to the capacity.
  std::size_t Length() const { return std::min<std::size_t>(raw_[0], N); }
  std::string Text() const {
    return std::string(reinterpret_cast<const char*>(raw_.data() + 1), Length());
  }
  // Keeps the first N characters of a longer text; the bytes behind stay as they were.
  void Assign(std::string_view text) {
    const std::size_t n = std::min(text.size(), N);
    if (n > 0) std::memcpy(raw_.data() + 1, text.data(), n);  // an empty view may have no data at all
    raw_[0] = static_cast<std::uint8_t>(n);
  }
  ShortString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  // Appends one character when there is room.
  void Append(char c) {
    const std::size_t n = Length();
    if (n < N) {
      raw_[1 + n] = static_cast<std::uint8_t>(c);
      raw_[0] = static_cast<std::uint8_t>(n + 1);
    }
  }
  bool operator==(std::string_view text) const { return Text() == text; }

  const std::array<std::uint8_t, N + 1>& Raw() const { return raw_; }
  std::array<std::uint8_t, N + 1>& Raw() { return raw_; }
  // From and into the first N+1 bytes of `bytes`, which must hold that many.
  void Decode(std::span<const std::uint8_t> bytes) {
    CheckRoom(bytes.size());
    std::memcpy(raw_.data(), bytes.data(), N + 1);
  }
  void Encode(std::span<std::uint8_t> bytes) const {
    CheckRoom(bytes.size());
    std::memcpy(bytes.data(), raw_.data(), N + 1);
  }

 private:
  static void CheckRoom(std::size_t bytes) {
    if (bytes < N + 1) throw std::invalid_argument("short string buffer too small");
  }

  std::array<std::uint8_t, N + 1> raw_;
};

}  // namespace qv
