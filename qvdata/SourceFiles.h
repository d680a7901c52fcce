// SourceFiles: the files qvdata reads, opened through the FileSystem for
// reading only (OpenForReading), so that an export or a check can never change
// them (a read-only file reads as well as any). Names are found without regard
// to case, as the programs find them, and reports name a file as it stands in
// the directory. Failures are DosErrors with the numbers the other programs
// report: 2 missing, 3 path not found, 5 access refused (a directory in place
// of the file included), 100 a short read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/ConfigRecord.h"
#include "common/PropertyFields.h"
#include "platform/FileSystem.h"

namespace qv {

class SourceFile {
 public:
  SourceFile(FileSystem& fs, const std::string& name, std::size_t recordSize);

  // The name as it stands on disk (the upper-case spelling when asked for in
  // a report before the file was found).
  const std::string& Name() const { return name_; }
  std::size_t RecordSize() const { return recordSize_; }
  std::uint64_t Size() const { return size_; }
  std::uint64_t RecordCount() const { return size_ / recordSize_; }
  // Bytes after the last whole record.
  std::uint64_t TrailingBytes() const { return size_ % recordSize_; }
  // Records k, k+1, ... into `out` (a multiple of the record size); 100 when
  // the file holds fewer.
  void ReadRecords(std::uint64_t k, std::span<std::uint8_t> out) const;

 private:
  std::unique_ptr<RecordFile> file_;
  std::string name_;
  std::size_t recordSize_;
  std::uint64_t size_ = 0;
};

// Record access for a pass from the first record to the last: the records come
// in chunks of many at a time, and a record away from the pass (a comment
// linked out of order) is read alone.
class RecordStream {
 public:
  explicit RecordStream(const SourceFile& file, std::size_t chunkRecords = 2048);
  // The bytes of record k, or nothing beyond the last whole record. Valid
  // until the next call.
  const std::uint8_t* Get(std::uint64_t k);

 private:
  const SourceFile& file_;
  std::size_t chunkRecords_;
  std::vector<std::uint8_t> chunk_;
  std::uint64_t first_ = 0, count_ = 0;
  std::vector<std::uint8_t> single_;
};

// QVCONFIG.DAT: record 0 (2 missing, 100 shorter than 455 bytes).
ConfigRecord ReadConfig(FileSystem& fs);

// District.DTA: the names of codes 1..28, or nothing when the file is missing.
// A record missing at the end of a short file leaves its name unknown; a
// length byte above 28 reads as 28 characters.
std::optional<DistrictNameList> ReadDistrictNames(FileSystem& fs);

}  // namespace qv
