// ChunkComposer: chunks composed on threads hold the records of composing the properties one after the other.
#include "testdata/ChunkComposer.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/PropertyRecords.h"
#include "testdata/PropertySynthesis.h"
#include "tests/testdata/Generator_support.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Files {
  Bytes index, main, comment;
};

// The records of `count` properties composed one after the other from `random`.
Files ComposedInTurn(RandomSource& random, const ConfigRecord& config, const PriceScales& scales, DatabaseNo db,
                     int count) {
  Files f;
  for (int k = 0; k < count; ++k) {
    const ComposedProperty p = ComposeProperty(random, config, scales, k, db);
    const auto i = p.index.Encode();
    const auto m = p.main.Encode();
    const auto c = p.comment.Encode();
    f.index.insert(f.index.end(), i.begin(), i.end());
    f.main.insert(f.main.end(), m.begin(), m.end());
    f.comment.insert(f.comment.end(), c.begin(), c.end());
  }
  return f;
}

// Whatever the threads and however the count falls into chunks (none, part of
// one, exactly one, one and a bit, more chunks than are held at a time), the
// chunks taken in order are the properties composed in turn, each numbered by
// its place, and the sequence stands where composing them would have left it.
TEST(ChunkComposer, ChunksAreThePropertiesComposedInTurn) {
  const ConfigRecord config = testing::SampleConfig(true, false);
  const PriceScales scales{PriceScale(config.MaxRent), PriceScale(config.MaxSalePrice)};
  constexpr int kChunk = 16;
  const int counts[] = {0, 1, kChunk - 1, kChunk, kChunk + 1, kChunk * (ChunkComposer::kChunksAhead * 3) + 5};
  for (const DatabaseNo db : {DatabaseNo::Recalls, DatabaseNo::Sales}) {
    for (const int count : counts) {
      RandomSource inTurn;
      inTurn.SetState(0xABCDEF01u);
      const Files expected = ComposedInTurn(inTurn, config, scales, db, count);
      for (int threads = 0; threads <= 3; ++threads) {
        SCOPED_TRACE(::testing::Message() << "db " << static_cast<int>(db) << " count " << count << " threads "
                                          << threads);
        RandomSource random;
        random.SetState(0xABCDEF01u);
        Files got;
        {
          ChunkComposer composer(random, config, scales, db, count, kChunk, threads);
          ASSERT_EQ(composer.Chunks(), (count + kChunk - 1) / kChunk);
          for (int c = 0; c < composer.Chunks(); ++c) {
            const ChunkComposer::Chunk& chunk = composer.Take(c);
            EXPECT_EQ(chunk.first, c * kChunk);
            EXPECT_EQ(chunk.count, std::min(kChunk, count - c * kChunk));
            EXPECT_EQ(chunk.index.size(), static_cast<std::size_t>(chunk.count) * IndexRecord::kSize);
            got.index.insert(got.index.end(), chunk.index.begin(), chunk.index.end());
            got.main.insert(got.main.end(), chunk.main.begin(), chunk.main.end());
            got.comment.insert(got.comment.end(), chunk.comment.begin(), chunk.comment.end());
            composer.GiveBack(c);
          }
        }
        EXPECT_EQ(got.index, expected.index);
        EXPECT_EQ(got.main, expected.main);
        EXPECT_EQ(got.comment, expected.comment);
        EXPECT_EQ(random.State(), inTurn.State());
        EXPECT_EQ(random.Draws(), inTurn.Draws());
      }
    }
  }
}

// A run that ends part of the way (a full disk, a signal) leaves the composer
// with chunks claimed, composed and waiting for room: it stops and its
// threads end, whether none, one or every chunk was taken.
TEST(ChunkComposer, StopsWhereverTheTakingEnds) {
  const ConfigRecord config = testing::SampleConfig();
  const PriceScales scales{PriceScale(config.MaxRent), PriceScale(config.MaxSalePrice)};
  constexpr int kChunks = ChunkComposer::kChunksAhead * 2 + 3;
  for (const int taken : {0, 1, ChunkComposer::kChunksAhead + 1, kChunks}) {
    RandomSource random;
    random.SetState(7);
    ChunkComposer composer(random, config, scales, DatabaseNo::Rentals, kChunks * 8, 8, 3);
    for (int c = 0; c < taken; ++c) {
      EXPECT_EQ(composer.Take(c).first, c * 8);
      composer.GiveBack(c);
    }
  }
}

}  // namespace
}  // namespace qv
