// FaultyFileSystem: wraps another FileSystem and fails one chosen operation with
// a chosen DOS error number, counting every operation (open, create, read,
// write, truncate, flush, close, rename, remove) of the wrapped file system and of the
// files it opened. Used to show that each failure is reported and leaves the
// files on disk as promised.
#pragma once

#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace qv {

class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}

  // Fails operation number n (counted from 1) with `code`; 0 fails nothing.
  void FailOperation(long n, int code) {
    failAt_ = n;
    code_ = code;
  }
  long Operations() const { return count_; }
  // One line per operation, e.g. "open QVCONFIG.DAT", "write RENTINDX.DTA 3",
  // "read RENTMAIN.DTA 0..4095" for a bulk transfer (which counts as one).
  const std::vector<std::string>& Log() const { return log_; }
  bool Failed() const { return failed_; }

  std::unique_ptr<RecordFile> Open(const std::string& name, std::size_t recordSize) override;
  std::unique_ptr<RecordFile> Create(const std::string& name, std::size_t recordSize) override;
  // Logged as "create <name>.~qv" (the unique part is the inner file system's).
  TemporaryFile CreateTemporary(const std::string& name, std::size_t recordSize) override;
  void Rename(const std::string& from, const std::string& to) override;
  // Looking and locking change no file and are not counted.
  void CheckReplaceable(const std::string& name) override { inner_.CheckReplaceable(name); }
  ReplaceWay HowToReplace(const std::string& name) override { return inner_.HowToReplace(name); }
  void LockForRun() override { inner_.LockForRun(); }
  bool Exists(const std::string& name) override { return inner_.Exists(name); }
  void Remove(const std::string& name) override;
  std::int64_t FreeSpace() override { return inner_.FreeSpace(); }

  // Counts one operation; throws when it is the one to fail.
  void Step(const std::string& what, const std::string& file);

 private:
  FileSystem& inner_;
  long failAt_ = 0;
  int code_ = 0;
  long count_ = 0;
  bool failed_ = false;
  std::vector<std::string> log_;
};

}  // namespace qv
