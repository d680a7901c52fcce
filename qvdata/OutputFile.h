// OutputFile: a file qvdata writes (an export), made whole or not at all. The
// content goes to a new temporary file in the output's directory, created
// exclusively under a name no other file has, and is renamed over the output's
// name only when complete and flushed; an existing output is replaced only when
// the caller allows it, and a failure removes the temporary file and nothing
// else. Standard output stands for itself ("-"), written directly; what cannot
// be written there is OutputLost (the frame's exit status 74).
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

namespace qv {

// The output exists and may not be replaced; reported with the DOS number 5.
class OutputExists : public std::runtime_error {
 public:
  explicit OutputExists(const std::string& path)
      : std::runtime_error("Runtime error 5: " + path + ": file exists (--force replaces it)"), path_(path) {}
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Throws OutputExists when `path` exists and `replace` is false.
void CheckOutputFree(const std::string& path, bool replace);

// A write to the output `path` stored less than it was given: OutputLost for
// standard output ("-"; closed, a full device, a reader gone), else the DOS
// disk-full error naming `path`.
[[noreturn]] void WriteFailed(const std::string& path);

class OutputFile {
 public:
  // "-" is standard output. Failures are DosErrors naming `path`.
  OutputFile(std::string path, bool replace);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& Path() const { return path_; }
  // Where the content goes before Commit: the temporary file's path (empty for
  // standard output) and an open stream on it.
  const std::string& TemporaryPath() const { return temp_; }
  // A path that reaches the temporary file through the descriptor held on it
  // (/proc/self/fd/N), for a writer that opens its output by path: a swap of
  // the temporary name cannot send it elsewhere. TemporaryPath() where the
  // system has no such path.
  std::string DescriptorPath() const;
  std::FILE* Stream();
  // Closes the stream (a writer that writes by path closes its own handle
  // first) and puts the file in place.
  void Commit();

 private:
  void Fail(int err);

  std::string path_;
  bool replace_;
  std::string temp_;
  int fd_ = -1;
  std::pair<std::uint64_t, std::uint64_t> made_{};  // the temporary file's device and inode
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
};

}  // namespace qv
