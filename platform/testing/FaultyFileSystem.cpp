/*
 * Puts a counting and failing layer between a program and another file system. A counted call
 * builds a FileOperation and passes it to Step before the inner call, so the operation chosen to
 * fail is logged but never reaches the inner file system. Files opened here come back wrapped in
 * FaultyRecordFile, whose calls go through the same Step and so share one count and one log. Texts
 * and UnflushedFiles work afterwards on such a log, taking its entries in order.
 */
#include "platform/testing/FaultyFileSystem.h"

#include <map>

#include "platform/DosError.h"

namespace qv {

namespace {

using Kind = FileOperation::Kind;

FileOperation On(Kind kind, const std::string& file, const std::string& target = {}) {
  FileOperation op;
  op.kind = kind;
  op.file = file;
  op.target = target;
  return op;
}

FileOperation Records(Kind kind, const std::string& file, std::uint64_t first, std::uint64_t last, bool bulk) {
  FileOperation op = On(kind, file);
  op.first = first;
  op.last = last;
  op.bulk = bulk;
  return op;
}

// Owns the inner file but holds the file system by reference, so the FaultyFileSystem must outlive
// the files it hands out. Name, RecordSize and RecordCount go straight through and are not
// counted.
class FaultyRecordFile : public RecordFile {
 public:
  FaultyRecordFile(FaultyFileSystem& fs, std::unique_ptr<RecordFile> inner)
      : fs_(fs), inner_(std::move(inner)) {}
  const std::string& Name() const override { return inner_->Name(); }
  std::size_t RecordSize() const override { return inner_->RecordSize(); }
  std::uint64_t RecordCount() override { return inner_->RecordCount(); }
  void Read(std::uint64_t k, std::span<std::uint8_t> out) override {
    fs_.Step(Records(Kind::Read, Name(), k, k, false));
    inner_->Read(k, out);
  }
  void Write(std::uint64_t k, std::span<const std::uint8_t> in) override {
    fs_.Step(Records(Kind::Write, Name(), k, k, false));
    inner_->Write(k, in);
  }
  // A bulk transfer counts as one operation, as it is one request to the file system.
  void ReadRecords(std::uint64_t k, std::span<std::uint8_t> out) override {
    fs_.Step(Transfer(Kind::Read, k, out.size()));
    inner_->ReadRecords(k, out);
  }
  void WriteRecords(std::uint64_t k, std::span<const std::uint8_t> in) override {
    fs_.Step(Transfer(Kind::Write, k, in.size()));
    inner_->WriteRecords(k, in);
  }
  void Truncate(std::uint64_t records) override {
    FileOperation op = On(Kind::Truncate, Name());
    op.first = records;
    fs_.Step(op);
    inner_->Truncate(records);
  }
  void Flush() override {
    fs_.Step(On(Kind::Flush, Name()));
    inner_->Flush();
  }
  void Close() override {
    fs_.Step(On(Kind::Close, Name()));
    inner_->Close();
  }

 private:
  FileOperation Transfer(Kind kind, std::uint64_t k, std::size_t bytes) const {
    const std::uint64_t n = bytes / RecordSize();
    // The range is inclusive: 4096 records from k = 0 are logged as 0..4095. With no whole record,
    // k + n - 1 would wrap below zero at k = 0, so the last record is then given as k.
    return Records(kind, Name(), k, n == 0 ? k : k + n - 1, true);
  }

