// ChecksumAvx2: the update of an XXH3 checksum in progress with AVX2
// instructions, where the processor has them; the checksum's state is the one
// xxHash's header-only form makes (XXH3_state_t), begun and finished by it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

// Whether this processor (and the system) can run ChecksumAvx2Update.
bool ChecksumAvx2Available();
// Adds `size` bytes to the XXH3 state `state`, as XXH3_64bits_update does.
void ChecksumAvx2Update(void* state, const std::uint8_t* bytes, std::size_t size);

}  // namespace qv
