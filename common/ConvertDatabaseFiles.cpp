// ConvertDatabaseFiles: the file step of the conversion of one database.
#include "common/ConvertDatabaseFiles.h"

// The checksum code is compiled in (xxHash's header-only form): the
// programs need no shared library for it.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "common/ChecksumAvx2.h"
#include "common/DatabaseReplacement.h"
#include "common/PropertyRecords.h"
#include "platform/DosError.h"

namespace qv {

namespace {

// Records moved per request: large enough that the conversion costs little
// more than copying the files, small enough to keep memory use modest.
constexpr std::size_t kChunkRecords = 4096;
constexpr std::size_t kCopyChunkBytes = std::size_t{1} << 20;

// A checksum (XXH3, 64 bits) taken over bytes as they pass.
class Checksum {
 public:
  Checksum() : state_(::XXH3_createState(), ::XXH3_freeState) {
    if (!state_ || ::XXH3_64bits_reset(state_.get()) != XXH_OK) throw std::bad_alloc();
  }
  void Add(std::span<const std::uint8_t> bytes) {
    if (ChecksumAvx2Available())
      ChecksumAvx2Update(state_.get(), bytes.data(), bytes.size());
    else
      ::XXH3_64bits_update(state_.get(), bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  FileDigest Digest() const { return {size_, ::XXH3_64bits_digest(state_.get())}; }

 private:
  std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t*)> state_;
  std::uint64_t size_ = 0;
};

// Appends to `to`, which holds exactly `start` bytes, the bytes of `from` from
// byte `start` on: the records of a main file beyond its index's count and any
// trailing part shorter than a record, which the conversion carries over as
// they are.
void CopyRest(FileSystem& fs, const std::string& from, const std::string& to, std::uint64_t start, Checksum* sum) {
  auto source = fs.Open(from, 1);
  const std::uint64_t size = source->RecordCount();
  if (size > start) {
    auto target = fs.Open(to, 1);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size - start, kCopyChunkBytes)));
    for (std::uint64_t at = start; at < size;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
      std::span<std::uint8_t> part(buffer.data(), n);
      source->ReadRecords(at, part);
      target->WriteRecords(at, part);
      if (sum) sum->Add(part);
      at += n;
    }
    target->Close();
  }
  source->Close();
}

// The temporary files of a database's replacement, removed when the work on it
// fails; once they have taken the originals' places there is nothing to
// remove, and what a replacement left part done keeps stays for the journal.
// Only the files created here are ever removed.
class TemporaryFiles {
 public:
  explicit TemporaryFiles(FileSystem& fs) : fs_(fs) {}
  ~TemporaryFiles() {
    if (kept_) return;
    for (const std::string* name : {&index_, &main_}) {
      if (name->empty()) continue;
      try {
        fs_.Remove(*name);
      } catch (const DosError&) {
      }
    }
  }
  TemporaryFiles(const TemporaryFiles&) = delete;
  TemporaryFiles& operator=(const TemporaryFiles&) = delete;
  std::unique_ptr<RecordFile> CreateIndex(const std::string& index) { return Take(index_, index, IndexRecord::kSize); }
  std::unique_ptr<RecordFile> CreateMain(const std::string& main) { return Take(main_, main, MainRecord::kSize); }
  const std::string& Index() const { return index_; }
  const std::string& Main() const { return main_; }
  void Keep() { kept_ = true; }
  // The name the user knows for a file named in an error.
  std::string UserName(const std::string& file, const DatabaseFiles& names) const {
    if (!index_.empty() && file == index_) return names.index;
    if (!main_.empty() && file == main_) return names.main;
    return file;
  }

 private:
  std::unique_ptr<RecordFile> Take(std::string& slot, const std::string& name, std::size_t size) {
    TemporaryFile t = fs_.CreateTemporary(name, size);
    slot = t.name;
    return std::move(t.file);
  }

  FileSystem& fs_;
  std::string index_;
  std::string main_;
  bool kept_ = false;
};

// Reads the record pairs of the index and main file chunk by chunk, shows
// `read` each chunk of index records as read, converts them and hands each
// converted chunk, from record k on, to `done`.
void ConvertChunks(RecordFile& index, RecordFile& main, std::uint64_t count, const RecordConversion& c,
                   const ConversionProgress& progress, const std::function<void(std::span<const std::uint8_t>)>& read,
                   const std::function<void(std::uint64_t k, std::span<std::uint8_t> index,
                                            std::span<std::uint8_t> main)>& done) {
  // Every byte is read into before it is used: the buffers need no clearing.
  const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkRecords, count));
  const auto indexBuffer = std::make_unique_for_overwrite<std::uint8_t[]>(most * IndexRecord::kSize);
  const auto mainBuffer = std::make_unique_for_overwrite<std::uint8_t[]>(most * MainRecord::kSize);
  for (std::uint64_t k = 0; k < count;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkRecords, count - k));
    std::span<std::uint8_t> indexRecords(indexBuffer.get(), n * IndexRecord::kSize);
    std::span<std::uint8_t> mainRecords(mainBuffer.get(), n * MainRecord::kSize);
    index.ReadRecords(k, indexRecords);
    main.ReadRecords(k, mainRecords);
    if (read) read(indexRecords);
    for (std::size_t i = 0; i < n; ++i) {
      if (progress.record) progress.record(k + i);
      ConvertRecordPair(indexRecords.subspan(i * IndexRecord::kSize).first<IndexRecord::kSize>(),
                        mainRecords.subspan(i * MainRecord::kSize).first<MainRecord::kSize>(), c);
    }
    done(k, indexRecords, mainRecords);
    k += n;
  }
}

