// PosixFileSystem: the record files and the outputs of one directory of the real file system.
#include "platform/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <memory>
#include <vector>

#include "platform/DosError.h"
#include "platform/Notices.h"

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


mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

// A temporary file this run made, and the replaced file's attributes as its
// last flush took them. The flush of a temporary file gives it the mode and
// owner of the file it is to replace, through its own descriptor after the
// last write and before the fsync, so that one fsync makes the contents and
// the attributes durable together; its rename then has nothing to set or to
// flush again as long as nothing changed since on either side.
struct MadeTemporary {
  std::uint64_t device = 0, inode = 0;
  std::string target;  // the path it is to replace, as CreateTemporary found it
  // True while the attributes below are durable and nothing was written since.
  bool settled = false;
  bool taken = false;  // set by the flush in hand, durable once its fsync is done
  bool oldThere = false;
  std::uint32_t oldUid = 0, oldGid = 0, oldMode = 0;  // of the replaced file
  struct stat own = {};  // of the temporary file once they were set
};

namespace {

// The owner and group of `old` where the process may set them (a failure is
// no error: the file is then the run's own), then its permission bits, last
// since a change of owner may clear some of them; always through `fd`.
bool SetAttributesThrough(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    (void)ignored;
  }
  return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// Whether the replaced file and the temporary file stand as `made` saw them
// when its flush set and made durable the attributes.
bool StillSettled(const MadeTemporary& made, const std::string& oldPath, bool oldThere, const struct stat& old,
                  const struct stat& own) {
  if (!made.settled || made.target != oldPath || made.oldThere != oldThere) return false;
  if (oldThere) {
    if (old.st_uid != made.oldUid || old.st_gid != made.oldGid || (old.st_mode & 07777) != made.oldMode) return false;
  } else if ((made.own.st_mode & 07777) != (0666 & ~CurrentUmask())) {
    return false;
  }
  return own.st_uid == made.own.st_uid && own.st_gid == made.own.st_gid && own.st_mode == made.own.st_mode &&
         own.st_size == made.own.st_size && own.st_mtim.tv_sec == made.own.st_mtim.tv_sec &&
         own.st_mtim.tv_nsec == made.own.st_mtim.tv_nsec && own.st_ctim.tv_sec == made.own.st_ctim.tv_sec &&
         own.st_ctim.tv_nsec == made.own.st_ctim.tv_nsec;
}

// Gives the temporary file behind `fd` the attributes of the file it is to
// replace, before the fsync of its flush; `made.taken` says whether it did.
// A mode that would shut the run out of its own file (no reading or writing
// by its owner) is left to the rename, as is every failure here: the rename
// then sets the attributes itself, as for a file this run did not make.
void TakeAttributesBeforeFlush(int fd, MadeTemporary& made) {
  made.taken = false;
  struct stat old;
  const bool there = ::stat(made.target.c_str(), &old) == 0;
  if (there && !S_ISREG(old.st_mode)) return;
  const mode_t wanted = there ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
  if ((wanted & 0600) != 0600) return;
  if (there ? !SetAttributesThrough(fd, old) : ::fchmod(fd, wanted) != 0) return;
  struct stat own;
  if (::fstat(fd, &own) != 0 || (own.st_mode & 07777) != wanted) return;
  made.oldThere = there;
  made.oldUid = there ? old.st_uid : 0;
  made.oldGid = there ? old.st_gid : 0;
  made.oldMode = there ? old.st_mode & 07777 : 0;
  made.own = own;
  made.taken = true;
}

class PosixRecordFile : public RecordFile {
 public:
  PosixRecordFile(int fd, std::string name, std::size_t recordSize, bool writable = true,
                  std::shared_ptr<MadeTemporary> made = {})
      : fd_(fd), name_(std::move(name)), size_(recordSize), writable_(writable), made_(std::move(made)) {}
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

  std::uint64_t ByteSize() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw DosError(kDiskReadError, name_);
    return static_cast<std::uint64_t>(st.st_size);
  }

