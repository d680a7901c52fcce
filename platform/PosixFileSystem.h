// PosixFileSystem: the record files of one directory of the real file system
// (the current directory in the programs, a temporary one in tests).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "platform/FileSystem.h"

namespace qv {

// A temporary file this run made and what its last flush made durable of its
// attributes (defined in PosixFileSystem.cpp).
struct MadeTemporary;

class PosixFileSystem : public FileSystem {
 public:
  // `warn` takes the one-line warnings of the file system (two spellings of
  // one name); by default they go to standard error.
  explicit PosixFileSystem(std::string directory = ".",
                           std::function<void(const std::string&)> warn = {});
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  std::unique_ptr<RecordFile> Open(const std::string& name, std::size_t recordSize) override;
  std::unique_ptr<RecordFile> Create(const std::string& name, std::size_t recordSize) override;
  TemporaryFile CreateTemporary(const std::string& name, std::size_t recordSize) override;
  void Rename(const std::string& from, const std::string& to) override;
  void RenameBoth(const std::string& from1, const std::string& to1, const std::string& from2,
                  const std::string& to2) override;
  void CheckReplaceable(const std::string& name) override;
  ReplaceWay HowToReplace(const std::string& name) override;
  void LockForRun() override;
  bool Exists(const std::string& name) override;
  void Remove(const std::string& name) override;
  std::int64_t FreeSpace() override;
  std::unique_ptr<RecordFile> OpenForReading(const std::string& name, std::size_t recordSize) override;
  std::string SpellingOf(const std::string& name) override;
  std::vector<std::string> ListNames() override;
  std::vector<std::string> TemporariesBesideTarget(const std::string& name) override;
  void LockForReading() override;
  // Outputs: a relative path is taken from the directory, renamed with
  // renameat2 (RENAME_NOREPLACE without `replace`).
  bool OutputExists(const std::string& path) override;
  bool OutputReplaceable(const std::string& path) override;
  void MakeFolder(const std::string& path) override;
  TemporaryFile CreateOutput(const std::string& path, bool replace) override;
  bool PlaceOutput(const std::string& temporary, const std::string& path, bool replace) override;
  void RemoveOutput(const std::string& temporary) override;
  std::string LocalPath(const std::string& path) override;

  // The path of the existing file matching `name` without regard to case, or
  // the path of its upper-case spelling when there is none. Of several
  // spellings of one name the first in byte order is taken (the upper-case
  // one when it is there), whichever spelling was asked for, with a warning.
  // A name with a directory part (a temporary file beside a link's target)
  // is taken as it is.
  std::string Resolve(const std::string& name) const;

 private:
  // An output's path on the disk: relative paths are the directory's.
  std::string OutputPath(const std::string& path) const;
  // The file that replacing `name` must replace: a symbolic link's final target.
  std::string ReplacedPath(const std::string& name) const;
  // flock `operation` (LOCK_EX or LOCK_SH) on the directory, held until the end.
  void Lock(int operation);
  // A temporary file this run made (its device and inode, and what its last
  // flush made durable), by the name it was given out under; null for one it
  // did not make (an earlier run's).
  const MadeTemporary* MadeFile(const std::string& name) const;

  std::string dir_;
  std::function<void(const std::string&)> warn_;
  mutable std::set<std::string> warned_;
  int lock_ = -1;
  std::map<std::string, std::shared_ptr<MadeTemporary>> made_;
  // The device and inode of each output temporary made, by its name.
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> outputsMade_;
};

// Maps an errno value of a failed open or create to the DOS error number.
int DosCodeForErrno(int err);

}  // namespace qv
