// The originals a replacement keeps to put back: the copy made beforehand or
// when needed, made durable before it takes the file's place again, a file
// that was not there removed, and a failure noted rather than thrown.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/DatabaseReplacement.h"
#include "platform/DosError.h"
#include "platform/testing/FaultyFileSystem.h"
#include "platform/testing/MemoryFileSystem.h"

namespace qv {
namespace {

using Bytes = MemoryFileSystem::Bytes;

constexpr const char* kIndex = "RENTINDX.DTA";

Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes b(size);
  for (std::size_t k = 0; k < size; ++k) b[k] = static_cast<std::uint8_t>(seed + k * 11);
  return b;
}

TEST(KeptOriginals, PutsBackWhatWasKeptOrNotesThatItCouldNot) {
  enum class Way { kCopyBeforehand, kCopyWhenNeeded, kNoneThere };
  struct Case {
    const char* what;
    Way way;
    bool putBackFails;
  };
  const Case cases[] = {
      {"a copy made beforehand", Way::kCopyBeforehand, false},
      {"a copy made when needed", Way::kCopyWhenNeeded, false},
      {"a file that was not there", Way::kNoneThere, false},
      {"a copy made beforehand that cannot take its place", Way::kCopyBeforehand, true},
      {"a copy made when needed that cannot take its place", Way::kCopyWhenNeeded, true},
  };
  const Bytes old = Pattern(22 * 7 + 3, 1), replaced = Pattern(22 * 9, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem mem;
    if (c.way != Way::kNoneThere) mem.Put(kIndex, old);
    FaultyFileSystem fs(mem);
    {
      KeptOriginals originals(fs);
      if (c.way == Way::kCopyWhenNeeded)
        originals.Keep(kIndex, [&](const TemporaryFile& copy) { copy.file->WriteRecords(0, old); });
      else
        originals.Keep(kIndex, c.way == Way::kCopyBeforehand);
      mem.Put(kIndex, replaced);  // the replacement took its place
      if (c.putBackFails) mem.SetReadOnly(kIndex);
      originals.PutBack("RENTMAIN.DTA");  // not kept: nothing to do
      originals.PutBack(kIndex);
      EXPECT_EQ(originals.AllPutBack(), !c.putBackFails);
    }
    const std::optional<Bytes> now = mem.Get(kIndex);
    if (c.putBackFails)
      EXPECT_EQ(now, replaced);
    else if (c.way == Way::kNoneThere)
      EXPECT_EQ(now, std::nullopt);
    else
      EXPECT_EQ(now, old);
    for (const std::string& name : mem.Names()) EXPECT_FALSE(IsTemporaryName(name)) << name << " left";

    // A copy is on the disk before it is to take the file's place.
    const auto& log = fs.Log();
    const auto rename = std::find_if(log.begin(), log.end(), [](const FileOperation& op) {
      return op.kind == FileOperation::Kind::Rename && op.target == kIndex;
    });
    if (c.way == Way::kNoneThere) {
      EXPECT_EQ(rename, log.end());
      continue;
    }
    ASSERT_NE(rename, log.end());
    EXPECT_NE(std::find_if(log.begin(), rename,
                           [&](const FileOperation& op) {
                             return op.kind == FileOperation::Kind::Flush && op.file == rename->file;
                           }),
              rename)
        << "no flush of " << rename->file << " before it was renamed";
  }
}

}  // namespace
}  // namespace qv