  std::string DescriptorPath() const override {
    std::string viaDescriptor = "/proc/self/fd/" + std::to_string(fd_);
    struct stat mine, there;
    if (fd_ >= 0 && ::fstat(fd_, &mine) == 0 && ::stat(viaDescriptor.c_str(), &there) == 0 &&
        mine.st_dev == there.st_dev && mine.st_ino == there.st_ino)
      return viaDescriptor;
    return {};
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

  void Truncate(std::uint64_t records) override {
    if (made_) made_->settled = false;
    if (::ftruncate(fd_, static_cast<off_t>(records * size_)) != 0) throw DosError(kDiskWriteError, name_);
  }

  void Flush() override {
    if (made_) {
      made_->settled = false;
      TakeAttributesBeforeFlush(fd_, *made_);
    }
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) throw DosError(kDiskWriteError, name_);
    if (made_) made_->settled = made_->taken;
  }

  void StartFlush() override {
    // A hint: a failure here is met again by the flush.
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }

  void FlushData() override {
    // A temporary file of the run's own takes its attributes with its flush.
    if (made_) return Flush();
    if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) throw DosError(kDiskWriteError, name_);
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
    if (!writable_) throw DosError(kAccessDenied, name_);
    if (made_) made_->settled = false;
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
  bool writable_;
  std::shared_ptr<MadeTemporary> made_;  // for a temporary file of this run's
};

}  // namespace

PosixFileSystem::PosixFileSystem(std::string directory, std::function<void(const std::string&)> warn)
    : dir_(std::move(directory)), warn_(std::move(warn)) {
  if (!warn_) warn_ = [](const std::string& line) { Notice(line); };
}

PosixFileSystem::~PosixFileSystem() {
  if (lock_ >= 0) ::close(lock_);
}

