// PosixFileSystem: the record files of one directory of the real file system
// (the current directory in the programs, a temporary one in tests).
#pragma once

#include "platform/FileSystem.h"

namespace qv {

class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(std::string directory = ".");
  std::unique_ptr<RecordFile> Open(const std::string& name, std::size_t recordSize) override;
  std::unique_ptr<RecordFile> Create(const std::string& name, std::size_t recordSize) override;
  void Rename(const std::string& from, const std::string& to) override;
  void RenameBoth(const std::string& from1, const std::string& to1, const std::string& from2,
                  const std::string& to2) override;
  void Remove(const std::string& name) override;
  std::int64_t FreeSpace() override;

  // The path of the existing file matching `name` without regard to case, or
  // the path of its upper-case spelling when there is none.
  std::string Resolve(const std::string& name) const;

 private:
  std::string dir_;
};

// Maps an errno value of a failed open or create to the DOS error number.
int DosCodeForErrno(int err);

}  // namespace qv
