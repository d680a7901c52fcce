#include "platform/FileSystem.h"

#include "platform/DosError.h"

namespace qv {

std::string TemporaryNameFor(const std::string& name) { return name + ".NEW"; }

void ReplaceWholeFile(FileSystem& fs, const std::string& name, std::size_t recordSize,
                      std::span<const std::uint8_t> data) {
  const std::string temp = TemporaryNameFor(name);
  try {
    auto file = fs.Create(temp, recordSize);
    std::uint64_t k = 0;
    for (std::size_t off = 0; off + recordSize <= data.size(); off += recordSize, ++k) {
      file->Write(k, data.subspan(off, recordSize));
    }
    file->Flush();
    file->Close();
    fs.Rename(temp, name);
  } catch (const DosError& e) {
    try {
      fs.Remove(temp);
    } catch (const DosError&) {
    }
    // The report names the file the user knows, not the temporary one.
    throw DosError(e.Code(), name);
  }
}

}  // namespace qv
