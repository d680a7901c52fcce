// qvmakedata <outdir>: writes the delivered QVCONFIG.DAT and District.DTA into
// <outdir> from their readable sources beside this file. Each file goes
// through a temporary file and a rename, so a failed build never leaves a
// half-written data file that looks finished.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/DeliveredConfig.h"
#include "data/DeliveredDistricts.h"

namespace {

bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const std::string temp = path + ".new";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "qvmakedata: %s: %s\n", temp.c_str(), std::strerror(errno));
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "qvmakedata: %s: %s\n", path.c_str(), std::strerror(errno));
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qvmakedata <outdir>\n");
    return 2;
  }
  const std::string dir = argv[1];
  const auto config = qv::delivered::DeliveredConfig().Encode();
  const bool ok =
      WriteWholeFile(dir + "/QVCONFIG.DAT", std::vector<std::uint8_t>(config.begin(), config.end())) &&
      WriteWholeFile(dir + "/District.DTA", qv::delivered::DeliveredDistrictFile());
  return ok ? 0 : 1;
}