  FaultyFileSystem& fs_;
  std::unique_ptr<RecordFile> inner_;
};

const char* Verb(Kind kind) {
  switch (kind) {
    case Kind::Open: return "open";
    case Kind::Create: return "create";
    case Kind::Read: return "read";
    case Kind::Write: return "write";
    case Kind::Truncate: return "truncate";
    case Kind::Flush: return "flush";
    case Kind::Close: return "close";
    case Kind::Rename: return "rename";
    case Kind::Remove: return "remove";
  }
  return "?";
}

}  // namespace

std::string FileOperation::Text() const {
  std::string text = std::string(Verb(kind)) + " " + file;
  if (kind == Kind::Rename) text += " " + target;
  if (kind == Kind::Truncate) text += " " + std::to_string(first);
  if (IsTransfer()) {
    text += " " + std::to_string(first);
    if (bulk) text += ".." + std::to_string(last);
  }
  return text;
}

std::vector<std::string> Texts(const std::vector<FileOperation>& log) {
  std::vector<std::string> texts;
  texts.reserve(log.size());
  for (const FileOperation& op : log) texts.push_back(op.Text());
  return texts;
}

std::vector<std::string> UnflushedFiles(const std::vector<FileOperation>& log) {
  // By upper-case name, as the file systems match names.
  const auto key = [](std::string name) {
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
  };
  // Holds the files with a write or truncate since their last flush. The map is ordered, so those
  // left at the end of the log are reported sorted by upper-case name.
  std::map<std::string, std::string> dirty;  // file: its last write
  std::vector<std::string> found;
  for (const FileOperation& op : log) {
    switch (op.kind) {
      case Kind::Write:
      case Kind::Truncate: dirty[key(op.file)] = op.Text(); break;
      case Kind::Flush: dirty.erase(key(op.file)); break;
      case Kind::Remove: dirty.erase(key(op.file)); break;
      case Kind::Rename:
        // A rename of an unflushed file is reported here and its entry dropped, so the old name is
        // not listed again at the end of the log.
        if (const auto it = dirty.find(key(op.file)); it != dirty.end()) {
          found.push_back(op.Text() + " after " + it->second + " with no flush");
          dirty.erase(it);
        }
        break;
      default: break;
    }
  }
  for (const auto& [file, last] : dirty) found.push_back(file + " left after " + last + " with no flush");
  return found;
}

void FaultyFileSystem::Step(FileOperation op) {
  ++count_;
  log_.push_back(std::move(op));
  // The first operation has count_ = 1, so failAt_ = 0 matches nothing. Equality holds for one
  // operation only, and those after it go through again. FailOperation does not restart the count,
  // so n is counted from the construction of this object.
  if (count_ == failAt_) {
    failed_ = true;
    // A rename fails as on the disk: naming the file renamed when it is
    // missing, otherwise the file it was to replace.
    const FileOperation& failed = log_.back();
    const bool namesTarget = failed.kind == Kind::Rename && code_ != kFileNotFound;
    throw DosError(code_, namesTarget ? failed.target : failed.file);
  }
}

std::unique_ptr<RecordFile> FaultyFileSystem::Open(const std::string& name, std::size_t recordSize) {
  Step(On(Kind::Open, name));
  return std::make_unique<FaultyRecordFile>(*this, inner_.Open(name, recordSize));
}

std::unique_ptr<RecordFile> FaultyFileSystem::Create(const std::string& name, std::size_t recordSize) {
  Step(On(Kind::Create, name));
  return std::make_unique<FaultyRecordFile>(*this, inner_.Create(name, recordSize));
}

TemporaryFile FaultyFileSystem::CreateTemporary(const std::string& name, std::size_t recordSize) {
  try {
    // Step sees the name without the unique part, which the inner file system has not chosen yet.
    // Later operations on the file are logged under its full temporary name, because
    // FaultyRecordFile asks the inner file for it.
    Step(On(Kind::Create, name + std::string(kTemporaryMarker)));
  } catch (const DosError& e) {
    throw DosError(e.Code(), name);  // as the file systems report it
  }
  TemporaryFile t = inner_.CreateTemporary(name, recordSize);
  t.file = std::make_unique<FaultyRecordFile>(*this, std::move(t.file));
  return t;
}

void FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  Step(On(Kind::Rename, from, to));
  inner_.Rename(from, to);
}

void FaultyFileSystem::Remove(const std::string& name) {
  Step(On(Kind::Remove, name));
  inner_.Remove(name);
}

}  // namespace qv
