// MemoryFileSystem: an in-memory twin of the current directory for tests.
// Names match without regard to case, files can be marked read-only, a name can
// be taken by a directory, and the capacity can be limited so that a write
// stores fewer bytes than a record (error 101), as on a full disk.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "platform/FileSystem.h"

namespace qv {

class MemoryFileSystem : public FileSystem {
 public:
  using Bytes = std::vector<std::uint8_t>;

  std::unique_ptr<RecordFile> Open(const std::string& name, std::size_t recordSize) override;
  std::unique_ptr<RecordFile> Create(const std::string& name, std::size_t recordSize) override;
  // Temporary names are the name as asked for with a count from 1:
  // "QVCONFIG.DAT.~qv1", "QVCONFIG.DAT.~qv2"...
  TemporaryFile CreateTemporary(const std::string& name, std::size_t recordSize) override;
  void Rename(const std::string& from, const std::string& to) override;
  void CheckReplaceable(const std::string& name) override;
  // kRename unless SetReplaceWay said otherwise for the name.
  ReplaceWay HowToReplace(const std::string& name) override;
  bool Exists(const std::string& name) override { return Get(name).has_value(); }
  void Remove(const std::string& name) override;
  std::int64_t FreeSpace() override { return freeSpace_; }

  // Test set-up and inspection.
  void Put(const std::string& name, Bytes bytes);
  std::optional<Bytes> Get(const std::string& name) const;
  bool Exists(const std::string& name) const { return Get(name).has_value(); }
  std::optional<std::string> ActualName(const std::string& name) const;
  void SetReadOnly(const std::string& name, bool readOnly = true);
  void AddDirectory(const std::string& name);
  // The spellings of every file present, in sorted order.
  std::vector<std::string> Names() const;
  // The free space reported by FreeSpace().
  void SetFreeSpace(std::int64_t bytes) { freeSpace_ = bytes; }
  // How `name` is to be replaced, as on a disk where other hard links share
  // it (kRewriteAfterCopy) or its directory cannot take a new file (kRewrite).
  void SetReplaceWay(const std::string& name, ReplaceWay way) { ways_[Key(name)] = way; }
  // Total bytes all files may hold; a write beyond it stores only part of its record.
  void SetCapacity(std::int64_t bytes) { capacity_ = bytes; }

  struct Entry {
    std::string name;
    Bytes bytes;
    bool readOnly = false;
    bool directory = false;
  };

 private:
  friend class MemoryRecordFile;
  std::int64_t UsedBytes() const;
  static std::string Key(const std::string& name);

  std::map<std::string, std::shared_ptr<Entry>> entries_;
  std::map<std::string, ReplaceWay> ways_;
  std::int64_t freeSpace_ = 10'000'000;
  std::int64_t capacity_ = -1;
  int temporaries_ = 0;
};

}  // namespace qv
