#include "qvdata/SourceFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/DistrictFile.h"
#include "common/ShortString.h"
#include "platform/DosError.h"

namespace qv {

namespace {

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

SourceFile::SourceFile(const PosixFileSystem& fs, const std::string& name, std::size_t recordSize)
    : name_(Upper(name)), recordSize_(recordSize) {
  const std::string path = fs.Resolve(name);
  // Opened without waiting: a pipe under the name would otherwise hold the
  // run (and the directory's lock) until something wrote to it.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) throw DosError(DosCodeForErrno(errno), name_);
  name_ = BaseName(path);
  // The destructor does not run for a constructor that throws.
  auto fail = [this](int code) {
    ::close(fd_);
    fd_ = -1;
    return DosError(code, name_);
  };
  struct stat st;
  if (::fstat(fd_, &st) != 0) throw fail(kDiskReadError);
  // A directory, a pipe or a device opens for reading but holds no records.
  if (!S_ISREG(st.st_mode)) throw fail(kAccessDenied);
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  size_ = static_cast<std::uint64_t>(st.st_size);
}

SourceFile::~SourceFile() {
  if (fd_ >= 0) ::close(fd_);
}

void SourceFile::ReadRecords(std::uint64_t k, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  auto offset = static_cast<off_t>(k * recordSize_);
  while (done < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw DosError(kDiskReadError, name_);
    done += static_cast<std::size_t>(n);
  }
}

RecordStream::RecordStream(const SourceFile& file, std::size_t chunkRecords)
    : file_(file), chunkRecords_(std::max<std::size_t>(chunkRecords, 1)), single_(file.RecordSize()) {}

const std::uint8_t* RecordStream::Get(std::uint64_t k) {
  const std::uint64_t total = file_.RecordCount();
  if (k >= total) return nullptr;
  const std::size_t size = file_.RecordSize();
  if (k >= first_ && k < first_ + count_) return chunk_.data() + (k - first_) * size;
  if (count_ != 0 && k != first_ + count_) {
    // Away from the pass: one record, and the chunk stays for the pass.
    file_.ReadRecords(k, single_);
    return single_.data();
  }
  first_ = k;
  count_ = std::min<std::uint64_t>(chunkRecords_, total - k);
  chunk_.resize(count_ * size);
  file_.ReadRecords(k, chunk_);
  return chunk_.data();
}

ConfigRecord ReadConfig(const PosixFileSystem& fs) {
  SourceFile file(fs, kConfigFileName, ConfigRecord::kSize);
  std::vector<std::uint8_t> bytes(ConfigRecord::kSize);
  if (file.RecordCount() == 0) throw DosError(kDiskReadError, file.Name());
  file.ReadRecords(0, bytes);
  return ConfigRecord::Decode(bytes);
}

std::optional<DistrictNameList> ReadDistrictNames(const PosixFileSystem& fs) {
  std::optional<SourceFile> file;
  try {
    file.emplace(fs, kDistrictFileName, kDistrictRecordSize);
  } catch (const DosError& e) {
    if (e.Code() == kFileNotFound) return std::nullopt;
    throw;
  }
  DistrictNameList names;
  const std::uint64_t count = std::min<std::uint64_t>(file->RecordCount(), kDistrictCount);
  std::vector<std::uint8_t> bytes(count * kDistrictRecordSize);
  file->ReadRecords(0, bytes);
  for (std::uint64_t d = 0; d < count; ++d) {
    ShortString<28> name;
    name.Decode(std::span<const std::uint8_t>(bytes.data() + d * kDistrictRecordSize, kDistrictRecordSize));
    names[d + 1] = TextToUtf8(name.Text());
  }
  return names;
}

}  // namespace qv
