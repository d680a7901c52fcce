// DosError: a failed file operation's DOS error number, file name and the report's reason.
#include "platform/DosError.h"

namespace qv {

// A code without a case of its own still gets a text, so the message built by the constructor
// below is never left without a reason.
std::string DosErrorReason(int code) {
  switch (code) {
    case kFileNotFound: return "file not found";
    case kPathNotFound: return "path not found";
    case kTooManyOpenFiles: return "too many open files";
    case kAccessDenied: return "access denied";
    case kDiskReadError: return "disk read error (file shorter than a record)";
    case kDiskWriteError: return "disk write error (disk full)";
    default: return "file error";
  }
}

// The base class is initialised before the members, so the message reads `file` before it is moved
// into file_.
DosError::DosError(int code, std::string file)
    : std::runtime_error("Runtime error " + std::to_string(code) + ": " + file + ": " +
                         DosErrorReason(code)),
      code_(code),
      file_(std::move(file)) {}

// For a caller that knows the cause better: its reason replaces the text DosErrorReason would give
// for the code.
DosError::DosError(int code, std::string file, const std::string& reason)
    : std::runtime_error("Runtime error " + std::to_string(code) + ": " + file + ": " + reason),
      code_(code),
      file_(std::move(file)) {}

std::string DosError::Report() const { return what(); }

}  // namespace qv