// A directory that cannot take the temporary files: the records are converted
// where they stand, chunk by chunk, index before main file, as DOS did.
void ConvertInPlace(RecordFile& index, RecordFile& main, std::uint64_t count, const RecordConversion& c,
                    const ConversionProgress& progress) {
  ConvertChunks(index, main, count, c, progress, {},
                [&](std::uint64_t k, std::span<std::uint8_t> indexRecords, std::span<std::uint8_t> mainRecords) {
                  index.WriteRecords(k, indexRecords);
                  main.WriteRecords(k, mainRecords);
                });
  index.Flush();
  main.Flush();
  index.Close();
  main.Close();
}

}  // namespace

FileDigest DigestOf(RecordFile& file) {
  const std::uint64_t size = file.RecordCount();
  Checksum sum;
  const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(size, 1), kCopyChunkBytes));
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(room);
  for (std::uint64_t at = 0; at < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(room, size - at));
    std::span<std::uint8_t> part(buffer.get(), n);
    file.ReadRecords(at, part);
    sum.Add(part);
    at += n;
  }
  return sum.Digest();
}

FileDigest DigestOf(std::span<const std::uint8_t> bytes) {
  Checksum sum;
  sum.Add(bytes);
  return sum.Digest();
}

FileDigest DigestOf(FileSystem& fs, const std::string& name) {
  auto file = fs.Open(name, 1);
  const FileDigest d = DigestOf(*file);
  file->Close();
  return d;
}

bool ConvertDatabaseFiles(FileSystem& fs, const DatabaseFiles& names, const RecordConversion& c,
                          const ConversionProgress& progress, bool indexMayBeMissing) {
  std::unique_ptr<RecordFile> index;
  try {
    index = fs.Open(names.index, IndexRecord::kSize);
  } catch (const DosError&) {
    if (!indexMayBeMissing) throw;
    return false;  // a database that was never created
  }
  if (progress.started) progress.started();

  auto main = fs.Open(names.main, MainRecord::kSize);
  const std::uint64_t count = index->RecordCount();
  // Every index record needs its main record; finding out now spares writing a
  // replacement that could never be used.
  if (main->RecordCount() < count) throw DosError(kDiskReadError, names.main);

  const ReplaceWay indexWay = fs.HowToReplace(names.index), mainWay = fs.HowToReplace(names.main);
  if (indexWay == ReplaceWay::kRewrite || mainWay == ReplaceWay::kRewrite) {
    fs.CheckReplaceable(names.index);
    fs.CheckReplaceable(names.main);
    ConvertInPlace(*index, *main, count, c, progress);
    return true;
  }

  TemporaryFiles temporary(fs);
  KeptOriginals originals(fs);
  try {
    auto newIndex = temporary.CreateIndex(names.index);
    auto newMain = temporary.CreateMain(names.main);
    Checksum indexSum, mainSum;

    // Kept only when the index changes, to put it back should the main file
    // fail to take its place after the index already has.
    std::vector<std::uint8_t> oldIndex;
    if (c.ChangesIndex()) oldIndex.reserve(static_cast<std::size_t>(count * IndexRecord::kSize));

    // The index records as read are kept, before the conversion changes them.
    const auto keep = [&](std::span<const std::uint8_t> indexRecords) {
      if (c.ChangesIndex()) oldIndex.insert(oldIndex.end(), indexRecords.begin(), indexRecords.end());
    };
    ConvertChunks(*index, *main, count, c, progress, keep,
                  [&](std::uint64_t k, std::span<std::uint8_t> indexRecords, std::span<std::uint8_t> mainRecords) {
                    newIndex->WriteRecords(k, indexRecords);
                    newMain->WriteRecords(k, mainRecords);
                    // The disk writes each chunk while the next is converted.
                    newIndex->StartFlush();
                    newMain->StartFlush();
                    indexSum.Add(indexRecords);
                    mainSum.Add(mainRecords);
                  });
    CopyRest(fs, names.index, temporary.Index(), count * IndexRecord::kSize, &indexSum);
    CopyRest(fs, names.main, temporary.Main(), count * MainRecord::kSize, &mainSum);
    newIndex->Flush();
    newMain->Flush();
    newIndex->Close();
    newMain->Close();
    index->Close();
    main->Close();
    // The old index is written out only when it is to go back, from its
    // records and the bytes beyond them, which the conversion left as they were.
    if (c.ChangesIndex())
      originals.Keep(names.index, [&fs, &names, records = std::move(oldIndex)](const TemporaryFile& copy) {
        if (!records.empty()) copy.file->WriteRecords(0, records);
        CopyRest(fs, names.index, copy.name, records.size(), nullptr);
      });
    if (progress.replacing) progress.replacing(temporary.Index(), indexSum.Digest(), temporary.Main(), mainSum.Digest());

    PutDatabaseInPlace(fs, names, {temporary.Index(), temporary.Main(), ""},
                       [&](const std::string& name) { originals.PutBack(name); }, progress.rewriting);
    temporary.Keep();
  } catch (const DosError& e) {
    // The report names the file the user knows, not its temporary twin.
    const std::string name = temporary.UserName(e.File(), names);
    if (originals.AllPutBack()) throw DosError(e.Code(), name);
    // The converted index stays in place beside the old main file, as a
    // crash between the two renames leaves them: the converted main file
    // stays too, under the temporary name `replacing` told, to be finished.
    temporary.Keep();
    throw PartlyReplaced(e.Code(), name);
  }
  return true;
}

}  // namespace qv
