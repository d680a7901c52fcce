#include "platform/FileSystem.h"

#include "platform/DosError.h"

namespace qv {

void RecordFile::ReadRecords(std::uint64_t k, std::span<std::uint8_t> out) {
  const std::size_t size = RecordSize();
  for (std::size_t off = 0; off + size <= out.size(); off += size, ++k) Read(k, out.subspan(off, size));
}

void RecordFile::WriteRecords(std::uint64_t k, std::span<const std::uint8_t> in) {
  const std::size_t size = RecordSize();
  for (std::size_t off = 0; off + size <= in.size(); off += size, ++k) Write(k, in.subspan(off, size));
}

void FileSystem::RenameBoth(const std::string& from1, const std::string& to1,
                            const std::string& from2, const std::string& to2) {
  try {
    Rename(from1, to1);
  } catch (const DosError& e) {
    throw DosError(e.Code(), to1);
  }
  try {
    Rename(from2, to2);
  } catch (const DosError& e) {
    throw DosError(e.Code(), to2);
  }
}

std::string TemporaryNameFor(const std::string& name) { return name + ".NEW"; }
std::string KeptNameFor(const std::string& name) { return name + ".OLD"; }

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
