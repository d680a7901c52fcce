// Explicit little-endian coding of the package's fixed-size records. A record
// type lists its fields in file order through VisitFields(record, visitor); the codec
// walks that list to decode from and encode into exactly the record's bytes,
// and layout tests walk it to list (name, offset, size). Never a cast of a
// packed struct.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/ShortString.h"

namespace qv {

inline std::uint16_t DecodeFixed16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t DecodeFixed32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void EncodeFixed16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void EncodeFixed32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

namespace codec {

// Field sizes by type: uint8_t and char 1, uint16_t and int16_t 2, int32_t 4,
// ShortString<N> N+1, std::array<int16_t, K> 2K.
template <class T> struct FieldSize;
template <> struct FieldSize<std::uint8_t> { static constexpr std::size_t value = 1; };
template <> struct FieldSize<char> { static constexpr std::size_t value = 1; };
template <> struct FieldSize<std::uint16_t> { static constexpr std::size_t value = 2; };
template <> struct FieldSize<std::int16_t> { static constexpr std::size_t value = 2; };
template <> struct FieldSize<std::int32_t> { static constexpr std::size_t value = 4; };
template <std::size_t N> struct FieldSize<ShortString<N>> { static constexpr std::size_t value = N + 1; };
template <std::size_t K> struct FieldSize<std::array<std::int16_t, K>> {
  static constexpr std::size_t value = 2 * K;
};

struct Decoder {
  const std::uint8_t* p;
  std::size_t at = 0;
  void operator()(const char*, std::uint8_t& v) { v = p[at++]; }
  void operator()(const char*, char& v) { v = static_cast<char>(p[at++]); }
  void operator()(const char*, std::uint16_t& v) { v = DecodeFixed16(p + at); at += 2; }
  void operator()(const char*, std::int16_t& v) { v = static_cast<std::int16_t>(DecodeFixed16(p + at)); at += 2; }
  void operator()(const char*, std::int32_t& v) { v = static_cast<std::int32_t>(DecodeFixed32(p + at)); at += 4; }
  template <std::size_t N> void operator()(const char*, ShortString<N>& s) {
    s.Decode(std::span<const std::uint8_t>(p + at, N + 1));
    at += N + 1;
  }
  template <std::size_t K> void operator()(const char* n, std::array<std::int16_t, K>& a) {
    for (auto& v : a) (*this)(n, v);
  }
};

struct Encoder {
  std::uint8_t* p;
  std::size_t at = 0;
  void operator()(const char*, const std::uint8_t& v) { p[at++] = v; }
  void operator()(const char*, const char& v) { p[at++] = static_cast<std::uint8_t>(v); }
  void operator()(const char*, const std::uint16_t& v) { EncodeFixed16(p + at, v); at += 2; }
  void operator()(const char*, const std::int16_t& v) { EncodeFixed16(p + at, static_cast<std::uint16_t>(v)); at += 2; }
  void operator()(const char*, const std::int32_t& v) { EncodeFixed32(p + at, static_cast<std::uint32_t>(v)); at += 4; }
  template <std::size_t N> void operator()(const char*, const ShortString<N>& s) {
    s.Encode(std::span<std::uint8_t>(p + at, N + 1));
    at += N + 1;
  }
  template <std::size_t K> void operator()(const char* n, const std::array<std::int16_t, K>& a) {
    for (const auto& v : a) (*this)(n, v);
  }
};

struct FieldInfo {
  std::string name;
  std::size_t offset;
  std::size_t size;
};

struct Lister {
  std::vector<FieldInfo> fields;
  std::size_t at = 0;
  template <class T> void operator()(const char* name, const T&) {
    fields.push_back({name, at, FieldSize<T>::value});
    at += FieldSize<T>::value;
  }
};

}  // namespace codec

// Decode/Encode/Layout for any record type R with kSize and a static
// VisitFields(record, visitor) that works on const and non-const records.
// `bytes` must hold at least R::kSize bytes; only the first R::kSize are read.
template <class R>
R DecodeRecord(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < R::kSize) throw std::invalid_argument("record buffer too small");
  R r;
  codec::Decoder d{bytes.data()};
  R::VisitFields(r, d);
  return r;
}

template <class R>
std::array<std::uint8_t, R::kSize> EncodeRecord(const R& r) {
  std::array<std::uint8_t, R::kSize> out{};
  codec::Encoder e{out.data()};
  R::VisitFields(r, e);
  return out;
}

template <class R>
std::vector<codec::FieldInfo> RecordLayout() {
  R r;
  codec::Lister l;
  R::VisitFields(r, l);
  return l.fields;
}

}  // namespace qv
