// The mirror's parts without a server: the digests kept in blocks (what a
// target loads is what it wrote, a changed block and only it goes out, a
// block emptied is removed, a blob of another form refused), the plain branch
// names, and which TARGET is which target.
#include <gtest/gtest.h>

#include <stdexcept>

#include "qvdata/Mirror.h"
#include "qvdata/MirrorSqlite.h"
#include "qvdata/Sync.h"
#include "tests/e2e/Tmux_support.h"

namespace qv {
namespace {

TEST(MirrorDigestBlocks, WhatIsWrittenLoadsBackAndOnlyChangedBlocksGoOut) {
  MirrorDigestBlocks blocks;
  const MirrorDigests digests{
      {0, 1}, {63, ~std::uint64_t{0}}, {64, 0x8000000000000000u}, {200, 7}, {32766, 42}};
  for (const auto& [key, digest] : digests) blocks.Put(key, digest);
  const auto written = blocks.TakeChanged();
  std::vector<std::int64_t> changed;
  for (const auto& [block, blob] : written) changed.push_back(block);
  EXPECT_EQ(changed, (std::vector<std::int64_t>{0, 1, 3, 511}));
  EXPECT_TRUE(blocks.TakeChanged().empty()) << "the changes are taken once";

  MirrorDigestBlocks loaded;
  for (const auto& [block, blob] : written) ASSERT_TRUE(loaded.Load(block, blob)) << block;
  EXPECT_EQ(loaded.Digests(), digests);

  // One digest changed and one row gone: their blocks alone, the emptied one as nothing.
  loaded.Put(63, 5);
  loaded.Remove(200);
  const auto again = loaded.TakeChanged();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].first, 0);
  EXPECT_EQ(again[0].second.size(), 32u);
  EXPECT_EQ(again[1].first, 3);
  EXPECT_EQ(again[1].second, "");
}

TEST(MirrorDigestBlocks, ABlobOfAnotherFormIsRefused) {
  MirrorDigestBlocks blocks;
  EXPECT_FALSE(blocks.Load(0, std::string(15, '\0'))) << "not whole entries";
  std::string wrongBlock(16, '\0');
  wrongBlock[0] = 64;  // key 64 is in block 1
  EXPECT_FALSE(blocks.Load(0, wrongBlock));
  EXPECT_TRUE(blocks.Load(1, wrongBlock));
  EXPECT_TRUE(blocks.Load(2, ""));
}

TEST(SyncOptions, APlainBranchNameIsLettersDigitsAndAFewMarks) {
  const struct {
    const char* name;
    bool plain;
  } cases[] = {
      {"", true},         {"north", true},          {"Branch-2_old.1", true}, {"-x", false},
      {".hidden", false}, {"head office", false},   {"a;b", false},           {"x'", false},
      {"ünïcode", false}, {"a\nb", false},          {"north/south", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainBranchName(c.name), c.plain) << c.name;
  EXPECT_TRUE(IsPlainBranchName(std::string(63, 'a')));
  EXPECT_FALSE(IsPlainBranchName(std::string(64, 'a')));
}

TEST(SyncOptions, ATargetIsAPostgresUriOrAFileAndNothingElse) {
  e2e::TempDir dir;
  for (const char* other : {"mysql://host/db", "file:mirror.sqlite", "sqlite:///tmp/x", "c:mirror", "HTTP://x"}) {
    EXPECT_THROW(OpenMirrorTarget(other), std::invalid_argument) << other;
  }
  EXPECT_THROW(OpenMirrorTarget(""), std::invalid_argument);
  // Files, a colon after a slash included; none is made before a sync goes ahead.
  for (const std::string& file : {dir / "mirror.sqlite", dir / "a:b.sqlite", std::string("./x:y")}) {
    const auto target = OpenMirrorTarget(file);
    EXPECT_NE(dynamic_cast<MirrorSqlite*>(target.get()), nullptr) << file;
    EXPECT_FALSE(e2e::FileExists(file)) << file;
  }
}

}  // namespace
}  // namespace qv
