// DosError: the failure of a file operation, carrying the DOS error number the
// package's programs report (2, 3, 4, 5, 100, 101) and the name of the file.
// It is thrown right where the operation failed; the program's main catches it,
// restores the terminal and prints the one-line runtime error report.
#pragma once

#include <stdexcept>
#include <string>

namespace qv {

enum DosErrorCode : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kDiskReadError = 100,   // a read found fewer bytes than a record
  kDiskWriteError = 101,  // a write stored fewer bytes than a record (disk full)
};

// The plain reason shown after the file name in the report.
std::string DosErrorReason(int code);

class DosError : public std::runtime_error {
 public:
  DosError(int code, std::string file);
  // With a reason of its own in place of the plain one of the error number.
  DosError(int code, std::string file, const std::string& reason);
  int Code() const { return code_; }
  const std::string& File() const { return file_; }
  // "Runtime error 2: QVCONFIG.DAT: file not found"
  std::string Report() const;

 private:
  int code_;
  std::string file_;
};

}  // namespace qv
