// ChunkComposer: a database's properties composed chunk by chunk ahead of the
// writes, on a few threads of its own, into the bytes of their index, main and
// comment records. Where each chunk starts in the run's random sequence is
// found in order first (SkipProperty for every property of the chunk before),
// so every chunk holds exactly the records of composing the properties one
// after the other, whichever thread composed it and whenever. At most
// kChunksAhead chunks are held at a time; the run's RandomSource stands after
// the database's last property once that chunk was taken.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "common/ConfigRecord.h"
#include "common/Database.h"
#include "common/GeneratedPrice.h"
#include "testdata/RandomSource.h"

namespace qv {

class ChunkComposer {
 public:
  // The records of one chunk, each file's in record order.
  struct Chunk {
    int first = 0;  // the property number of its first property
    int count = 0;
    std::vector<std::uint8_t> index, main, comment;
  };

  // Four chunks of 512 properties: about 1 MB of records held at a time.
  static constexpr int kChunksAhead = 4;
  // The threads for a database of `count` properties on this machine: none
  // for a few properties or on one processor (the caller's thread composes).
  static int ThreadsFor(int count);

  // The `count` properties of `db` in chunks of `chunkSize`, drawn from
  // `random`, which must outlive this object and is not touched by the caller
  // meanwhile. `threads` as ThreadsFor gives; fewer are used where the system
  // gives no more, and with none the chunks are composed in Take().
  ChunkComposer(RandomSource& random, const ConfigRecord& config, const PriceScales& scales, DatabaseNo db,
                int count, int chunkSize, int threads);
  // Stops the threads, wherever they are, and waits for them.
  ~ChunkComposer();
  ChunkComposer(const ChunkComposer&) = delete;
  ChunkComposer& operator=(const ChunkComposer&) = delete;

  int Chunks() const { return chunks_; }
  // Chunk `c`, once composed; chunks are taken in order, each after the one
  // before was given back. What composing it threw is thrown here.
  const Chunk& Take(int c);
  // Done with chunk `c`: its room takes a later one.
  void GiveBack(int c);

 private:
  struct Slot {
    Chunk chunk;
    bool ready = false;
    std::exception_ptr failure;
  };
  enum : int { kAllClaimed = -2, kNoRoom = -1 };
  // Under planning_: the next chunk, placed in the sequence (kNoRoom while
  // the chunks held fill every slot, kAllClaimed when none is left).
  int Claim(std::uint32_t& state);
  // The free slots, as far as the chunks claimed and given back show.
  int Room() const { return givenBack_.load() + kChunksAhead - nextClaim_.load(); }
  void Compose(int c, std::uint32_t state);
  void Work();

  RandomSource& random_;
  const ConfigRecord config_;
  const PriceScales scales_;
  const DatabaseNo db_;
  const int count_;
  const int chunkSize_;
  const int chunks_;

  // Claims are made in order and each is placed in the sequence before the
  // next: the run's RandomSource and the next claim are under planning_.
  std::mutex planning_;
  std::atomic<int> nextClaim_{0};
  std::atomic<int> givenBack_{0};  // chunks below it are done with
  std::atomic<bool> stopping_{false};

  // The slots' readiness and the waits, under mutex_. The threads that find
  // no room sleep until a slot is free again: with only a few chunks held,
  // waiting for more would leave the writes without a chunk composed.
  std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable composed_;
  int sleeping_ = 0;
  bool takerWaiting_ = false;
  std::vector<Slot> slots_;  // chunk c in slot c % kChunksAhead
  std::vector<std::thread> threads_;
};

}  // namespace qv
