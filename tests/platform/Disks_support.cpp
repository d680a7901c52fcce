// Disks_support: the real disk and the in-memory twin side by side for tests that hold for both.
#include "tests/platform/Disks_support.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/DosError.h"

namespace qv {

namespace fsys = std::filesystem;

std::optional<Disk::Bytes> MemoryDisk::Get(const std::string& name) {
  // The twin matches without regard to case; the disk is asked for one spelling.
  if (mem_.ActualName(name) != name) return std::nullopt;
  return mem_.Get(name);
}

RealDisk::RealDisk() {
  std::string templ = (fsys::temp_directory_path() / "qvdisk-XXXXXX").string();
  // mkdtemp fills in the six X's inside templ itself, so the name is copied to dir_ only after it
  // succeeds.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = templ;
  posix_ = std::make_unique<PosixFileSystem>(dir_);
}

RealDisk::~RealDisk() {
  std::error_code ec;
  // With the error_code overload a failed removal is ignored instead of throwing out of the
  // destructor.
  fsys::remove_all(dir_, ec);
}

void RealDisk::Put(const std::string& name, const Bytes& bytes) {
  // Opening for output truncates, so a second Put of the same spelling replaces the content.
  std::ofstream out(dir_ + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::optional<Disk::Bytes> RealDisk::Get(const std::string& name) {
  const std::string path = dir_ + "/" + name;
  const auto names = Names();
  // The listing is compared byte for byte, so a host that ignores case still yields nothing for
  // another spelling.
  if (std::find(names.begin(), names.end(), name) == names.end() || fsys::is_directory(path))
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> RealDisk::Names() {
  std::vector<std::string> v;
  for (const auto& e : fsys::directory_iterator(dir_))
    if (!e.is_directory()) v.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting by byte value puts "RO.DAT" before "other.tmp".
  std::sort(v.begin(), v.end());
  return v;
}

void RealDisk::SetReadOnly(const std::string& name) {
  // The default option replaces the whole mode, leaving 0444 with no write bit.
  fsys::permissions(dir_ + "/" + name, fsys::perms::owner_read | fsys::perms::group_read | fsys::perms::others_read);
}

void RealDisk::AddDirectory(const std::string& name) { fsys::create_directory(dir_ + "/" + name); }

std::vector<DiskKind> BothDisks() {
  return {{"RealDisk", [] { return std::unique_ptr<Disk>(std::make_unique<RealDisk>()); }},
          {"MemoryDisk", [] { return std::unique_ptr<Disk>(std::make_unique<MemoryDisk>()); }}};
}

Disk::Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Disk::Bytes b(n);
  // The cast wraps modulo 256: seed 1 gives 1, 8, 15, and at i = 37 the sum 260 becomes 4.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

int ErrorOf(const std::function<void()>& action) {
  try {
    // Exceptions other than DosError pass through to the caller.
    action();
  } catch (const DosError& e) {
    return e.Code();
  }
  return 0;
}

}  // namespace qv
