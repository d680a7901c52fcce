#include "platform/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/DosError.h"

namespace qv {

int DosCodeForErrno(int err) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case ENOSPC:
    case EDQUOT: return kDiskWriteError;
    default: return kAccessDenied;  // EACCES, EPERM, EROFS, EISDIR, ETXTBSY, ...
  }
}

namespace {

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

class PosixRecordFile : public RecordFile {
 public:
  PosixRecordFile(int fd, std::string name, std::size_t recordSize)
      : fd_(fd), name_(std::move(name)), size_(recordSize) {}
  ~PosixRecordFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  const std::string& Name() const override { return name_; }
  std::size_t RecordSize() const override { return size_; }

  std::uint64_t RecordCount() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw DosError(kDiskReadError, name_);
    return static_cast<std::uint64_t>(st.st_size) / size_;
  }

  void Read(std::uint64_t k, std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    const off_t at = static_cast<off_t>(k * size_);
    while (done < size_) {
      ssize_t n = ::pread(fd_, out.data() + done, size_ - done, at + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw DosError(kDiskReadError, name_);
      done += static_cast<std::size_t>(n);
    }
  }

  void Write(std::uint64_t k, std::span<const std::uint8_t> in) override {
    std::size_t done = 0;
    const off_t at = static_cast<off_t>(k * size_);
    while (done < size_) {
      ssize_t n = ::pwrite(fd_, in.data() + done, size_ - done, at + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw DosError(kDiskWriteError, name_);
      done += static_cast<std::size_t>(n);
    }
  }

  void Flush() override {
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) throw DosError(kDiskWriteError, name_);
  }

  void Close() override {
    if (fd_ >= 0) {
      int rc = ::close(fd_);
      fd_ = -1;
      if (rc != 0 && errno != EINTR) throw DosError(kDiskWriteError, name_);
    }
  }

 private:
  int fd_;
  std::string name_;
  std::size_t size_;
};

}  // namespace

PosixFileSystem::PosixFileSystem(std::string directory) : dir_(std::move(directory)) {}

std::string PosixFileSystem::Resolve(const std::string& name) const {
  if (DIR* d = ::opendir(dir_.c_str())) {
    std::string found;
    while (dirent* e = ::readdir(d)) {
      if (::strcasecmp(e->d_name, name.c_str()) == 0) {
        found = e->d_name;
        if (found == name) break;  // the exact spelling wins over other spellings
      }
    }
    ::closedir(d);
    if (!found.empty()) return dir_ + "/" + found;
  }
  return dir_ + "/" + Upper(name);
}

std::unique_ptr<RecordFile> PosixFileSystem::Open(const std::string& name, std::size_t recordSize) {
  const std::string path = Resolve(name);
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw DosError(DosCodeForErrno(errno) == kDiskWriteError ? kAccessDenied
                                                                       : DosCodeForErrno(errno),
                             name);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw DosError(kAccessDenied, name);
  }
  return std::make_unique<PosixRecordFile>(fd, name, recordSize);
}

std::unique_ptr<RecordFile> PosixFileSystem::Create(const std::string& name, std::size_t recordSize) {
  const std::string path = Resolve(name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    int code = DosCodeForErrno(errno);
    // A full directory cannot take a new entry: DOS answers that with 5.
    throw DosError(code == kDiskWriteError ? kAccessDenied : code, name);
  }
  return std::make_unique<PosixRecordFile>(fd, name, recordSize);
}

void PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  const std::string src = Resolve(from);
  const std::string dst = Resolve(to);
  if (::rename(src.c_str(), dst.c_str()) != 0) {
    int code = DosCodeForErrno(errno);
    throw DosError(code == kDiskWriteError ? kAccessDenied : code, to);
  }
  // Make the rename itself durable.
  int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void PosixFileSystem::Remove(const std::string& name) {
  const std::string path = Resolve(name);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw DosError(kAccessDenied, name);
}

std::int64_t PosixFileSystem::FreeSpace() {
  struct statvfs vfs;
  if (::statvfs(dir_.c_str(), &vfs) != 0) return 0;
  return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

}  // namespace qv
