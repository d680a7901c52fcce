/*
 * Keeps whole files as byte vectors in a map from upper-case name to a shared Entry, and hands out
 * record files that work directly on those bytes. A MemoryRecordFile holds the Entry itself rather
 * than looking up its name, so two handles on one file see each other's writes at once, and a
 * handle stays usable after its file is removed. Read-only and directory marks are tested when a
 * file is opened, created, replaced or removed, not at each transfer.
 */
#include "platform/testing/MemoryFileSystem.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/DosError.h"

namespace qv {

std::string MemoryFileSystem::Key(const std::string& name) {
  std::string k = name;
  for (char& c : k)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return k;
}

// Must not outlive the MemoryFileSystem, whose capacity it looks up at each write. closed_ belongs
// to this handle alone; another handle on the same Entry goes on working.
class MemoryRecordFile : public RecordFile {
 public:
  MemoryRecordFile(MemoryFileSystem& fs, std::shared_ptr<MemoryFileSystem::Entry> e,
                   std::string name, std::size_t size)
      : fs_(fs), entry_(std::move(e)), name_(std::move(name)), size_(size) {}
  const std::string& Name() const override { return name_; }
  std::size_t RecordSize() const override { return size_; }
  // Rounds down, so a partial record at the end is not counted: 100 bytes of 30-byte records give
  // 3, and reading record 3 fails.
  std::uint64_t RecordCount() override { return entry_->bytes.size() / size_; }
  void Read(std::uint64_t k, std::span<std::uint8_t> out) override {
    CheckBuffer(out.size());
    if (closed_) throw DosError(kDiskReadError, name_);
    const std::uint64_t at = k * size_;
    if (at + size_ > entry_->bytes.size()) throw DosError(kDiskReadError, name_);
    std::memcpy(out.data(), entry_->bytes.data() + at, size_);
  }
  void Write(std::uint64_t k, std::span<const std::uint8_t> in) override {
    CheckBuffer(in.size());
    if (closed_) throw DosError(kDiskWriteError, name_);
    const std::uint64_t at = k * size_;
    const std::uint64_t existing = entry_->bytes.size();
    std::uint64_t fits = size_;
    if (fs_.capacity_ >= 0) {
      // Only bytes beyond the end of the file take room; what the file already
      // holds can always be rewritten, even when the disk is over-full.
      const std::int64_t room = std::max<std::int64_t>(0, fs_.capacity_ - fs_.UsedBytes());
      const std::uint64_t end = existing + static_cast<std::uint64_t>(room);  // the file may grow up to here
      // With a capacity of 100, a single file of 90 bytes and 30-byte records, record 3 starts at
      // 90 and the file may grow to 100, so 10 bytes fit. They are stored before the error is
      // thrown.
      fits = end <= at ? 0 : std::min<std::uint64_t>(size_, end - at);
    }
    if (fits > 0) {
      // Any gap between the old end and the record is filled with zero bytes by resize.
      if (existing < at + fits) entry_->bytes.resize(at + fits);
      std::memcpy(entry_->bytes.data() + at, in.data(), fits);
    }
    if (fits < size_) throw DosError(kDiskWriteError, name_);
  }
  void Truncate(std::uint64_t records) override {
    if (closed_) throw DosError(kDiskWriteError, name_);
    if (records * size_ < entry_->bytes.size()) entry_->bytes.resize(records * size_);
  }
  void Flush() override {}
  void Close() override { closed_ = true; }

 private:
  // A buffer smaller than the record is a caller's mistake.
  void CheckBuffer(std::size_t bytes) const {
    if (bytes < size_) throw std::invalid_argument("record buffer smaller than a record");
  }

