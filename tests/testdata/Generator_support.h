// Shared fixtures of the generator tests: a configuration as the delivered one
// might hold it, and its 455 bytes for an in-memory QVCONFIG.DAT.
#pragma once

#include <cstdint>
#include <vector>

#include "common/ConfigRecord.h"

namespace qv::testing {

ConfigRecord SampleConfig(bool metric = false, bool european = true);
std::vector<std::uint8_t> ConfigBytes(const ConfigRecord& config);

}  // namespace qv::testing
