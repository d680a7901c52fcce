// MemoryFileSystem: the in-memory twin of the current directory and of a run's outputs, for tests.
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

class MemoryRecordFile : public RecordFile {
 public:
  MemoryRecordFile(MemoryFileSystem& fs, std::shared_ptr<MemoryFileSystem::Entry> e,
                   std::string name, std::size_t size, bool writable = true)
      : fs_(fs), entry_(std::move(e)), name_(std::move(name)), size_(size), writable_(writable) {}
  const std::string& Name() const override { return name_; }
  std::size_t RecordSize() const override { return size_; }
  std::uint64_t RecordCount() override { return entry_->bytes.size() / size_; }
  std::uint64_t ByteSize() override { return entry_->bytes.size(); }
  void Read(std::uint64_t k, std::span<std::uint8_t> out) override {
    CheckBuffer(out.size());
    ReadBytes(k * size_, out.data(), size_);
  }
  void ReadRecords(std::uint64_t k, std::span<std::uint8_t> out) override {
    ReadBytes(k * size_, out.data(), out.size() - out.size() % size_);
  }
  void Write(std::uint64_t k, std::span<const std::uint8_t> in) override {
    CheckBuffer(in.size());
    WriteBytes(k * size_, in.data(), size_);
  }
  // A bulk write stores what fits and fails after it, as record by record.
  void WriteRecords(std::uint64_t k, std::span<const std::uint8_t> in) override {
    WriteBytes(k * size_, in.data(), in.size() - in.size() % size_);
  }
  void Truncate(std::uint64_t records) override {
    if (closed_) throw DosError(kDiskWriteError, name_);
    if (records * size_ < entry_->bytes.size()) entry_->bytes.resize(records * size_);
  }
  void Flush() override {}
  void Close() override { closed_ = true; }

 private:
  void ReadBytes(std::uint64_t at, std::uint8_t* out, std::size_t count) {
    if (closed_) throw DosError(kDiskReadError, name_);
    if (at + count > entry_->bytes.size()) throw DosError(kDiskReadError, name_);
    if (count > 0) std::memcpy(out, entry_->bytes.data() + at, count);
  }

  void WriteBytes(std::uint64_t at, const std::uint8_t* in, std::size_t count) {
    if (!writable_) throw DosError(kAccessDenied, name_);
    if (closed_) throw DosError(kDiskWriteError, name_);
    const std::uint64_t existing = entry_->bytes.size();
    std::uint64_t fits = count;
    if (fs_.capacity_ >= 0) {
      // Only bytes beyond the end of the file take room; what the file already
      // holds can always be rewritten, even when the disk is over-full.
      const std::int64_t room = std::max<std::int64_t>(0, fs_.capacity_ - fs_.UsedBytes());
      const std::uint64_t end = existing + static_cast<std::uint64_t>(room);  // the file may grow up to here
      fits = end <= at ? 0 : std::min<std::uint64_t>(count, end - at);
    }
    if (fits > 0) {
      if (existing < at + fits) entry_->bytes.resize(at + fits);
      std::memcpy(entry_->bytes.data() + at, in, fits);
    }
    if (fits < count) throw DosError(kDiskWriteError, name_);
  }

  // A buffer smaller than the record is a caller's mistake.
  void CheckBuffer(std::size_t bytes) const {
    if (bytes < size_) throw std::invalid_argument("record buffer smaller than a record");
  }

  MemoryFileSystem& fs_;
  std::shared_ptr<MemoryFileSystem::Entry> entry_;
  std::string name_;
  std::size_t size_;
  bool writable_;
  bool closed_ = false;
};

std::int64_t MemoryFileSystem::UsedBytes() const {
  std::int64_t n = 0;
  for (const auto& [k, e] : entries_) n += static_cast<std::int64_t>(e->bytes.size());
  for (const auto& [k, e] : outputs_) n += static_cast<std::int64_t>(e->bytes.size());
  return n;
}

