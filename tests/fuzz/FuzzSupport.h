// What the fuzz targets share: the way they cut the fuzzer's bytes into files
// and keys (and the writer that builds seed inputs in the same layout), the
// finding a broken promise raises, a file system wrapper that checks every
// record written and announces every change before it is made, and snapshots
// of an in-memory directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/testing/MemoryFileSystem.h"

namespace qv::fuzz {

using Bytes = std::vector<std::uint8_t>;

// A promise of the programs that an input broke. It is never caught by the
// programs (they catch DosError only), so under libFuzzer it ends the run as a
// crash with the input saved, and in the corpus replay it fails the test.
class Finding : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Raises a Finding naming the broken promise; the message is built only then.
#define QV_FUZZ_EXPECT(condition, message)                                            \
  do {                                                                                \
    if (!(condition))                                                                 \
      throw ::qv::fuzz::Finding(std::string(message) + " [" #condition "]");          \
  } while (false)

// Reads the fuzzer's bytes front to back; once they are used up every read
// gives zeros or nothing, so any input has a meaning.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte();
  std::uint16_t Word();  // little-endian
  // Exactly n bytes, zeros where the input has run out.
  Bytes Fixed(std::size_t n);
  // A word giving a length, then that many bytes (fewer when the input ends).
  Bytes Chunk();
  Bytes Rest();

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Builds inputs in the layout ByteReader takes apart, for the seed corpora.
class ByteWriter {
 public:
  void Byte(std::uint8_t b) { out_.push_back(b); }
  void Word(std::uint16_t w);
  void Fixed(std::span<const std::uint8_t> bytes, std::size_t n);  // cut or padded to n
  void Chunk(std::span<const std::uint8_t> bytes);                 // at most 65535 bytes
  void Raw(std::span<const std::uint8_t> bytes);
  const Bytes& Out() const { return out_; }

 private:
  Bytes out_;
};

// The names a file goes by in a MemoryFileSystem: its upper-case spelling.
std::string Upper(const std::string& name);

// Every file of an in-memory directory by its upper-case name.
using Snapshot = std::map<std::string, Bytes>;
Snapshot Take(const MemoryFileSystem& fs);
// The first file whose bytes differ between two snapshots (or that exists in
// only one), for messages; empty when they are the same.
std::string FirstDifference(const Snapshot& a, const Snapshot& b);

// Passes every operation on to `inner`. Each record written must be one whole
// record of the file's own size (bulk writes a whole number of them), and
// `beforeChange(operation, name)` is called before every operation that changes
// a file: "create", "write", "rename" (once for each of the two names) and
// "remove". Open, read, flush and close change nothing.
class WatchedFileSystem : public FileSystem {
 public:
  using ChangeHook = std::function<void(const std::string& operation, const std::string& name)>;

  WatchedFileSystem(FileSystem& inner, ChangeHook beforeChange)
      : inner_(inner), beforeChange_(std::move(beforeChange)) {}

  std::unique_ptr<RecordFile> Open(const std::string& name, std::size_t recordSize) override;
  std::unique_ptr<RecordFile> Create(const std::string& name, std::size_t recordSize) override;
  TemporaryFile CreateTemporary(const std::string& name, std::size_t recordSize) override;
  void Rename(const std::string& from, const std::string& to) override;
  void CheckReplaceable(const std::string& name) override { inner_.CheckReplaceable(name); }
  ReplaceWay HowToReplace(const std::string& name) override { return inner_.HowToReplace(name); }
  bool Exists(const std::string& name) override { return inner_.Exists(name); }
  void Remove(const std::string& name) override;
  std::int64_t FreeSpace() override { return inner_.FreeSpace(); }

  void Changing(const std::string& operation, const std::string& name) const {
    if (beforeChange_) beforeChange_(operation, name);
  }

 private:
  FileSystem& inner_;
  ChangeHook beforeChange_;
};

// The file a name stands for when it is the temporary twin of one of `names`
// (compared without regard to case); the name itself otherwise.
std::string WithoutTemporary(const std::string& name, const std::vector<std::string>& names);

// The layout of a conversion input: the two configurations as stored, then for
// each database (Rentals, Re-calls, Sales) a byte saying which files exist
// (bit 0 the index, bit 1 the main file) and a chunk for each existing file.
struct ConversionInput {
  Bytes oldConfig;  // 455 bytes
  Bytes newConfig;  // 455 bytes
  struct Database {
    std::optional<Bytes> index;
    std::optional<Bytes> main;
  };
  Database databases[3];

  static ConversionInput Read(ByteReader& in);
  Bytes Write() const;
};

// The layout of a setup run input: a word saying which files exist, a word
// saying which of them are read-only (bit by bit in the order of `kFiles`),
// a chunk for each existing file in that order, and then the keys, one byte
// each, to the end.
struct SetupRunInput {
  // QVCONFIG.DAT, District.DTA, DISTHELP.DTA, then index and main file of
  // Rentals, Re-calls and Sales: 9 files, one bit each.
  static const std::vector<std::string> kFiles;
  static constexpr std::size_t kFileCount = 9;
  std::optional<Bytes> files[kFileCount];
  std::uint16_t readOnly = 0;
  Bytes keys;

  static SetupRunInput Read(ByteReader& in);
  Bytes Write() const;
};

}  // namespace qv::fuzz
