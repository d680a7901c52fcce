// FaultyFileSystem: wraps another FileSystem and fails one chosen operation with
// a chosen DOS error number, counting every operation (open, create, read,
// write, truncate, flush, close, rename, remove) of the wrapped file system and of the
// files it opened. Used to show that each failure is reported and leaves the
// files on disk as promised.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace qv {

// One counted operation: what was done, to which file, and for a transfer the
// records it moved.
struct FileOperation {
  enum class Kind { Open, Create, Read, Write, Truncate, Flush, Close, Rename, Remove };
  Kind kind = Kind::Open;
  // The file as the program named it; for a rename, the file renamed.
  std::string file;
  // For a rename, the name it was renamed to; empty otherwise.
  std::string target;
  // For a read or write, the first and last record; `bulk` for a transfer of
  // many records in one request. For a truncate, the records kept in `first`.
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool bulk = false;

  bool IsTransfer() const { return kind == Kind::Read || kind == Kind::Write; }
  // "open QVCONFIG.DAT", "write RENTINDX.DTA 3", "read RENTMAIN.DTA 0..4095",
  // "rename DISTRICT.DTA.NEW District.DTA": for failure messages and traces.
  std::string Text() const;
  bool operator==(const FileOperation&) const = default;
};

// The texts of a log, one per operation.
std::vector<std::string> Texts(const std::vector<FileOperation>& log);

// The files of a log written and not flushed after their last write before
// they were renamed, or by the end of the log while they are still there
// (a file removed needs no flush), each with the operation that shows it.
std::vector<std::string> UnflushedFiles(const std::vector<FileOperation>& log);

class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}

  // Fails operation number n (counted from 1) with `code`; 0 fails nothing.
  void FailOperation(long n, int code) {
    failAt_ = n;
    code_ = code;
  }
  long Operations() const { return count_; }
  // Every operation in the order made; a bulk transfer counts as one.
  const std::vector<FileOperation>& Log() const { return log_; }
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
  void Step(FileOperation op);

 private:
  FileSystem& inner_;
  long failAt_ = 0;
  int code_ = 0;
  long count_ = 0;
  bool failed_ = false;
  std::vector<FileOperation> log_;
};

}  // namespace qv