std::unique_ptr<RecordFile> MemoryFileSystem::Open(const std::string& name, std::size_t recordSize) {
  auto it = entries_.find(Key(name));
  if (it == entries_.end()) throw DosError(kFileNotFound, name);
  if (it->second->readOnly || it->second->directory) throw DosError(kAccessDenied, name);
  return std::make_unique<MemoryRecordFile>(*this, it->second, name, recordSize);
}

std::unique_ptr<RecordFile> MemoryFileSystem::Create(const std::string& name, std::size_t recordSize) {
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
  std::string spelling = Key(to);
  if (dst != entries_.end()) {
    if (dst->second->readOnly || dst->second->directory) throw DosError(kAccessDenied, to);
    spelling = dst->second->name;
  }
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

void MemoryFileSystem::Put(const std::string& name, Bytes bytes) {
  auto e = std::make_shared<Entry>();
  e->name = name;
  e->bytes = std::move(bytes);
  entries_[Key(name)] = e;
}

std::optional<MemoryFileSystem::Bytes> MemoryFileSystem::Get(const std::string& name) const {
  auto it = entries_.find(Key(name));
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
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace qv

namespace qv {

namespace {

std::string ParentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::unique_ptr<RecordFile> MemoryFileSystem::OpenForReading(const std::string& name, std::size_t recordSize) {
  auto it = entries_.find(Key(name));
  if (it == entries_.end()) throw DosError(kFileNotFound, name);
  if (it->second->directory) throw DosError(kAccessDenied, name);
  return std::make_unique<MemoryRecordFile>(*this, it->second, name, recordSize, false);
}

std::string MemoryFileSystem::SpellingOf(const std::string& name) { return ActualName(name).value_or(Key(name)); }

bool MemoryFileSystem::OutputExists(const std::string& path) {
  return outputs_.count(path) != 0 || folders_.count(path) != 0;
}

void MemoryFileSystem::MakeFolder(const std::string& path) {
  if (outputs_.count(path) != 0) throw DosError(kAccessDenied, path);
  if (folders_.count(ParentOf(path)) == 0 && ParentOf(path) != "/") throw DosError(kPathNotFound, path);
  folders_.insert(path);
}

TemporaryFile MemoryFileSystem::CreateOutput(const std::string& path, bool /*replace*/) {
  const std::string folder = ParentOf(path);
  if (folders_.count(folder) == 0 && folder != "/") throw DosError(kPathNotFound, path);
  std::string temp;
  do {
    const std::string count = std::to_string(++temporaries_);
    temp = folder + "/." + FileNameOf(path) + "." + std::string(6 - std::min<std::size_t>(6, count.size()), '0') +
           count;
  } while (outputs_.count(temp) != 0);
  auto e = std::make_shared<Entry>();
  e->name = temp;
  outputs_[temp] = e;
  return {temp, std::make_unique<MemoryRecordFile>(*this, e, temp, 1)};
}

bool MemoryFileSystem::PlaceOutput(const std::string& temporary, const std::string& path, bool replace) {
  auto src = outputs_.find(temporary);
  if (src == outputs_.end()) throw DosError(kFileNotFound, temporary);
  if (folders_.count(path) != 0) throw DosError(kAccessDenied, path);
  if (!replace && outputs_.count(path) != 0) return false;
  auto moved = std::make_shared<Entry>(*src->second);
  moved->name = path;
  outputs_.erase(src);
  outputs_[path] = moved;
  return true;
}

void MemoryFileSystem::RemoveOutput(const std::string& temporary) { outputs_.erase(temporary); }

std::optional<MemoryFileSystem::Bytes> MemoryFileSystem::Output(const std::string& path) const {
  auto it = outputs_.find(path);
  if (it == outputs_.end()) return std::nullopt;
  return it->second->bytes;
}

std::vector<std::string> MemoryFileSystem::OutputPaths() const {
  std::vector<std::string> v;
  for (const auto& [path, e] : outputs_) v.push_back(path);
  return v;
}

void MemoryFileSystem::PutOutput(const std::string& path, Bytes bytes) {
  auto e = std::make_shared<Entry>();
  e->name = path;
  e->bytes = std::move(bytes);
  outputs_[path] = e;
}

}  // namespace qv
