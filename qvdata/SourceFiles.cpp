// SourceFiles: the files qvdata reads, opened through the FileSystem for reading only.
#include "qvdata/SourceFiles.h"

#include <algorithm>

#include "common/DistrictFile.h"
#include "common/ShortString.h"
#include "platform/DosError.h"

namespace qv {

SourceFile::SourceFile(FileSystem& fs, const std::string& name, std::size_t recordSize)
    : name_(UpperCaseName(name)), recordSize_(recordSize) {
  try {
    file_ = fs.OpenForReading(name, recordSize);
  } catch (const DosError& e) {
    // A name that could not be opened is the one asked for, in upper case; a
    // file found but of no use, the name it stands under.
    const auto slash = e.File().find_last_of('/');
    throw DosError(e.Code(), slash == std::string::npos ? name_ : e.File().substr(slash + 1));
  }
  name_ = fs.SpellingOf(name);
  try {
    size_ = file_->ByteSize();
  } catch (const DosError& e) {
    throw DosError(e.Code(), name_);
  }
}

void SourceFile::ReadRecords(std::uint64_t k, std::span<std::uint8_t> out) const {
  try {
    file_->ReadRecords(k, out);
  } catch (const DosError& e) {
    throw DosError(e.Code(), name_);
  }
}

RecordStream::RecordStream(const SourceFile& file, std::size_t chunkRecords)
    : file_(file), chunkRecords_(std::max<std::size_t>(chunkRecords, 1)), single_(file.RecordSize()) {}

const std::uint8_t* RecordStream::Get(std::uint64_t k) {
  const std::uint64_t total = file_.RecordCount();
  if (k >= total) return nullptr;
  const std::size_t size = file_.RecordSize();
  if (k >= first_ && k < first_ + count_) return chunk_.data() + (k - first_) * size;
  if (count_ != 0 && k != first_ + count_) {
    // Away from the pass: one record, and the chunk stays for the pass.
    file_.ReadRecords(k, single_);
    return single_.data();
  }
  first_ = k;
  count_ = std::min<std::uint64_t>(chunkRecords_, total - k);
  chunk_.resize(count_ * size);
  file_.ReadRecords(k, chunk_);
  return chunk_.data();
}

ConfigRecord ReadConfig(FileSystem& fs) {
  SourceFile file(fs, kConfigFileName, ConfigRecord::kSize);
  std::vector<std::uint8_t> bytes(ConfigRecord::kSize);
  if (file.RecordCount() == 0) throw DosError(kDiskReadError, file.Name());
  file.ReadRecords(0, bytes);
  return ConfigRecord::Decode(bytes);
}

std::optional<DistrictNameList> ReadDistrictNames(FileSystem& fs) {
  std::optional<SourceFile> file;
  try {
    file.emplace(fs, kDistrictFileName, kDistrictRecordSize);
  } catch (const DosError& e) {
    if (e.Code() == kFileNotFound) return std::nullopt;
    throw;
  }
  DistrictNameList names;
  const std::uint64_t count = std::min<std::uint64_t>(file->RecordCount(), kDistrictCount);
  std::vector<std::uint8_t> bytes(count * kDistrictRecordSize);
  file->ReadRecords(0, bytes);
  for (std::uint64_t d = 0; d < count; ++d) {
    ShortString<28> name;
    name.Decode(std::span<const std::uint8_t>(bytes.data() + d * kDistrictRecordSize, kDistrictRecordSize));
    names[d + 1] = TextToUtf8(name.Text());
  }
  return names;
}

}  // namespace qv
