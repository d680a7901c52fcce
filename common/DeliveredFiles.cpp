// DeliveredFiles: where the delivered QVCONFIG.DAT and District.DTA are installed, and the hint that names them.
#include "common/DeliveredFiles.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace qv {

// Works from the running program's own path, not the current directory: /opt/qv/bin/prog gives
// /opt/qv/share/quorvel. Empty when that path cannot be read or QVCONFIG.DAT is not found there.
std::string DeliveredFilesDirectory() {
  std::array<char, 4096> exe{};
  // readlink adds no terminating zero, so the string below is built from the count n.
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (n <= 0) return {};
  std::string dir(exe.data(), static_cast<std::size_t>(n));
  for (int up = 0; up < 2; ++up) {  // the program's name, then bin/
    const auto slash = dir.find_last_of('/');
    if (slash == std::string::npos) return {};
    dir.erase(slash);
  }
  dir += "/share/quorvel";
  struct stat st {};
  if (::stat((dir + "/QVCONFIG.DAT").c_str(), &st) != 0) return {};
  return dir;
}

std::string DeliveredFileHint(const DosError& error) {
  if (error.Code() != kFileNotFound) return {};
  std::string name;
  // The whole name must match, without regard to case; the hint then takes the spelling listed
  // here, since cp needs the exact one.
  for (const char* delivered : {"QVCONFIG.DAT", "District.DTA"})
    if (::strcasecmp(error.File().c_str(), delivered) == 0) name = delivered;
  if (name.empty()) return {};
  const std::string dir = DeliveredFilesDirectory();
  if (dir.empty())
    return "The delivered " + name + " is in share/quorvel of the installation; copy it into this directory.";
  return "The delivered " + name + " is in " + dir + "; copy it here with: cp " + dir + "/" + name + " .";
}

}  // namespace qv