namespace {

// A regular file without any write permission bit stands for the DOS read-only
// attribute, for every user: the superuser's right to write it anyway must not
// let the programs overwrite a file the agency protected.
bool IsReadOnlyFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

// A directory, a pipe or a socket where a record file is expected holds no
// records, and reading a pipe would wait for ever: 5, as DOS answers a name
// that is no file. The file was opened without waiting (O_NONBLOCK), which a
// device such as /dev/full, written as a file, no longer needs.
void RefuseNonFile(int fd, const std::string& name) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    ::close(fd);
    throw DosError(kAccessDenied, name);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links ends at; the path itself when it is no
// link, or a link that leads nowhere.
std::string FinalTarget(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

// Eight letters and digits no other run is likely to draw.
std::string UniquePart() {
  static const char kDigits[] = "0123456789abcdef";
  std::uint8_t bytes[4] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    static unsigned counter = 0;
    const unsigned v = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter;
    std::memcpy(bytes, &v, sizeof bytes);
  }
  std::string s;
  for (std::uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

// The new file takes the old one's owner and group where the process may set
// them (a failure is no error: the file is then the run's own) and its
// permission bits, set last since a change of owner may clear some of them.
// With no old file, the new one gets what a newly created file would.
//
// Every attribute is set through a descriptor of the new file, never by its
// name: the directory's owner may have swapped the name for a link or another
// file since it was written, and a run of the superuser would then hand that
// file over. The descriptor is opened without following a link and must be a
// plain file of one link: the very file this run made when `made` says which,
// one an earlier run left to the journal otherwise. The attributes are made
// durable before the rename, as the contents were: by the flush of this
// run's own file when it set them and nothing changed since (see
// MadeTemporary), by an fsync here otherwise.
void TakeAttributes(const std::string& newPath, const std::string& oldPath, const MadeTemporary* made,
                    const std::string& reported) {
  const int fd = ::open(newPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw DosError(errno == ENOENT ? kFileNotFound : kAccessDenied, reported);
  auto fail = [&](int code) {
    ::close(fd);
    return DosError(code, reported);
  };
  struct stat own;
  if (::fstat(fd, &own) != 0) throw fail(kAccessDenied);
  const bool ours = made == nullptr || (made->device == own.st_dev && made->inode == own.st_ino);
  if (!S_ISREG(own.st_mode) || own.st_nlink != 1 || !ours) throw fail(kAccessDenied);
  struct stat old;
  const bool there = ::stat(oldPath.c_str(), &old) == 0;
  if (made != nullptr && StillSettled(*made, oldPath, there, old, own)) {
    ::close(fd);
    return;
  }
  if (!there) {
    ::fchmod(fd, 0666 & ~CurrentUmask());
  } else if (!SetAttributesThrough(fd, old)) {
    throw fail(kAccessDenied);
  }
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) throw fail(kDiskWriteError);
  ::close(fd);
}

}  // namespace

std::string PosixFileSystem::Resolve(const std::string& name) const {
  if (name.find('/') != std::string::npos) return name[0] == '/' ? name : dir_ + "/" + name;
  if (DIR* d = ::opendir(dir_.c_str())) {
    std::vector<std::string> spellings;
    while (dirent* e = ::readdir(d))
      if (::strcasecmp(e->d_name, name.c_str()) == 0) spellings.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(spellings.begin(), spellings.end());
    const std::string found = spellings.empty() ? std::string() : spellings.front();
    if (spellings.size() > 1 && warned_.insert(UpperCaseName(name)).second) {
      std::string all;
      for (const std::string& sp : spellings) all += (all.empty() ? "" : " ") + sp;
      warn_("warning: several files are spelt " + UpperCaseName(name) + " (" + all + "); using " + found);
    }
    if (!found.empty()) return dir_ + "/" + found;
  } else {
    // A directory that may be searched but not listed still holds its files:
    // the spelling asked for is tried before the upper-case one of new files.
    struct stat st;
    std::string asked = dir_ + "/" + name;
    if (::lstat(asked.c_str(), &st) == 0) return asked;
  }
  return dir_ + "/" + UpperCaseName(name);
}

std::string PosixFileSystem::ReplacedPath(const std::string& name) const { return FinalTarget(Resolve(name)); }

std::unique_ptr<RecordFile> PosixFileSystem::Open(const std::string& name, std::size_t recordSize) {
  const std::string path = Resolve(name);
  if (IsReadOnlyFile(path)) throw DosError(kAccessDenied, name);
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    int code = DosCodeForErrno(err);
    if (code == kDiskWriteError) code = kAccessDenied;
    // DOS tells a missing directory (3) from a missing file (2).
    if (err == ENOENT && !DirectoryExists(ParentOf(path))) code = kPathNotFound;
    throw DosError(code, name);
  }
  RefuseNonFile(fd, name);
  return std::make_unique<PosixRecordFile>(fd, name, recordSize);
}

std::unique_ptr<RecordFile> PosixFileSystem::Create(const std::string& name, std::size_t recordSize) {
  const std::string path = Resolve(name);
  if (IsReadOnlyFile(path)) throw DosError(kAccessDenied, name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    int code = DosCodeForErrno(err);
    // Creating finds nothing missing but the directory itself.
    if (err == ENOENT) code = kPathNotFound;
    throw DosError(code, name);
  }
  RefuseNonFile(fd, name);
  return std::make_unique<PosixRecordFile>(fd, name, recordSize);
}

TemporaryFile PosixFileSystem::CreateTemporary(const std::string& name, std::size_t recordSize) {
  const std::string target = ReplacedPath(name);
  const std::string dir = ParentOf(target);
  // The new file stays the run's own (mode 0600) until its contents are
  // flushed, when it takes the old file's mode and owner (see MadeTemporary).
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = target + std::string(kTemporaryMarker) + UniquePart();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      std::string temp = dir == dir_ ? FileNameOf(path) : path;
      struct stat st;
      std::shared_ptr<MadeTemporary> made;
      if (::fstat(fd, &st) == 0) {
        made = std::make_shared<MadeTemporary>();
        made->device = st.st_dev;
        made->inode = st.st_ino;
        made->target = target;
        made_[temp] = made;
      }
      return {temp, std::make_unique<PosixRecordFile>(fd, temp, recordSize, true, std::move(made))};
    }
    if (errno == EEXIST) continue;
    const int err = errno;
    int code = DosCodeForErrno(err);
    if (err == ENOENT) code = kPathNotFound;
    throw DosError(code, name);
  }
  throw DosError(kAccessDenied, name);
}

