#include "platform/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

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

std::string ParentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A buffer smaller than the record is a caller's mistake; moving a
// whole record through it would run past its end.
void CheckRecordBuffer(std::size_t bufferSize, std::size_t recordSize) {
  if (bufferSize < recordSize) throw std::invalid_argument("record buffer smaller than a record");
}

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
    CheckRecordBuffer(out.size(), size_);
    ReadBytes(k, out.data(), size_);
  }
  void Write(std::uint64_t k, std::span<const std::uint8_t> in) override {
    CheckRecordBuffer(in.size(), size_);
    WriteBytes(k, in.data(), size_);
  }
  void ReadRecords(std::uint64_t k, std::span<std::uint8_t> out) override {
    ReadBytes(k, out.data(), out.size() - out.size() % size_);
  }
  void WriteRecords(std::uint64_t k, std::span<const std::uint8_t> in) override {
    WriteBytes(k, in.data(), in.size() - in.size() % size_);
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
  // `count` bytes from the start of record k, in as few calls as the kernel allows.
  void ReadBytes(std::uint64_t k, std::uint8_t* out, std::size_t count) {
    std::size_t done = 0;
    const off_t at = static_cast<off_t>(k * size_);
    while (done < count) {
      ssize_t n = ::pread(fd_, out + done, count - done, at + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw DosError(kDiskReadError, name_);
      done += static_cast<std::size_t>(n);
    }
  }

  void WriteBytes(std::uint64_t k, const std::uint8_t* in, std::size_t count) {
    std::size_t done = 0;
    const off_t at = static_cast<off_t>(k * size_);
    while (done < count) {
      ssize_t n = ::pwrite(fd_, in + done, count - done, at + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw DosError(kDiskWriteError, name_);
      done += static_cast<std::size_t>(n);
    }
  }

  int fd_;
  std::string name_;
  std::size_t size_;
};

}  // namespace

PosixFileSystem::PosixFileSystem(std::string directory) : dir_(std::move(directory)) {}

namespace {

// A regular file without any write permission bit stands for the DOS read-only
// attribute, for every user: the superuser's right to write it anyway must not
// let the programs overwrite a file the agency protected.
bool IsReadOnlyFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

}  // namespace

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
  } else {
    // A directory that may be searched but not listed still holds its files:
    // the spelling asked for is tried before the upper-case one of new files.
    struct stat st;
    std::string asked = dir_ + "/" + name;
    if (::lstat(asked.c_str(), &st) == 0) return asked;
  }
  return dir_ + "/" + Upper(name);
}

std::unique_ptr<RecordFile> PosixFileSystem::Open(const std::string& name, std::size_t recordSize) {
  const std::string path = Resolve(name);
  if (IsReadOnlyFile(path)) throw DosError(kAccessDenied, name);
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    int code = DosCodeForErrno(err);
    if (code == kDiskWriteError) code = kAccessDenied;
    // DOS tells a missing directory (3) from a missing file (2).
    if (err == ENOENT && !DirectoryExists(ParentOf(path))) code = kPathNotFound;
    throw DosError(code, name);
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw DosError(kAccessDenied, name);
  }
  return std::make_unique<PosixRecordFile>(fd, name, recordSize);
}

std::unique_ptr<RecordFile> PosixFileSystem::Create(const std::string& name, std::size_t recordSize) {
  const std::string path = Resolve(name);
  if (IsReadOnlyFile(path)) throw DosError(kAccessDenied, name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    int code = DosCodeForErrno(err);
    // A full directory cannot take a new entry: DOS answers that with 5.
    if (code == kDiskWriteError) code = kAccessDenied;
    // Creating finds nothing missing but the directory itself.
    if (err == ENOENT) code = kPathNotFound;
    throw DosError(code, name);
  }
  return std::make_unique<PosixRecordFile>(fd, name, recordSize);
}

namespace {

// DOS cannot create over a read-only file, so a rename must not replace one
// either; Open and Create refuse it the same way.
void CheckReplaceable(const std::string& dstPath, const std::string& to) {
  if (IsReadOnlyFile(dstPath) ||
      (::access(dstPath.c_str(), F_OK) == 0 && ::access(dstPath.c_str(), W_OK) != 0))
    throw DosError(kAccessDenied, to);
}

// Both names are in the same directory, so a missing name can only be the
// source: the report names it; any other failure names the file being replaced.
void RenameOnly(const std::string& srcPath, const std::string& dstPath, const std::string& from,
                const std::string& to) {
  if (::rename(srcPath.c_str(), dstPath.c_str()) != 0) {
    const int err = errno;
    const int code = DosCodeForErrno(err);
    throw DosError(code == kDiskWriteError ? kAccessDenied : code, err == ENOENT ? from : to);
  }
}

void MoveOver(const std::string& srcPath, const std::string& dstPath, const std::string& from,
              const std::string& to) {
  CheckReplaceable(dstPath, to);
  RenameOnly(srcPath, dstPath, from, to);
}

// Makes the renames in the directory durable.
void SyncDirectory(const std::string& dir) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

void PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  MoveOver(Resolve(from), Resolve(to), from, to);
  SyncDirectory(dir_);
}

void PosixFileSystem::RenameBoth(const std::string& from1, const std::string& to1,
                                 const std::string& from2, const std::string& to2) {
  // Every name is looked up and every check made before the first rename, so
  // that nothing but the second rename call stands between the two replacements.
  const std::string src1 = Resolve(from1), dst1 = Resolve(to1);
  const std::string src2 = Resolve(from2), dst2 = Resolve(to2);
  CheckReplaceable(dst1, to1);
  CheckReplaceable(dst2, to2);
  // Replacing the last link of a file frees its blocks inside the rename call,
  // which takes long enough (about 0.4 ms for an index of 9,000 records, 14 ms
  // for 1,000,000) for a kill to fall between the two renames. A second link
  // keeps the old file's blocks until both renames are done, so the first
  // rename only changes the directory (about 20 us).
  const std::string keep = KeptNameFor(dst1);
  ::unlink(keep.c_str());
  const bool kept = ::link(dst1.c_str(), keep.c_str()) == 0;
  auto dropKept = [&] {
    if (kept) ::unlink(keep.c_str());
  };
  // The pair's report names the file whose replacement failed, whichever name was missing.
  try {
    RenameOnly(src1, dst1, from1, to1);
  } catch (const DosError& e) {
    dropKept();
    throw DosError(e.Code(), to1);
  }
  try {
    RenameOnly(src2, dst2, from2, to2);
  } catch (const DosError& e) {
    dropKept();
    SyncDirectory(dir_);
    throw DosError(e.Code(), to2);
  }
  dropKept();
  SyncDirectory(dir_);
}

// DOS does not erase a read-only file either.
void PosixFileSystem::Remove(const std::string& name) {
  const std::string path = Resolve(name);
  if (IsReadOnlyFile(path)) throw DosError(kAccessDenied, name);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw DosError(kAccessDenied, name);
}

std::int64_t PosixFileSystem::FreeSpace() {
  struct statvfs vfs;
  if (::statvfs(dir_.c_str(), &vfs) != 0) return 0;
  return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

}  // namespace qv
