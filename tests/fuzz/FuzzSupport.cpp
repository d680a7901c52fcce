// FuzzSupport: how the fuzz targets cut the fuzzer's bytes into files and keys, and what they check.
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>

#include "common/ConfigRecord.h"
#include "common/Database.h"

namespace qv::fuzz {

// The position moves only when a byte is really taken, so a read at the end gives 0 and can be
// repeated without moving on.
std::uint8_t ByteReader::Byte() { return at_ < size_ ? data_[at_++] : 0; }

std::uint16_t ByteReader::Word() {
  // The low byte is read in a statement of its own because C++ does not fix the order in which the
  // two sides of `|` are evaluated. The bytes 34 12 (hex) give 0x1234.
  const std::uint8_t low = Byte();
  return static_cast<std::uint16_t>(low | (Byte() << 8));
}

Bytes ByteReader::Fixed(std::size_t n) {
  Bytes out(n, 0);
  // With 3 bytes left and n = 5, those 3 are copied and the last 2 keep the zeros they were
  // created with.
  const std::size_t take = std::min(n, size_ - at_);
  std::copy_n(data_ + at_, take, out.begin());
  at_ += take;
  return out;
}

Bytes ByteReader::Chunk() {
  const std::size_t n = std::min<std::size_t>(Word(), size_ - at_);
  Bytes out(data_ + at_, data_ + at_ + n);
  at_ += n;
  return out;
}

Bytes ByteReader::Rest() {
  Bytes out(data_ + at_, data_ + size_);
  at_ = size_;
  return out;
}

void ByteWriter::Word(std::uint16_t w) {
  Byte(static_cast<std::uint8_t>(w));
  Byte(static_cast<std::uint8_t>(w >> 8));
}

void ByteWriter::Fixed(std::span<const std::uint8_t> bytes, std::size_t n) {
  // No length is stored, so the reader must ask for the same n or every later field shifts.
  for (std::size_t i = 0; i < n; ++i) Byte(i < bytes.size() ? bytes[i] : 0);
}

void ByteWriter::Chunk(std::span<const std::uint8_t> bytes) {
  // A larger size would be cut by the cast to a word: 65536 would be stored as length 0, and the
  // bytes after it would be read as the next fields.
  if (bytes.size() > 0xFFFF) throw std::invalid_argument("a chunk holds at most 65535 bytes");
  Word(static_cast<std::uint16_t>(bytes.size()));
  Raw(bytes);
}

void ByteWriter::Raw(std::span<const std::uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

std::string Upper(const std::string& name) {
  std::string s = name;
  // Only a to z are changed, whatever the locale; digits, dots and bytes above 127 stay as they
  // are.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

Snapshot Take(const MemoryFileSystem& fs) {
  Snapshot s;
  for (const std::string& name : fs.Names()) s[Upper(name)] = *fs.Get(name);
  return s;
}

std::string FirstDifference(const Snapshot& a, const Snapshot& b) {
  // This pass finds files that are gone or differ; files only in `b` need the second pass, so they
  // are reported only when nothing else differs.
  for (const auto& [name, bytes] : a) {
    auto it = b.find(name);
    if (it == b.end()) return name + " (gone)";
    if (it->second != bytes) return name;
  }
  for (const auto& [name, bytes] : b)
    if (!a.contains(name)) return name + " (new)";
  return {};
}

namespace {

// Checks each record written against the file's record size and announces
// each write before it is made.
class WatchedRecordFile : public RecordFile {
 public:
  WatchedRecordFile(const WatchedFileSystem& fs, std::unique_ptr<RecordFile> inner)
      : fs_(fs), inner_(std::move(inner)) {}
  const std::string& Name() const override { return inner_->Name(); }
  std::size_t RecordSize() const override { return inner_->RecordSize(); }
  std::uint64_t RecordCount() override { return inner_->RecordCount(); }
  void Read(std::uint64_t k, std::span<std::uint8_t> out) override { inner_->Read(k, out); }
  void ReadRecords(std::uint64_t k, std::span<std::uint8_t> out) override { inner_->ReadRecords(k, out); }
  void Write(std::uint64_t k, std::span<const std::uint8_t> in) override {
    // Checked before the hook and the write, so a record of the wrong size raises its Finding with
    // the file still untouched.
    QV_FUZZ_EXPECT(in.size() == RecordSize(), "a record of " + Name() + " written with " +
                                                  std::to_string(in.size()) + " bytes");
    fs_.Changing("write", Name());
    inner_->Write(k, in);
  }
  void WriteRecords(std::uint64_t k, std::span<const std::uint8_t> in) override {
    // With records of 10 bytes, 20 bytes pass as two records, while 25 bytes or none raise a
    // Finding.
    QV_FUZZ_EXPECT(!in.empty() && in.size() % RecordSize() == 0,
                   "records of " + Name() + " written with " + std::to_string(in.size()) + " bytes");
    // Announced once for the whole block, however many records it holds.
    fs_.Changing("write", Name());
    inner_->WriteRecords(k, in);
  }
  void Truncate(std::uint64_t records) override {
    fs_.Changing("truncate", Name());
    inner_->Truncate(records);
  }
  void Flush() override { inner_->Flush(); }
  void Close() override { inner_->Close(); }

 private:
  // Only a reference is held, so the WatchedFileSystem must outlive every file it hands out.
  const WatchedFileSystem& fs_;
  std::unique_ptr<RecordFile> inner_;
};

}  // namespace

std::unique_ptr<RecordFile> WatchedFileSystem::Open(const std::string& name, std::size_t recordSize) {
  return std::make_unique<WatchedRecordFile>(*this, inner_.Open(name, recordSize));
}

std::unique_ptr<RecordFile> WatchedFileSystem::Create(const std::string& name, std::size_t recordSize) {
  Changing("create", name);
  return std::make_unique<WatchedRecordFile>(*this, inner_.Create(name, recordSize));
}

TemporaryFile WatchedFileSystem::CreateTemporary(const std::string& name, std::size_t recordSize) {
  // The temporary does not exist yet, so its announced name is put together here from the final
  // name and the marker, the form that WithoutTemporary cuts back.
  Changing("create", name + std::string(kTemporaryMarker));
  TemporaryFile t = inner_.CreateTemporary(name, recordSize);
  // Only the file is wrapped; the rest of the result stays as the inner file system set it.
  t.file = std::make_unique<WatchedRecordFile>(*this, std::move(t.file));
  return t;
}

void WatchedFileSystem::Rename(const std::string& from, const std::string& to) {
  // Both names are announced before anything moves, so a hook that throws on either one prevents
  // the rename.
  Changing("rename", from);
  Changing("rename", to);
  inner_.Rename(from, to);
}

void WatchedFileSystem::Remove(const std::string& name) {
  Changing("remove", name);
  inner_.Remove(name);
}

std::string WithoutTemporary(const std::string& name, const std::vector<std::string>& names) {
  // Without a marker rfind gives npos and substr keeps the whole name, so a plain name matches too
  // and comes back in the spelling used in `names`.
  for (const std::string& n : names)
    if (Upper(name.substr(0, name.rfind(kTemporaryMarker))) == Upper(n)) return n;
  return name;
}

namespace {

constexpr std::uint8_t kIndexBit = 1;
constexpr std::uint8_t kMainBit = 2;

}  // namespace

ConversionInput ConversionInput::Read(ByteReader& in) {
  ConversionInput c;
  c.oldConfig = in.Fixed(ConfigRecord::kSize);
  c.newConfig = in.Fixed(ConfigRecord::kSize);
  for (Database& db : c.databases) {
    // Only the two low bits count. A set bit with no input left behind it gives an existing but
    // empty file, not a missing one.
    const std::uint8_t present = in.Byte();
    if (present & kIndexBit) db.index = in.Chunk();
    if (present & kMainBit) db.main = in.Chunk();
  }
  return c;
}

Bytes ConversionInput::Write() const {
  ByteWriter w;
  w.Fixed(oldConfig, ConfigRecord::kSize);
  w.Fixed(newConfig, ConfigRecord::kSize);
  for (const Database& db : databases) {
    // An empty file still sets its bit and is written as a chunk of length 0, which keeps it apart
    // from a missing one.
    w.Byte(static_cast<std::uint8_t>((db.index ? kIndexBit : 0) | (db.main ? kMainBit : 0)));
    if (db.index) w.Chunk(*db.index);
    if (db.main) w.Chunk(*db.main);
  }
  return w.Out();
}

// A name's position here is its bit in both words and its index in `files`: bit 0 is the
// configuration file, bits 3 and 4 the index and main file of Rentals. Reordering the list changes
// the meaning of stored inputs.
const std::vector<std::string> SetupRunInput::kFiles = [] {
  std::vector<std::string> names = {kConfigFileName, "District.DTA", "DISTHELP.DTA"};
  for (DatabaseNo db : {DatabaseNo::Rentals, DatabaseNo::Recalls, DatabaseNo::Sales}) {
    const DatabaseFiles f = SetupFileNames(db);
    names.push_back(f.index);
    names.push_back(f.main);
  }
  // Runs while statics are initialised, so a list out of step with kFileCount ends the program
  // before main.
  if (names.size() != kFileCount) throw std::logic_error("the setup run input names 9 files");
  return names;
}();

SetupRunInput SetupRunInput::Read(ByteReader& in) {
  SetupRunInput s;
  const std::uint16_t present = in.Word();
  s.readOnly = in.Word();
  // Bits 9 to 15 are ignored. A word of 0x0009 reads two chunks, for files 0 and 3.
  for (std::size_t i = 0; i < kFileCount; ++i)
    if (present & (1u << i)) s.files[i] = in.Chunk();
  // The keys carry no length, so they have to come last.
  s.keys = in.Rest();
  return s;
}

Bytes SetupRunInput::Write() const {
  ByteWriter w;
  // The word goes in front of the chunks, so the files are gone through once to collect the bits
  // and again to write their bytes.
  std::uint16_t present = 0;
  for (std::size_t i = 0; i < kFileCount; ++i)
    if (files[i]) present = static_cast<std::uint16_t>(present | (1u << i));
  w.Word(present);
  w.Word(readOnly);
  for (const auto& f : files)
    if (f) w.Chunk(*f);
  w.Raw(keys);
  return w.Out();
}

}  // namespace qv::fuzz