  MemoryFileSystem& fs_;
  std::shared_ptr<MemoryFileSystem::Entry> entry_;
  std::string name_;
  std::size_t size_;
  bool closed_ = false;
};

std::int64_t MemoryFileSystem::UsedBytes() const {
  std::int64_t n = 0;
  for (const auto& [k, e] : entries_) n += static_cast<std::int64_t>(e->bytes.size());
  return n;
}

std::unique_ptr<RecordFile> MemoryFileSystem::Open(const std::string& name, std::size_t recordSize) {
  auto it = entries_.find(Key(name));
  if (it == entries_.end()) throw DosError(kFileNotFound, name);
  if (it->second->readOnly || it->second->directory) throw DosError(kAccessDenied, name);
  return std::make_unique<MemoryRecordFile>(*this, it->second, name, recordSize);
}

std::unique_ptr<RecordFile> MemoryFileSystem::Create(const std::string& name, std::size_t recordSize) {
  // operator[] adds an empty slot for a new name. An existing file is emptied within its own
  // Entry, so it keeps its spelling, and handles already open on it find it empty.
  auto& slot = entries_[Key(name)];
  if (!slot) {
    slot = std::make_shared<Entry>();
    slot->name = Key(name);
  } else {
    if (slot->readOnly || slot->directory) throw DosError(kAccessDenied, name);
    slot->bytes.clear();
  }
  return std::make_unique<MemoryRecordFile>(*this, slot, name, recordSize);
}

TemporaryFile MemoryFileSystem::CreateTemporary(const std::string& name, std::size_t recordSize) {
  std::string temp;
  do {
    // One counter serves all names, so the first temporary of a second file may end in 2. The loop
    // passes over names already taken.
    temp = name + std::string(kTemporaryMarker) + std::to_string(++temporaries_);
  } while (entries_.count(Key(temp)) != 0);
  auto e = std::make_shared<Entry>();
  e->name = temp;
  entries_[Key(temp)] = e;
  return {temp, std::make_unique<MemoryRecordFile>(*this, e, temp, recordSize)};
}

ReplaceWay MemoryFileSystem::HowToReplace(const std::string& name) {
  const auto it = ways_.find(Key(name));
  return it == ways_.end() ? ReplaceWay::kRename : it->second;
}

void MemoryFileSystem::CheckReplaceable(const std::string& name) {
  auto it = entries_.find(Key(name));
  if (it != entries_.end() && (it->second->readOnly || it->second->directory)) throw DosError(kAccessDenied, name);
}

void MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  auto src = entries_.find(Key(from));
  if (src == entries_.end()) throw DosError(kFileNotFound, from);
  auto dst = entries_.find(Key(to));
  // The spelling is settled before src is erased, because from and to may name the same entry and
  // dst would then be invalid. A replaced file passes on its spelling; a new name is stored in
  // upper case.
  std::string spelling = Key(to);
  if (dst != entries_.end()) {
    if (dst->second->readOnly || dst->second->directory) throw DosError(kAccessDenied, to);
    spelling = dst->second->name;
  }
  // A handle still open on the renamed file keeps this old Entry, so its later writes do not reach
  // the new name.
  auto entry = src->second;
  entries_.erase(src);
  // A fresh entry, so that handles still open on the replaced file keep its bytes.
  auto moved = std::make_shared<Entry>(*entry);
  moved->name = spelling;
  entries_[Key(to)] = moved;
}

void MemoryFileSystem::Remove(const std::string& name) {
  auto it = entries_.find(Key(name));
  if (it == entries_.end()) return;
  if (it->second->readOnly || it->second->directory) throw DosError(kAccessDenied, name);
  entries_.erase(it);
}

// Puts in a new Entry without regard to capacity or marks: a read-only mark is lost, and handles
// opened earlier keep the old bytes.
void MemoryFileSystem::Put(const std::string& name, Bytes bytes) {
  auto e = std::make_shared<Entry>();
  e->name = name;
  e->bytes = std::move(bytes);
  entries_[Key(name)] = e;
}

std::optional<MemoryFileSystem::Bytes> MemoryFileSystem::Get(const std::string& name) const {
  auto it = entries_.find(Key(name));
  // A directory counts as absent here, and so for Exists too, while ActualName still finds it.
  if (it == entries_.end() || it->second->directory) return std::nullopt;
  return it->second->bytes;
}

std::optional<std::string> MemoryFileSystem::ActualName(const std::string& name) const {
  auto it = entries_.find(Key(name));
  if (it == entries_.end()) return std::nullopt;
  return it->second->name;
}

void MemoryFileSystem::SetReadOnly(const std::string& name, bool readOnly) {
  auto it = entries_.find(Key(name));
  if (it != entries_.end()) it->second->readOnly = readOnly;
}

void MemoryFileSystem::AddDirectory(const std::string& name) {
  auto e = std::make_shared<Entry>();
  e->name = name;
  e->directory = true;
  entries_[Key(name)] = e;
}

std::vector<std::string> MemoryFileSystem::Names() const {
  std::vector<std::string> v;
  for (const auto& [k, e] : entries_)
    if (!e->directory) v.push_back(e->name);
  // The map is in upper-case order, where QVa comes before QVB; by spelling it comes after.
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace qv
