// The corpus of a fuzz target replayed as ordinary tests: one test for each
// file of the target's corpus folder (QV_FUZZ_CORPUS_DIR), which hands the
// file's bytes to the target's LLVMFuzzerTestOneInput exactly as the fuzzer
// would. Built with the normal compiler, so the seeds and every finding kept
// in the corpus run in `make test`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace qv::fuzz {
namespace {

std::vector<std::filesystem::path> CorpusFiles() {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(QV_FUZZ_CORPUS_DIR, error))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

class CorpusReplay : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(CorpusReplay, KeepsEveryPromise) {
  std::ifstream file(GetParam(), std::ios::binary);
  ASSERT_TRUE(file) << GetParam();
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  try {
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  } catch (const Finding& f) {
    FAIL() << GetParam().filename() << ": " << f.what();
  }
}

// Test names from file names: letters and digits kept, everything else '_'.
std::string TestName(const ::testing::TestParamInfo<std::filesystem::path>& info) {
  std::string name = info.param.filename().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusReplay, ::testing::ValuesIn(CorpusFiles()), TestName);

}  // namespace
}  // namespace qv::fuzz
