// ChunkComposer: a database's chunks of records composed ahead of the writes on threads of their own.
#include "testdata/ChunkComposer.h"


#include <algorithm>
#include <exception>

#include "common/PropertyRecords.h"
#include "platform/SignalDeferral.h"
#include "testdata/PropertySynthesis.h"

namespace qv {

namespace {

// More would only wait for the writes: three compose faster than the kernel
// takes the records into the page cache.
constexpr int kMostThreads = 3;
// Starting and ending a thread costs about as much as composing a few hundred
// properties: a smaller database (the 500 properties of the free space among
// them) is composed faster by the caller alone.
constexpr int kFewestPropertiesForThreads = 1024;

template <std::size_t N>
void Append(std::vector<std::uint8_t>& to, const std::array<std::uint8_t, N>& record) {
  to.insert(to.end(), record.begin(), record.end());
}

}  // namespace

int ChunkComposer::ThreadsFor(int count) {
  if (count < kFewestPropertiesForThreads) return 0;
  const int processors = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(0, std::min(kMostThreads, processors - 1));
}

ChunkComposer::ChunkComposer(RandomSource& random, const ConfigRecord& config, const PriceScales& scales,
                             DatabaseNo db, int count, int chunkSize, int threads)
    : random_(random),
      config_(config),
      scales_(scales),
      db_(db),
      count_(count),
      chunkSize_(chunkSize),
      chunks_(count > 0 ? (count + chunkSize - 1) / chunkSize : 0),
      slots_(static_cast<std::size_t>(std::min(chunks_, kChunksAhead))) {
  for (Slot& s : slots_) {
    const auto n = static_cast<std::size_t>(chunkSize);
    s.chunk.index.reserve(n * IndexRecord::kSize);
    s.chunk.main.reserve(n * MainRecord::kSize);
    s.chunk.comment.reserve(n * CommentRecord::kSize);
  }
  // The signals are the caller's thread's to take: the composing threads
  // start with all of them blocked.
  const SignalsBlockedForNewThreads blocked;
  try {
    threads_.reserve(static_cast<std::size_t>(std::max(threads, 0)));
    for (int t = 0; t < threads; ++t) threads_.emplace_back([this] { Work(); });
  } catch (const std::exception&) {
    // No more threads to be had: those there are do the work, or Take() does.
  }
}

ChunkComposer::~ChunkComposer() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
  }
  room_.notify_all();
  for (std::thread& t : threads_) t.join();
}

int ChunkComposer::Claim(std::uint32_t& state) {
  const int c = nextClaim_.load();
  if (c >= chunks_) return kAllClaimed;
  if (stopping_.load() || Room() <= 0) return kNoRoom;
  state = random_.State();
  const int n = std::min(chunkSize_, count_ - c * chunkSize_);
  for (int i = 0; i < n; ++i) SkipProperty(random_, config_, db_);
  nextClaim_.store(c + 1);
  return c;
}

// The slot is this chunk's alone until it is marked ready.
void ChunkComposer::Compose(int c, std::uint32_t state) {
  Slot& slot = slots_[static_cast<std::size_t>(c % kChunksAhead)];
  std::exception_ptr failure;
  try {
    Chunk& chunk = slot.chunk;
    RandomSource random;
    random.SetState(state);
    chunk.first = c * chunkSize_;
    chunk.count = std::min(chunkSize_, count_ - chunk.first);
    chunk.index.clear();
    chunk.main.clear();
    chunk.comment.clear();
    for (int k = chunk.first; k < chunk.first + chunk.count; ++k) {
      const ComposedProperty p = ComposeProperty(random, config_, scales_, k, db_);
      Append(chunk.index, p.index.Encode());
      Append(chunk.main, p.main.Encode());
      Append(chunk.comment, p.comment.Encode());
    }
  } catch (...) {
    failure = std::current_exception();
  }
  bool wake = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    slot.failure = failure;
    slot.ready = true;
    wake = takerWaiting_;
  }
  if (wake) composed_.notify_one();
}

void ChunkComposer::Work() {
  for (;;) {
    std::uint32_t state = 0;
    int c = kNoRoom;
    {
      const std::lock_guard<std::mutex> lock(planning_);
      c = Claim(state);
    }
    if (c == kAllClaimed) return;
    if (c >= 0) {
      Compose(c, state);
      continue;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    ++sleeping_;
    room_.wait(lock, [&] { return stopping_.load() || Room() >= 1 || nextClaim_.load() >= chunks_; });
    --sleeping_;
    if (stopping_.load()) return;
  }
}

const ChunkComposer::Chunk& ChunkComposer::Take(int c) {
  Slot& slot = slots_[static_cast<std::size_t>(c % kChunksAhead)];
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (slot.ready) break;
      // Without threads, or before any of them came to it, the next chunk
      // to claim is composed here rather than waited for.
      if (nextClaim_.load() != c) {
        takerWaiting_ = true;
        composed_.wait(lock, [&] { return slot.ready || nextClaim_.load() == c; });
        takerWaiting_ = false;
        if (slot.ready) break;
      }
    }
    std::uint32_t state = 0;
    int claimed = kNoRoom;
    {
      const std::lock_guard<std::mutex> lock(planning_);
      if (nextClaim_.load() == c) claimed = Claim(state);
    }
    if (claimed >= 0) Compose(claimed, state);
  }
  if (slot.failure) std::rethrow_exception(slot.failure);
  return slot.chunk;
}

void ChunkComposer::GiveBack(int c) {
  bool wake = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    slots_[static_cast<std::size_t>(c % kChunksAhead)].ready = false;
    givenBack_.store(c + 1);
    wake = sleeping_ > 0 && Room() >= 1;
  }
  if (wake) room_.notify_all();
}

}  // namespace qv
