// ConfigRecord: the 455-byte configuration record of QVCONFIG.DAT, decoded and encoded field by field.
#include "common/ConfigRecord.h"

namespace qv {

void LoadConfig(FileSystem& fs, ConfigRecord& config) {
  auto file = fs.Open(kConfigFileName, ConfigRecord::kSize);
  std::array<std::uint8_t, ConfigRecord::kSize> bytes{};
  file->Read(0, bytes);
  file->Close();
  config = ConfigRecord::Decode(bytes);
}

void SaveConfig(FileSystem& fs, const ConfigRecord& config) {
  const auto bytes = config.Encode();
  ReplaceWholeFile(fs, kConfigFileName, ConfigRecord::kSize, bytes);
}

}  // namespace qv