namespace {

// DOS cannot create over a read-only file, so a rename must not replace one
// either; Open and Create refuse it the same way.
void CheckReplaceablePath(const std::string& dstPath, const std::string& to) {
  // Only a regular file is ever replaced: a directory, a device or a pipe in
  // its place (or at the end of its link) is refused.
  struct stat st;
  if (::stat(dstPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw DosError(kAccessDenied, to);
  if (IsReadOnlyFile(dstPath) ||
      (::access(dstPath.c_str(), F_OK) == 0 && ::access(dstPath.c_str(), W_OK) != 0))
    throw DosError(kAccessDenied, to);
}

// A missing name can only be the source (the target's directory was checked):
// the report names it; any other failure names the file being replaced.
void RenameOnly(const std::string& srcPath, const std::string& dstPath, const std::string& from,
                const std::string& to) {
  if (::rename(srcPath.c_str(), dstPath.c_str()) != 0) {
    const int err = errno;
    const int code = DosCodeForErrno(err);
    throw DosError(code == kDiskWriteError ? kAccessDenied : code, err == ENOENT ? from : to);
  }
}

// Makes the renames in the directory durable.
void SyncDirectory(const std::string& dir) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// The source of a rename must be there: its attributes are set before it moves.
void CheckSource(const std::string& srcPath, const std::string& from) {
  struct stat st;
  if (::lstat(srcPath.c_str(), &st) != 0) throw DosError(DosCodeForErrno(errno), from);
}

}  // namespace

const MadeTemporary* PosixFileSystem::MadeFile(const std::string& name) const {
  const auto found = made_.find(name);
  return found == made_.end() ? nullptr : found->second.get();
}

void PosixFileSystem::CheckReplaceable(const std::string& name) { CheckReplaceablePath(ReplacedPath(name), name); }

ReplaceWay PosixFileSystem::HowToReplace(const std::string& name) {
  const std::string target = ReplacedPath(name);
  struct stat st;
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ReplaceWay::kRename;
  if (st.st_nlink > 1) return ReplaceWay::kRewriteAfterCopy;
  // A directory without any write permission bit cannot take a new file, for
  // the superuser as well, as a read-only file cannot be written.
  const std::string dir = ParentOf(target);
  struct stat ds;
  if (::stat(dir.c_str(), &ds) == 0 && ((ds.st_mode & 0222) == 0 || ::access(dir.c_str(), W_OK | X_OK) != 0))
    return ReplaceWay::kRewrite;
  return ReplaceWay::kRename;
}

bool PosixFileSystem::Exists(const std::string& name) {
  struct stat st;
  return ::stat(Resolve(name).c_str(), &st) == 0;
}

void PosixFileSystem::LockForRun() { Lock(LOCK_EX); }

void PosixFileSystem::LockForReading() { Lock(LOCK_SH); }

void PosixFileSystem::Lock(int operation) {
  if (lock_ >= 0) return;
  // The directory itself carries the lock, so that no file is made for it.
  // Opening it needs the right to read it: a directory this user may write
  // or search but not list cannot be locked, and a run there could go on
  // beside another one, so it is refused before anything is read or written.
  auto where = [this] {
    char resolved[PATH_MAX];
    return std::string(::realpath(dir_.c_str(), resolved) ? resolved : dir_);
  };
  const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == EACCES || err == EPERM)
      throw DosError(kAccessDenied, where(), "the directory cannot be read, so the run cannot lock it");
    throw DosError(DosCodeForErrno(err), where());
  }
  if (::flock(fd, operation | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) throw DosError(kAccessDenied, where(), "the directory is in use by another run");
    return;
  }
  lock_ = fd;
}

void PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  const std::string src = Resolve(from), dst = ReplacedPath(to);
  CheckSource(src, from);
  CheckReplaceablePath(dst, to);
  TakeAttributes(src, dst, MadeFile(from), to);
  RenameOnly(src, dst, from, to);
  made_.erase(from);
  SyncDirectory(ParentOf(dst));
}

