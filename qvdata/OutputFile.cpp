#include "qvdata/OutputFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/DosError.h"
#include "platform/PosixFileSystem.h"
#include "platform/RunEnd.h"

namespace qv {

namespace {

bool IsStandardOutput(const std::string& path) { return path == "-"; }

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// What --force may replace: a regular file (or a link to one), never a
// device, a pipe or a directory, which a regular file would take the place of.
void CheckReplaceableOutput(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw DosError(kAccessDenied, path, "not a regular file (--force replaces regular files only)");
}

}  // namespace

void CheckOutputFree(const std::string& path, bool replace) {
  if (IsStandardOutput(path)) return;
  if (!replace && Exists(path)) throw OutputExists(path);
  if (replace) CheckReplaceableOutput(path);
}

void WriteFailed(const std::string& path) {
  if (IsStandardOutput(path)) throw OutputLost();
  throw DosError(kDiskWriteError, path);
}

OutputFile::OutputFile(std::string path, bool replace) : path_(std::move(path)), replace_(replace) {
  if (IsStandardOutput(path_)) {
    stream_ = stdout;
    return;
  }
  CheckOutputFree(path_, replace_);
  // mkstemp creates the name exclusively (O_EXCL): no file that was there is
  // opened, truncated or followed through a link.
  std::string pattern = DirectoryOf(path_) + "/." + BaseOf(path_) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkstemp(name.data());
  // The name is new, so a missing entry can only be the folder.
  if (fd_ < 0) throw DosError(errno == ENOENT ? kPathNotFound : DosCodeForErrno(errno), path_);
  temp_ = name.data();
  struct stat own;
  if (::fstat(fd_, &own) == 0) made_ = {own.st_dev, own.st_ino};
  // The file gets the mode (and, where the process may set them, the owner
  // and group) of the output it replaces, as every replaced file of the
  // programs does, or else the mode a newly created file of this user gets,
  // not 0600; always through the descriptor, never by name.
  struct stat old;
  if (replace_ && ::stat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    if (::fchown(fd_, old.st_uid, old.st_gid) != 0) {
      const int ignored = ::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
      (void)ignored;
    }
    ::fchmod(fd_, old.st_mode & 07777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
  }
}

std::string OutputFile::DescriptorPath() const {
  // The temporary file reached through the descriptor held on it, where the
  // system offers that: whatever is done to its name in the meantime.
  std::string viaDescriptor = "/proc/self/fd/" + std::to_string(fd_);
  struct stat st;
  if (fd_ >= 0 && ::stat(viaDescriptor.c_str(), &st) == 0 && st.st_dev == made_.first && st.st_ino == made_.second)
    return viaDescriptor;
  return temp_;
}

OutputFile::~OutputFile() {
  if (stream_ != nullptr && stream_ != stdout) std::fclose(stream_);
  else if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

std::FILE* OutputFile::Stream() {
  if (stream_ == nullptr) {
    stream_ = ::fdopen(fd_, "wb");
    if (stream_ == nullptr) Fail(errno);
    // Large writes: the export streams many megabytes.
    std::setvbuf(stream_, nullptr, _IOFBF, std::size_t{1} << 20);
  }
  return stream_;
}

void OutputFile::Fail(int err) { throw DosError(DosCodeForErrno(err), path_); }

void OutputFile::Commit() {
  if (IsStandardOutput(path_)) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) throw OutputLost();
    committed_ = true;
    return;
  }
  if (stream_ != nullptr) {
    const bool bad = std::fflush(stream_) != 0 || std::ferror(stream_) != 0;
    const int err = errno;
    if (bad) Fail(err == 0 ? ENOSPC : err);
  }
  if (::fsync(fd_) != 0) Fail(errno);
  // Only the file made for the output is put in its place: a temporary name
  // that leads elsewhere now (swapped, or a link) is refused.
  struct stat named;
  if (::lstat(temp_.c_str(), &named) != 0 || named.st_dev != made_.first || named.st_ino != made_.second)
    throw DosError(kAccessDenied, path_, "the temporary output was replaced by another file");
  // Nor does an output replace a device or a pipe that took its name meanwhile.
  if (replace_) CheckReplaceableOutput(path_);
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  } else {
    ::close(fd_);
  }
  fd_ = -1;
  // Without --force an output that appeared meanwhile is not replaced either.
  const unsigned flags = replace_ ? 0 : RENAME_NOREPLACE;
  if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), flags) != 0) {
    if (errno == EEXIST) throw OutputExists(path_);
    Fail(errno);
  }
  committed_ = true;
  const int dir = ::open(DirectoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace qv
