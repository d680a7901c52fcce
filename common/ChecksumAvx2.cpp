// ChecksumAvx2: the XXH3 checksum of ConvertDatabaseFiles built a second time for processors with AVX2, chosen at run time.
#include "common/ChecksumAvx2.h"

#include <cstddef>
#include <cstdint>

// The same checksum as the plain build, byte for byte: XXH3 gives one value
// whatever instructions compute it; AVX2 takes about two thirds of the time
// of the SSE2 code every x86-64 processor runs. Compilers other than GCC
// keep the plain build alone.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC target("avx2")
#include <immintrin.h>
#define XXH_INLINE_ALL
#define XXH_VECTOR XXH_AVX2
#include <xxhash.h>

namespace qv {

bool ChecksumAvx2Available() {
  static const bool available = __builtin_cpu_supports("avx2") != 0;
  return available;
}

void ChecksumAvx2Update(void* state, const std::uint8_t* bytes, std::size_t size) {
  ::XXH3_64bits_update(static_cast<XXH3_state_t*>(state), bytes, size);
}

}  // namespace qv

#else

namespace qv {

bool ChecksumAvx2Available() { return false; }
void ChecksumAvx2Update(void* /*state*/, const std::uint8_t* /*bytes*/, std::size_t /*size*/) {}

}  // namespace qv

#endif