void PosixFileSystem::RenameBoth(const std::string& from1, const std::string& to1,
                                 const std::string& from2, const std::string& to2) {
  // Every name is looked up and every check made before the first rename, so
  // that nothing but the second rename call stands between the two replacements.
  const std::string src1 = Resolve(from1), dst1 = ReplacedPath(to1);
  const std::string src2 = Resolve(from2), dst2 = ReplacedPath(to2);
  CheckSource(src1, to1);
  CheckSource(src2, to2);
  CheckReplaceablePath(dst1, to1);
  CheckReplaceablePath(dst2, to2);
  TakeAttributes(src1, dst1, MadeFile(from1), to1);
  TakeAttributes(src2, dst2, MadeFile(from2), to2);
  // Replacing the last link of a file frees its blocks inside the rename call,
  // which takes long enough (about 0.4 ms for an index of 9,000 records, 14 ms
  // for 1,000,000) for a kill to fall between the two renames. A second link
  // keeps the old file's blocks until both renames are done, so the first
  // rename only changes the directory (about 20 us). The link is made under
  // the name LinkAsideName gives, derived from the new file's own name, so
  // that the journal, which names that file, also names what a crash leaves
  // of the link. link() never replaces an existing file: one there already
  // is such a leftover of this same work (a run killed here before), and goes.
  std::string keep = LinkAsideName(src1);
  if (::link(dst1.c_str(), keep.c_str()) != 0) {
    if (errno != EEXIST || ::unlink(keep.c_str()) != 0 || ::link(dst1.c_str(), keep.c_str()) != 0) keep.clear();
  }
  auto dropKept = [&] {
    if (!keep.empty()) ::unlink(keep.c_str());
  };
  try {
    RenameOnly(src1, dst1, to1, to1);
  } catch (const DosError&) {
    dropKept();
    throw;
  }
  try {
    RenameOnly(src2, dst2, to2, to2);
  } catch (const DosError&) {
    dropKept();
    SyncDirectory(ParentOf(dst1));
    throw;
  }
  dropKept();
  made_.erase(from1);
  made_.erase(from2);
  SyncDirectory(ParentOf(dst1));
  if (ParentOf(dst2) != ParentOf(dst1)) SyncDirectory(ParentOf(dst2));
}

// DOS does not erase a read-only file either.
void PosixFileSystem::Remove(const std::string& name) {
  const std::string path = Resolve(name);
  if (IsReadOnlyFile(path)) throw DosError(kAccessDenied, name);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw DosError(kAccessDenied, name);
}

