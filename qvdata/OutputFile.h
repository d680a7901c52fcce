// OutputFile: a file qvdata writes (an export), made whole or not at all. The
// content goes to a new temporary file in the output's directory, created
// exclusively under a name no other file has (FileSystem::CreateOutput), and
// is renamed over the output's name only when complete and flushed
// (PlaceOutput); an existing output is replaced only when the caller allows
// it, only when it is a regular file, and the new one takes its mode, owner
// and group; a failure removes the temporary file and nothing else. Every step
// goes through the FileSystem, so an export runs on the in-memory and the
// fault-injecting twins as on the disk. Standard output stands for itself
// ("-"), written directly; what cannot be written there is OutputLost (the
// frame's exit status 74).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/FileSystem.h"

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

// Throws OutputExists when `path` exists and `replace` is false, and DosError 5
// when `replace` is true and something else than a regular file is there.
void CheckOutputFree(FileSystem& fs, const std::string& path, bool replace);

// A write to the output `path` stored less than it was given: OutputLost for
// standard output ("-"; closed, a full device, a reader gone), else the
// DosError the file system gave for it (the disk-full error when it gave
// none), naming `path`.
[[noreturn]] void WriteFailed(const std::string& path);

class OutputFile {
 public:
  // "-" is standard output. Failures are DosErrors naming `path`.
  OutputFile(FileSystem& fs, std::string path, bool replace);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& Path() const { return path_; }
  // The path of the temporary file for a writer that opens it by name (a
  // library); std::logic_error on a file system that has no paths.
  std::string TemporaryPath() const;
  // A path that reaches the temporary file through the descriptor held on it
  // (/proc/self/fd/N), for a writer that opens its output by path: a swap of
  // the temporary name cannot send it elsewhere. TemporaryPath() where the
  // system has no such path.
  std::string DescriptorPath() const;
  // A stream on the temporary file (or standard output): what is written to
  // it goes to the file through the FileSystem.
  std::FILE* Stream();
  // Flushes and closes the stream and the file (a writer that writes by path
  // closes its own handle first) and puts the file in place.
  void Commit();

 private:
  static ssize_t WriteThrough(void* self, const char* data, std::size_t size);
  [[noreturn]] void Fail();

  FileSystem& fs_;
  std::string path_;
  bool replace_;
  std::string temp_;  // the temporary's name in the file system
  std::unique_ptr<RecordFile> file_;
  std::uint64_t written_ = 0;
  std::uint64_t started_ = 0;  // the whole steps written when the disk was last asked to start on them
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
  bool abandoned_ = false;     // being destroyed unfinished: nothing more is written
  std::exception_ptr failure_;  // why the stream's last write failed
};

}  // namespace qv