std::unique_ptr<RecordFile> PosixFileSystem::OpenForReading(const std::string& name, std::size_t recordSize) {
  const std::string path = Resolve(name);
  // Opened without waiting: a pipe under the name would otherwise hold the
  // run (and the directory's lock) until something wrote to it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw DosError(DosCodeForErrno(errno), name);
  struct stat st;
  const bool statted = ::fstat(fd, &st) == 0;
  // A directory, a pipe or a device opens for reading but holds no records:
  // the report names the path it was found under.
  if (!statted || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw DosError(statted ? kAccessDenied : kDiskReadError, path);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<PosixRecordFile>(fd, name, recordSize, false);
}

std::string PosixFileSystem::SpellingOf(const std::string& name) { return FileNameOf(Resolve(name)); }

std::vector<std::string> PosixFileSystem::ListNames() {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(dir_.c_str()), ::closedir);
  if (!dir) throw DosError(DosCodeForErrno(errno), dir_);
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string PosixFileSystem::OutputPath(const std::string& path) const {
  return path.empty() || path[0] == '/' || dir_ == "." ? path : dir_ + "/" + path;
}

bool PosixFileSystem::OutputExists(const std::string& path) {
  struct stat st;
  return ::lstat(OutputPath(path).c_str(), &st) == 0;
}

bool PosixFileSystem::OutputReplaceable(const std::string& path) {
  struct stat st;
  return ::stat(OutputPath(path).c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

std::vector<std::string> PosixFileSystem::TemporariesBesideTarget(const std::string& name) {
  auto real = [](const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
  };
  std::vector<std::string> out;
  const std::string path = Resolve(name);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return out;
  const std::string home = real(dir_), target = real(path);
  const auto slash = target.find_last_of('/');
  if (target.empty() || slash == std::string::npos) return out;
  const std::string folder = slash == 0 ? "/" : target.substr(0, slash);
  const std::string base = target.substr(slash + 1);
  if (folder == home) return out;  // among the directory's own names
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return out;
  std::vector<std::string> found;
  while (const dirent* e = ::readdir(dir.get())) found.emplace_back(e->d_name);
  std::sort(found.begin(), found.end());
  for (const std::string& n : found) {
    if (!IsTemporaryName(n) || n.substr(0, n.rfind(kTemporaryMarker)) != base) continue;
    std::string shown = folder + "/" + n;
    if (!home.empty() && shown.rfind(home + "/", 0) == 0) shown = shown.substr(home.size() + 1);
    out.push_back(shown);
  }
  return out;
}

void PosixFileSystem::MakeFolder(const std::string& path) {
  if (::mkdir(OutputPath(path).c_str(), 0777) != 0 && errno != EEXIST)
    // A missing entry can only be a folder above it.
    throw DosError(errno == ENOENT ? kPathNotFound : DosCodeForErrno(errno), path);
}

TemporaryFile PosixFileSystem::CreateOutput(const std::string& path, bool replace) {
  // mkstemp creates the name exclusively (O_EXCL): no file that was there is
  // opened, truncated or followed through a link.
  std::string pattern = ParentOf(path) + "/." + FileNameOf(path) + ".XXXXXX";
  std::string local = OutputPath(pattern);
  const std::size_t prefix = local.size() - pattern.size();
  const int fd = ::mkstemp(local.data());
  // The name is new, so a missing entry can only be the folder.
  if (fd < 0) throw DosError(errno == ENOENT ? kPathNotFound : DosCodeForErrno(errno), path);
  std::string temp = local.substr(prefix);
  struct stat own;
  if (::fstat(fd, &own) == 0) outputsMade_[temp] = {own.st_dev, own.st_ino};
  // The file gets the mode (and, where the process may set them, the owner
  // and group) of the output it replaces, as every replaced file of the
  // programs does, or else the mode a newly created file of this user gets,
  // not 0600; always through the descriptor, never by name.
  struct stat old;
  if (replace && ::stat(OutputPath(path).c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      const int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
      (void)ignored;
    }
    ::fchmod(fd, old.st_mode & 07777);
  } else {
    ::fchmod(fd, 0666 & ~CurrentUmask());
  }
  return {temp, std::make_unique<PosixRecordFile>(fd, temp, 1)};
}

bool PosixFileSystem::PlaceOutput(const std::string& temporary, const std::string& path, bool replace) {
  const std::string to = OutputPath(path);
  // Only the file made for the output is put in its place: a temporary name
  // that leads elsewhere now (swapped, or a link) is refused.
  struct stat named;
  const auto made = outputsMade_.find(temporary);
  if (made == outputsMade_.end() || ::lstat(OutputPath(temporary).c_str(), &named) != 0 ||
      named.st_dev != made->second.first || named.st_ino != made->second.second)
    throw DosError(kAccessDenied, path, "the temporary output was replaced by another file");
  // Nor does an output replace a device or a pipe that took its name meanwhile.
  if (replace && !OutputReplaceable(path))
    throw DosError(kAccessDenied, path, "not a regular file (--force replaces regular files only)");
  const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
  if (::renameat2(AT_FDCWD, OutputPath(temporary).c_str(), AT_FDCWD, to.c_str(), flags) != 0) {
    if (errno == EEXIST) return false;
    throw DosError(DosCodeForErrno(errno), path);
  }
  outputsMade_.erase(temporary);
  SyncDirectory(ParentOf(to));
  return true;
}

void PosixFileSystem::RemoveOutput(const std::string& temporary) {
  outputsMade_.erase(temporary);
  if (::unlink(OutputPath(temporary).c_str()) != 0 && errno != ENOENT)
    throw DosError(DosCodeForErrno(errno), temporary);
}

std::string PosixFileSystem::LocalPath(const std::string& path) { return OutputPath(path); }

std::int64_t PosixFileSystem::FreeSpace() {
  struct statvfs vfs;
  if (::statvfs(dir_.c_str(), &vfs) != 0) return 0;
  return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

}  // namespace qv
